#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# Safe to run again; does nothing when everything is present.
#   scripts/deps.sh [run|package|test]   (default: test, everything)
#     run      build and run the three programs (scripts/run.sh)
#     package  that, and make the Debian package (cpack -G DEB)
#     test     that, and every test, benchmark, fuzzer and check (scripts/test.sh)
#   scripts/deps.sh --list SET            print the packages of SET
set -euo pipefail

run=(
  # build
  cmake ninja-build g++ pkg-config help2man
  # libraries
  libcli11-dev nlohmann-json3-dev libsimpleini-dev libacl1-dev libxxhash-dev
  qt6-base-dev qt6-base-dev-tools libcanberra-dev libxcb1-dev
  # a font for the window; a virtual display and its screenshot for a
  # machine without a screen (README)
  fonts-dejavu-core xvfb xauth x11-utils imagemagick
)
package=(
  # dpkg-shlibdeps, and file, with which CPack finds the binaries
  dpkg-dev file
)
test=(
  # the fuzzers, the code's format and static analysis
  clang libclang-rt-14-dev clang-format clang-tidy
  # test and benchmark libraries
  libgtest-dev libgmock-dev libbenchmark-dev
  # windows under a virtual display with a window manager and a tray, fonts, PDF text
  xdotool fonts-liberation2 openbox poppler-utils trayer
  # a private session bus for the notification tests
  dbus-daemon
  # fault injection into the real tools
  strace
  # a standard mail reader for the archive export test
  mutt
  # an XFS image for the reflink delivery benchmark
  xfsprogs
  # desktop metadata, package, manual page and completion checks
  desktop-file-utils appstream lintian man-db bash-completion
  # two mounts of one share for the cross-machine tests of the emulated server
  openssh-server sshfs
  # a replicated GlusterFS volume of local bricks, mounted twice
  glusterfs-server glusterfs-client
)

list=""
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
case "${1:-test}" in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  test) packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
  *) echo "usage: scripts/deps.sh [--list] [run|package|test]" >&2; exit 2 ;;
esac
if [ -n "$list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
