#!/usr/bin/env python3
"""Times the analyses beside the report on one thread and on all cores.

    python3 bench/threads.py [--sets N] [--replicates B] [--runs R] [--build DIR] [--freqan BINARY]

The case: a deck of N data sets of 200 observations (default 200, written by
bench/large_deck.py), run with --json --confidence 0.9 --replicates B (default
1000), once with --threads 1 and once with --threads C (C: the machine's
cores), side by side and R times each (default 3), alternating, so that both
see the same machine.  Prints the median wall and processor times, the
speed-up, and checks that the two runs wrote the same bytes (report and
JSON).  It builds freqan (Release) in DIR (default build-bench) unless
--freqan names a binary.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DFREQAN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "freqan", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "freqan")


def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    status = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if status not in (0, 4):
        sys.exit("threads.py: %s ended with status %d" % (" ".join(cmd), status))
    return wall, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sets", type=int, default=200)
    ap.add_argument("--replicates", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--freqan")
    a = ap.parse_args()
    freqan = a.freqan or build(a.build)
    work = os.path.join(a.build, "threads-run")
    os.makedirs(work, exist_ok=True)
    deck = os.path.join(work, "threads.deck")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "large_deck.py"), str(a.sets),
                    deck], check=True)
    cores = os.cpu_count() or 1
    times = {1: [], cores: []}
    for _ in range(a.runs):
        for t in (1, cores):
            out = os.path.join(work, "t%d" % t)
            times[t].append(timed([freqan, deck, out + ".report", "--json", out + ".json",
                                   "--confidence", "0.9", "--replicates", str(a.replicates),
                                   "--threads", str(t)]))
    same = all(open(os.path.join(work, "t1" + ext), "rb").read() ==
               open(os.path.join(work, "t%d" % cores + ext), "rb").read()
               for ext in (".report", ".json"))
    print("%d data sets of 200 values, --json --confidence 0.9 --replicates %d; %d cores, "
          "median of %d runs" % (a.sets, a.replicates, cores, a.runs))
    for t in (1, cores):
        wall = statistics.median(w for w, _ in times[t])
        cpu = statistics.median(c for _, c in times[t])
        print("  --threads %-3d  %8.2f s wall  %8.2f s processor" % (t, wall, cpu))
    speedup = statistics.median(w for w, _ in times[1]) / statistics.median(w for w, _ in times[cores])
    print("  speed-up %.1fx; outputs %s" % (speedup, "byte-identical" if same else "DIFFER"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
