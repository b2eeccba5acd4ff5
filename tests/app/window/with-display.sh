#!/bin/sh
# Runs a window test on an X server of its own, so that it needs no desktop and disturbs none.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
