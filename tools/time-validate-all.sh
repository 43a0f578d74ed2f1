#!/usr/bin/env bash
# Times "Validate All" in the window under Xvfb: clicks the button and waits
# until its caption no longer reads "Running" (watched as the button's
# pixels), then saves the report through the save dialog (Enter on the
# proposed name, in the program's folder).
set -euo pipefail
bin=${1:-build/rect2polar-bench}
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
  $bin & pid=\$!
  sleep 2
  wid=\$(xdotool search --name 'Velmora' | head -1)
  xdotool windowmove \$wid 0 0
  sleep 0.5
  shot() { import -window root -crop 97x41+448+496 png:- | md5sum; }
  xdotool mousemove 496 516 click 1
  start=\$(date +%s.%N)
  sleep 0.3
  running=\$(shot)
  while [ \"\$(shot)\" = \"\$running\" ]; do sleep 0.2; done
  end=\$(date +%s.%N)
  echo \"Validate All in the window: \$(echo \"\$end - \$start\" | bc) s\"
  xdotool mousemove 27 19 click 1
  sleep 2
  xdotool key Return
  sleep 2
  kill \$pid"
