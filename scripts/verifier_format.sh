#!/bin/sh
# Échoue si un fichier C++ du dépôt n'est pas au format de .clang-format : le format se vérifie
# à chaque `make test`, pour qu'un diff ne mêle jamais une retouche et un reformatage.
# --appliquer : formate ces mêmes fichiers (make format).
set -eu
racine="$(cd "$(dirname "$0")/.." && pwd)"
outil="${CLANG_FORMAT:-clang-format}"
command -v "$outil" >/dev/null 2>&1 || { echo "$outil introuvable (paquet clang-format)" >&2; exit 1; }
cd "$racine"
fichiers() {
  find core console collecte radar slogans tests bench \( -name '*.cpp' -o -name '*.h' \) \
    -not -path '*/node_modules/*' -not -path 'tests/fixtures/*' -not -path 'tests/fuzz/corpus/*' \
    -print | sort
}
if [ "${1:-}" = "--appliquer" ]; then
  fichiers | xargs "$outil" -i
  exit 0
fi
# Un seul clang-format pour tout l'arbre ; il nomme chaque fichier fautif dans ses messages.
if sortie="$(fichiers | xargs "$outil" --dry-run --Werror 2>&1 >/dev/null)"; then rc=0; else rc=$?; fi
fautifs="$(printf '%s\n' "$sortie" |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)"
if [ "$rc" -ne 0 ] && [ -z "$fautifs" ]; then
  echo "$outil a échoué :" >&2
  printf '%s\n' "$sortie" >&2
  exit 1
fi
if [ -n "$fautifs" ]; then
  echo "Fichiers à formater (make format) :" >&2
  echo "$fautifs" >&2
  exit 1
fi
echo "format : tous les fichiers C++ sont au format"
