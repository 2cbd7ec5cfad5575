// How far the board's measured interrupt rate may stray from TimerInterruptsPerSecond before the
// field tools (the check program, the recording's summary and page) call the timer off its
// rate. The board's timer runs from a crystal, which keeps within about 0.01 %: this leaves it
// fifty times that.
#pragma once

constexpr double TimerRateTolerance = 0.005;  // a fraction of the rate, either way
