# À sourcer : clang-14 (et les paquets demandés en plus) installé à la demande, pas par
# installer.sh, car seuls le fuzzing et l'analyse des verrous s'en servent.
# Usage : . scripts/clang14.sh ; exiger_clang "$clangxx" clang-14 [autres paquets]
exiger_clang() {
  compilateur="$1"
  shift
  if ! command -v "$compilateur" >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@" || true
  fi
  command -v "$compilateur" >/dev/null 2>&1 || { echo "$compilateur introuvable (paquets $*)" >&2; exit 1; }
}
