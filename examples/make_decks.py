#!/usr/bin/env python3
"""Builds the example decks from the real samples in ../shared/data (CSV).

Run from the repository root:  python3 examples/make_decks.py ../shared/data
The decks are committed; this script only documents how they were made.

Chi-square limits: upper 0.95 and 0.99 quantiles of the chi-square law for the
degrees of freedom given (classes - 1 - parameters), as in every statistical
table (checked here by an independent bisection on the regularized gamma
function).  Kolmogorov-Smirnov limits: the large-sample formulas
Dn(0.05) = 1.36/sqrt(n) and Dn(0.01) = 1.63/sqrt(n) that tables give for n > 35.
"""
import csv
import math
import os
import sys


def chi2_quantile(df, p):
    def lower_gamma(a, x):
        s = term = 1.0 / a
        n = a
        for _ in range(2000):
            n += 1
            term *= x / n
            s += term
            if term < 1e-17 * s:
                break
        return s * math.exp(-x + a * math.log(x) - math.lgamma(a))
    lo, hi = 0.0, 500.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if lower_gamma(df / 2, mid / 2) < p:
            lo = mid
        else:
            hi = mid
    return lo


def ints(values, per=10):
    """Lines of (n(4X,I4)) fields."""
    out = []
    for k in range(0, max(len(values), 1), per):
        out.append("".join("    %4d" % v for v in values[k:k + per]))
    return out


def title(text):
    return text.ljust(80)[:80]


def data_set(name, years, values, scale, nclass, ncmi, ncli, jopt1, iprn2, iprn3,
             iopt1=(0,) * 9, iwai=(0, 0)):
    n = len(values)
    df1, df2 = nclass - 1 - 2, nclass - 1 - 3
    lines = [title(name)]
    lines += ints(list(iopt1), 9)
    lines += ints([df1, df2], 9)
    chi = [chi2_quantile(df1, .95), chi2_quantile(df1, .99),
           chi2_quantile(df2, .95), chi2_quantile(df2, .99)]
    lines.append("".join("%8.3f" % c for c in chi))
    lines.append("%8.3f%8.3f" % (1.36 / math.sqrt(n), 1.63 / math.sqrt(n)))
    lines += ints(list(iwai), 2)
    lines += ints([n, nclass, ncmi, ncli, jopt1, iprn2, iprn3], 7)
    labels = ["%8s" % y for y in years]
    xs = [v * scale for v in values]
    if jopt1 == 1:
        for k in range(0, n, 5):
            lines.append("".join(" " * 8 + l for l in labels[k:k + 5]))
        for k in range(0, n, 5):
            lines.append("".join("%16.3f" % x for x in xs[k:k + 5]))
    else:
        for k in range(0, n, 10):
            lines.append("".join(labels[k:k + 10]))
        for k in range(0, n, 10):
            lines.append("".join("%8.2f" % x for x in xs[k:k + 10]))
    return lines


def load(folder, name):
    with open(os.path.join(folder, name)) as f:
        rows = list(csv.DictReader(f))
    return [r["year"] for r in rows], [float(r["value"]) for r in rows]


def deck(run_title, controls, freq, sets):
    lines = [title(run_title)] + ints(controls, 7) + ints(freq)
    for s in sets:
        lines += s
    return "\r\n".join(l.rstrip() if l.strip() else l for l in lines) + "\r\n"


FREQ = [2, 3, 5, 10, 20, 25, 30, 50, 100, 150, 200, 500]


def main(folder):
    nile = load(folder, "nile.csv")
    pirie = load(folder, "portpirie.csv")
    oxford = load(folder, "oxford.csv")

    def sets(iprn2, iprn3):
        return [
            data_set("NILE AT ASWAN, ANNUAL FLOW 1871-1970 (10**8 M**3)", *nile, 1.0,
                     10, 400, 100, 0, iprn2, iprn3),
            data_set("PORT PIRIE, ANNUAL MAXIMUM SEA LEVEL 1923-1987 (CM)", *pirie, 100.0,
                     6, 356, 19, 1, iprn2, iprn3),
            data_set("OXFORD, ANNUAL MAXIMUM TEMPERATURE 1901-1980 (DEG F)", *oxford, 1.0,
                     8, 74, 3, 0, iprn2, iprn3),
        ]

    here = os.path.dirname(os.path.abspath(__file__))
    decks = {
        "samples.deck": deck("FREQUENCY ANALYSIS OF THREE REAL SAMPLES - FULL REPORT",
                             [3, len(FREQ), 2, 0, 0, 0, 0], FREQ, sets(1, 1)),
        "samples-short.deck": deck("FREQUENCY ANALYSIS OF THREE REAL SAMPLES - SUMMARIES ONLY",
                                   [3, len(FREQ), 2, 0, 0, 0, 0], FREQ, sets(0, 0)),
    }
    for name, text in decks.items():
        with open(os.path.join(here, name), "w", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "../shared/data")
