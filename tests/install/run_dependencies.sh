#!/usr/bin/env bash
# scripts/deps.sh: running needs no test tools, and every set holds the one
# before it:  run_dependencies.sh DEPS_SH
set -euo pipefail
deps=$1
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
run=$(bash "$deps" --list run | sort)
package=$(bash "$deps" --list package | sort)
test=$(bash "$deps" --list test | sort)
for tool in clang clang-format clang-tidy libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
            sshfs openssh-server xfsprogs strace lintian trayer openbox xdotool; do
  grep -qxF "$tool" <<<"$run" && fail "run installs $tool"
done
for tool in cmake g++ qt6-base-dev help2man; do
  grep -qxF "$tool" <<<"$run" || fail "run lacks $tool"
done
[ -z "$(comm -23 <(echo "$run") <(echo "$package"))" ] || fail "package lacks some of run"
[ -z "$(comm -23 <(echo "$package") <(echo "$test"))" ] || fail "test lacks some of package"
for tool in dpkg-dev file; do
  grep -qxF "$tool" <<<"$package" || fail "package lacks $tool"
done
for tool in lintian clang-tidy sshfs xfsprogs; do
  grep -qxF "$tool" <<<"$test" || fail "test lacks $tool"
done
if bash "$deps" --list nothing >/dev/null 2>&1; then fail "an unknown set is accepted"; fi
[ $status -eq 0 ] && echo "run: $(wc -l <<<"$run") packages, package: $(wc -l <<<"$package"), test: $(wc -l <<<"$test")"
exit $status
