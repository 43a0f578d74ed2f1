#!/usr/bin/env bash
# Drives the window under Xvfb as a user would (xdotool clicks, ImageMagick
# screen captures). Modes:
#   screenshot [PNG]   two Double benchmarks, one Single benchmark, a Double
#                      validation, then a capture (default docs/main-window.png)
#   validate-all       times "Validate All", then saves the report
#   bench-test [PNG]   times "Bench Test", captures the window, saves the report
#   tooltip [PNG]      the mouse on the save button, a capture with its tip
#                      (default /tmp/window-tooltip.png)
#   chart [PNG]        the screenshot's commands, then the chart window and a
#                      capture of it (default /tmp/chart-window.png)
#   queued-input [PNG] "Clear" clicked 3 s into "Benchmark All": the click is
#                      dropped, the capture after the batch shows its report
#                      (default /tmp/queued-input.png)
# SCALE=2 starts the program with QT_SCALE_FACTOR=2 on a screen large enough
# for it; places below are in window pixels and are scaled to the screen
# (the screenshot then defaults to docs/main-window-scale2.png).
# The report is saved through the save dialog: Enter on the proposed name, in
# the program's folder (build/ComplexRectToPolBenchReport.Txt).
set -euo pipefail
mode=${1:?usage: drive-window.sh screenshot|validate-all|bench-test [PNG]}
png=${2:-}
bin=${BIN:-build/rect2polar-bench}
scale=${SCALE:-1}

# Prints the script that runs inside the X server: start the program, drive
# it for the mode, stop it.
run_window() {
  cat <<'SCRIPT'
set -euo pipefail
"$BIN" & pid=$!
sleep 2
wid=$(xdotool search --name 'Velmora' | head -1)
xdotool windowmove "$wid" 0 0
sleep 0.5
at() { echo $(($1 * SCALE)); }
click() { xdotool mousemove "$(at "$1")" "$(at "$2")" click 1; sleep "${3:-1}"; }
# The screen area of a window rectangle: width height left top.
area() { echo "$(at "$1")x$(at "$2")+$(at "$3")+$(at "$4")"; }
capture() { import -window root -crop "$(area 838 548 0 0)" "$1"; }
# Clicks a command button (given as width height left top) and waits until
# its caption leaves "Running".
timed() {
  local geometry running start end what=$5
  geometry=$(area "$1" "$2" "$3" "$4")
  xdotool mousemove "$(at $(($3 + $1 / 2)))" "$(at $(($4 + $2 / 2)))" click 1
  start=$(date +%s.%N)
  sleep 0.5
  running=$(import -window root -crop "$geometry" png:- | md5sum)
  while [ "$(import -window root -crop "$geometry" png:- | md5sum)" = "$running" ]; do sleep 0.2; done
  end=$(date +%s.%N)
  echo "$what in the window: $(echo "$end - $start" | bc) s"
}
save_report() { click 27 19 2; xdotool key Return; sleep 2; }
commands() { click 76 292 2; click 76 292 2; click 76 324 2; click 76 148 12; }
# Clicks a place after a pause in the background while a command runs.
click_later() { (sleep "$3"; xdotool mousemove "$(at "$1")" "$(at "$2")" click 1) & }
capture_chart() {
  local cid
  cid=$(xdotool search --name '^Chart$' | head -1)
  xdotool windowmove "$cid" 0 0
  sleep 1
  import -window "$cid" "$1"
}
SCRIPT
  case $mode in
    screenshot) echo 'commands; capture "$PNG"' ;;
    validate-all) echo 'timed 97 41 448 496 "Validate All"; save_report' ;;
    bench-test) echo 'timed 75 25 728 248 "Bench Test"; capture "$PNG"; save_report' ;;
    tooltip) echo 'xdotool windowfocus "$wid"; sleep 0.5; xdotool mousemove "$(at 27)" "$(at 19)"; sleep 1; xdotool mousemove "$(at 28)" "$(at 20)"; sleep 2; capture "$PNG"' ;;
    chart) echo 'commands; click 91 19 2; capture_chart "$PNG"' ;;
    queued-input) echo 'click_later 357 508 3; timed 97 41 592 496 "Benchmark All"; sleep 1; capture "$PNG"' ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
  echo 'kill $pid'
}

if [ -z "$png" ]; then
  case $mode in
    screenshot) [ "$scale" = 1 ] && png=docs/main-window.png || png=docs/main-window-scale$scale.png ;;
    tooltip) png=/tmp/window-tooltip.png ;;
    chart) png=/tmp/chart-window.png ;;
    queued-input) png=/tmp/queued-input.png ;;
    *) png=/tmp/bench-test-window.png ;;
  esac
fi
script=$(run_window)
screen="$((1024 * scale))x$((768 * scale))x24"
env=(BIN="$bin" PNG="$png" SCALE="$scale")
[ "$scale" = 1 ] || env+=(QT_SCALE_FACTOR="$scale")
env "${env[@]}" xvfb-run -a -s "-screen 0 $screen" bash -c "$script"
