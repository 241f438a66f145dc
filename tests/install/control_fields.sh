#!/usr/bin/env bash
# The package's control fields and its file list:
#   control_fields.sh DEB_DIR FILES_TXT VERSION
set -euo pipefail
deb=$(echo "$1"/kestrel_*.deb)
files=$2 version=$3
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(basename "$deb")" = "kestrel_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"
for expected in "Package=kestrel" "Version=$version" "Architecture=$arch" "Section=mail" "Priority=optional" \
                "Maintainer=The Kestrel developers <developers@kestrelmail.org>" \
                "Homepage=https://kestrelmail.org/" "Recommends=libcanberra0"; do
  name=${expected%%=*}
  [ "$(field "$name")" = "${expected#*=}" ] || fail "$name: '$(field "$name")', expected '${expected#*=}'"
done
# Description: a synopsis and a long description.
description=$(field Description)
[ "$(head -1 <<<"$description")" = "mail between the users of one file server" ] || fail "synopsis: $(head -1 <<<"$description")"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description"
# Depends computed from the binaries: the libraries they link, each with a
# version; libcanberra is opened at run time and only recommended.
depends=$(field Depends)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6dbus6 libqt6printsupport6 libacl1 libxcb1; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done
grep -q 'libqt6core6 (>= ' <<<"$depends" || fail "Depends without versions: $depends"
grep -q canberra <<<"$depends" && fail "Depends names libcanberra: $depends"

# Every file and nothing else (directories left out).
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' | sort)
wanted=$(sed "s/@MULTIARCH@/$multiarch/" "$files" | sort)
if [ "$actual" != "$wanted" ]; then
  fail "file list differs (- wanted, + in the package):"
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi
# Programs executable, everything else not.
while read -r mode _ _ _ _ path; do
  case "$path" in
    */) ;;
    ./usr/bin/*) [ "$mode" = "-rwxr-xr-x" ] || fail "$path: $mode" ;;
    *) [ "$mode" = "-rw-r--r--" ] || fail "$path: $mode" ;;
  esac
done < <(dpkg-deb -c "$deb")
[ $status -eq 0 ] && echo "control fields and $(wc -l <<<"$actual") files as expected"
exit $status
