#!/usr/bin/env bash
# Fails when the program links a widget, GUI or X11 library: the service client's
# tests link the maintenance layer alone, which holds none.
set -u
program=${1:?usage: links_no_window_library.sh PROGRAM}
found=$(ldd "$program" | grep -E 'libQt6(Widgets|Gui)|libX11|libxcb|libpng' || true)
if [ -n "$found" ]; then
    echo "FAIL: $program links libraries of the window layer:"
    echo "$found"
    exit 1
fi
echo "no library of the window layer in $program"
