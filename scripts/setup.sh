#!/usr/bin/env bash
# Installs every Debian package Tracebench needs to build, test and run.
# Idempotent: it asks apt only for what is missing and refreshes the package
# lists only when something has to be installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev binutils
  qtbase5-dev libqt5xmlpatterns5-dev qtdeclarative5-dev libqt5opengl5-dev libqt5svg5-dev
  qml-module-qtquick2
  libqwt-qt5-dev libkf5itemmodels-dev libquazip1-qt5-dev
  libace-dev libtirpc-dev libboost-dev libboost-math-dev libmd-dev libpugixml-dev zlib1g-dev
  rpcbind rpcsvc-proto
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth iproute2 locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
