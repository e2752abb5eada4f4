#!/bin/sh
# Construit les cibles libFuzzer de la collecte avec clang-14 (ASan, UBSan) dans leur propre
# dossier et lance chacune FUZZ_SECONDES secondes (60 par défaut) sur une copie de son corpus
# de départ. Ce qui fait tomber une cible est gardé dans <dossier>/trouvailles/.
# FUZZ_CIBLES="cartes robots" ne lance que ces cibles-là.
set -eu
racine="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-fuzz}"
secondes="${FUZZ_SECONDES:-60}"
clangxx="${CLANGXX:-clang++-14}"
. "$racine/scripts/clang14.sh"
exiger_clang "$clangxx" clang-14 libclang-rt-14-dev

cmake -S "$racine" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clangxx" \
  -DORVA_FUZZ=ON -DORVA_TESTS=OFF -DORVA_BENCH=OFF -DORVA_INSTALLEE=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target cibles_fuzz

mkdir -p "$build/trouvailles"
echec=0
for chemin in "$racine"/tests/fuzz/fuzz_*.cpp; do
  cible="$(basename "$chemin" .cpp)"
  nom="${cible#fuzz_}"
  if [ -n "${FUZZ_CIBLES:-}" ]; then
    case " $FUZZ_CIBLES " in *" $nom "*) ;; *) continue ;; esac
  fi
  corpus="$build/corpus/$nom"
  mkdir -p "$corpus"
  cp -n "$racine/tests/fuzz/corpus/$nom"/* "$corpus"/ 2>/dev/null || true
  # Les lecteurs censés être linéaires (fiches d'annuaire, robots.txt) ont 2 s par entrée, sur
  # des entrées longues d'emblée (sans la montée progressive de la longueur) pour qu'un coût
  # quadratique y dépasse ce temps ; les autres 20 s.
  limite=20
  taille=65536
  longueurs=""
  case "$nom" in
    cartes|robots) limite=2 taille=262144 longueurs="-len_control=0" ;;
  esac
  dico=""
  [ -f "$racine/tests/fuzz/$nom.dict" ] && dico="-dict=$racine/tests/fuzz/$nom.dict"
  echo "=== $cible : $secondes s, $limite s par entrée"
  # shellcheck disable=SC2086 # $dico, $longueurs : aucun ou un seul argument chacun
  if ! ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="print_stacktrace=1" \
      "$build/$cible" -max_total_time="$secondes" -max_len="$taille" -timeout="$limite" -rss_limit_mb=2048 \
      $dico $longueurs -artifact_prefix="$build/trouvailles/$nom-" -print_final_stats=1 "$corpus" 2>"$build/$nom.journal"; then
    echo "ÉCHEC de $cible : voir $build/$nom.journal et $build/trouvailles/" >&2
    echec=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs" "$build/$nom.journal" || true
done
exit $echec
