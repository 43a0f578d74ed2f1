#!/usr/bin/env python3
"""Writes a large report file for timing the report commands from outside:

    python3 tools/big-report.py 10000 > big.txt
    time ./build/rect2polar-cli report sort big.txt

Lines in random order: benchmark results of every kernel of the catalogue
and of four placement variants, with validation lines and failure lines
among them; scores repeat, so runtimes tie."""
import random
import signal
import sys

# A reader that goes away (| head) ends the program quietly, as it ends a C
# program, instead of a BrokenPipeError traceback.
signal.signal(signal.SIGPIPE, signal.SIG_DFL)

KERNELS = {
    "Extended": ["RegtToPolMQSPas1", "RegtToPolMQSIA32_1", "RectToPol_WEV_PAS", "RectToPol_WEV_IA32",
                 "RectToPol_WEV_IA32_2"],
    "Double": ["RegtToPolMQSPas1", "RegtToPolMQSIA32_1", "RectToPol_WEV_PAS", "RectToPol_WEV_IA32",
               "RectToPol_WEV_IA32_2"],
    "Single": ["RegtToPolMQSPas1", "RegtToPolMQSIA32_1", "RegtToPolMQSIA32_2", "RectToPol_WEV_PAS",
               "RectToPol_WEV_IA32", "RectToPol_WEV_IA32_2"],
}
VARIANTS = ["KernX_a", "KernX_b", "KernX_c", "KernX_d"]


def line(rng):
    precision = rng.choice(list(KERNELS))
    name = rng.choice(KERNELS[precision] + VARIANTS)
    digit = rng.choice("0123456789ABCDEF")
    kind = rng.random()
    if kind < 0.05:
        return "\t".join([name, precision, digit, rng.choice(["Passed", "Failed"])])
    if kind < 0.10:
        return "\t".join([name, precision, digit, "Failed", "9999", "9999"])
    b1, b2 = rng.randint(28, 45), rng.randint(28, 45)
    return "\t".join([name, precision, digit, str(b1), str(b2), str(b1 + b2)])


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 20261222)
    out = sys.stdout.buffer
    for _ in range(count):
        out.write(line(rng).encode("ascii") + b"\r\n")


if __name__ == "__main__":
    main()
