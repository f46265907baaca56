#!/usr/bin/env python3
"""Times the Python module qcirfmt against the program, and beside both the
simplest pure-Python QCIR reader, on generated formulas of 10^6 gates.

    python3 benchmarks/python_bench.py [-n RUNS] [--gates N] BUILD_DIR

BUILD_DIR is a CMake build (Release) with the program, the generator
(target qcir_generate) and the module (BUILD_DIR/python). Run it with the
interpreter the module was built for. It prints

  - whole processes, run in turn (A B A B ...) so that a drifting machine
    drifts for both: Python's read() + write_qdimacs(path) against
    "qcirfmt -c FILE > OUT", and the pure-Python reader: median wall and
    CPU seconds, peak resident MiB, and the median of the pairwise ratios
    of wall time to the program's;
  - in one process: read(), cnf() and cnf(flat=True), and iterating the
    output's cone (touching each gate's kind, and each one's literals), on
    the random formula (whose output depends on a few thousand gates) and
    on the deep one (on all).

The inputs go into a temporary directory and are removed afterwards.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

# The simplest QCIR reader one would write: line by line, split on
# parentheses and commas; no checks, no quantified gates.
PURE_PYTHON_READER = r'''
import gzip, sys

def parse_qcir(path):
    opener = gzip.open if path.endswith(".gz") else open
    prefix, output, gates = [], None, {}
    with opener(path, "rt") as file:
        for line in file:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            head, _, rest = line.partition("(")
            args = [a.strip() for a in rest.rstrip(")").split(",") if a.strip()]
            if "=" in head:
                name, kind = (part.strip() for part in head.split("="))
                gates[name] = (kind.lower(), args)
            elif head.strip().lower() == "output":
                output = args[0]
            else:
                prefix.append((head.strip().lower(), args))
    return prefix, output, gates

prefix, output, gates = parse_qcir(sys.argv[1])
print(len(prefix), output, len(gates), file=sys.stderr)
'''

MODULE_CONVERSION = r'''
import sys, qcirfmt
qcirfmt.read(sys.argv[1]).write_qdimacs(sys.argv[2])
'''

IN_PROCESS = r'''
import sys, time, qcirfmt

def timed(what):
    start = time.perf_counter()
    result = what()
    return time.perf_counter() - start, result

read, f = timed(lambda: qcirfmt.read(sys.argv[1]))
cnf, c = timed(f.cnf)
clauses = len(c.clauses)
del c
flat, _ = timed(lambda: f.cnf(flat=True))
kinds, n = timed(lambda: sum(1 for g in f.cone if g.kind))
literals, m = timed(lambda: sum(len(g.literals) for g in f.cone))
print(f"{read:.3f} {cnf:.3f} {clauses} {kinds:.3f} {n} {literals:.3f} {m} {flat:.3f}")
'''


def run(command, stdout=None, env=None):
    """(wall seconds, CPU seconds, peak MiB) of one run of the command."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=stdout, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", "--runs", type=int, default=7)
    parser.add_argument("--gates", type=int, default=1000000)
    parser.add_argument("build")
    options = parser.parse_args()
    build = os.path.realpath(options.build)
    program = os.path.join(build, "qcirfmt")
    generator = os.path.join(build, "benchmarks", "qcir_generate")
    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))

    with tempfile.TemporaryDirectory() as work:
        inputs = {}
        for shape in ("random", "deep"):
            inputs[shape] = os.path.join(work, f"{shape}.qcir")
            with open(inputs[shape], "wb") as out:
                subprocess.run([generator, shape, str(options.gates)], stdout=out, check=True)
        random_input = inputs["random"]
        size = os.path.getsize(random_input) / 1e6
        print(f"random formula: {options.gates} gates, {size:.1f} MB; {options.runs} runs each, in turn")

        commands = {
            "program": lambda: run([program, "-c", random_input], stdout=open(os.path.join(work, "p.out"), "wb")),
            "module": lambda: run([sys.executable, "-c", MODULE_CONVERSION, random_input,
                                   os.path.join(work, "m.out")], env=environment),
            "pure Python reader": lambda: run([sys.executable, "-c", PURE_PYTHON_READER, random_input]),
        }
        figures = {name: [] for name in commands}
        for name, command in commands.items():  # a warm-up run each
            command()
        for _ in range(options.runs):
            for name, command in commands.items():
                figures[name].append(command())
        with open(os.path.join(work, "p.out"), "rb") as a, open(os.path.join(work, "m.out"), "rb") as b:
            if a.read() != b.read():
                sys.exit("the module's QDIMACS differs from the program's")

        print(f"{'read + QDIMACS to a file':<26} {'wall s':>7} {'cpu s':>7} {'peak MiB':>9} {'wall / program':>15}")
        for name, runs in figures.items():
            ratios = [run_[0] / base[0] for run_, base in zip(runs, figures["program"])]
            print(f"{name:<26} {statistics.median(r[0] for r in runs):7.3f} {statistics.median(r[1] for r in runs):7.3f} "
                  f"{statistics.median(r[2] for r in runs):9.1f} {statistics.median(ratios):15.3f}")

        print()
        print(f"{'in one process':<14} {'read s':>7} {'cnf() s':>8} {'flat s':>7} {'clauses':>8} {'gates':>8} "
              f"{'kinds s':>8} {'literals s':>10}")
        for shape, path in inputs.items():
            samples = []
            for _ in range(max(1, options.runs // 2)):
                line = subprocess.run([sys.executable, "-c", IN_PROCESS, path], env=environment, check=True,
                                      capture_output=True, text=True).stdout.split()
                samples.append(line)
            median = [statistics.median(float(s[i]) for s in samples) for i in range(8)]
            print(f"{shape:<14} {median[0]:7.3f} {median[1]:8.3f} {median[7]:7.3f} {int(median[2]):8d} "
                  f"{int(median[4]):8d} {median[3]:8.3f} {median[5]:10.3f}")


if __name__ == "__main__":
    main()
