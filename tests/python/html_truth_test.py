#!/usr/bin/python3
"""--html tells the truth about the values: statistics, fill counts, pictures and line plots against
Debian's pyhdf and numpy, on the quick-look fixture and on the real files (when ../shared/data is there).

- Each section's fill, valid, minimum, maximum and mean equal numpy's, with _FillValue and valid_range
  taken as values of the stored type (a float32 fill of 3.40282347e+38 is the largest float32).
- A continuous quick-look uses at least min(64, a quarter of its slice's distinct valid values)
  colours; the picture is the two largest dimensions (ties: the later), the others at index 0.
- Rank-1 fields and fields whose second-largest dimension is at most 8 get an SVG line plot with a gap
  at each run of fill, its axes named by the dimension and the units.
- Integer attributes are integers, bytes that are not UTF-8 are shown as \\xNN, the page is UTF-8.
- Tables' and palettes' fields (-a) of one dimension get line plots; the annotations are on the page.
- The overview: the coverage of a swath across the antimeridian from its -g files (and of the real MOD04
  granule from its fields, against pyhdf's values), a table of contents
  whose counts are the sections under each heading, a gallery linking to the sections.

usage: html_truth_test.py HDFRAW MAKE_FIXTURE DATA_DIR
"""
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

import numpy as np
from PIL import Image
from pyhdf.SD import SD, SDC

import testkit
from testkit import check, finish

HDFRAW, MAKE_FIXTURE, DATA = sys.argv[1:4]
CERES = "sds_CERES_ZAVG_Aqua_200510_848sds_duplicate_names.hdf"
MOD35 = "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf"
REAL = [CERES, MOD35, "sds_TRMM_1B21_CSI.990906.10217.KORA.6_all_unlimited.HDF",
        "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf"]


class Page(html.parser.HTMLParser):
    """Each section's text, its <svg> texts and paths, and the page's ids and fragment links."""

    def __init__(self):
        super().__init__()
        self.sections, self.svgs, self.ids, self.fragments, self.order = {}, {}, set(), [], []
        self.current = self.name = None
        self.svg = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and attrs.get("href", "").startswith("#"):
            self.fragments.append(attrs["href"][1:])
        if tag == "section":
            self.current, self.name = [], urllib.parse.unquote(attrs["id"])
            self.order.append(("section", self.name))
        if tag == "h2" and "id" in attrs:
            self.order.append(("heading", attrs["id"]))
        if tag == "svg" and self.current is not None:
            self.svg = {"paths": [], "texts": []}
            self.svgs[self.name] = self.svg
        if tag == "path" and self.svg is not None:
            self.svg["paths"].append(attrs["d"])

    def handle_endtag(self, tag):
        if tag == "section" and self.current is not None:
            self.sections[self.name] = "".join(self.current)
            self.current = None
        if tag == "svg":
            self.svg = None

    def handle_data(self, data):
        if self.svg is not None:
            self.svg["texts"].append(data)
        if self.current is not None:
            self.current.append(data)


def parse(out):
    with open(os.path.join(out, "index.html"), "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")   # strict: the page is UTF-8
    p = Page()
    p.feed(text)
    return p, text


def fact(section, name):
    m = re.search(r"\n" + re.escape(name) + r"\s*([^\n]*?)\s*\n", section.replace("</th><td>", ""))
    return m.group(1) if m else None


def first_number(text):
    m = re.match(r"\s*(-?[0-9.]+(?:e[+-]?[0-9]+)?|NaN|-?Infinity)", text or "")
    return float(m.group(1)) if m else None


def valid_mask(values, attributes):
    """Valid: finite, not the fill, within valid_range, comparing in the stored type."""
    t = values.dtype.type
    ok = np.ones(values.shape, bool)
    if values.dtype.kind == "f":
        ok &= np.isfinite(values)
    if "_FillValue" in attributes:
        ok &= values != t(attributes["_FillValue"])
    r = attributes.get("valid_range")
    if isinstance(r, list) and len(r) == 2 and r[0] <= r[1]:
        ok &= (values >= t(r[0])) & (values <= t(r[1]))
    return ok


def picture(shape):
    """The dimensions shown: ("line", k) or ("image", rows, columns)."""
    order = sorted(range(len(shape)), key=lambda k: (shape[k], k), reverse=True)
    if len(order) == 1 or shape[order[1]] <= 8:
        return ("line", order[0])
    return ("image", min(order[:2]), max(order[:2]))


def shown_slice(values, dims):
    index = tuple(slice(None) if k in dims else 0 for k in range(values.ndim))
    return values[index]


def by_rule(rule, stored, a):
    """The physical values of `stored` by the named rule, from the attributes as the file holds them."""
    scale, offset = float(a.get("scale_factor", 1)), float(a.get("add_offset", 0))
    if rule == "cf":
        return stored * scale + offset
    if rule == "divide":
        return (stored - offset) / scale
    if rule == "range":
        low, high = float(a["SCALED_MIN"]), float(a["SCALED_MAX"])
        return float(a["RANGE_MIN"]) + (stored - low) * (float(a["RANGE_MAX"]) - float(a["RANGE_MIN"])) / (high - low)
    return scale * (stored - offset)


def compare_statistics(label, page, manifest, sd):
    """Every section of a data set without scale against its values as pyhdf reads them."""
    checked = fills_total = 0
    bad = []
    for f in manifest["files"]:
        a = f.get("attributes") or {}
        if f["kind"] not in ("sds", "swath", "grid") or f.get("sds_index") is None or f["status"] != "written":
            continue
        if f["dtype"] is None:
            continue
        values = sd.select(f["sds_index"]).get()
        values = np.asarray(values).reshape(f["shape"])
        section = page.sections.get(f["file"], "")
        ok = valid_mask(values, a)
        fills = int((values == values.dtype.type(a["_FillValue"])).sum()) if "_FillValue" in a else 0
        fills_total += fills
        shown = {k: first_number(fact(section, k)) for k in ("valid values", "fill values", "minimum", "maximum", "mean")}
        want = {"valid values": int(ok.sum()), "fill values": fills}
        if ok.any():
            # Physical values by the rule the manifest names for the file, each rule's own formula.
            v = by_rule(f["physical"]["rule"], values[ok].astype(np.float64), a)
            want.update({"minimum": v.min(), "maximum": v.max(), "mean": v.mean()})
            if "across the antimeridian" in (fact(section, "mean") or ""):
                wrapped = np.mod(v, 360).mean()   # a longitude's values counted 0 to 360
                want["mean"] = wrapped - 360 if wrapped >= 180 else wrapped
            if "stored value" in section and fact(section, "mean") is None:
                del want["mean"]   # bit fields and classes: their frequent values instead (page_values_test)
        for k, w in want.items():
            s = shown[k]
            if s is None or abs(s - w) > 1e-6 * max(abs(w), 1e-30) + (0 if k.endswith("values") else 1e-300):
                bad.append((f["file"], k, s, w))
        checked += 1
    check(checked > 0 and not bad, f"{label}: statistics of {checked} data sets equal numpy's in the stored type: {bad[:4]}")
    return fills_total


def compare_pictures(label, out, page, manifest, sd):
    """The picture's dimensions, its colours and the line plots, against the values."""
    bad = []
    for f in manifest["files"]:
        a = f.get("attributes") or {}
        if f["kind"] not in ("sds", "swath", "grid") or f.get("sds_index") is None or f["status"] != "written":
            continue
        if not f["shape"] or 0 in f["shape"] or f["dtype"] is None:
            continue
        values = np.asarray(sd.select(f["sds_index"]).get()).reshape(f["shape"])
        kind = picture(f["shape"])
        section = page.sections.get(f["file"], "")
        if kind[0] == "line":
            svg = page.svgs.get(f["file"])
            line = shown_slice(values, {kind[1]})
            ok = valid_mask(line, a)
            if svg is None or f.get("quicklook") is not None:
                bad.append((f["file"], "no line plot"))
                continue
            if len(line) <= 512:
                runs = int(ok[0]) + int(((~ok[:-1]) & ok[1:]).sum())
                if sum(p.count("M") for p in svg["paths"]) != runs:
                    bad.append((f["file"], "runs", svg["paths"][:1], runs))
            name = f["dimensions"][kind[1]]
            if not any(name in t for t in svg["texts"]) or not any(a.get("units", "value") in t for t in svg["texts"]):
                bad.append((f["file"], "axes", svg["texts"]))
            continue
        png = f.get("quicklook")
        if png is None:
            bad.append((f["file"], "no picture"))
            continue
        rows, columns = f["shape"][kind[1]], f["shape"][kind[2]]
        block = -(-max(rows, columns) // 512)
        image = Image.open(os.path.join(out, png))
        if image.size != (-(-columns // block), -(-rows // block)):
            bad.append((f["file"], "size", image.size, rows, columns))
            continue
        others = [f"{f['dimensions'][k]}=0" for k in range(len(f["shape"])) if k not in kind[1:]]
        if others and "first slice (" + ", ".join(others) + ")" not in section:
            bad.append((f["file"], "caption", others))
        if "2nd to 98th percentile" in section and image.mode == "P":
            shown = shown_slice(values, set(kind[1:]))
            distinct = len(np.unique(shown[valid_mask(shown, a)]))
            used = len(np.unique(np.asarray(image)))
            if used < min(64, distinct // 4):
                bad.append((f["file"], "colours", used, distinct))
    check(not bad, f"{label}: pictures and line plots as the values say: {bad[:4]}")


def fixture(work):
    subprocess.run([MAKE_FIXTURE, "--quicklooks", work], check=True)
    out = os.path.join(work, "fixture")
    os.mkdir(out)
    status, _ = testkit.run(HDFRAW, ["--html", "-m", "m.json", os.path.join(work, "quicklooks.hdf")], out)
    check(status == 0, f"fixture: status {status}")
    page, text = parse(out)
    manifest = json.load(open(os.path.join(out, "m.json")))
    sd = SD(os.path.join(work, "quicklooks.hdf"), SDC.READ)
    compare_statistics("fixture", page, manifest, sd)
    compare_pictures("fixture", out, page, manifest, sd)

    zonal = page.sections["SDS_zonal.dat"]
    zonal_values = np.asarray(sd.select(sd.nametoindex("zonal")).get())
    fills = int((zonal_values == np.finfo(np.float32).max).sum())
    check(fills > 100 and fact(zonal, "fill values") == str(fills), f"zonal: the largest float32 is its fill ({fact(zonal, 'fill values')})")
    quality = np.asarray(sd.select(sd.nametoindex("quality")).get())[:, :, 0]
    shown = np.asarray(Image.open(os.path.join(out, "SDS_quality.png")))
    order = np.argsort(quality.ravel(), kind="stable")
    check(shown.shape == (40, 30) and (np.diff(shown.ravel()[order].astype(int)) >= 0).all(),
          f"quality: the picture is its first byte over 40 x 30 pixels, in the values' order ({shown.shape})")
    latitude = page.sections["SDS_latitude.dat"]
    check("dsp_StartDate19970701" in latitude.replace("\n", ""), "an int32 attribute is shown as an integer")
    dates = page.sections["SDS_dates.dat"]
    check(fact(dates, "minimum") == "19970701" and fact(dates, "maximum") == "19970800",
          f"an int32 field's extremes are integers ({fact(dates, 'minimum')}, {fact(dates, 'maximum')})")
    check("id \\xB5\\xFF\\x01 <ok>" in latitude, "bytes that are not UTF-8 are shown as \\xNN")
    check("\\xB5\\xFF" in text.split("<h2>Output files</h2>")[0], "file attributes too")
    check("\x01" not in text and "\xb5" not in text, "no raw bytes on the page")
    check("valid_range decides which values are valid" in latitude and "2nd to 98th percentile" in latitude,
          "the caption: colours from the percentiles, valid_range only decides validity")
    profile = page.svgs.get("SDS_profile.dat")
    check(profile is not None and any("hPa" in t for t in profile["texts"]), "a rank-1 field: a line plot in its units")
    check_overview("fixture", page, manifest)
    check_gallery("fixture", page, text, manifest)


def check_gallery(label, page, text, manifest):
    """The gallery links to every section with a picture or a line plot, once, in the page's order."""
    linked = [urllib.parse.unquote(f) for f in re.findall(r'<a href="#([^"]+)" title=', text)]
    pictured = [f["file"] for f in manifest["files"] if f.get("quicklook") or f["file"] in page.svgs]
    check(linked == pictured, f"{label}: the gallery links to each picture's section ({len(linked)} of {len(pictured)})")


def check_overview(label, page, manifest):
    check(not [f for f in page.fragments if f not in page.ids], f"{label}: every link of the overview leads to its place")
    under = sections_under(page)
    check(sum(under.values()) == len(manifest["files"]), f"{label}: every file under a heading of the contents")


def sections_under(page):
    """The number of sections under each heading of the contents."""
    under, heading = {}, None
    for kind, name in page.order:
        heading = name if kind == "heading" else heading
        if kind == "section" and heading is not None:
            under[heading] = under.get(heading, 0) + 1
    return under


def contents_counts(out):
    text = open(os.path.join(out, "index.html"), encoding="utf-8").read()
    return {k: int(n) for k, n in re.findall(r'<li><a href="#([^"]+)">[^<]*</a> \((\d+) files?\)</li>', text)}


def coverage(work):
    subprocess.run([MAKE_FIXTURE, "--geolocation", work], check=True)
    out = os.path.join(work, "coverage")
    os.mkdir(out)
    testkit.run(HDFRAW, ["-g", "--html", "-m", "m.json", os.path.join(work, "geo_swaths.hdf")], out)
    page, text = parse(out)
    manifest = json.load(open(os.path.join(out, "m.json")))
    check_overview("geolocation", page, manifest)
    counts, under = contents_counts(out), sections_under(page)
    check(counts and counts == under, f"the contents count the sections under each heading: {counts} {under}")
    row = re.search(r'<tr><td><a href="#container-0">Swath Antimeridian</a></td>(.*?)</tr>', text)
    lon = np.fromfile(os.path.join(out, "GEO_SWATH_Antimeridian_DataTrack_DataXtrack_Longitude.dat"), "<f8")
    lat = np.fromfile(os.path.join(out, "GEO_SWATH_Antimeridian_DataTrack_DataXtrack_Latitude.dat"), "<f8")
    cells = re.findall(r"<td>([^<]*)</td>", row.group(1)) if row else []
    want = [lat.min(), lat.max(), lon[lon >= 0].min(), lon[lon < 0].max()]
    check(len(cells) == 5 and all(abs(float(c) - w) < 1e-3 for c, w in zip(cells, want)) and "crosses the antimeridian" in cells[4],
          f"a swath across the antimeridian: its bounds from west of 180 to east of it ({cells}, {want})")
    check("container-1" in text and "crosses" not in re.search(r'Swath Coarser</a></td>(.*?)</tr>', text).group(1),
          "a swath that does not cross it is not said to")


def objects(work):
    """Tables' and palettes' fields (-a) of one dimension, or of a second one of at most 8, are line plots."""
    subprocess.run([MAKE_FIXTURE, "--objects", work], check=True)
    out = os.path.join(work, "objects")
    os.mkdir(out)
    testkit.run(HDFRAW, ["-a", "--html", "-m", "m.json", os.path.join(work, "objects.hdf")], out)
    page, text = parse(out)
    manifest = json.load(open(os.path.join(out, "m.json")))
    lines = [f["file"] for f in manifest["files"] if f["status"] == "written" and f["dtype"] and f["kind"] != "image"
             and np.dtype(f["dtype"]).kind in "iuf"
             and 0 not in f["shape"] and picture(f["shape"])[0] == "line"]
    check(lines and all(n in page.svgs for n in lines), f"objects: a line plot for each of {lines}: {sorted(page.svgs)}")
    check_overview("objects", page, manifest)
    check_gallery("objects", page, text, manifest)
    check('<h2 id="annotations">Annotations</h2>' in text and "<pre>file label &lt;one&gt;</pre>" in text,
          "objects: the annotations on the page")


def real_files(work):
    for name in REAL:
        path = os.path.join(DATA, name)
        if not os.path.exists(path):
            print(f"no {name}: skipped")
            continue
        out = os.path.join(work, name)
        os.mkdir(out)
        testkit.run(HDFRAW, ["--html", "-m", "m.json", path], out)
        page, text = parse(out)
        manifest = json.load(open(os.path.join(out, "m.json")))
        sd = SD(path, SDC.READ)
        check_gallery(name, page, text, manifest)
        fills = compare_statistics(name, page, manifest, sd)
        compare_pictures(name, out, page, manifest, sd)
        check_overview(name, page, manifest)
        if name == CERES:
            check(fills == 5933, f"CERES: 5933 fill values in all ({fills})")
            check(len(page.svgs) == 848, f"CERES: every data set a line plot ({len(page.svgs)})")
            # The contents tell the same-named data sets apart by their Vgroups, as the manifest does.
            text = open(os.path.join(out, "index.html"), encoding="utf-8").read()
            contents = text[text.find('<h2 id="contents">'):text.find("</ul>\n</li>")]
            sub = re.findall(r'<li><a href="#([^"]+)">([^<]*)</a> \((\d+) files?\)</li>', contents)
            paths = {" / ".join(f["groups"]) for f in manifest["files"] if f["groups"]}
            check(sum(int(n) for _, _, n in sub) == sum(1 for f in manifest["files"] if f["groups"])
                  and {t for _, t, _ in sub} == paths and any(t.endswith("Cloud Layer - High") for _, t, _ in sub)
                  and all(f in page.ids for f, _, _ in sub),
                  f"CERES: the contents list the data sets by their Vgroups ({len(sub)} groups, {len(paths)} in the manifest)")
        if name == REAL[3]:
            # MOD04 granule over the western Pacific: its latitude and longitude fields cross 180 degrees.
            text = open(os.path.join(out, "index.html"), encoding="utf-8").read()
            row = re.search(r'Swath mod04</a></td>(.*?)</tr>', text)
            cells = re.findall(r"<td>([^<]*)</td>", row.group(1)) if row else []
            lon, lat = sd.select("Longitude").get(), sd.select("Latitude").get()
            lon, lat = lon[lon != -999], lat[lat != -999]
            want = [lat.min(), lat.max(), lon[lon >= 0].min(), lon[lon < 0].max()]
            check(len(cells) == 5 and all(abs(float(c) - w) < 1e-3 for c, w in zip(cells, want)) and "crosses the antimeridian" in cells[4],
                  f"MOD04: its coverage across the antimeridian as pyhdf's values give it ({cells}, {want})")
        if name == MOD35:
            size = Image.open(os.path.join(out, "SWATH_mod35_Quality_Assurance.png")).size
            check(size == (339, 508), f"MOD35 Quality_Assurance: 2030 x 1354 shrunk to 508 x 339 ({size})")


def main():
    with tempfile.TemporaryDirectory() as work:
        fixture(work)
        coverage(work)
        objects(work)
        real_files(work)
    finish()


if __name__ == "__main__":
    main()
