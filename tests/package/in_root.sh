#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command as root in a copy of a release's clean root (the package
# test's), with /proc, /dev and /tmp of its own in a mount namespace that
# dies with it, so that nothing stays mounted and the command's processes end
# when this one is killed. The X display and the Qt platform of the caller
# pass through; nothing else of its environment does.
#
#   in_root.sh ROOT COMMAND...
set -euo pipefail
root=$1
shift
exec unshare --mount --pid --fork --kill-child --propagation private bash -c '
    set -euo pipefail
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mkdir -m 700 "$root/tmp/runtime"
    exec chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive XDG_RUNTIME_DIR=/tmp/runtime \
        ${DISPLAY:+DISPLAY="$DISPLAY"} ${QT_QPA_PLATFORM:+QT_QPA_PLATFORM="$QT_QPA_PLATFORM"} "$@"
' bash "$root" "$@"
