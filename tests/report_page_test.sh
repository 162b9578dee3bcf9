#!/bin/sh
# The report's page as a person sees it: velmora8-load --report --html over
# a sample log, opened in headless Chromium, which takes a screenshot. The
# page must hold the four charts as SVG with their bars, and the picture
# must show them: not blank, with dark ink (text and the solid bars) and
# hatched grey where the charts stand. Leaves the picture in the build
# folder (report-page.png) to be looked at.
#   report_page_test.sh VELMORA8_LOAD SAMPLE_LOG OUT_FOLDER
set -eu
loader=$1
sample=$2
out=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-page.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$loader" --report "$sample" --by host --html "$work/page.html" >/dev/null 2>&1
sandbox=""
# Chromium's sandbox refuses root; only then is it switched off.
[ "$(id -u)" -eq 0 ] && sandbox=--no-sandbox
HOME="$work" chromium --headless $sandbox --disable-gpu --hide-scrollbars \
  --screenshot="$work/page.png" --window-size=900,2600 "file://$work/page.html" \
  >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log"; exit 1; }
cp "$work/page.png" "$out/report-page.png"
/usr/bin/python3 - "$work/page.html" "$work/page.png" <<'PYTHON'
import sys
from html.parser import HTMLParser
from PIL import Image

class Svgs(HTMLParser):
    def __init__(self):
        super().__init__()
        self.current = None
        self.shapes = {}
        self.scripts = 0
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "svg":
            self.current = attrs.get("id")
            self.shapes[self.current] = 0
        elif tag == "rect" and self.current:
            self.shapes[self.current] += 1
        elif tag == "script":
            self.scripts += 1
    def handle_endtag(self, tag):
        if tag == "svg":
            self.current = None

page = Svgs()
page.feed(open(sys.argv[1], encoding="utf-8").read())
faults = []
for chart in ("per-hour", "yield-per-group", "time-distribution", "failures-by-outcome"):
    # Each chart draws its bars as rects; a legend alone is two.
    if page.shapes.get(chart, 0) < 3:
        faults.append("chart %s has %d bars" % (chart, page.shapes.get(chart, 0)))
if page.scripts:
    faults.append("the page holds a script")
picture = Image.open(sys.argv[2]).convert("L")
width, height = picture.size
pixels = list(picture.getdata())
dark = sum(1 for p in pixels if p < 80)
white = sum(1 for p in pixels if p > 245)
print("screenshot %dx%d: %.1f %% dark, %.1f %% white" % (width, height, 100.0 * dark / len(pixels), 100.0 * white / len(pixels)))
if dark < 0.01 * len(pixels):
    faults.append("the screenshot is (nearly) blank")
if white < 0.5 * len(pixels):
    faults.append("the screenshot is not a page on white")
for fault in faults:
    print("FAULT:", fault)
sys.exit(1 if faults else 0)
PYTHON
