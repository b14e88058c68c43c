#!/usr/bin/python3
"""Asks the X11 window titled TITLE to close, as a window manager's close button
does (WM_DELETE_WINDOW), on an X server that has no window manager.

    close_window.py DISPLAY TITLE
"""
import sys

from Xlib import X, display, protocol


def find(window, title):
    if window.get_wm_name() == title:
        return window
    for child in window.query_tree().children:
        found = find(child, title)
        if found is not None:
            return found
    return None


def main():
    screen = display.Display(sys.argv[1])
    window = find(screen.screen().root, sys.argv[2])
    if window is None:
        sys.exit(f"no window titled {sys.argv[2]!r}")
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                   data=(32, [delete, X.CurrentTime, 0, 0, 0])))
    screen.sync()


main()
