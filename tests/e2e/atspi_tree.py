#!/usr/bin/python3
"""Prints what a screen reader finds in one window of a program, through AT-SPI (pyatspi).

    atspi_tree.py PROGRAM WINDOW [SECONDS]

Waits up to SECONDS (10) for the program's window titled WINDOW to show on the accessibility bus,
then prints one line per object in it, depth first:
    depth TAB role TAB name TAB text TAB value TAB states
text is the object's Text interface content, value its Value interface's current value (empty when
it has none), states a comma-separated list of the states that matter to a reader. Tabs, newlines
and backslashes in the texts are written as \\t, \\n and \\\\. Exits with 2 when the window did not
show in time, 3 when pyatspi is missing.
"""

import sys
import time

try:
    import pyatspi
except ImportError:
    sys.exit(3)

STATES = [
    ("focusable", pyatspi.STATE_FOCUSABLE),
    ("focused", pyatspi.STATE_FOCUSED),
    ("enabled", pyatspi.STATE_ENABLED),
    ("showing", pyatspi.STATE_SHOWING),
    ("checked", pyatspi.STATE_CHECKED),
    ("selected", pyatspi.STATE_SELECTED),
]


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def find_window(program, title):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != program:
            continue
        for window in app:
            if window is not None and window.name == title:
                return window
    return None


def describe(accessible):
    text = ""
    try:
        text = accessible.queryText().getText(0, -1)
    except NotImplementedError:
        pass
    value = ""
    try:
        value = "%g" % accessible.queryValue().currentValue
    except NotImplementedError:
        pass
    state = accessible.getState()
    states = ",".join(name for name, which in STATES if state.contains(which))
    return [accessible.getRoleName(), accessible.name, text, value, states]


def walk(accessible, depth, out):
    fields = describe(accessible)
    out.append("\t".join([str(depth)] + [escaped(field) for field in fields]))
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 1
    program, title = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    deadline = time.monotonic() + seconds
    while True:
        try:
            window = find_window(program, title)
        except Exception:  # the bus or the program still coming up
            window = None
        if window is not None:
            break
        if time.monotonic() > deadline:
            print("no window %r of %r on the accessibility bus" % (title, program), file=sys.stderr)
            return 2
        time.sleep(0.1)
    out = []
    walk(window, 0, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
