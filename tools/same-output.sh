#!/bin/bash
# The same commands through two rect2polar-cli binaries (an old and a new
# build), their standard output, standard error and exit status compared;
# prints the commands whose results differ. For changes that must keep every
# output byte for byte: deterministic verbs whole, the JSON context object
# (which holds the time) left out.
# usage: tools/same-output.sh OLD_CLI NEW_CLI (from the repository root)
old=$(realpath "$1"); new=$(realpath "$2")
root=$(pwd); d=$(mktemp -d); trap 'rm -rf "$d"' EXIT; k=$root/build/examples/kernels/libr2p_example_c.so
cd "$d"
# Fixtures: benchmark outputs and a report, made once by the new binary and
# read by both.
{
  $new benchmark --precision double --kernel RegtToPolMQSPas1 --repetitions 3 --json > bench-a.json
  $new benchmark --precision double --kernel RegtToPolMQSPas1 --repetitions 3 --json > bench-b.json
  $new benchmark --precision single --all --report report.txt > /dev/null
  printf 'RegtToPolMQSPas1\tDouble\t0\t40\t40\t80\r\nRegtToPolMQSPas1\tDouble\t0\t44\t40\t84\r\nRegtToPolMQSPas1\tExtended\t0\tPassed\r\n' > small.txt
}
cmds=(
 "kernels" "kernels --json" "--kernels $k kernels"
 "validate --precision double --kernel RegtToPolMQSPas1 --settle-ms 0"
 "validate --precision double --kernel RegtToPolMQSPas1 --settle-ms 0 --json"
 "validate --precision extended --kernel RegtToPolMQSPas1 --precision-control single --settle-ms 0"
 "validate --precision extended --kernel RegtToPolMQSPas1 --precision-control single --settle-ms 0 --json"
 "validate --precision single --all --settle-ms 0"
 "--kernels $k validate --precision double --kernel ExampleDirectC --settle-ms 0 --json"
 "accuracy --precision double --kernel RegtToPolMQSPas1 --points 2000 --seed 1"
 "accuracy --precision single --all --points 500 --seed 2 --json"
 "--kernels $k accuracy --precision double --kernel ExampleDirectC --points 500 --seed 2"
 "convert --precision double --kernel RectToPol_WEV_PAS 3 4"
 "convert --precision double --kernel RectToPol_WEV_PAS --json --bits 3 4"
 "convert --precision extended --kernel RegtToPolMQSPas1 --rounding up 1e300 1e300"
 "convert --precision double --kernel RectToPol_WEV_PAS --json inf inf"
 "check --precision double --kernel RegtToPolMQSPas1"
 "check --precision single --kernel RegtToPolMQSIA32_2 --json"
 "--kernels $k check --precision double --kernel ExampleDirectC --json"
 "report sort $d/report.txt" "report spread $d/report.txt" "report clean $d/report.txt"
 "report sort --json $d/small.txt" "report spread --json $d/small.txt" "report clean --json $d/small.txt"
 "compare $d/bench-a.json $d/bench-b.json" "compare $d/bench-a.json $d/bench-b.json --json"
 "compare $d/bench-a.json $d/bench-b.json --fail-above 50"
 "frobnicate" "validate --kernel Nope --precision double" "benchmark --precision quad --all" "compare" "--help"
 "accuracy --points 0 --all" "convert --precision double --kernel RectToPol_WEV_PAS 3"
 "compare $d/bench-a.json $d/bench-b.json --format csv" "compare $d/bench-a.json $d/bench-b.json --format markdown"
 "compare $d/bench-a.json $d/bench-b.json --fail-above 50 --format csv"
 "accuracy --precision double --kernel RegtToPolMQSPas1 --points 2000 --seed 1 --format csv"
 "accuracy --precision single --all --points 500 --seed 2 --format markdown"
 "check --precision double --kernel RegtToPolMQSPas1 --format csv" "check --precision single --kernel RegtToPolMQSIA32_2 --format markdown"
 "--kernels $k check --precision double --kernel ExampleDirectC --format csv"
)
# Each command runs in another folder than the fixtures, as a user would.
fail=0
for c in "${cmds[@]}"; do
  a=$(cd /tmp && $old $c 2>&1 < /dev/null; echo "exit $?")
  b=$(cd /tmp && $new $c 2>&1 < /dev/null; echo "exit $?")
  a=$(echo "$a" | grep -v '"type":"context"}$')
  b=$(echo "$b" | grep -v '"type":"context"}$')
  if [ "$a" != "$b" ]; then echo "DIFFERS: $c"; diff <(echo "$a") <(echo "$b") | head -6; fail=$((fail + 1)); fi
done
echo "compared ${#cmds[@]} commands; differing: $fail"
[ "$fail" -eq 0 ]
