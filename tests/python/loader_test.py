#!/usr/bin/python3
"""The README's loader, run as the README shows it: from another directory than hdfraw ran in, on a
manifest that -m put beside the files or elsewhere, and on a granule directory that was moved.

- A fixture written with pyhdf like MOD13's NDVI (int16, float64 scale_factor 10000, add_offset 0,
  _FillValue -3000): the manifest writes 10000.0, the loader with "divide" gives stored / 10000 inside
  [-0.2, 1.0] with exactly the fill values masked; "auto" follows the file's Slope_and_Offset_Usage.
- The CERES granule (shared data): for every data set with a _FillValue the loader masks exactly as
  many values as numpy counts equal to the fill value in the stored type (pyhdf's values).
- The README's table of rules: MOD04 with "auto" and TRMM 1B21 with "divide" inside their ranges.

usage: loader_test.py HDFRAW README DATA_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from pyhdf.SD import SD, SDC

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testkit import check, finish, run  # noqa: E402


def readme_loader(readme):
    """The README's `load` of its section on physical values, as a reader would paste it."""
    text = open(readme).read()
    section = text[text.index("### Physical values"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    namespace = {}
    exec(code, namespace)
    return namespace["load"]


def write_ndvi(path, usage=None):
    """An NDVI-like data set as MOD13 stores it; `usage`: a Slope_and_Offset_Usage file attribute."""
    rng = np.random.default_rng(7)
    stored = rng.integers(-2000, 10001, size=(48, 40)).astype(np.int16)
    stored[::7, ::5] = -3000
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    if usage is not None:
        sd.Slope_and_Offset_Usage = usage
    sds = sd.create("1 km 16 days NDVI", SDC.INT16, stored.shape)
    sds[:] = stored
    for name, value, kind in [("scale_factor", 10000.0, SDC.FLOAT64), ("add_offset", 0.0, SDC.FLOAT64),
                              ("_FillValue", -3000, SDC.INT16)]:
        attribute = sds.attr(name)
        attribute.set(kind, value)
    sds.attr("valid_range").set(SDC.INT16, [-2000, 10000])
    sds.endaccess()
    sd.end()
    return stored


def check_ndvi(hdfraw, load, top):
    runs = os.path.join(top, "runs")
    elsewhere = os.path.join(top, "elsewhere")
    os.makedirs(os.path.join(runs, "meta"))
    os.makedirs(elsewhere)
    stored = write_ndvi(os.path.join(runs, "ndvi.hdf"))
    name = "SDS_1_km_16_days_NDVI.dat"
    # The README's form: the manifest beside the files; and one in a directory of its own.
    for output, manifest in [("out/ndvi", "out/ndvi/manifest.json"), ("out/two", "meta/two.json")]:
        status, _ = run(hdfraw, ["-o", output, "-m", manifest, "ndvi.hdf"], runs)
        check(status == 0, f"{manifest}: status {status}")
        text = open(os.path.join(runs, manifest)).read()
        check('"scale_factor":10000.0' in text and '"add_offset":0.0' in text,
              f"{manifest}: a whole float attribute keeps its fraction")
        entry = next(f for f in json.loads(text)["files"] if f["file"] == name)
        check(isinstance(entry["attributes"]["scale_factor"], float), "scale_factor reads as a float")
        check(entry["attribute_types"] == {"scale_factor": "float64", "add_offset": "float64", "_FillValue": "int16",
                                           "valid_range": "int16"}, f"attribute types: {entry['attribute_types']}")
        check(not os.path.isabs(entry["path"]) and
              os.path.samefile(os.path.join(runs, os.path.dirname(manifest), entry["path"]),
                               os.path.join(runs, output, name)),
              f"{manifest}: path {entry['path']} is relative to the manifest's directory")
        previous = os.getcwd()
        os.chdir(elsewhere)
        try:
            values = load(os.path.relpath(os.path.join(runs, manifest)), name, "divide")
        finally:
            os.chdir(previous)
        fill = stored == -3000
        check((np.ma.getmaskarray(values) == fill).all(), f"{manifest}: exactly the fill values are masked")
        good = values.compressed()
        check(values.dtype == np.float64 and good.min() >= -0.2 and good.max() <= 1.0,
              f"{manifest}: divide gives {good.min()} .. {good.max()}")
        check(np.array_equal(good, stored[~fill].astype(np.float64) / 10000.0), f"{manifest}: stored / 10000")
        for convention, expected in [("hdf4", 10000.0 * stored[~fill]), ("cf", 10000.0 * stored[~fill])]:
            got = load(os.path.join(runs, manifest), name, convention).compressed()
            check(np.array_equal(got, expected), f"{manifest}: {convention} computes in float64, no overflow")
    # The granule's directory moved as a whole: the manifest inside it still finds its files.
    moved = os.path.join(elsewhere, "moved")
    shutil.move(os.path.join(runs, "out", "ndvi"), moved)
    values = load(os.path.join(moved, "manifest.json"), name, "divide")
    check(np.ma.count(values) == int((stored != -3000).sum()), "the moved granule loads")

    # auto: the rule the file states, for the loader and for the page alike.
    for usage, rule, page in [("value = (stored integer - add_offset) / scale_factor", "divide", "dividing rule"),
                              ("float value = scale_factor*(stored integer - add_offset)", "hdf4", "HDF4 rule"),
                              (None, "hdf4", "HDF4 rule")]:
        stated = os.path.join(top, f"stated_{rule}_{usage is None}")
        os.makedirs(stated)
        write_ndvi(os.path.join(stated, "f.hdf"), usage)
        status, _ = run(hdfraw, ["--html", "--scale-convention=auto", "-m", "m.json", "-o", "o", "f.hdf"], stated)
        check(status == 0, f"auto with {usage!r}: status {status}")
        by_auto = load(os.path.join(stated, "m.json"), name, "auto")
        by_rule = load(os.path.join(stated, "m.json"), name, rule)
        check(np.ma.allequal(by_auto, by_rule), f"the loader's auto for {usage!r} is {rule}")
        html = open(os.path.join(stated, "o", "index.html")).read()
        check(f"<td>{page}: physical" in html, f"the page's auto for {usage!r} is the {page}")


def check_ceres(hdfraw, load, data, top):
    path = os.path.join(data, "sds_CERES_ZAVG_Aqua_200510_848sds_duplicate_names.hdf")
    if not os.path.exists(path):
        print("no CERES granule: fill counts not checked")
        return
    status, _ = run(hdfraw, ["-o", "ceres", "-m", "ceres/manifest.json", path], top)
    check(status == 0, f"CERES: status {status}")
    manifest_path = os.path.join(top, "ceres", "manifest.json")
    manifest = json.load(open(manifest_path))
    sd = SD(path, SDC.READ)
    compared = masked_total = 0
    for f in manifest["files"]:
        if "_FillValue" not in f["attributes"] or f["status"] != "written":
            continue
        sds = sd.select(f["sds_index"])
        stored = np.asarray(sds.get())
        fill = np.asarray(sds.attributes()["_FillValue"], dtype=stored.dtype)
        expected = int((stored == fill).sum())
        masked = int(np.ma.count_masked(load(manifest_path, f["file"], "hdf4")))
        check(masked == expected, f"CERES {f['file']}: {masked} masked, numpy counts {expected} fill values")
        compared += 1
        masked_total += masked
        sds.endaccess()
    sd.end()
    check(compared > 800 and masked_total > 0, f"CERES: {compared} data sets, {masked_total} fill values")
    print(f"ok: CERES fill counts of {compared} data sets ({masked_total} fill values) equal numpy's")


def check_rules_table(hdfraw, load, data, top):
    """The README's table: the rule it names gives values inside the product's documented range."""
    cases = [
        ("eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf", "SWATH_mod04_Optical_Depth_Land_And_Ocean.dat",
         "auto", -0.05, 5.0),
        ("eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf", "SWATH_mod04_Solar_Zenith.dat", "auto", 0, 180),
        ("mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf",
         "SWATH_mod35_Solar_Zenith.dat", "auto", 0, 180),
        ("sds_TRMM_1B21_CSI.990906.10217.KORA.6_all_unlimited.HDF", "SDS_systemNoise.dat", "divide", -120, -100),
    ]
    for i, (granule, name, rule, low, high) in enumerate(cases):
        path = os.path.join(data, granule)
        if not os.path.exists(path):
            continue
        out = os.path.join(top, f"table{i}")
        status, _ = run(hdfraw, ["-f", name, "-o", out, "-m", os.path.join(out, "m.json"), path], top)
        values = load(os.path.join(out, "m.json"), name, rule).compressed()
        check(status == 0 and values.size > 0 and values.min() >= low and values.max() <= high,
              f"{name} by {rule}: {values.min() if values.size else None} .. {values.max() if values.size else None}"
              f" not inside [{low}, {high}]")


def main():
    hdfraw, readme, data = (os.path.abspath(a) for a in sys.argv[1:4])
    load = readme_loader(readme)
    with tempfile.TemporaryDirectory() as top:
        check_ndvi(hdfraw, load, top)
        check_ceres(hdfraw, load, data, top)
        check_rules_table(hdfraw, load, data, top)
    finish()


if __name__ == "__main__":
    main()
