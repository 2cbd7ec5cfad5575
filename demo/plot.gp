# Draws the demo's recording: values written per channel (steps, so holds show flat) and
# channel 0's queue level. Variables: values, levels (CSV files), out (PNG file).
set terminal pngcairo size 1200,800 font ",10"
set output out
set datafile separator ","
set key top center horizontal
set grid
set multiplot layout 2,1 title "qoromegapiox86win.dll on the simulated board"

set ylabel "output value (V)"
set yrange [-6:8]   # room for the key above the waves
set xlabel "time (s)"
channel(c) = sprintf("< awk -F, '$2 == %d' %s", c, values)  # one channel's rows, unbroken
plot channel(0) using 1:3 with steps lw 1.5 title "channel 0 (sine)", \
     channel(1) using 1:3 with steps lw 1.5 title "channel 1 (ramp)"

set ylabel "channel 0 queue (blocks)"
set yrange [0:50]
set ytics 10
plot levels every ::1 using 1:2 with steps lw 1.5 title "native\\_queueLevel", \
     30 with lines dt 2 lc rgb "gray" title "hold released above 30"
unset multiplot
