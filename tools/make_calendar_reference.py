#!/usr/bin/python3
# Writes qel/controls/tests/data/calendar_reference.txt, the reference values
# of the month calendar's tests, from Python's own calendar (datetime's
# isocalendar) and python3-dateutil's Easter (EASTER_WESTERN):
#   E <year> <chars>  Easter Sunday of 100 years from <year> on (1583..9999),
#                     one character each: chr(48 + days after 22 March)
#   W <year> <chars>  for 100 years from <year> on (1582..9999), two
#                     characters each: chr(48 + ISO weeks of the year) and
#                     chr(48 + ISO week of 1 January)
#   M <year> <chars>  the calendar pages of the year (1900..2100): per month
#                     chr(48 + ISO weekday of the 1st) and the ISO weeks of
#                     the 1st + 0, 7, ..., 35 days as chr(48 + week)
# Our own data, under the library's licence.
import datetime
import os

from dateutil.easter import EASTER_WESTERN, easter

OUT = os.path.join(os.path.dirname(__file__), "..", "qel", "controls", "tests", "data", "calendar_reference.txt")


def main():
    lines = []
    for start in range(1583, 10000, 100):
        s = ""
        for y in range(start, min(start + 100, 10000)):
            e = easter(y, EASTER_WESTERN)
            s += chr(48 + (e - datetime.date(y, 3, 22)).days)
        lines.append("E %d %s" % (start, s))
    for start in range(1582, 10000, 100):
        s = ""
        for y in range(start, min(start + 100, 10000)):
            s += chr(48 + datetime.date(y, 12, 28).isocalendar()[1])
            s += chr(48 + datetime.date(y, 1, 1).isocalendar()[1])
        lines.append("W %d %s" % (start, s))
    for y in range(1900, 2101):
        s = ""
        for m in range(1, 13):
            first = datetime.date(y, m, 1)
            s += chr(48 + first.isoweekday())
            for k in range(6):
                s += chr(48 + (first + datetime.timedelta(days=7 * k)).isocalendar()[1])
        lines.append("M %d %s" % (y, s))
    with open(OUT, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
