// The board's timer as a start brings it up: programmed for 4000 interrupts a second, then
// its ready bit awaited. startBoard and the check program share it, so both do the same.
// Caller's thread.
#pragma once

#include <cstdint>

constexpr uint16_t TimerCounter = 0;
constexpr uint16_t TimerControl = 0x36;  // counter 0, rate generator, binary count
constexpr uint32_t TimerClockHz = 4000000;  // the board timer's input clock
constexpr uint16_t TimerCount = 1000;
constexpr double TimerInterruptsPerSecond = static_cast<double>(TimerClockHz) / TimerCount;
constexpr uint32_t TimerStatusPortOffset = 7;
constexpr uint32_t TimerReadyTimeoutMs = 1000;

// pioSetTimerCounter's status.
uint16_t programTimerCounter(uint16_t boardNumber);
// Reads bit 0 of the timer's status port without pause until it is 1, for at most
// TimerReadyTimeoutMs (a dead board must not hold a start for good). True once it read 1;
// `reads` gets the number of reads.
bool awaitTimerReady(uint32_t ioBase, uint32_t* reads);
