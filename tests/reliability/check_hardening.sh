#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that a tesmo binary is hardened (PIE, full RELRO, non-executable
# stack, stack protector, fortified libc calls) and that it still fails
# cleanly without a display: status 1, one line on stderr, no signal, no core.
#
#   check_hardening.sh BINARY [--sanitized]
#
# --sanitized: a sanitizer build, where AddressSanitizer's interceptors take
# the place of _FORTIFY_SOURCE.
set -euo pipefail
binary=$(realpath "$1")
sanitized=${2:-}
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "PASS: $*"; }

header=$(readelf -hW "$binary")
dynamic=$(readelf -dW "$binary")
segments=$(readelf -lW "$binary")
symbols=$(readelf --dyn-syms -W "$binary")

grep -q 'Type:.*DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" &&
    pass "position-independent executable" || fail "not a position-independent executable"
grep -q 'GNU_RELRO' <<<"$segments" && grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" &&
    pass "full RELRO" || fail "no full RELRO (GNU_RELRO segment and BIND_NOW)"
grep -E 'GNU_STACK' <<<"$segments" | grep -Eqv 'RWE' &&
    pass "non-executable stack" || fail "executable stack"
grep -q '__stack_chk_fail' <<<"$symbols" &&
    pass "stack protector" || fail "no stack protector (__stack_chk_fail not used)"
# As Debian's hardening-check judges it: fortified calls present, or no libc
# call that _FORTIFY_SOURCE would protect; unprotected ones alone fail.
if [ "$sanitized" != --sanitized ]; then
    protected=$(grep -Eo '__[a-z_]+_chk@' <<<"$symbols" | grep -v __stack_chk | tr -d @ | sort -u | tr '\n' ' ' || true)
    unprotected=$(grep -Eo ' (memcpy|memmove|memset|strcpy|strncpy|strcat|strncat|sprintf|snprintf|vsprintf|vsnprintf|printf|fprintf|vfprintf|read|readlink|getcwd|realpath|fgets|wcscpy)@' <<<"$symbols" | tr -d ' @' | sort -u | tr '\n' ' ' || true)
    if [ -n "$protected" ]; then
        pass "_FORTIFY_SOURCE ($protected)"
    elif [ -z "$unprotected" ]; then
        pass "_FORTIFY_SOURCE (no call it would protect)"
    else
        fail "no fortified calls (_FORTIFY_SOURCE), unprotected: $unprotected"
    fi
fi

# Without a display, and with a display nobody serves, each run from one
# scratch directory that goes at the end.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
check_no_display() {
    local name=$1
    shift
    local out status
    out="$scratch/stderr"
    status=0
    (cd "$scratch" && env "$@" QT_QPA_PLATFORM=xcb timeout 60 "$binary") 2>"$out" >/dev/null || status=$?
    local lines
    lines=$(grep -c . "$out" || true)
    if [ "$status" -eq 1 ] && [ "$lines" -eq 1 ]; then
        pass "$name: status 1, \"$(cat "$out")\""
    else
        fail "$name: status $status (1 expected), $lines lines on stderr (1 expected):"
        sed 's/^/    /' "$out"
    fi
}
check_no_display "DISPLAY unset" -u DISPLAY -u WAYLAND_DISPLAY
if [ ! -e /tmp/.X11-unix/X99 ]; then
    check_no_display "DISPLAY=:99 with no server" -u WAYLAND_DISPLAY DISPLAY=:99
fi

[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$failures"
