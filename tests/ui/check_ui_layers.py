#!/usr/bin/env python3
"""Checks that the includes inside ui/ point one way only, from the window down.

The layers, top to bottom: the window (MainWindow, ClientProgram, main.cpp and the program-wide
files beside them), the pages, the dialogs, then the widgets and the game flows side by side, then
the session with the small helpers (Launchers, ServicePages, the waiting panel PendingDialog,
Theme), then the texts.
A file may include its own layer and the layers its layer is allowed to use, nothing else.

Usage: check_ui_layers.py SOURCE_DIR. Prints every arrow that points the wrong way and exits 1;
exits 2 when ui/ is not found or holds no layered file.
"""

import os
import re
import sys

HELPERS = {"Launchers", "ServicePages", "PendingDialog", "Theme"}

# What each layer may include besides itself.
ALLOWED = {
    "text": set(),
    "session": {"text", "helpers"},
    "helpers": {"text", "session"},
    "flows": {"text", "session", "helpers"},
    "widgets": {"text", "session", "helpers"},
    "dialogs": {"text", "session", "helpers", "flows", "widgets"},
    "pages": {"text", "session", "helpers", "flows", "widgets", "dialogs"},
}

# An include line, or a form's custom widget header (uic turns it into an include).
INCLUDE = re.compile(r'^\s*(?:#\s*include\s*"|<header>)(ui/[^"<]+)["<]')


def layer_of(path):
    """The layer of a path relative to the source directory ("ui/..."); "window" for any other
    file of ui/, so that an unknown file counts as the top and nothing below may include it."""
    parts = path.split("/")
    if len(parts) >= 3 and parts[1] in ALLOWED:
        return parts[1]
    if len(parts) == 2 and os.path.splitext(parts[1])[0] in HELPERS:
        return "helpers"
    return "window"


def main():
    if len(sys.argv) != 2:
        print("usage: check_ui_layers.py SOURCE_DIR", file=sys.stderr)
        return 2
    root = sys.argv[1]
    ui = os.path.join(root, "ui")
    if not os.path.isdir(ui):
        print("no ui folder under " + root, file=sys.stderr)
        return 2
    wrong = []
    checked = 0
    for folder, folders, files in os.walk(ui):
        folders.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".ui")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            layer = layer_of(rel)
            if layer == "window":
                continue
            checked += 1
            with open(full, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = layer_of(match.group(1))
                    if target != layer and target not in ALLOWED[layer]:
                        wrong.append("%s:%d: %s includes %s from %s" %
                                     (rel, number, layer, match.group(1), target))
    if checked == 0:
        print("no layered file under " + ui, file=sys.stderr)
        return 2
    for line in wrong:
        print(line)
    if wrong:
        print("%d include(s) point up a layer" % len(wrong))
        return 1
    print("%d files checked, every include points down" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
