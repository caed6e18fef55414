#!/usr/bin/env python3
"""Times freqan's whole run on one core beside the R packages users would pick instead.

    python3 bench/peers.py [--runs R] [--sets N] [--sites S] [--nsim M] [--fits F]
                           [--build DIR] [--freqan BINARY] [--cpu C]

Three cases, each the same samples for both programs (the lognormal samples
of bench/large_deck.py, the deck for freqan and a CSV of the same values for
R):

- L-moments: N samples of 100 values (default 1,000), `freqan --threads 1
  --lmoments --json` (the legacy report and all) against R's lmom: samlmu,
  seven fits (pelnor, pelgum, pelgev, pelglo, pelgno, pelpe3, pelgpa) and
  nine quantiles of each, per sample;
- regional: one region of S sites of 40 years (default 100), `freqan
  --threads 1 --region --nsim M --json` (default 5,000) against lmomRFA's
  regsamlmu and regtst with nsim = M;
- likelihood: F samples of 100 values (default 200), `freqan --threads 1
  --likelihood --json` (GEV, Gumbel and GLO fits with profile limits for 36
  return periods) against R's evd: fgev of each sample (the fit alone).

Every program runs pinned to one processor (`taskset -c C`, default the
last one, when taskset is there), alternating, R times (default 3); the
script prints the median wall time of each, the peer's time over freqan's
(above 1: freqan is faster), the machine's cores and its load average.  A
peer package that is not installed is said so, and freqan's own figures are
printed alone (with, for the default sizes, the peer's figure measured
earlier on this machine type: lmom 0.48 s, lmomRFA 1.70 s).  It builds freqan (Release) in DIR (default build-bench)
unless --freqan names a binary.  Not part of the test suite.
"""
import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FREQ = "c(0.5, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.998, 0.999)"

# The peers' whole runs of the default cases, measured on this project's
# 15-core development machine when the packages were installed there.
QUOTED = {"lmom": 0.48, "lmomRFA": 1.70}

LMOM = """
suppressMessages(library(lmom))
d <- as.matrix(read.csv("%s", header = FALSE))
f <- %s
for (i in seq_len(nrow(d))) {
  l <- samlmu(d[i, ], nmom = 5)
  quanor(f, pelnor(l)); quagum(f, pelgum(l)); quagev(f, pelgev(l)); quaglo(f, pelglo(l))
  quagno(f, pelgno(l)); quape3(f, pelpe3(l)); quagpa(f, pelgpa(l))
}
"""
LMOMRFA = """
suppressMessages(library(lmomRFA))
d <- as.matrix(read.csv("%s", header = FALSE))
r <- regsamlmu(lapply(seq_len(nrow(d)), function(i) d[i, ]))
invisible(regtst(r, nsim = %d))
"""
EVD = """
suppressMessages(library(evd))
d <- as.matrix(read.csv("%s", header = FALSE))
for (i in seq_len(nrow(d))) invisible(fgev(d[i, ]))
"""


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DFREQAN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "freqan", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "freqan")


def deck_module():
    spec = importlib.util.spec_from_file_location("large_deck",
                                                  os.path.join(ROOT, "bench", "large_deck.py"))
    m = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(m)
    return m


def write_case(work, name, sets, values):
    """The deck and the CSV of the same samples (one row per sample)."""
    deck = os.path.join(work, name + ".deck")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "large_deck.py"), str(sets), deck,
                    "--values", str(values)], check=True)
    m = deck_module()
    m.NDATA = values
    rng = m.Lcg(20240601)
    csv = os.path.join(work, name + ".csv")
    with open(csv, "w") as out:
        for k in range(1, sets + 1):
            out.write(",".join("%.2f" % x for x in m.sample(rng, k)) + "\n")
    return deck, csv


def installed(package):
    if not shutil.which("Rscript"):
        return False
    r = subprocess.run(["Rscript", "-e",
                        "quit(status = if (requireNamespace('%s', quietly = TRUE)) 0 else 1)"
                        % package], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode == 0


def timed(cmd):
    start = time.perf_counter()
    status = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if status not in (0, 4):
        sys.exit("peers.py: %s ended with status %d" % (" ".join(cmd), status))
    return wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sets", type=int, default=1000)
    ap.add_argument("--sites", type=int, default=100)
    ap.add_argument("--nsim", type=int, default=5000)
    ap.add_argument("--fits", type=int, default=200)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--freqan")
    ap.add_argument("--cpu", type=int)
    a = ap.parse_args()
    freqan = os.path.abspath(a.freqan or build(a.build))
    work = os.path.join(os.path.abspath(a.build), "peers-run")
    os.makedirs(work, exist_ok=True)
    cores = os.cpu_count() or 1
    cpu = a.cpu if a.cpu is not None else cores - 1
    pin = ["taskset", "-c", str(cpu)] if shutil.which("taskset") else []
    out = lambda name: os.path.join(work, name)

    cases = []
    deck, csv = write_case(work, "lmoments", a.sets, 100)
    cases.append(("L-moments, %d samples of 100" % a.sets, "lmom",
                  ["--threads", "1", "--lmoments", "--json", out("l.json"), deck, out("l.report")],
                  LMOM % (csv, FREQ)))
    deck, csv = write_case(work, "region", a.sites, 40)
    cases.append(("region of %d sites x 40 years, nsim %d" % (a.sites, a.nsim), "lmomRFA",
                  ["--threads", "1", "--region", "--nsim", str(a.nsim), "--json", out("r.json"),
                   deck, out("r.report")], LMOMRFA % (csv, a.nsim)))
    deck, csv = write_case(work, "likelihood", a.fits, 100)
    cases.append(("likelihood, %d samples of 100" % a.fits, "evd",
                  ["--threads", "1", "--likelihood", "--json", out("ml.json"), deck,
                   out("ml.report")], EVD % csv))

    print("freqan %s; %d cores, %s; load average %.1f" %
          (freqan, cores, "pinned to processor %d" % cpu if pin else "not pinned (no taskset)",
           os.getloadavg()[0]))
    for title, package, args, script in cases:
        have = installed(package)
        r_file = out(package + ".R")
        with open(r_file, "w") as f:
            f.write(script)
        ours, theirs = [], []
        for _ in range(a.runs):
            ours.append(timed(pin + [freqan] + args))
            if have:
                theirs.append(timed(pin + ["Rscript", r_file]))
        line = "%-45s freqan %.3f s" % (title, statistics.median(ours))
        if have:
            peer = statistics.median(theirs)
            line += "   R %s %.3f s   R/freqan %.2fx" % (package, peer, peer / statistics.median(ours))
        else:
            line += "   R %s: not installed (peer not found)" % package
            quoted = QUOTED.get(package)
            if quoted and (a.sets, a.sites, a.nsim) == (1000, 100, 5000):
                line += "; measured earlier on this machine type: %.2f s, %.2fx" % (
                    quoted, quoted / statistics.median(ours))
        print(line)
    print("load average after: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
