#!/bin/sh
# Construit tout le code (bibliothèques, programmes, tests, bancs) avec clang-14 et l'analyse des
# verrous de Clang en erreur, dans son propre dossier : un champ GUARDED_BY lu ou écrit sans son
# verrou arrête la construction.
set -eu
racine="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-lint}"
clangxx="${CLANGXX:-clang++-14}"
# Comme pour le fuzzing : clang-14 n'est installé qu'à la demande, pas par installer.sh.
if ! command -v "$clangxx" >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang-14 || true
fi
command -v "$clangxx" >/dev/null 2>&1 || { echo "$clangxx introuvable (paquet clang-14)" >&2; exit 1; }

cmake -S "$racine" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$clangxx" \
  -DORVA_LINT=ON -DORVA_INSTALLEE=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}"
echo "lint : analyse des verrous sans faute"
