#!/usr/bin/env bash
# Installs every Debian package the project needs, when it is missing.
# Safe to run again; does nothing when everything is present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  # the code's format and static analysis
  clang-format clang-tidy
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libsimpleini-dev libacl1-dev libxxhash-dev
  qt6-base-dev qt6-base-dev-tools libcanberra-dev libxcb1-dev
  # windows under a virtual display, screenshots, fonts
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core fonts-liberation2 openbox poppler-utils trayer
  # a private session bus for the notification tests
  dbus-daemon
  # fault injection into the real tools
  strace
  # an XFS image for the reflink delivery benchmark
  xfsprogs
  # desktop metadata checks
  desktop-file-utils appstream
  # two mounts of one share for the cross-machine tests of the emulated server
  openssh-server sshfs strace
)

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
