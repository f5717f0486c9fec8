#!/usr/bin/python3
# expand.py CALENDAR.ics FROM TO: the series of the calendar's one VEVENT and its occurrences in [FROM, TO)
# (seconds since 1970) as python3-recurring-ical-events finds them, for a test to build the same series
# with wendlow-cli and compare. Lines, tab-separated, moments in seconds:
#   series START END RRULE EXDATE,... SUMMARY
#   changed RECURRENCE-ID START END SUMMARY
#   occurrence START SUMMARY
import datetime
import sys

import icalendar
import recurring_ical_events


def seconds(value):
    return str(int(value.dt.timestamp() if hasattr(value, "dt") else value.timestamp()))


def main():
    with open(sys.argv[1], "rb") as source:
        calendar = icalendar.Calendar.from_ical(source.read())
    begin = datetime.datetime.fromtimestamp(int(sys.argv[2]), tz=datetime.timezone.utc)
    end = datetime.datetime.fromtimestamp(int(sys.argv[3]), tz=datetime.timezone.utc)
    for event in calendar.walk("VEVENT"):
        summary = str(event.get("SUMMARY", ""))
        if "RECURRENCE-ID" in event:
            print("changed", seconds(event["RECURRENCE-ID"]), seconds(event["DTSTART"]), seconds(event["DTEND"]),
                  summary, sep="\t")
            continue
        exdates = []
        found = event.get("EXDATE", [])
        for entry in found if isinstance(found, list) else [found]:
            exdates.extend(seconds(moment) for moment in entry.dts)
        print("series", seconds(event["DTSTART"]), seconds(event["DTEND"]), event["RRULE"].to_ical().decode(),
              ",".join(exdates), summary, sep="\t")
    for occurrence in recurring_ical_events.of(calendar).between(begin, end):
        start = occurrence["DTSTART"].dt
        if begin <= start < end:
            print("occurrence", seconds(start), str(occurrence.get("SUMMARY", "")), sep="\t")


main()
