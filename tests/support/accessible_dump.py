#!/usr/bin/python3
"""Prints what a process shows to screen readers through AT-SPI, as a screen reader reads it.

    accessible_dump.py PID

One line a thing, fields split by tabs (tabs and newlines in texts become spaces):
    F  <role> <name> <states>      a window of the application (frame, dialog, alert, ...), then what
                                   it holds
    T  <name>                      a table (a list view), then its
    H  <header> <header> ...       column headers, and
    R  <cell> <cell> ...           each row's cells, top to bottom, then
    D  <column> <description>      each of that row's cells that has a description, by column
    W  <role> <name> x y w h <text> <value> <states>
                                   every showing control with a name or the focus, its extents on the
                                   screen, the content of its text (as a field or a menu field shows it),
                                   its value (a slider's) and its states that matter to a reader
                                   (focusable, focused, checked, enabled), comma-separated
    U  <role>                      a showing thing that takes the focus and has no name (a cell aside,
                                   which may be empty): a reader announces it as nothing
Exits 2 when no application of that process is on the accessibility bus.
"""
import sys
import time

import pyatspi

CONTROLS = {"push button", "toggle button", "check box", "radio button", "combo box", "page tab", "menu item",
            "table column header", "column header", "text", "label", "entry", "status bar", "table cell",
            "slider", "list", "push button menu"}
# Only these are asked for their text and value: each question is a round trip, and a list has many cells.
TEXTS = {"text", "entry", "combo box", "push button", "push button menu"}
VALUES = {"slider"}
STATES = [("focusable", pyatspi.STATE_FOCUSABLE), ("focused", pyatspi.STATE_FOCUSED),
          ("checked", pyatspi.STATE_CHECKED), ("enabled", pyatspi.STATE_ENABLED)]


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return ""


def value_of(node):
    try:
        return "%g" % node.queryValue().currentValue
    except NotImplementedError:
        return ""


def walk(node, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.getRoleName()
        states = node.getState()
    except Exception:
        return
    if role in ("table", "tree table", "tree"):
        table = node.queryTable()
        out.append("T\t" + clean(node.name))
        headers = []
        for column in range(table.nColumns):
            header = table.getColumnHeader(column)
            headers.append(clean(header.name if header is not None else table.getColumnDescription(column)))
        out.append("H\t" + "\t".join(headers))
        for row in range(table.nRows):
            cells = []
            described = []
            for column in range(table.nColumns):
                cell = table.getAccessibleAt(row, column)
                cells.append(clean(cell.name if cell is not None else ""))
                if cell is not None and cell.description:
                    described.append("D\t%d\t%s" % (column, clean(cell.description)))
            out.append("R\t" + "\t".join(cells))
            out.extend(described)
    if depth == 1:
        out.append("F\t%s\t%s\t%s" % (role, clean(node.name),
                                        ",".join(name for name, state in STATES + [("modal", pyatspi.STATE_MODAL)]
                                                 if states.contains(state))))
    if (not node.name and role != "table cell" and states.contains(pyatspi.STATE_FOCUSABLE)
            and states.contains(pyatspi.STATE_SHOWING)):
        out.append("U\t" + role)
    named = node.name or states.contains(pyatspi.STATE_FOCUSABLE)
    if role in CONTROLS and named and states.contains(pyatspi.STATE_SHOWING):
        try:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            out.append("W\t%s\t%s\t%d\t%d\t%d\t%d\t%s\t%s\t%s" % (
                role, clean(node.name), box.x, box.y, box.width, box.height,
                clean(text_of(node)) if role in TEXTS else "", value_of(node) if role in VALUES else "",
                ",".join(name for name, state in STATES if states.contains(state))))
        except Exception:
            pass
    for child in node:
        walk(child, out, depth + 1)


def main():
    pid = int(sys.argv[1])
    # The first client on a new accessibility bus starts its registry, which then learns of the
    # applications already there: the process may take a moment to be listed.
    deadline = time.monotonic() + 20
    while True:
        out = []
        found = False
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            found = True
            walk(app, out)
        if found or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    print("\n".join(out))
    return 0 if found else 2


if __name__ == "__main__":
    sys.exit(main())
