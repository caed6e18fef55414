#!/usr/bin/env python3
"""Times the report on several thread counts against the legacy route and cat.

    python3 bench/report_threads.py [--sets N] [--runs R] [--threads LIST] [--build DIR]
                                    [--work DIR] [--freqan BINARY] [--baseline BINARY]

Builds freqan (Release) in DIR (default build-bench) unless --freqan names a
binary, writes a deck of N data sets of 200 observations with every table
(default 200, bench/large_deck.py) and compiles bench/ks_writer.f90 with
gfortran -O2.  Then, R times (default 7), side by side: freqan --threads T
DECK REPORT for every T of LIST (default: the machine's cores, 2 and 1), the
same with the --baseline binary (another version, for instance main before a
change), the Fortran writer with as many bytes of the report's
Kolmogorov-Smirnov records, and cat of the report into a file.  Every
program replaces a file that exists and starts after a sync.  It prints the
median wall and processor times, freqan's throughput over the Fortran
writer's, freqan's wall time over cat's, the peak memory and the same ratios
of the best runs (on a machine shared with other work the best run is the
one least disturbed), and checks that every run wrote the same bytes.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import KS_RECORD, ROOT, build, peak_memory_mb, run, timed  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sets", type=int, default=200)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--threads", default="%d,2,1" % os.cpu_count())
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--freqan", default=None, help="time this binary instead of building one")
    ap.add_argument("--baseline", default=None, help="also time this binary (same thread counts)")
    ap.add_argument("--work", default=None, help="folder for decks and outputs")
    a = ap.parse_args()
    work = a.work or os.path.join(a.build, "bench-threads")
    os.makedirs(work, exist_ok=True)
    threads = [int(t) for t in a.threads.split(",")]

    freqan = os.path.abspath(a.freqan) if a.freqan else build(a.build)
    writer = os.path.join(work, "ks_writer")
    run(["gfortran", "-O2", os.path.join(ROOT, "bench", "ks_writer.f90"), "-o", writer])
    deck = os.path.join(work, "full.deck")
    run([sys.executable, os.path.join(ROOT, "bench", "large_deck.py"), str(a.sets), deck])

    programs = [("freqan", freqan)]
    if a.baseline:
        programs.append(("baseline", os.path.abspath(a.baseline)))
    cases = [(name, t, [binary, "--threads", str(t), deck, os.path.join(work, "%s-%d.report" %
                                                                        (name, t))])
             for name, binary in programs for t in threads]
    reference = cases[0][2][-1]
    run(cases[0][2], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    size = os.path.getsize(reference)
    ks = os.path.join(work, "ks.out")
    copy = os.path.join(work, "copy.report")
    records = str(size // KS_RECORD)

    times = {c[:2]: [] for c in cases}
    times["gfortran"], times["cat"] = [], []
    for _ in range(a.runs):
        for name, t, cmd in cases:
            times[(name, t)].append(timed(cmd))
        times["gfortran"].append(timed([writer, ks, records]))
        with open(copy, "wb") as out:
            times["cat"].append(timed(["cat", reference], stdout=out))
    med = {k: (statistics.median(x[0] for x in v), statistics.median(x[1] for x in v))
           for k, v in times.items()}
    best = {k: min(x[0] for x in v) for k, v in times.items()}
    same = all(filecmp.cmp(reference, c[2][-1], shallow=False) for c in cases)

    ks_size = os.path.getsize(ks)
    gw, gc = med["gfortran"]
    cw, cc = med["cat"]
    ks_rate = ks_size / gw
    version = subprocess.run([freqan, "--version"], capture_output=True, text=True).stdout
    print("%s: %d data sets of 200 observations, every table, report %.1f MB; median of %d "
          "runs side by side; %d cores" % (version.split("\n")[0], a.sets, size / 1e6, a.runs,
                                           os.cpu_count()))
    print("gfortran writer %.3f s (%.3f), %.0f MB/s; cat %.3f s (%.3f), best %.3f s" %
          (gw, gc, ks_rate / 1e6, cw, cc, best["cat"]))
    print("(the machine's load average when the runs ended: %.1f)" % os.getloadavg()[0])
    print("%-9s %7s %16s %7s %11s %10s %8s %23s" %
          ("program", "threads", "wall (cpu) s", "MB/s", "x gfortran", "x cat time", "peak MB",
           "best: wall, x gf, x cat"))
    for name, t, cmd in cases:
        fw, fc = med[(name, t)]
        bw = best[(name, t)]
        rss = peak_memory_mb(cmd, work)
        print("%-9s %7d %7.3f (%6.3f) %7.0f %10.1fx %9.1fx %8s %9.3f %6.1fx %5.1fx" %
              (name, t, fw, fc, size / fw / 1e6, (size / fw) / ks_rate, fw / cw,
               "%.1f" % rss if rss else "n/a", bw, (size / bw) / (ks_size / best["gfortran"]),
               bw / best["cat"]))
    print("reports of every run byte-identical: %s" % ("yes" if same else "NO"))
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
