#!/bin/sh
# Lance chaque banc d'essai construit sous build/ et affiche ses chiffres.
set -eu
build="${1:-build}"
cmake --build "$build" -j2 --target bancs
for b in "$build"/banc_*; do
  [ -x "$b" ] || continue
  echo "=== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
