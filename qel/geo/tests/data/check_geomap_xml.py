#!/usr/bin/python3
"""Reads the calibration files that test_geomap_xml.cpp expects the writers to
produce (geomap_parabolic.xml, geomap_points_stream.xml) with Python's
xml.etree, which a run of this script shows to be well-formed XML with the
attribute texts the map control wrote.  Run: python3 check_geomap_xml.py"""
import os
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))

root = ET.parse(os.path.join(here, "geomap_parabolic.xml")).getroot()
assert root.tag == "geomap"
assert root.get("sig") == "Qelvantor" and root.get("vers") == "1.0"
assert root.get("id") == "Map<1>"
assert root.get("model") == "parabolicip"
# XML normalises CR, LF and tab in attributes only when they are written
# literally; written as references they come back as they were.
assert root.get("caption") == " Alps \"north\" <1:50'000> & &amp; &#10; \r\nline two\t \u00e9 ", repr(root.get("caption"))
assert root.find("utmzone").text == "32" and root.find("utmsouth").text == "TRUE"
assert root.find("ellipsoid").text == "gelGRS80"
lines = root.findall("calline")
assert [(l.get("type"), l.get("value"), l.get("npoints")) for l in lines] == [
    ("parallel", "47.5", "3"), ("parallel", "46.25", "3"), ("meridian", "11", "3"), ("meridian", "12.125", "3")]
assert lines[3].text.split() == ["[370,0]", "[371,150]", "[373,300]"]
assert len(root.find("corners").text.split()) == 4

root = ET.parse(os.path.join(here, "geomap_points_stream.xml")).getroot()
assert root.get("model") == "equirect" and root.get("caption") == "Tyrol"
assert root.find("utmzone") is None and root.find("ellipsoid") is None
quads = root.find("calquads")
assert quads.get("npoints") == "3"
assert quads.text.split()[2] == "[47.50000,12.12500,400,0]"
print("2 passed, 0 failed")
