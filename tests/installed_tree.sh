#!/bin/sh
# The installed tree: cmake --install into a scratch prefix, run the installed
# example deck with the installed program, and read every installed man page
# through groff, which must not warn.
set -eu
build=$1
source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/freqan bin/freqan-deck bin/freqan-merge share/man/man1/freqan.1 share/freqan/samples.deck share/freqan/samples-short.deck; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
cd "$prefix"
./bin/freqan share/freqan/samples.deck samples.report >stdout 2>stderr
cmp samples.report "$source_dir/tests/golden/samples.report"
grep -qx 'Stop - Program terminated.' stdout
for page in share/man/man1/*.1; do
  if command -v groff >/dev/null; then
    out=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$out" ] || { echo "groff warns about $page:"; echo "$out"; exit 1; }
  fi
done
echo "installed tree ok: $(ls share/man/man1 | tr '\n' ' ')"
