#!/usr/bin/env python3
"""Times freqan against the legacy route and against copying the report.

    python3 bench/bench.py [--sets N] [--runs R] [--build DIR] [--work DIR] [--freqan BINARY]

Builds freqan (Release) in DIR (default build-bench), writes two decks of N
data sets of 200 observations (default 1000) with bench/large_deck.py, one
with every table printed and one with NOGOF = 1, and compiles
bench/ks_writer.f90 with gfortran -O2.  For each deck it runs, side by side
and R times (default 5): freqan on the deck; the Fortran writer, which writes
the same number of bytes of Kolmogorov-Smirnov records with the report's
format specification; and cat of the report into a file.  Every program
replaces a file that exists, as freqan does, and starts after a sync, so
that no program waits for the disk writes of another.  It prints the median
wall times and processor times, the throughput in MB/s (10^6 bytes per
second of wall time), the ratios, freqan's peak memory, and where freqan
spends its processor time (perf, when it is installed).  With --freqan it
times that binary instead of building one (for a comparison with another
version).
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KS_RECORD = 101  # 100 characters and the line end of one K-S record

# Symbols of the output side: the write operation, real and integer output,
# the record sinks, and the C library's copying and stream functions.
OUTPUT_SYMBOLS = re.compile(
    r"put_real|put_int|place_scaled|write_digits|exact_digits|lay_out|run_format|"
    r"Report::|FileSink|DeviceSink|DeferredSink|ReportFileSink|format_real|format_int|"
    r"Values::|^_?_?mem(cpy|move|set)|mempcpy|fwrite|_IO_")
INPUT_SYMBOLS = re.compile(r"Deck::|read_int_field|read_real_field|read_data_set|strto")


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build(build_dir):
    run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DFREQAN_TESTS=OFF"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "--target", "freqan", "-j4"], stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "freqan")


def timed(cmd, stdout=None):
    """Wall time and processor time (user and system) of one run."""
    os.sync()
    with open(os.devnull, "wb") as null:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        status = subprocess.run(cmd, stdout=stdout or null, stderr=null).returncode
        elapsed = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu


def peak_memory_mb(cmd, work):
    """Peak resident memory of one run by GNU time (None without it).  The
    rusage a forking parent gets would include the parent's own image."""
    if not os.path.exists("/usr/bin/time"):
        return None
    out = os.path.join(work, "peak.txt")
    run(["/usr/bin/time", "-f", "%M", "-o", out] + cmd, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    with open(out) as f:
        return int(f.read().split()[-1]) / 1024


def bench_deck(freqan, writer, deck, work, runs):
    report = os.path.join(work, "freqan.report")
    ks = os.path.join(work, "ks.out")
    copy = os.path.join(work, "copy.report")
    rss = peak_memory_mb([freqan, deck, report], work)  # also the report to copy
    size = os.path.getsize(report)
    records = str(size // KS_RECORD)
    t = {"freqan": [], "gfortran": [], "cat": []}
    for _ in range(runs):
        t["freqan"].append(timed([freqan, deck, report]))
        t["gfortran"].append(timed([writer, ks, records]))
        with open(copy, "wb") as out:
            t["cat"].append(timed(["cat", report], stdout=out))
    med = {k: (statistics.median(x[0] for x in v), statistics.median(x[1] for x in v))
           for k, v in t.items()}
    ks_size = os.path.getsize(ks)
    return size, ks_size, med, rss


def profile(freqan, deck, work):
    """Shares of freqan's processor time: analysis, output, deck reading, kernel."""
    if shutil.which("perf") is None:
        return None
    data = os.path.join(work, "perf.data")
    report = os.path.join(work, "profile.report")
    try:
        run(["perf", "record", "-q", "-F", "999", "-o", data, freqan, deck,
             report], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = subprocess.run(
            ["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "dso,sym"],
            check=True, capture_output=True, text=True).stdout
    except subprocess.CalledProcessError:
        return None
    shares = {"analysis": 0.0, "output": 0.0, "deck reading": 0.0, "kernel": 0.0}
    top = {k: [] for k in shares}
    for line in text.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+(\S+)\s+\[(.)\]\s+(.*)", line)
        if not m:
            continue
        pct, dso, kind, sym = float(m.group(1)), m.group(2), m.group(3), m.group(4).strip()
        if kind == "k" or "kernel" in dso:
            part = "kernel"
        elif OUTPUT_SYMBOLS.search(sym):
            part = "output"
        elif INPUT_SYMBOLS.search(sym):
            part = "deck reading"
        else:
            part = "analysis"
        shares[part] += pct
        if len(top[part]) < 4:
            top[part].append("%s %.0f%%" % (re.sub(r"\(.*", "", sym)[:40], pct))
    return shares, top


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sets", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--freqan", default=None, help="time this binary instead of building one")
    ap.add_argument("--work", default=None,
                    help="folder for decks and outputs (default: BUILD/bench-run)")
    a = ap.parse_args()
    work = a.work or os.path.join(a.build, "bench-run")
    os.makedirs(work, exist_ok=True)

    freqan = os.path.abspath(a.freqan) if a.freqan else build(a.build)
    writer = os.path.join(work, "ks_writer")
    run(["gfortran", "-O2", os.path.join(ROOT, "bench", "ks_writer.f90"), "-o", writer])
    decks = []
    for name, extra in (("every table", []), ("NOGOF = 1", ["--nogof"])):
        deck = os.path.join(work, "nogof.deck" if extra else "full.deck")
        run([sys.executable, os.path.join(ROOT, "bench", "large_deck.py"), str(a.sets), deck] + extra)
        decks.append((name, deck))

    version = subprocess.run([freqan, "--version"], capture_output=True, text=True).stdout
    print("%s: %d data sets of 200 observations, median of %d runs side by side; %d cores "
          "(freqan on one thread per core)" %
          (version.split("\n")[0], a.sets, a.runs, os.cpu_count()))
    print("times in seconds: wall (processor); ratios: freqan's throughput over the Fortran "
          "writer's, freqan's time over cat's")
    print("%-12s %9s %15s %6s %15s %6s %13s %11s %11s %8s" %
          ("deck", "report MB", "freqan", "MB/s", "gfortran", "MB/s", "cat", "x gfortran",
           "cat times", "peak MB"))
    for name, deck in decks:
        size, ks_size, med, rss = bench_deck(freqan, writer, deck, work, a.runs)
        (fw, fc), (gw, gc), (cw, cc) = med["freqan"], med["gfortran"], med["cat"]
        mbs = size / fw / 1e6
        ks_mbs = ks_size / gw / 1e6
        print("%-12s %9.1f %6.3f (%6.3f) %6.0f %6.3f (%6.3f) %6.0f %5.3f (%5.3f) %5.1f (%4.1f) "
              "%5.1f (%4.1f) %8s" %
              (name, size / 1e6, fw, fc, mbs, gw, gc, ks_mbs, cw, cc, mbs / ks_mbs,
               (size / fc) / (ks_size / gc), fw / cw, fc / cc, "%.1f" % rss if rss else "n/a"))
    shares = profile(freqan, decks[0][1], work)
    if shares is None:
        print("(no profile: perf is not installed or not permitted)")
    else:
        s, top = shares
        print("processor time of freqan (perf, every table): " +
              ", ".join("%s %.0f%%" % (k, v) for k, v in s.items()))
        for k in s:
            if top[k]:
                print("  %-13s %s" % (k + ":", "; ".join(top[k])))


if __name__ == "__main__":
    main()
