#!/bin/sh
# Échoue si un fichier C++ du dépôt n'est pas au format de .clang-format : le format se vérifie
# à chaque `make test`, pour qu'un diff ne mêle jamais une retouche et un reformatage.
set -eu
racine="$(cd "$(dirname "$0")/.." && pwd)"
outil="${CLANG_FORMAT:-clang-format}"
command -v "$outil" >/dev/null 2>&1 || { echo "$outil introuvable (paquet clang-format)" >&2; exit 1; }
cd "$racine"
fautifs="$(find core console collecte radar slogans tests bench \( -name '*.cpp' -o -name '*.h' \) \
  -not -path '*/node_modules/*' -not -path 'tests/fixtures/*' -not -path 'tests/fuzz/corpus/*' \
  -print | sort | while read -r f; do
    "$outil" --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
  done)"
if [ -n "$fautifs" ]; then
  echo "Fichiers à formater (make format) :" >&2
  echo "$fautifs" >&2
  exit 1
fi
echo "format : tous les fichiers C++ sont au format"
