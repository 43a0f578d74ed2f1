#!/usr/bin/env python3
"""Prints the timing table of docs/measurements.md: Google Benchmark's nanoseconds per point
for each kernel, the x87 floor, the C library and SLEEF, next to the timing engine's
own figure (Bench1, fastest of three runs) for the same kernel on the same
arrays in the same process. Both are the fastest of five repetitions,
interleaved at random so that drifts of the machine hit both alike."""
import json
import signal
import subprocess
import sys

# A reader that goes away (| head) ends the program quietly, as it ends a C
# program, instead of a BrokenPipeError traceback.
signal.signal(signal.SIGPIPE, signal.SIG_DFL)

build = sys.argv[1] if len(sys.argv) > 1 else "build"
gb = json.loads(subprocess.run(
    [f"{build}/microbench/rect2polar-microbench", "--benchmark_format=json", "--benchmark_min_time=0.3",
     "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"],
    check=True, capture_output=True, text=True).stdout)
# The fastest repetition of each, as the engine keeps the fastest of its runs.
per_point = {}
for b in gb["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].replace("/iterations:1", "")
    per_point[name] = min(per_point.get(name, float("inf")), b["per_point"] * 1e9)

floor = per_point["floor/FPATAN"] + per_point["floor/FSQRT_of_sum"]
print("| kernel | precision | Google Benchmark ns/point | timing engine ns/point | engine vs GB | ratio to floor |")
print("|---|---|---:|---:|---:|---:|")
worst = 0.0
catalogue = subprocess.run([f"{build}/rect2polar-cli", "kernels"], check=True, capture_output=True,
                           text=True).stdout.splitlines()
for entry in catalogue:
    kernel, precision = entry.split("\t")[:2]
    ns = per_point[f"kernel/{precision}/{kernel}"]
    engine = per_point[f"engine/{precision}/{kernel}"]
    diff = (engine - ns) / ns * 100
    worst = max(worst, abs(diff))
    print(f"| {kernel} | {precision} | {ns:.1f} | {engine:.1f} | {diff:+.1f} % | {ns / floor:.2f} |")
print()
print("| floor and reference | ns/point |")
print("|---|---:|")
for name in ("floor/FPATAN", "floor/FSQRT_of_sum", "libc/hypot+atan2", "libc/complex_abs+arg"):
    print(f"| {name} | {per_point[name]:.1f} |")
print()
# The modern peers on the same 1000 points, against the fastest kernel of
# their precision: glibc's hypot and atan2 in the three precisions (the long
# double pair under a masked x87 word) and SLEEF's SSE2-wide atan2 and hypot.
fastest = {}
for entry in catalogue:
    kernel, precision = entry.split("\t")[:2]
    ns = per_point[f"kernel/{precision}/{kernel}"]
    if ns < fastest.get(precision, (float("inf"), ""))[0]:
        fastest[precision] = (ns, kernel)
peers = (("libc/hypotl+atan2l", "Extended"), ("libc/hypot+atan2", "Double"),
         ("sleef/hypotd2_u05+atan2d2_u10", "Double"), ("libc/hypotf+atan2f", "Single"),
         ("sleef/hypotf4_u05+atan2f4_u10", "Single"))
print("| peer | precision | ns/point | fastest kernel | its ns/point | peer vs kernel |")
print("|---|---|---:|---|---:|---:|")
for name, precision in peers:
    ns, (kns, kernel) = per_point[name], fastest[precision]
    print(f"| {name} | {precision} | {ns:.1f} | {kernel} | {kns:.1f} | {ns / kns:.2f}x |")
print()
print(f"largest engine vs Google Benchmark difference: {worst:.1f} %")
