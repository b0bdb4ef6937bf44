#!/usr/bin/env python3
"""Saves a picture of a top-level window on the current X display.

Waits until a window whose name contains the given text is mapped and at
least the given size, lets it paint, then writes its pixels to a PNG file.

    capture_window.py NAME OUTPUT.png [--min-size 800x585] [--timeout 60]
"""

import argparse
import sys
import time

from PIL import Image
from Xlib import X, display as xdisplay, error as xerror


def prepare_display(d):
    # A bare virtual display has no window manager and so none of the
    # protocol atoms applications look up at start; create them as a window
    # manager would.
    for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS",
                 "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_PID"):
        d.intern_atom(name)
    d.sync()


def window_title(d, window):
    # The title may be set as _NET_WM_NAME or WM_NAME, in any text encoding.
    for atom in ("_NET_WM_NAME", "WM_NAME"):
        prop = window.get_full_property(d.intern_atom(atom), X.AnyPropertyType)
        if prop is not None and prop.value:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    return ""


def find_window(d, name, min_width, min_height):
    pending = [d.screen().root]
    while pending:
        window = pending.pop()
        try:
            children = window.query_tree().children
            attributes = window.get_attributes()
            geometry = window.get_geometry()
            title = window_title(d, window)
        except xerror.XError:
            continue
        if (name in title and attributes.map_state == X.IsViewable
                and geometry.width >= min_width and geometry.height >= min_height):
            return window, geometry
        pending.extend(children)
    return None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("output")
    parser.add_argument("--min-size", default="800x585")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--settle", type=float, default=2.0)
    args = parser.parse_args()

    min_width, min_height = (int(v) for v in args.min_size.split("x"))
    d = xdisplay.Display()
    prepare_display(d)

    deadline = time.monotonic() + args.timeout
    window = None
    while time.monotonic() < deadline:
        window, geometry = find_window(d, args.name, min_width, min_height)
        if window is not None:
            break
        time.sleep(0.25)

    if window is None:
        print(f"no window named '{args.name}' appeared", file=sys.stderr)
        return 1

    # Let the application paint its first frames.
    time.sleep(args.settle)
    geometry = window.get_geometry()
    raw = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    picture = Image.frombytes("RGB", (geometry.width, geometry.height), raw.data, "raw", "BGRX")
    picture.save(args.output)
    print(f"{args.output}: {geometry.width} x {geometry.height}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
