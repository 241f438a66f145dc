#!/usr/bin/env bash
# lintian on the package: no error and no warning (information tags are
# printed). Skipped where lintian is not installed:  lintian.sh DEB_DIR
set -euo pipefail
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: package not checked (scripts/deps.sh installs it)"
  exit 77
fi
deb=$(echo "$1"/kestrel_*.deb)
lintian --version

lintian --display-info --fail-on error,warning "$deb"
echo "lintian: no errors, no warnings"
