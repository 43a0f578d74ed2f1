#!/usr/bin/env python3
"""Prints the README's accuracy table from rect2polar-cli accuracy --all --json."""
import json
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
extra = sys.argv[2:]
lines = subprocess.run([f"{build}/rect2polar-cli", "accuracy", "--all", "--json", *extra],
                       check=True, capture_output=True, text=True).stdout.splitlines()
print("| kernel | precision | Radius max ulp | Radius mean ulp | Radius exact / 1 ulp / worse | "
      "Angle max ulp | Angle mean ulp | Angle exact / 1 ulp / worse | raised |")
print("|---|---|---:|---:|---:|---:|---:|---:|---|")
for line in lines:
    k = json.loads(line)
    r, a = k["radius"], k["angle"]
    raised = ", ".join(f"{kind} {n}" for kind, n in r["raised"].items()) or "none"
    print(f"| {k['kernel']} | {k['precision']} | {r['max_ulp']:.4g} | {r['mean_ulp']:.4g} | "
          f"{r['correctly_rounded']} / {r['within_1_ulp']} / {r['worse']} | {a['max_ulp']:.4g} | {a['mean_ulp']:.4g} | "
          f"{a['correctly_rounded']} / {a['within_1_ulp']} / {a['worse']} | {raised} |")
