#!/usr/bin/python3
"""--html: index.html and the PNG quick-looks, decoded with Debian's python3-pil.

The quick-look fixture (make_fixture --quicklooks): a gradient's block of fill values is transparent
exactly there and its colours run in order along the gradient; a wide field is shrunk to at most 512
pixels; a flag field gets a categorical legend whose colours are the image's; an all-fill field gives
a transparent image and the page says so; a scaled field's statistics follow the HDF4 rule, or the
CF rule with --scale-convention=cf; a name holding <b>&"x links to its file and shows as text; a
failed field is listed in red with its failure line. A raster image with a palette (-a) is shown in
its own palette. The manifest names each quick-look. Without --html nothing of it is written.

usage: html_test.py HDFRAW MAKE_FIXTURE CRASH_READS_LIBRARY SCHEMA
"""
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

import jsonschema
import numpy as np
from PIL import Image

import testkit
from testkit import check, finish

HDFRAW, MAKE_FIXTURE, CRASH_READS, SCHEMA = sys.argv[1:5]


def run(args, cwd, env=None):
    return testkit.run(HDFRAW, args, cwd, env)


def rgba(path):
    return np.asarray(Image.open(path).convert("RGBA"))


class Sections(html.parser.HTMLParser):
    """The text of each file's section, its links, and the class of its paragraphs."""

    def __init__(self):
        super().__init__()
        self.sections, self.links, self.current, self.href, self.classes = {}, {}, None, None, []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section":
            self.current = []
        if tag == "a" and self.current is not None:
            self.href = attrs.get("href")
        if tag == "p" and self.current is not None:
            self.classes.append(attrs.get("class"))

    def handle_endtag(self, tag):
        if tag == "section" and self.current is not None:
            text = "".join(self.current)
            name = text.strip().split("\n")[0]
            self.sections[name] = text
            self.current = None
        if tag == "a":
            self.href = None

    def handle_data(self, data):
        if self.current is not None:
            self.current.append(data)
            if self.href is not None:
                self.links[data] = self.href


def parse(path):
    p = Sections()
    with open(path, encoding="utf-8") as f:
        p.feed(f.read())
    return p


def fixture_page(work, schema):
    subprocess.run([MAKE_FIXTURE, "--quicklooks", work], check=True)
    out = os.path.join(work, "hdf4")
    os.mkdir(out)
    status, _ = run(["--html", "-m", "m.json", os.path.join(work, "quicklooks.hdf")], out)
    check(status == 0, f"--html: status {status}")
    page = parse(os.path.join(out, "index.html"))

    g = rgba(os.path.join(out, "SDS_gradient.png"))
    fill = np.zeros((40, 300), bool)
    fill[10:20, 50:100] = True
    check(g.shape == (40, 300, 4), f"gradient: one pixel per value ({g.shape})")
    check(((g[:, :, 3] == 0) == fill).all(), "gradient: transparent exactly at the fill values")
    green = g[0, :, 1].astype(int)
    check((np.diff(green) >= 0).all() and green[-1] - green[0] > 150, "gradient: colours in order along it")

    w = rgba(os.path.join(out, "SDS_wide.png"))
    check(w.shape[:2] == (3, 500), f"wide: shrunk by blocks of 4 to 500 pixels ({w.shape})")

    f = rgba(os.path.join(out, "SDS_flags.png"))
    colours = {tuple(c) for c in f[:, :, :3].reshape(-1, 3)}
    legend = re.findall(r'<span class="swatch" style="background:#([0-9a-f]{6})"></span>([^<]*)</li>',
                        open(os.path.join(out, "index.html")).read().split('id="SDS_flags.dat"')[1].split("</section>")[0])
    check([v for _, v in legend] == ["0", "1", "2", "4", "8"], f"flags: a legend of its five values ({legend})")
    check(colours == {tuple(int(h[i:i + 2], 16) for i in (0, 2, 4)) for h, _ in legend},
          "flags: the image's colours are the legend's")

    a = rgba(os.path.join(out, "SDS_all_fill.png"))
    check((a[:, :, 3] == 0).all(), "all fill: a transparent image")
    check("all values are fill" in page.sections.get("SDS_all_fill.dat", ""), "all fill: the page says so")

    scaled = page.sections.get("SDS_scaled.dat", "")
    check("minimum0 m" in scaled.replace("\n", "") and "maximum0.99 m" in scaled.replace("\n", ""),
          "scaled: the HDF4 rule's values")
    cf = os.path.join(work, "cf")
    os.mkdir(cf)
    run(["--html", "--scale-convention=cf", os.path.join(work, "quicklooks.hdf")], cf)
    cf_page = parse(os.path.join(cf, "index.html"))
    text = cf_page.sections.get("SDS_scaled.dat", "").replace("\n", "")
    check("minimum101 m" in text and "maximum101.99 m" in text, "scaled: the CF rule's values")
    check("CF rule" in open(os.path.join(cf, "index.html")).read(), "the page states the CF rule")

    check("first slice (fakeDim10=0)" in page.sections.get("SDS_cube.dat", ""), "cube: the page says which slice")

    odd = 'SDS_<b>&"x.dat'
    href = page.links.get(odd)
    check(href is not None and os.path.exists(os.path.join(out, urllib.parse.unquote(href))),
          f"a name with <b>&\" links to its file ({href})")
    check("<script>alert(1)</script>" in open(os.path.join(out, "index.html")).read().replace("&lt;", "<").replace("&gt;", ">")
          and "<script>" not in open(os.path.join(out, "index.html")).read(), "attribute text is escaped, never markup")

    manifest = json.load(open(os.path.join(out, "m.json")))
    jsonschema.validate(manifest, schema)
    pngs = {e["file"]: e["quicklook"] for e in manifest["files"]}
    lines = {"SDS_zonal.dat", "SDS_profile.dat"}   # line plots, on the page itself
    check(all(v is None if k in lines else v == k[:-4] + ".png" and os.path.exists(os.path.join(out, v)) for k, v in pngs.items()),
          f"the manifest names every quick-look: {pngs}")

    plain = os.path.join(work, "plain")
    os.mkdir(plain)
    run(["-m", "m.json", os.path.join(work, "quicklooks.hdf")], plain)
    check(not any(n.endswith((".png", ".html")) for n in os.listdir(plain)), "without --html: no page, no PNG")
    check(not any("quicklook" in e for e in json.load(open(os.path.join(plain, "m.json")))["files"]),
          "without --html: no quicklook member")

    crashed = os.path.join(work, "crashed")
    os.mkdir(crashed)
    env = testkit.crashing_reads(CRASH_READS, "gradient")
    status, _ = run(["--html", os.path.join(work, "quicklooks.hdf")], crashed, env)
    p = parse(os.path.join(crashed, "index.html"))
    check(status == 1 and "failed" in p.classes and "read SDS gradient failed: the process died of" in p.sections.get("SDS_gradient.dat", ""),
          "a failed field is listed with its failure line, in red")
    check(not os.path.exists(os.path.join(crashed, "SDS_gradient.png")), "a failed field has no quick-look")
    check(re.search(r'<p class="failed">', open(os.path.join(crashed, "index.html")).read()) is not None
          and ".failed { color: #c00" in open(os.path.join(crashed, "index.html")).read(), "failures are red")


def raster_page(work):
    subprocess.run([MAKE_FIXTURE, "--objects", work], check=True)
    out = os.path.join(work, "raster")
    os.mkdir(out)
    run(["-a", "--html", os.path.join(work, "objects.hdf")], out)
    shown = rgba(os.path.join(out, "GR_gray8.png"))
    r, c = np.meshgrid(np.arange(23), np.arange(37), indexing="ij")
    value = (r * 7 + c * 3) % 256
    palette = np.stack([value, 255 - value, (value * 3) % 256], axis=-1)
    check((shown[:, :, :3] == palette).all() and (shown[:, :, 3] == 255).all(), "a raster image in its own palette")
    rgb = rgba(os.path.join(out, "GR_Raster_Image_#7.png"))
    k = np.arange(3)
    check((rgb[:, :, :3] == (r[:, :, None] * 7 + c[:, :, None] * 3 + k * 50) % 256).all(), "a 24-bit image in its own colours")


def main():
    schema = json.load(open(SCHEMA))
    with tempfile.TemporaryDirectory() as work:
        fixture_page(work, schema)
        raster_page(work)
    finish()


if __name__ == "__main__":
    main()
