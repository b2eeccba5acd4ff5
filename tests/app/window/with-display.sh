#!/bin/sh
# Runs a window test on an X server of its own, so that it needs no desktop and disturbs none.
# Under AddressSanitizer, leaks inside the system's desktop libraries are not ours to fix.
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/../../lsan-x11.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
