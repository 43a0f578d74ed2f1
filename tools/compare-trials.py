#!/usr/bin/env python3
"""Repeated live comparisons with --rounds auto, for the false-alarm and
detection counts of docs/measurements.md ("Comparisons that stop when they
know"):

    python3 tools/compare-trials.py BUILD_DIR PAIR TRIALS OUT.jsonl [--streams K] [--max-time S]

PAIR is "aa" (the C example against itself: identical code), "mul1" or
"mul2" (the C example against the same kernel with one or two dependent
integer multiplies more a point). Each trial runs rect2polar-cli compare --rounds auto --json
with its own seed; K streams run side by side, each pinned to a processor
of its own (the trials then load the machine for each other: one stream is
the quiet case). The comparison objects go to OUT.jsonl (a line each); the
counts of the overall verdicts, the rounds and the seconds are printed,
and tools/verdicts.py OUT.jsonl counts them too."""
import json
import os
import subprocess
import sys
import threading

# The candidate kernel of each pair, and the library that holds it (None:
# the C example's own).
PAIRS = {
    "aa": ("ExampleDirectC", None),
    "mul1": ("ExampleDirectCMul1", "libr2p_example_c_named_mul1.so"),
    "mul2": ("ExampleDirectCMul2", "libr2p_example_c_named_mul2.so"),
}


def trial(build, versus, library, seed, cpu, max_time):
    kernels = build + "/examples/kernels/"
    command = [build + "/rect2polar-cli", "--kernels", kernels + "libr2p_example_c.so"]
    if library:
        command += ["--kernels", kernels + library]
    command += ["compare", "--precision", "double", "--kernel", "ExampleDirectC", "--versus", versus,
                "--rounds", "auto", "--max-time", str(max_time), "--seed", str(seed), "--cpu", str(cpu), "--json"]
    out = subprocess.run(command, capture_output=True, text=True, check=False).stdout
    for line in out.splitlines():
        o = json.loads(line)
        if o.get("type") == "comparison":
            return o
    raise RuntimeError("no comparison from " + " ".join(command))


def main():
    args = sys.argv[1:]
    streams, max_time = 1, 120
    if "--streams" in args:
        i = args.index("--streams")
        streams = int(args[i + 1])
        del args[i:i + 2]
    if "--max-time" in args:
        i = args.index("--max-time")
        max_time = float(args[i + 1])
        del args[i:i + 2]
    build, pair, trials, out_path = args[0], args[1], int(args[2]), args[3]
    versus, library = PAIRS[pair]
    cpus = sorted(os.sched_getaffinity(0))
    # Spread the streams over the processors, away from the first.
    pinned = [cpus[(1 + k * max(1, len(cpus) // streams)) % len(cpus)] for k in range(streams)]
    results, lock = [], threading.Lock()
    seeds = list(range(1, trials + 1))

    def stream(cpu):
        while True:
            with lock:
                if not seeds:
                    return
                seed = seeds.pop(0)
            o = trial(build, versus, library, seed, cpu, max_time)
            with lock:
                results.append(o)
                with open(out_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(o) + "\n")
                a = o["auto"]
                print(f"trial {seed}: {o['overall']['verdict']} after {o['rounds']} rounds, "
                      f"{a['seconds']:.0f} s; bench1 {o['bench1']['change_percent']:+.2f} %, "
                      f"bench2 {o['bench2']['change_percent']:+.2f} %", flush=True)

    threads = [threading.Thread(target=stream, args=(cpu,)) for cpu in pinned]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts = {}
    for o in results:
        counts[o["overall"]["verdict"]] = counts.get(o["overall"]["verdict"], 0) + 1
    rounds = sorted(o["rounds"] for o in results)
    seconds = sorted(o["auto"]["seconds"] for o in results)
    print(f"{pair}: {len(results)} trials, {streams} streams: " +
          ", ".join(f"{v} {n}" for v, n in sorted(counts.items())) +
          f"; rounds median {rounds[len(rounds) // 2]}, seconds median {seconds[len(seconds) // 2]:.0f}")


main()
