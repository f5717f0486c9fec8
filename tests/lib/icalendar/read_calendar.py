#!/usr/bin/python3
"""Reads an iCalendar file with python3-icalendar, a parser independent of libical, and prints each
VTODO and VEVENT as one JSON line: texts, categories, and times as UTC seconds or DATE text."""
import datetime
import json
import sys

import icalendar


def when(component, name):
    prop = component.get(name)
    if prop is None:
        return None
    value = prop.dt
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return "floating " + value.isoformat()
        return int(value.timestamp())
    return "date " + value.isoformat()


def categories(component):
    found = component.get("CATEGORIES")
    if found is None:
        return []
    props = found if isinstance(found, list) else [found]
    names = []
    for prop in props:
        names.extend(str(name) for name in prop.cats)
    return names


def main():
    with open(sys.argv[1], "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    for component in calendar.walk():
        if component.name not in ("VTODO", "VEVENT"):
            continue
        print(json.dumps({
            "kind": component.name,
            "uid": str(component.get("UID", "")),
            "summary": str(component.get("SUMMARY", "")),
            "description": str(component.get("DESCRIPTION", "")),
            "categories": categories(component),
            "due": when(component, "DUE"),
            "start": when(component, "DTSTART"),
            "end": when(component, "DTEND"),
            "stamp": when(component, "DTSTAMP"),
            "modified": when(component, "LAST-MODIFIED"),
            "percent": int(component["PERCENT-COMPLETE"]) if "PERCENT-COMPLETE" in component else None,
            "status": str(component.get("STATUS", "")),
            "priority": int(component["PRIORITY"]) if "PRIORITY" in component else None,
        }, ensure_ascii=False, sort_keys=True))


main()
