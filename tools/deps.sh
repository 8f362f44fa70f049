#!/usr/bin/env bash
# Installs the Debian packages the builds and the tests need, when any is missing: the tools,
# the libraries the programs link (for amd64 and, through Debian's multiarch, for the 32-bit
# build's i386) and qemu-user where the kernel cannot run i386 programs itself. Nothing is
# installed when the simulated install would remove a package.
# "tools/deps.sh run" installs only what building and starting the programs needs.
set -euo pipefail
# Libraries the programs and the tests link: installed for the machine and for i386.
libraries=(
    zlib1g-dev libdeflate-dev libpng-dev libxxhash-dev
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev
)
tools=(
    cmake ninja-build g++ pkg-config lld
    g++-multilib
    clang libclang-rt-14-dev
    libbenchmark-dev
    qt6-base-dev-tools qt6-translations-l10n
    xvfb xauth fonts-wqy-microhei
)
packages=("${tools[@]}" "${libraries[@]}" "${libraries[@]/%/:i386}")
matrix=true
if [ "${1:-}" = run ]; then
    packages=(cmake ninja-build g++ pkg-config qt6-base-dev-tools qt6-translations-l10n
              fonts-wqy-microhei
              "${libraries[@]}")
    matrix=false
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

install() {
    echo "Installing: $*"
    # A package that would be removed to make room is a broken set: stop instead.
    local removed
    removed=$(LC_ALL=C apt-get -s install --no-install-recommends "$@" | grep '^Remv' || true)
    if [ -n "$removed" ]; then
        echo "Refusing to install: these packages would be removed:" >&2
        echo "$removed" >&2
        exit 1
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y \
        --no-install-recommends "$@"
}

updated=false
if $matrix && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    $sudo apt-get update
    updated=true
fi
missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $updated || $sudo apt-get update
    updated=true
    install "${missing[@]}"
fi

# The 32-bit tests run natively where the kernel runs i386 programs, else under qemu-user.
if $matrix && ! /lib/ld-linux.so.2 --version >/dev/null 2>&1 && ! installed qemu-user; then
    $updated || $sudo apt-get update
    install qemu-user
fi
