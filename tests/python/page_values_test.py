#!/usr/bin/python3
"""What the page says of a field's values, against numpy and pyhdf, on fixtures written with pyhdf and
make_fixture and on the real files (when ../shared/data is there):

- bit fields and classes (units "bit field", "class", "none" with a Legend, names with QA/Flag/Mask)
  get no mean and no percentiles but a table of their most frequent values with numpy's counts, a
  quick-look whose pixels take the colour of their value's place among them (the rest grey), and
  their legend; a field of quantities with units "none" and no legend keeps its mean;
- percentiles are numpy's default (linear), exact on fields of millions of values;
- a constant line plot says "constant VALUE", an all-fill one "no valid value";
- valid_range in physical values; a grid's projection by its GCTP name;
- a longitude across the antimeridian has the mean of its values counted 0 to 360;
- a data set referenced in place (--virtual) still has its statistics and quick-look;
- -g without --scan-rows: a MODIS swath scan by scan (MOD35: the bytes of --scan-rows=10), others
  across the whole dimension (the bytes of --scan-rows=0), the manifest and the page saying why.

usage: page_values_test.py HDFRAW MAKE_FIXTURE DATA_DIR
"""
import filecmp
import glob
import html
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from pyhdf.SD import SD, SDC

import testkit
from testkit import check, finish

HDFRAW, MAKE_FIXTURE, DATA = sys.argv[1:4]
MOD35 = "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf"
MOD04 = "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf"
DEM = "eos_grid_MODIS_DEM_SN_h00v08_sinusoidal_tiled_deflate.hdf4"
LEGEND = "0 = water\n1 = land\n2 = coast"


def data_set(sd, name, values, type_code, attributes=None, deflate_chunks=None):
    s = sd.create(name, type_code, values.shape)
    for key, value in (attributes or {}).items():
        if isinstance(value, str):
            s.attr(key).set(SDC.CHAR8, value)
        else:
            s.attr(key).set(type_code if key in ("_FillValue", "valid_range") else SDC.FLOAT64, value)
    if deflate_chunks:
        s.setcompress(SDC.COMP_DEFLATE, 6)
    s[:] = values
    s.endaccess()


def make_values(path):
    """The page's cases, one data set each."""
    rng = np.random.default_rng(36)
    sd = SD(path, SDC.WRITE | SDC.CREATE)
    # Sixteen bit patterns of falling frequency, two of equal counts (the lower value first), fill.
    patterns = np.array([0, 1, 2, 3, 5, 8, 13, 17, 64, 65, 66, 128, 129, 130, 255, 1000], np.uint16)
    weights = 0.7 ** np.arange(len(patterns))
    qa = rng.choice(patterns, size=(120, 90), p=weights / weights.sum()).astype(np.uint16)
    qa[:3, :] = 65535
    qa[3, :2], qa[3, 2:4] = 4000, 4001
    data_set(sd, "Land_QA", qa, SDC.UINT16, {"_FillValue": 65535, "units": "bit field"})
    data_set(sd, "classes", rng.integers(-3, 21, size=(60, 40)).astype(np.int8), SDC.INT8, {"units": "class"})
    data_set(sd, "described", rng.integers(0, 3, size=(30, 20)).astype(np.int16), SDC.INT16,
             {"units": "none", "Legend": LEGEND})
    data_set(sd, "flags32", (rng.integers(0, 30, size=(40, 50)) * 65537).astype(np.uint32), SDC.UINT32,
             {"units": "bit field"})
    data_set(sd, "quantity", rng.integers(-500, 500, size=(40, 30)).astype(np.int16), SDC.INT16, {"units": "none"})
    data_set(sd, "big_float", rng.normal(280, 12, size=(2500, 1000)).astype(np.float32), SDC.FLOAT32, {"units": "K"})
    big_int = rng.integers(-100, 18100, size=(3000, 800)).astype(np.int16)
    data_set(sd, "big_scaled", big_int, SDC.INT16, {"scale_factor": 0.01, "add_offset": 0.0,
                                                    "valid_range": [0, 18000], "units": "degrees"})
    data_set(sd, "flat", np.full((300,), 5.0, np.float32), SDC.FLOAT32)
    data_set(sd, "allfill", np.full((300,), -999.0, np.float32), SDC.FLOAT32, {"_FillValue": -999.0})
    data_set(sd, "packed", rng.integers(0, 30000, size=(64, 64)).astype(np.int16), SDC.INT16,
             {"_FillValue": -1}, deflate_chunks=True)
    sd.end()


def run(args, out):
    os.makedirs(out, exist_ok=True)
    status, report = testkit.run(HDFRAW, args, out)
    return status, report


def sections(out):
    text = open(os.path.join(out, "index.html"), encoding="utf-8").read()
    found = {}
    for m in re.finditer(r'<section class="file" id="([^"]+)">(.*?)</section>', text, re.S):
        found[m.group(1)] = m.group(2)
    return text, found


def fact(section, name):
    m = re.search(r"<tr><th>" + re.escape(name) + r"</th><td>(.*?)</td></tr>", section or "")
    return html.unescape(m.group(1)) if m else None


def number(text):
    m = re.match(r"\s*(-?[0-9.]+(?:e[+-]?[0-9]+)?)", text or "")
    return float(m.group(1)) if m else None


def frequent_rows(section):
    """The table of frequent values: [(value, count)], and the count of the others (or None)."""
    table = re.search(r'<table class="facts frequent">(.*?)</table>', section or "", re.S)
    if not table:
        return None, None
    rows, others = [], None
    for cells in re.findall(r"<tr><td>(.*?)</td><td>(.*?)</td><td>.*?</td></tr>", table.group(1)):
        label = re.sub(r"<[^>]+>", "", cells[0])
        if label.startswith("the other"):
            others = int(cells[1])
        else:
            rows.append((float(label.split()[0]), int(cells[1])))
    return rows, others


def numpy_frequent(values):
    u, c = np.unique(values, return_counts=True)
    order = sorted(range(len(u)), key=lambda i: (-c[i], u[i]))
    return [(float(u[i]), int(c[i])) for i in order[:12]], int(c.sum() - sum(c[i] for i in order[:12]))


def check_flags(label, section, values, png=None):
    """A bit field's section against numpy: no mean or percentiles, the table, the quick-look's colours."""
    rows, others = frequent_rows(section)
    want, want_others = numpy_frequent(values)
    check(rows == want and (others or 0) == want_others,
          f"{label}: the most frequent values and their counts are numpy's ({rows[:3] if rows else rows}, {want[:3]})")
    check(fact(section, "mean") is None and fact(section, "2nd, 98th percentile") is None,
          f"{label}: no mean and no percentiles")
    if png is not None:
        shown = np.asarray(Image.open(png))
        place = {v: i + 1 for i, (v, _) in enumerate(want)}
        expect = np.vectorize(lambda v: place.get(float(v), 13))(values)
        return shown, expect
    return None, None


def fixture_page(work):
    path = os.path.join(work, "values.hdf")
    make_values(path)
    out = os.path.join(work, "values")
    status, _ = run(["--html", "-m", "m.json", path], out)
    check(status == 0, f"values: status {status}")
    _, found = sections(out)
    sd = SD(path, SDC.READ)
    qa = sd.select("Land_QA").get()
    shown, expect = check_flags("Land_QA", found.get("SDS_Land_QA.dat"), qa[qa != 65535],
                                os.path.join(out, "SDS_Land_QA.png"))
    valid = qa != 65535
    check(shown is not None and shown.shape == qa.shape and (shown[~valid] == 0).all() and
          (shown[valid] == np.vectorize(lambda v: {k: i + 1 for i, (k, _) in enumerate(numpy_frequent(qa[valid])[0])}.get(float(v), 13))(qa[valid])).all(),
          "Land_QA: each pixel the colour of its value's place among the most frequent, the rest grey, fill transparent")
    check_flags("classes", found.get("SDS_classes.dat"), sd.select("classes").get().ravel())
    check_flags("flags32 (four bytes)", found.get("SDS_flags32.dat"), sd.select("flags32").get().ravel())
    described = found.get("SDS_described.dat", "")
    check_flags("described", described, sd.select("described").get().ravel())
    check(html.escape(LEGEND) in described, "described: its Legend under the quick-look")
    quantity = found.get("SDS_quantity.dat")
    values = sd.select("quantity").get().astype(np.float64)
    check(number(fact(quantity, "mean")) is not None and abs(number(fact(quantity, "mean")) - values.mean()) < 1e-6
          and frequent_rows(quantity)[0] is None, "quantity: units none without a legend keep a mean and no table")
    for name, values, scale in (("quantity", values, 1), ("big_float", sd.select("big_float").get(), 1),
                                ("big_scaled", sd.select("big_scaled").get(), 0.01)):
        section = found.get(f"SDS_{name}.dat")
        if name == "big_scaled":
            values = values[(values >= 0) & (values <= 18000)]
        want = np.percentile(values.astype(np.float64).ravel(), [2, 98]) * scale
        shown = [number(t) for t in (fact(section, "2nd, 98th percentile") or ",").split(",")]
        check(None not in shown and all(abs(s - w) <= 1e-6 * max(abs(w), 1) for s, w in zip(shown, want)),
              f"{name}: the 2nd and 98th percentile are numpy's ({shown}, {want})")
    check("(physical 0 to 180)" in (fact(found.get("SDS_big_scaled.dat"), "valid_range") or ""),
          f"big_scaled: valid_range in physical values too ({fact(found.get('SDS_big_scaled.dat'), 'valid_range')})")
    check(">constant 5<" in found.get("SDS_flat.dat", ""), "flat: the line plot says constant 5")
    check(">no valid value<" in found.get("SDS_allfill.dat", ""), "allfill: the line plot says no valid value")
    virtual(work, path, sd)


def virtual(work, path, sd):
    """A data set referenced in place: no .dat, and its statistics and quick-look all the same."""
    out = os.path.join(work, "virtual")
    status, _ = run(["--html", "-m", "m.json", "--references=refs.json", "--virtual", path], out)
    check(status == 0, f"virtual: status {status}")
    manifest = json.load(open(os.path.join(out, "m.json")))
    referenced = [f for f in manifest["files"] if f["status"] == "referenced in place"]
    _, found = sections(out)
    packed = sd.select("packed").get()
    section = found.get("SDS_packed.dat", "")
    check(any(f["file"] == "SDS_packed.dat" for f in referenced) and not os.path.exists(os.path.join(out, "SDS_packed.dat")),
          f"virtual: packed is referenced in place ({[f['file'] for f in referenced]})")
    check('class="referenced"' in section and 'class="failed"' not in section and "not converted" not in section,
          "virtual: marked referenced in place, not as a failure")
    check(number(fact(section, "minimum")) == packed.min() and number(fact(section, "maximum")) == packed.max()
          and fact(section, "valid values") == str(packed.size) and os.path.exists(os.path.join(out, "SDS_packed.png")),
          f"virtual: its statistics are numpy's and it has a quick-look ({fact(section, 'minimum')}, {packed.min()})")


def projections(work):
    subprocess.run([MAKE_FIXTURE, "--geolocation", work], check=True)
    for name, want in (("geo_grids.hdf", "Projection: Sinusoidal (GCTP code 16)"),
                       ("unmapped_grids.hdf", "Projection: Integerized Sinusoidal (GCTP code 99)")):
        out = os.path.join(work, "projection_" + name)
        run(["--html", os.path.join(work, name)], out)
        text, _ = sections(out)
        check(want in text and "Unknown projection type" in text, f"{name}: the page names the projection ({want})")
    out = os.path.join(work, "antimeridian")
    run(["-g", "--html", os.path.join(work, "geo_swaths.hdf")], out)
    _, found = sections(out)
    lon = np.fromfile(os.path.join(out, "GEO_SWATH_Antimeridian_DataTrack_DataXtrack_Longitude.dat"), "<f8")
    wrapped = np.mod(lon, 360).mean()
    wrapped = wrapped - 360 if wrapped >= 180 else wrapped
    mean = fact(found.get("GEO_SWATH_Antimeridian_DataTrack_DataXtrack_Longitude.dat"), "mean") or ""
    check("across the antimeridian" in mean and abs(number(mean) - wrapped) < 1e-4,
          f"a longitude across the antimeridian: the mean of its values counted 0 to 360 ({mean}, {wrapped})")


def scans(work):
    path = os.path.join(work, "modis_scans.hdf")
    outs = {}
    for option in ("", "--scan-rows=10", "--scan-rows=0"):
        out = os.path.join(work, "scans" + option)
        status, _ = run(["-g", "--html", "-m", "m.json"] + ([option] if option else []) + [path], out)
        check(status == 0, f"modis_scans {option}: status {status}")
        outs[option] = out
    modis = sorted(os.path.basename(p) for p in glob.glob(os.path.join(outs[""], "GEO_SWATH_modis_like_*.dat")))
    plain = sorted(os.path.basename(p) for p in glob.glob(os.path.join(outs[""], "GEO_SWATH_unnamed_scans_*.dat")))
    same = lambda a, b, names: names and all(filecmp.cmp(os.path.join(outs[a], n), os.path.join(outs[b], n), False) for n in names)
    check(len(modis) == 2 and same("", "--scan-rows=10", modis) and not same("", "--scan-rows=0", modis),
          f"a swath on Cell_Along_Swath_1km: scan by scan at 10 rows without --scan-rows ({modis})")
    check(len(plain) == 2 and same("", "--scan-rows=0", plain) and not same("", "--scan-rows=10", plain),
          "a swath on other dimensions: across the whole dimension, as --scan-rows=0")
    manifest = json.load(open(os.path.join(outs[""], "m.json")))
    geo = {f["file"]: f for f in manifest["files"] if f["kind"] == "geolocation"}
    a, b = geo.get(modis[0] if modis else "", {}), geo.get(plain[0] if plain else "", {})
    check(a.get("scan_rows") == 10 and a.get("scan_rows_from") == "MODIS dimension Cell_Along_Swath_1km: 10 rows a scan"
          and b.get("scan_rows") is None and "no scans known" in (b.get("scan_rows_from") or ""),
          f"the manifest says the scan rows and why ({a.get('scan_rows_from')}; {b.get('scan_rows_from')})")
    given = json.load(open(os.path.join(outs["--scan-rows=10"], "m.json")))
    check(all(f.get("scan_rows_from") == "--scan-rows=10" for f in given["files"] if f["kind"] == "geolocation"),
          "with --scan-rows the manifest names the option")
    _, found = sections(outs[""])
    check("10 (MODIS dimension Cell_Along_Swath_1km" in (fact(found.get(modis[0] if modis else ""), "scan rows") or ""),
          "the page says the scan rows and why")


def valid_values(sd, name):
    """A field's valid values as pyhdf reads them: not its _FillValue, within its valid_range."""
    s = sd.select(name)
    values, a = s.get().ravel(), s.attributes()
    t = values.dtype.type
    ok = np.ones(values.shape, bool)
    if "_FillValue" in a:
        ok &= values != t(a["_FillValue"])
    r = a.get("valid_range")
    if isinstance(r, list) and len(r) == 2 and r[0] <= r[1]:   # MODIS's [0, -1] bounds nothing
        ok &= (values >= t(r[0])) & (values <= t(r[1]))
    return values[ok]


def real_files(work):
    path = os.path.join(DATA, MOD35)
    if not os.path.exists(path):
        print(f"no {DATA}: the real files skipped")
        return
    outs = {}
    for option in ("", "--scan-rows=10", "--scan-rows=0"):
        outs[option] = os.path.join(work, "mod35" + option)
        run(["-g"] + ([option] if option else []) + [path], outs[option])
    names = sorted(os.listdir(outs[""]))
    check(names == sorted(os.listdir(outs["--scan-rows=10"])) and all(
        filecmp.cmp(os.path.join(outs[""], n), os.path.join(outs["--scan-rows=10"], n), False) for n in names),
        "MOD35 with -g and no --scan-rows: the bytes of --scan-rows=10")
    check(not filecmp.cmp(os.path.join(outs[""], "GEO_SWATH_mod35_Cell_Along_Swath_1km_Cell_Across_Swath_1km_Latitude.dat"),
                          os.path.join(outs["--scan-rows=0"], "GEO_SWATH_mod35_Cell_Along_Swath_1km_Cell_Across_Swath_1km_Latitude.dat"),
                          False), "MOD35 with --scan-rows=0: interpolated across scans")
    out = os.path.join(work, "mod35_page")
    run(["--html", path], out)
    _, found = sections(out)
    sd = SD(path, SDC.READ)
    for name in ("Cloud_Mask", "Quality_Assurance"):
        check_flags("MOD35 " + name, found.get(f"SWATH_mod35_{name}.dat"), valid_values(sd, name))
    mod04 = os.path.join(DATA, MOD04)
    out = os.path.join(work, "mod04_page")
    run(["--html", mod04], out)
    _, found = sections(out)
    sd = SD(mod04, SDC.READ)
    lon = valid_values(sd, "Longitude").astype(np.float64)
    wrapped = np.mod(lon, 360).mean()
    wrapped = wrapped - 360 if wrapped >= 180 else wrapped
    mean = fact(found.get("SWATH_mod04_Longitude.dat"), "mean") or ""
    check("across the antimeridian" in mean and abs(number(mean) - wrapped) < 1e-4,
          f"MOD04: its longitudes' mean across the antimeridian ({mean}, {wrapped})")
    check_flags("MOD04 Cloud_Mask_QA", found.get("SWATH_mod04_Cloud_Mask_QA.dat"), valid_values(sd, "Cloud_Mask_QA"))
    out = os.path.join(work, "dem_page")
    run(["--html", os.path.join(DATA, DEM)], out)
    text, _ = sections(out)
    check("Projection: Sinusoidal (GCTP code 16)" in text, "the real DEM tiles: their projection by name")


def main():
    with tempfile.TemporaryDirectory() as work:
        fixture_page(work)
        projections(work)
        scans(work)
        real_files(work)
    finish()


if __name__ == "__main__":
    main()
