#!/usr/bin/env bash
# Takes docs/main-window.png: the window under Xvfb after two benchmarks of
# the Double kernel and one validation, clicked as a user would.
set -euo pipefail
out=${1:-docs/main-window.png}
bin=${2:-build/rect2polar-bench}
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
  $bin & pid=\$!
  sleep 2
  wid=\$(xdotool search --name 'Velmora' | head -1)
  xdotool windowmove \$wid 0 0
  sleep 0.5
  click() { xdotool mousemove \$1 \$2 click 1; sleep \${3:-1}; }
  click 76 292 2    # Benchmark Double
  click 76 292 2    # Benchmark Double again
  click 76 324 2    # Benchmark Single
  click 76 148 12   # Validate Double
  import -window root -crop 838x548+0+0 $out
  kill \$pid"
