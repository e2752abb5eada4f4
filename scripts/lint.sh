#!/bin/sh
# Construit tout le code (bibliothèques, programmes, tests, bancs) avec clang-14 et l'analyse des
# verrous de Clang en erreur, dans son propre dossier : un champ GUARDED_BY lu ou écrit sans son
# verrou arrête la construction.
set -eu
racine="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-lint}"
clangxx="${CLANGXX:-clang++-14}"
. "$racine/scripts/clang14.sh"
exiger_clang "$clangxx" clang-14

cmake -S "$racine" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$clangxx" \
  -DORVA_LINT=ON -DORVA_INSTALLEE=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}"
echo "lint : analyse des verrous sans faute"
