#!/usr/bin/env bash
# Runs "Bench Test" in the window under Xvfb as a user would, waits for its
# caption to come back, saves the report through the save dialog (Enter on
# the proposed name, in the program's folder) and takes a screenshot.
set -euo pipefail
bin=${1:-build/rect2polar-bench}
shot=${2:-/tmp/bench-test-window.png}
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
  $bin & pid=\$!
  sleep 2
  wid=\$(xdotool search --name 'Velmora' | head -1)
  xdotool windowmove \$wid 0 0
  sleep 0.5
  button() { import -window root -crop 75x25+728+248 png:- | md5sum; }
  xdotool mousemove 765 260 click 1
  start=\$(date +%s.%N)
  sleep 0.5
  running=\$(button)
  while [ \"\$(button)\" = \"\$running\" ]; do sleep 0.5; done
  end=\$(date +%s.%N)
  echo \"Bench Test in the window: \$(echo \"\$end - \$start\" | bc) s\"
  import -window root -crop 838x548+0+0 $shot
  xdotool mousemove 27 19 click 1
  sleep 2
  xdotool key Return
  sleep 2
  kill \$pid"
