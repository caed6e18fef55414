#!/bin/sh
# Runs a network of gauges (one CSV of annual maxima per gauge) as a job
# array and merges the results:
#
#   examples/network.sh GAUGES_DIR OUT_DIR [SETS_PER_DECK]
#
# The gauges are split into decks of SETS_PER_DECK data sets (default 100);
# each deck is run by its own freqan, as many at once as the machine has
# cores (GNU parallel when installed, else xargs -P); then the JSON and CSV
# outputs are merged into OUT_DIR/network.json and OUT_DIR/network.csv.  On a
# cluster the same decks are the tasks of a Slurm array: see the README.
# FREQAN and FREQAN_DECK name the programs (default: on PATH, or build/);
# RUNNER=xargs uses xargs -P even where GNU parallel is installed.
set -eu
gauges=$1
out=$2
per=${3:-100}
here=$(cd "$(dirname "$0")/.." && pwd)
freqan=${FREQAN:-$(command -v freqan || echo "$here/build/freqan")}
deckgen=${FREQAN_DECK:-$(command -v freqan-deck || echo "$here/build/freqan-deck")}
merge=${FREQAN_MERGE:-$(command -v freqan-merge || echo "$here/tools/freqan-merge")}
mkdir -p "$out"

# 1. Decks of `per` gauges each, in the order of the file names.
ls "$gauges"/*.csv | split -l "$per" -d -a 4 - "$out/chunk."
for list in "$out"/chunk.*; do
  # shellcheck disable=SC2046
  "$deckgen" $(cat "$list") -o "$list.deck"
done

# 2. One freqan per deck, all cores busy (each run on one thread).
if [ "${RUNNER:-}" != xargs ] && command -v parallel >/dev/null 2>&1; then
  ls "$out"/chunk.*.deck | parallel --will-cite --halt now,fail=1 \
    "'$freqan' {} {}.report --json {}.json --csv {}.csv --threads 1 || [ \$? -eq 4 ]"
else
  ls "$out"/chunk.*.deck | xargs -P "$(nproc)" -I{} sh -c \
    "'$freqan' {} {}.report --json {}.json --csv {}.csv --threads 1 || [ \$? -eq 4 ]"
fi

# 3. One JSON document and one CSV file for the network.
"$merge" "$out/network.json" "$out"/chunk.*.deck.json
"$merge" "$out/network.csv" "$out"/chunk.*.deck.csv
echo "network.sh: $(ls "$out"/chunk.*.deck | wc -l) decks, merged into $out/network.json and network.csv"
