#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing kalvora.
# Everything it prints goes to standard error: scripts/run.sh may stand in a
# pipe whose standard output is audio.
set -euo pipefail
exec >&2

packages=(cmake ninja-build g++ pkg-config libfftw3-dev libsodium-dev
          libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev
          clang libclang-rt-14-dev locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=""
  [ "$(id -u)" -eq 0 ] || as_root="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $as_root apt-get install -y --no-install-recommends "${missing[@]}" ||
    { $as_root apt-get update && $as_root apt-get install -y --no-install-recommends "${missing[@]}"; }
fi

# A locale with a decimal comma, so that the tests can show that number texts
# ignore the global locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  as_root=""
  [ "$(id -u)" -eq 0 ] || as_root="sudo"
  $as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
