#!/usr/bin/env python3
"""Reads the report list's exports of hostile texts (qel/controls/tests/data/
replist_hostile.csv, .xml and .html) with Python's csv, xml.etree and
html.parser and writes what they read to replist_hostile_read.txt beside them
(XML in Base64 only where XML 1.0 cannot hold the text; otherwise it stops):
a line "[csv]", "[xml]" or "[html]", then one line per row (the column names
first) of the cells' bytes in hex, separated by commas.  The test
RLDataText.ExportsReadByOtherParsers compares these with the list.
Run from the source root: python3 tools/read_replist_exports.py"""
import base64
import csv
import html.parser
import io
import os
import xml.etree.ElementTree as ET

DATA = os.path.join("qel", "controls", "tests", "data")


def hexrow(cells):
    return ",".join(c.hex() for c in cells)


def read_csv(raw):
    # Latin-1 gives every byte back as it was.
    rows = list(csv.reader(io.StringIO(raw.decode("latin-1"), newline="")))
    return [[c.encode("latin-1") for c in r] for r in rows]


def xml_holds(b):
    """Whether XML 1.0 can hold the bytes: UTF-8 of its characters."""
    try:
        s = b.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return all(c in "\t\n\r" or 0x20 <= ord(c) <= 0xD7FF or 0xE000 <= ord(c) <= 0xFFFD
               or ord(c) >= 0x10000 for c in s)


def read_xml(raw):
    root = ET.fromstring(raw)
    ncols = int(root.find("numcols").text)
    nrows = int(root.find("numrows").text)

    def text(e):
        t = (e.text or "").encode("utf-8")
        if e.get("enc") != "base64":
            return t
        b = base64.b64decode(t)
        if xml_holds(b):
            raise ValueError("Base64 for a text XML holds: %r" % b)
        return b

    names = [b""] * ncols
    for e in root.findall("colname"):
        names[int(e.get("col")) - 1] = text(e)
    cells = [[b""] * ncols for _ in range(nrows)]
    for e in root.findall("cell"):
        c, r = int(e.get("col")), int(e.get("row"))
        if c >= 1:
            cells[r - 1][c - 1] = text(e)
    return [names] + cells


class Table(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.rows[-1].append(self.cell.encode("latin-1"))
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def read_html(raw):
    p = Table()
    p.feed(raw.decode("latin-1"))
    p.close()
    return p.rows


def main():
    out = []
    for kind, reader in (("csv", read_csv), ("xml", read_xml), ("html", read_html)):
        with open(os.path.join(DATA, "replist_hostile." + kind), "rb") as f:
            rows = reader(f.read())
        out.append("[" + kind + "]")
        out.extend(hexrow(r) for r in rows)
    with open(os.path.join(DATA, "replist_hostile_read.txt"), "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
