#!/usr/bin/env python3
"""The second CalDAV client of the tests: python3-caldav, independent of ours.

caldav_peer.py SERVER_URL COMMAND ARGUMENTS..., as PEER_USER with PEER_PASSWORD:
  mkcalendar NAME COMPONENTS [DISPLAYNAME]  a calendar NAME under the user's principal; COMPONENTS
                                           is "VTODO", "VEVENT" or "VTODO,VEVENT"
  put NAME FILE                            saves the calendar object in FILE; prints its href
  upload NAME FILE                         one PUT of a whole calendar onto the collection (Radicale
                                           makes an item of each UID): quick for thousands of items
  dump NAME                                one line per item, by UID: href, UID, SUMMARY (tab-separated)
  get NAME UID                             the item's iCalendar text
  edit NAME UID SUMMARY                    changes the item's SUMMARY and saves it
  delete NAME UID                          deletes the item
Exits 0 on success, 1 with a message on standard error.
"""
import logging
import os
import sys

import caldav
import icalendar


def calendar(client, name):
    return caldav.Calendar(client=client, url=client.principal().url.join(name + "/"))


def items(cal):
    # calendar-query searches: a listing by sync-token would still name deleted items.
    found = {}
    for obj in cal.todos(include_completed=True) + cal.events():
        found[str(obj.url)] = obj
    return list(found.values())


def component(data):
    for part in icalendar.Calendar.from_ical(data).walk():
        if part.name in ("VTODO", "VEVENT", "VJOURNAL"):
            return part
    return None


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    url, command, args = argv[1], argv[2], argv[3:]
    # The library's warnings about its own fallbacks are no news to a test.
    logging.getLogger().setLevel(logging.ERROR)
    client = caldav.DAVClient(url=url, username=os.environ["PEER_USER"], password=os.environ["PEER_PASSWORD"])
    if command == "mkcalendar":
        name, components = args[0], args[1].split(",")
        display = args[2] if len(args) > 2 else name
        client.principal().make_calendar(name=display, cal_id=name, supported_calendar_component_set=components)
    elif command == "put":
        with open(args[1], encoding="utf-8") as source:
            data = source.read()
        cal = calendar(client, args[0])
        part = component(data)
        saved = cal.save_todo(data) if part is not None and part.name == "VTODO" else cal.save_event(data)
        print(saved.url.path)
    elif command == "upload":
        with open(args[1], "rb") as source:
            data = source.read()
        target = client.principal().url.join(args[0] + "/")
        response = client.put(str(target), data, {"Content-Type": "text/calendar; charset=utf-8"})
        if response.status not in (200, 201, 204):
            raise RuntimeError("upload answered %s" % response.status)
    elif command == "dump":
        rows = []
        for obj in items(calendar(client, args[0])):
            part = component(obj.data)
            rows.append((str(part.get("UID", "")), obj.url.path, str(part.get("SUMMARY", ""))))
        for uid, path, summary in sorted(rows):
            print("%s\t%s\t%s" % (path, uid, summary))
    elif command in ("get", "edit", "delete"):
        obj = calendar(client, args[0]).object_by_uid(args[1])
        if command == "get":
            sys.stdout.write(obj.data)
        elif command == "delete":
            obj.delete()
        else:
            cal = icalendar.Calendar.from_ical(obj.data)
            for part in cal.walk():
                if part.name in ("VTODO", "VEVENT"):
                    part["SUMMARY"] = args[2]
            obj.data = cal.to_ical().decode("utf-8")
            obj.save()
    else:
        sys.stderr.write("unknown command %s\n" % command)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Exception as error:  # the test shows the message
        sys.stderr.write("caldav_peer: %s: %s\n" % (type(error).__name__, error))
        sys.exit(1)
