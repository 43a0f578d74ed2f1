#!/usr/bin/env bash
# Drives the window under Xvfb as a user would (xdotool clicks, ImageMagick
# screen captures). Modes:
#   screenshot [PNG]   two Double benchmarks, one Single benchmark, a Double
#                      validation, then a capture (default docs/main-window.png)
#   validate-all       times "Validate All", then saves the report
#   bench-test [PNG]   times "Bench Test", captures the window, saves the report
# The report is saved through the save dialog: Enter on the proposed name, in
# the program's folder (build/ComplexRectToPolBenchReport.Txt).
set -euo pipefail
mode=${1:?usage: drive-window.sh screenshot|validate-all|bench-test [PNG]}
png=${2:-}
bin=${BIN:-build/rect2polar-bench}

session() {
  cat <<'SCRIPT'
set -euo pipefail
"$BIN" & pid=$!
sleep 2
wid=$(xdotool search --name 'Velmora' | head -1)
xdotool windowmove "$wid" 0 0
sleep 0.5
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }
capture() { import -window root -crop 838x548+0+0 "$1"; }
# Clicks a command button and waits until its caption leaves "Running".
timed() {
  local x=$1 y=$2 geometry=$3 what=$4 running start end
  xdotool mousemove "$x" "$y" click 1
  start=$(date +%s.%N)
  sleep 0.5
  running=$(import -window root -crop "$geometry" png:- | md5sum)
  while [ "$(import -window root -crop "$geometry" png:- | md5sum)" = "$running" ]; do sleep 0.2; done
  end=$(date +%s.%N)
  echo "$what in the window: $(echo "$end - $start" | bc) s"
}
save_report() { click 27 19 2; xdotool key Return; sleep 2; }
SCRIPT
  case $mode in
    screenshot) echo 'click 76 292 2; click 76 292 2; click 76 324 2; click 76 148 12; capture "$PNG"' ;;
    validate-all) echo 'timed 496 516 97x41+448+496 "Validate All"; save_report' ;;
    bench-test) echo 'timed 765 260 75x25+728+248 "Bench Test"; capture "$PNG"; save_report' ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
  echo 'kill $pid'
}

[ -n "$png" ] || { [ "$mode" = screenshot ] && png=docs/main-window.png || png=/tmp/bench-test-window.png; }
script=$(session)
BIN=$bin PNG=$png xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$script"
