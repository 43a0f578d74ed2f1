#!/usr/bin/env python3
"""What running a kernel through its worker costs: the same built-in kernel
in the program and through the worker (R2P_BUILT_INS_IN_WORKER=1), for
validate, accuracy and convert --stdin, alternately, ROUNDS times; prints
each pair and the median ratio. Usage: worker-cost.py BUILD [ROUNDS]."""
import os
import statistics
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
cli = os.path.join(build, "rect2polar-cli")
kernel = ["--precision", "double", "--kernel", "RegtToPolMQSIA32_1"]
points = "".join(f"{i + 1} {2 * i + 3}\n" for i in range(20000))
commands = {
    "validate": ([cli, "validate", *kernel, "--settle-ms", "0"], None),
    "accuracy": ([cli, "accuracy", *kernel, "--points", "100000"], None),
    "convert --stdin (20000 points)": ([cli, "convert", *kernel, "--stdin"], points),
}


def seconds(args, text, in_worker):
    env = dict(os.environ)
    env.pop("R2P_BUILT_INS_IN_WORKER", None)
    if in_worker:
        env["R2P_BUILT_INS_IN_WORKER"] = "1"
    start = time.monotonic()
    subprocess.run(args, input=text, text=True, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


print("command\tround\tin-process s\tworker s\tworker/in-process")
for name, (args, text) in commands.items():
    ratios = []
    for r in range(1, rounds + 1):
        # The order of the two ways alternates from round to round.
        first_worker = r % 2 == 0
        a = seconds(args, text, first_worker)
        b = seconds(args, text, not first_worker)
        here, worker = (b, a) if first_worker else (a, b)
        ratios.append(worker / here)
        print(f"{name}\t{r}\t{here:.3f}\t{worker:.3f}\t{worker / here:.3f}")
    print(f"{name}\tmedian worker/in-process {statistics.median(ratios):.3f}")
