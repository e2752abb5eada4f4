#!/bin/sh
# Installe ce qui manque pour construire et tester ORVA SMS.
# Debian/Ubuntu : apt-get (avec sudo si l'on n'est pas root) ; macOS : Homebrew.
set -eu

PAQUETS_DEBIAN="build-essential cmake ninja-build pkg-config ccache \
  libcpp-httplib-dev libkainjow-mustache-dev nlohmann-json3-dev libsqlite3-dev sqlite3 \
  libpcre2-dev libutf8proc-dev libzip-dev zipcmp zipmerge ziptool libpugixml-dev \
  libpoppler-cpp-dev libgmime-3.0-dev libcurl4-openssl-dev libssl-dev libcli11-dev libfmt-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev espeak-ng chromium fonts-dejavu-core \
  libphonenumber-dev clang-format"

racine="$(cd "$(dirname "$0")/.." && pwd)"

manquants_debian() {
  manque=""
  for p in $PAQUETS_DEBIAN; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      manque="$manque $p"
    fi
  done
  # Node.js sert aux seuls tests de navigateur ; on garde celui de la machine s'il existe.
  if ! command -v npm >/dev/null 2>&1; then manque="$manque nodejs npm"; fi
  echo "$manque"
}

installer_npm() {
  # Les tests de navigateur pilotent le Chromium de Debian avec playwright-core.
  if [ "${ORVA_SANS_NAVIGATEUR_TESTS:-}" = "1" ]; then return 0; fi
  if command -v npm >/dev/null 2>&1 && [ ! -d "$racine/tests/navigateur/node_modules/playwright-core" ]; then
    (cd "$racine/tests/navigateur" && npm install --no-audit --no-fund --silent) || \
      echo "Attention : playwright-core n'a pas pu être installé ; les tests de navigateur seront sautés." >&2
  fi
}

case "$(uname -s)" in
  Linux)
    if command -v apt-get >/dev/null 2>&1; then
      manque="$(manquants_debian)"
      if [ -n "$manque" ]; then
        echo "Installation des paquets manquants :$manque"
        if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
        export DEBIAN_FRONTEND=noninteractive
        $SUDO apt-get update -qq || true
        # shellcheck disable=SC2086
        $SUDO apt-get install -y -qq --no-install-recommends $manque
      fi
      installer_npm
    else
      echo "Système Linux sans apt-get : installez à la main CMake, un compilateur C++20 et les bibliothèques" >&2
      echo "listées dans README.md (SQLite, cpp-httplib, nlohmann-json, mustache, PCRE2, utf8proc, libzip," >&2
      echo "pugixml, poppler-cpp, GMime 3, libcurl, OpenSSL, CLI11, fmt, GoogleTest, Google Benchmark)." >&2
      exit 1
    fi
    ;;
  Darwin)
    if ! command -v brew >/dev/null 2>&1; then
      echo "Homebrew est nécessaire sur macOS : https://brew.sh" >&2
      exit 1
    fi
    brew install cmake ninja pkg-config cpp-httplib nlohmann-json sqlite pcre2 utf8proc libzip \
      pugixml poppler gmime curl openssl@3 cli11 fmt googletest google-benchmark node || true
    echo "Le modèle mustache de kainjow s'installe à part (en-tête unique mustache.hpp)." >&2
    installer_npm
    ;;
  MINGW*|MSYS*|CYGWIN*)
    echo "Windows : utilisez MSYS2 (UCRT64) et installez les paquets mingw-w64-ucrt-x86_64-* listés dans README.md." >&2
    exit 1
    ;;
  *)
    echo "Système non reconnu : installez à la main les outils listés dans README.md." >&2
    exit 1
    ;;
esac
