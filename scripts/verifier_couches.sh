#!/bin/sh
# Échoue si un dossier de fonctions de la console inclut un autre dossier de fonctions ou
# console/application.h : pages, passerelle, api, entretien et garde ne s'appuient que sur
# console/serveur et sur les bibliothèques (core, collecte, radar, slogans). Les routes et le
# démarrage, qui les réunissent, sont dans application.* et main.cpp, que personne n'inclut.
set -eu
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"
dossiers="pages passerelle api entretien garde"
fautes="$(
  for dossier in $dossiers; do
    [ -d "console/$dossier" ] || continue
    find "console/$dossier" \( -name '*.cpp' -o -name '*.h' \) -print | sort | while read -r f; do
      grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" | while IFS= read -r ligne; do
        numero="${ligne%%:*}"
        chemin="$(printf '%s\n' "${ligne#*:}" | sed 's/^[^"]*"\([^"]*\)".*$/\1/')"
        raison=""
        case "$chemin" in
          console/application.h) raison="application.h déclare les routes et le démarrage" ;;
          console/"$dossier"/*) ;;
          console/serveur/*) ;;
          console/*/*)
            autre="${chemin#console/}"
            autre="${autre%%/*}"
            for d in $dossiers; do
              if [ "$autre" = "$d" ]; then raison="autre dossier de fonctions (console/$autre)"; fi
            done
            ;;
          ../* | */../*) raison="chemin relatif qui sort du dossier" ;;
        esac
        if [ -n "$raison" ]; then echo "$f:$numero : #include \"$chemin\" — $raison"; fi
      done
    done
  done
)"
if [ -n "$fautes" ]; then
  echo "Couches de la console : un dossier de fonctions (pages, passerelle, api, entretien," >&2
  echo "garde) n'inclut que console/serveur et les bibliothèques ; passez par console/serveur" >&2
  echo "ou par le cœur, ou faites-lui donner la valeur par application.cpp." >&2
  echo "$fautes" >&2
  exit 1
fi
echo "couches : aucun dossier de fonctions de la console n'en inclut un autre"
