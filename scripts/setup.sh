#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine; with --tools-only, only
# what building the Linux tools and their package needs (no wine, no LibreOffice, no
# sanitizers, no test libraries). Safe to run again: it installs only what is missing.
set -euo pipefail

# The tools: the compiler, the libraries they link, the manual pages, the package.
tools_packages=(
    cmake g++ make pkg-config
    nlohmann-json3-dev libcli11-dev libxlsxwriter-dev libhowardhinnant-date-dev
    help2man dpkg-dev
)
# Development: the tests, the Windows build under wine, the sanitizers, the readers the
# tests check files with, the package's lint and the reading of its manual pages.
development_packages=(
    git googletest libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev
    wine wine32:i386 xvfb xauth x11-apps imagemagick locales
    clang libclang-rt-14-dev valgrind time
    libreoffice-calc-nogui python3-openpyxl python3-pandas libpalm-perl poppler-utils
    lintian file util-linux man-db bsdextrautils nsis strace
)

packages=("${tools_packages[@]}")
if [ "${1:-}" != "--tools-only" ]; then packages+=("${development_packages[@]}"); fi

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi

# The cross build's workbook library is built from Debian's source package, which needs
# a deb-src entry: made from the configured Debian mirror (deb822 stanzas signed by
# Debian's archive key, and one-line "deb" entries), rewritten only when it changes.
deb_src=/etc/apt/sources.list.d/korvel-deb-src.sources
wanted_src=
if [ "${1:-}" != "--tools-only" ]; then wanted_src=$(
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && [ "$file" != "$deb_src" ] || continue
        awk 'function flush() {
                 if (types ~ /(^| )deb( |$)/ && signed ~ /debian-archive-keyring/ && enabled !~ /^no$/)
                     printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n\n", uris, suites, comps, signed
                 types = uris = suites = comps = signed = enabled = ""
             }
             /^[ \t]*#/ { next }
             /^[ \t]*$/ { flush(); next }
             { key = tolower($1); sub(/^[^:]*:[ \t]*/, "") }
             key == "types:" { types = $0 } key == "uris:" { uris = $0 } key == "suites:" { suites = $0 }
             key == "components:" { comps = $0 } key == "signed-by:" { signed = $0 } key == "enabled:" { enabled = $0 }
             END { flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" && $0 ~ /debian/ {
                 sub(/^deb/, "deb-src"); n = split($0, f, " ")
                 uri = ""; start = 2
                 if (f[2] ~ /^\[/) { for (start = 2; start <= n && f[start] !~ /\]$/; start++); start++ }
                 printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", f[start], f[start + 1]
                 for (i = start + 2; i <= n; i++) printf " %s", f[i]
                 printf "\n\n" }' "$file"
    done
); fi
if [ -n "$wanted_src" ] && [ "$(cat "$deb_src" 2>/dev/null)" != "$wanted_src" ]; then
    printf '%s\n' "$wanted_src" | $sudo tee "$deb_src" >/dev/null
    need_update=1
fi

if [ "${1:-}" != "--tools-only" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    need_update=1
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
    echo "Installing: ${missing[*]:-(package lists only)}"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    if [ "${#missing[@]}" -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
    fi
fi

if [ "${1:-}" = "--tools-only" ]; then exit 0; fi

# The ANSI code page 1252 under wine comes from a Unix locale of a Western language.
if ! locale -a 2>/dev/null | grep -qix 'en_US.utf-\?8'; then
    $sudo sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi

# Debian's source package of libxlsxwriter, for the cross build's static library (the
# native build uses the packaged one). Unpacked into the build tree, never committed.
sources_dir="$(cd "$(dirname "$0")/.." && pwd)/build/sources"
if [ ! -f "$sources_dir/libxlsxwriter/CMakeLists.txt" ]; then
    rm -rf "$sources_dir/libxlsxwriter-fetch"
    mkdir -p "$sources_dir/libxlsxwriter-fetch"
    (cd "$sources_dir/libxlsxwriter-fetch" && apt-get source -qq libxlsxwriter >/dev/null 2>&1) || {
        echo "error: apt-get source libxlsxwriter failed (is there a deb-src entry?)" >&2
        exit 1
    }
    unpacked=$(find "$sources_dir/libxlsxwriter-fetch" -mindepth 1 -maxdepth 1 -type d -name 'libxlsxwriter-*' | head -1)
    rm -rf "$sources_dir/libxlsxwriter"
    mv "$unpacked" "$sources_dir/libxlsxwriter"
    rm -rf "$sources_dir/libxlsxwriter-fetch"
fi
