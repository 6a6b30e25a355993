#!/usr/bin/python3
"""Runs the content generator into a fresh directory and compares every file
it writes, byte for byte, with an earlier run's output.

    check_deterministic.py GENERATOR REFERENCE_DIR

REFERENCE_DIR may hold more than the generator writes (the build's copy also
has the fonts); only the generator's own files are compared."""

import os
import subprocess
import sys
import tempfile


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: check_deterministic.py GENERATOR REFERENCE_DIR\n")
        return 2
    generator, reference = argv
    with tempfile.TemporaryDirectory(prefix="tramlo-content-") as tmp:
        fresh = os.path.join(tmp, "out")
        run = subprocess.run([sys.executable, generator, "--out", fresh],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if run.returncode != 0 or run.stdout:
            print(f"FAIL generator exited {run.returncode}, printed:\n"
                  + run.stdout.decode(errors="replace"))
            return 1
        names = sorted(os.listdir(fresh))
        if not names:
            print("FAIL the generator wrote no files")
            return 1
        differing = []
        for name in names:
            with open(os.path.join(fresh, name), "rb") as f:
                new = f.read()
            try:
                with open(os.path.join(reference, name), "rb") as f:
                    old = f.read()
            except OSError:
                old = None
            if new != old:
                differing.append(name)
    for name in differing:
        print(f"FAIL {name} differs from {reference}/{name}")
    print(f"determinism: {len(names)} files compared, {len(differing)} differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
