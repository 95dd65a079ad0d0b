#!/usr/bin/python3
"""Physical values by each field's documented rule, the same in every document.

Fixtures written with pyhdf (the HDF4 write API) carry the attributes real products hold:
- MOD13-like (CoreMetadata ShortName MOD13A2): NDVI int16, scale_factor 10000 -> stored / 10000;
- MOD11-like (ShortName MOD11B2): fields that state their own formula (View_angle, Emis_31, LST)
  and one that does not (the product table's stored * scale_factor + add_offset);
- TRMM-like: 1B21's CoreMetadata (its GranulePointer names the algorithm), systemNoise int16
  scale_factor 100 -> stored / 100;
- NOAA-like: VCI int16 with SCALED, SCALED_MIN/MAX, RANGE_MIN/MAX, SCALED_MISSING, MISSING: the
  stored range mapped onto the physical one, -999 missing, -32768 outside the stored range;
- CF-like: a _FillValue and a different missing_value; NaN values counted apart on the page.
For each: the page's minimum and maximum, xarray's decoding of the references, GDAL's values through
the VRT's scale, offset and no-data value, and the README's loader agree with the rule computed here
with numpy; the manifest names the rule and where it came from; --scale-convention=hdf4 gives the
HDF4 rule's values back, and a rule forced with -m alone is every field's in the manifest.

usage: physical_values_test.py HDFRAW README
"""
import html
import json
import os
import re
import sys
import tempfile

import numpy as np
from pyhdf.SD import SD, SDC

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testkit import check, finish, run  # noqa: E402

ECS = """GROUP = INVENTORYMETADATA
  GROUP = COLLECTIONDESCRIPTIONCLASS
    OBJECT = SHORTNAME
      NUM_VAL = 1
      VALUE = "%s"
    END_OBJECT = SHORTNAME
  END_GROUP = COLLECTIONDESCRIPTIONCLASS
END_GROUP = INVENTORYMETADATA
END
"""

TRMM = """OBJECT=GranulePointer;
\tValue="1B21_CSI.990906.10217.KORA.6.HDF";
\tData_Location=PGE;
\tMandatory=FALSE;
END_OBJECT=GranulePointer;

OBJECT=ShortName;
\tValue="PR Total Power, Noise";
\tData_Location=PGE;
\tMandatory=FALSE;
END_OBJECT=ShortName;

END;
"""

KINDS = {np.int16: SDC.INT16, np.uint8: SDC.UINT8, np.uint16: SDC.UINT16, np.float32: SDC.FLOAT32}


def write(path, core, fields):
    """`fields`: (name, stored array, [(attribute, value, SDC type or None for text)])."""
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    if core is not None:
        sd.attr("CoreMetadata.0").set(SDC.CHAR8, core)
    for name, stored, attributes in fields:
        sds = sd.create(name, KINDS[stored.dtype.type], stored.shape)
        sds[:] = stored
        for attribute, value, kind in attributes:
            sds.attr(attribute).set(SDC.CHAR8 if kind is None else kind, value)
        sds.endaccess()
    sd.end()


def rng_values(low, high, shape, dtype, seed):
    return np.random.default_rng(seed).integers(low, high + 1, size=shape).astype(dtype)


def fixtures():
    """(file, core metadata, fields, {field: (expected physical values by the product's rule (NaN where
    invalid), the HDF4 rule's values, rule, source)})."""
    cases = []
    ndvi = rng_values(-2000, 10000, (40, 36), np.int16, 1)
    ndvi[::6, ::5] = -3000
    ok = ndvi != -3000
    cases.append(("mod13.hdf", ECS % "MOD13A2",
                  [("1 km 16 days NDVI", ndvi, [("scale_factor", 10000.0, SDC.FLOAT64), ("add_offset", 0.0, SDC.FLOAT64),
                                                ("_FillValue", -3000, SDC.INT16), ("valid_range", [-2000, 10000], SDC.INT16)])],
                  {"1 km 16 days NDVI": (np.where(ok, ndvi / 10000.0, np.nan), np.where(ok, 10000.0 * ndvi, np.nan),
                                         "divide", "product table: MOD13A2 (MODIS vegetation indices)")}))

    view = rng_values(0, 130, (30, 32), np.uint8, 2)
    view[0, :5] = 255
    emis = rng_values(240, 255, (30, 32), np.uint8, 3)
    emis[1, :3] = 0
    emis32 = rng_values(240, 254, (30, 32), np.uint8, 4)
    lst = rng_values(7500, 16000, (30, 32), np.uint16, 5)
    lst[2, :4] = 0
    fields = [
        ("Day_view_angl", view, [("scale_factor", 1.0, SDC.FLOAT64), ("add_offset", -65.0, SDC.FLOAT64),
                                 ("_FillValue", 255, SDC.UINT8), ("View_angle", "View_angle data * scale_factor + add_offset", None)]),
        ("Emis_31", emis, [("scale_factor", 0.002, SDC.FLOAT64), ("add_offset", 0.49, SDC.FLOAT64), ("_FillValue", 0, SDC.UINT8),
                           ("Emis_31", "Emis_31 data * scale_factor + add_offset", None)]),
        ("Emis_32", emis32, [("scale_factor", 0.002, SDC.FLOAT64), ("add_offset", 0.49, SDC.FLOAT64)]),
        ("LST_Day_6km", lst, [("scale_factor", 0.02, SDC.FLOAT64), ("add_offset", 0.0, SDC.FLOAT64), ("_FillValue", 0, SDC.UINT16),
                              ("LST", "LST data * scale_factor", None)]),
    ]
    expected = {
        "Day_view_angl": (np.where(view != 255, view - 65.0, np.nan), np.where(view != 255, view + 65.0, np.nan),
                          "cf", "the field's attribute View_angle"),
        "Emis_31": (np.where(emis != 0, emis * 0.002 + 0.49, np.nan), np.where(emis != 0, 0.002 * (emis - 0.49), np.nan),
                    "cf", "the field's attribute Emis_31"),
        "Emis_32": (emis32 * 0.002 + 0.49, 0.002 * (emis32 - 0.49), "cf", "product table: MOD11B2 (MODIS land surface temperature)"),
        "LST_Day_6km": (np.where(lst != 0, lst * 0.02, np.nan), np.where(lst != 0, lst * 0.02, np.nan), "cf", "the field's attribute LST"),
    }
    cases.append(("mod11.hdf", ECS % "MOD11B2", fields, expected))

    noise = rng_values(-11280, -10980, (20, 11), np.int16, 6)
    cases.append(("trmm.hdf", TRMM, [("systemNoise", noise, [("scale_factor", 100.0, SDC.FLOAT32), ("add_offset", 0.0, SDC.FLOAT32)])],
                  {"systemNoise": (noise / 100.0, 100.0 * noise, "divide", "product table: TRMM 1B21 (TRMM)")}))

    vci = rng_values(0, 10000, (24, 30), np.int16, 7)
    vci[::4, ::7] = -999
    vci[3, 2:9] = -32768
    good = (vci >= 0) & (vci <= 10000)
    attributes = [("SCALED", 1, SDC.INT16), ("SCALED_MIN", 0, SDC.INT16), ("SCALED_MAX", 10000, SDC.INT16),
                  ("RANGE_MIN", 0.0, SDC.FLOAT32), ("RANGE_MAX", 100.0, SDC.FLOAT32), ("SCALED_MISSING", -999, SDC.INT16),
                  ("MISSING", -999.0, SDC.FLOAT32)]
    cases.append(("noaa.hdf", None, [("VCI_1981_47", vci, attributes)],
                  {"VCI_1981_47": (np.where(good, vci * 0.01, np.nan), np.where(good, vci.astype(np.float64), np.nan), "range",
                                   "product table: NOAA scaled ranges (SCALED_MIN, SCALED_MAX, RANGE_MIN, RANGE_MAX)")}))

    sst = np.random.default_rng(8).uniform(-2, 30, size=(16, 20)).astype(np.float32)
    sst[0, :6] = -1.0
    sst[1, :4] = -2.0
    sst[2, :3] = np.nan
    cf = (sst != -1.0) & (sst != -2.0) & ~np.isnan(sst)
    nan = np.full((6, 7), np.nan, dtype=np.float32)
    cases.append(("cf.hdf", None, [("sst", sst, [("_FillValue", -1.0, SDC.FLOAT32), ("missing_value", -2.0, SDC.FLOAT32)]),
                                   ("nothing", nan, [])],
                  {"sst": (np.where(cf, sst.astype(np.float64), np.nan), np.where(cf, sst.astype(np.float64), np.nan), "hdf4",
                           "the HDF4 rule")}))
    return cases


def section(page, output):
    m = re.search(r'<section class="file" id="%s">(.*?)</section>' % re.escape(output), page, re.S)
    return m.group(1) if m else ""


def fact(text, name):
    m = re.search(r"<tr><th>%s</th><td>(.*?)</td></tr>" % re.escape(name), text)
    return html.unescape(m.group(1)) if m else None


def number(text):
    m = re.match(r"\s*(-?[0-9.]+(?:e[+-]?[0-9]+)?)", text or "")
    return float(m.group(1)) if m else None


def close(a, b, what):
    ok = a is not None and b is not None and abs(a - b) <= 1e-6 * max(abs(b), 1e-9)
    check(ok, f"{what}: {a} against {b}")


def same_values(got, want, what):
    """NaN where invalid in both, equal within float32's precision elsewhere."""
    got = np.asarray(got, dtype=np.float64)
    same_nan = np.array_equal(np.isnan(got), np.isnan(want))
    values = np.allclose(got[~np.isnan(want)], want[~np.isnan(want)], rtol=1e-6, atol=1e-9) if same_nan else False
    check(same_nan and values, f"{what}: {np.isnan(got).sum()} invalid against {np.isnan(want).sum()}, values equal: {values}")


def readme_loader(readme):
    text = open(readme).read()
    code = re.search(r"```python\n(.*?)```", text[text.index("### Physical values"):], re.S).group(1)
    namespace = {}
    exec(code, namespace)
    return namespace["load"]


def check_case(hdfraw, load, work, name, core, fields, expected):
    from osgeo import gdal
    import xarray as xr
    gdal.UseExceptions()
    directory = os.path.join(work, name[:-4])
    os.makedirs(directory)
    path = os.path.join(directory, name)
    write(path, core, fields)
    status, _ = run(hdfraw, ["-q", "--html", "--vrt", "-m", "m.json", "--references", "r.json", "-o", "o", name], directory)
    check(status == 0, f"{name}: status {status}")
    manifest = json.load(open(os.path.join(directory, "m.json")))
    page = open(os.path.join(directory, "o", "index.html")).read()
    refs = xr.open_dataset("reference://", engine="zarr", mask_and_scale=True, decode_times=False,
                           backend_kwargs={"consolidated": False, "storage_options": {"fo": os.path.join(directory, "r.json")}})
    status, _ = run(hdfraw, ["-q", "--html", "--scale-convention=hdf4", "-o", "hdf4", name], directory)
    check(status == 0, f"{name}: --scale-convention=hdf4 status {status}")
    old_page = open(os.path.join(directory, "hdf4", "index.html")).read()
    # The manifest alone states a forced rule too: every field's, from the option.
    status, _ = run(hdfraw, ["-q", "--scale-convention=range", "-m", "forced.json", "-o", "forced", name], directory)
    forced = [f["physical"] for f in json.load(open(os.path.join(directory, "forced.json")))["files"]]
    check(status == 0 and forced and all(p["rule"] == "range" and p["source"] == "--scale-convention" for p in forced),
          f"{name}: -m with --scale-convention=range: {forced[:2]}")
    for field, (want, hdf4, rule, source) in expected.items():
        output = "SDS_" + field.replace(" ", "_") + ".dat"
        entry = next(f for f in manifest["files"] if f["file"] == output)
        physical = entry["physical"]
        check(physical["rule"] == rule and physical["source"] == source, f"{output}: manifest says {physical}")
        text = section(page, output)
        close(number(fact(text, "minimum")), np.nanmin(want), f"{output}: the page's minimum")
        close(number(fact(text, "maximum")), np.nanmax(want), f"{output}: the page's maximum")
        if physical["scale"] != 1 or physical["offset"] != 0:
            check(source in (fact(text, "physical values") or ""), f"{output}: the page says where the rule came from")
        old = section(old_page, output)
        close(number(fact(old, "minimum")), np.nanmin(hdf4), f"{output}: hdf4's minimum")
        close(number(fact(old, "maximum")), np.nanmax(hdf4), f"{output}: hdf4's maximum")
        # xarray masks _FillValue and missing_value; NOAA's stored range it leaves to the reader.
        decoded = refs[output[:-4]].values.astype(np.float64)
        stored = next(values for f, values, _ in fields if f == field)
        if rule == "range":
            check(np.isnan(decoded[stored == -999]).all(), f"{output}: xarray masks SCALED_MISSING")
            decoded[np.isnan(want)] = np.nan
        same_values(decoded, want, f"{output}: xarray's decoding of the references")
        dataset = gdal.Open(os.path.join(directory, "o", output[:-4] + ".vrt"))   # kept: its band lives in it
        band = dataset.GetRasterBand(1)
        raw = band.ReadAsArray().astype(np.float64)
        gdal_values = raw * (band.GetScale() or 1.0) + (band.GetOffset() or 0.0)
        nodata = band.GetNoDataValue()
        if nodata is not None:
            gdal_values[raw == nodata] = np.nan
        check(nodata == {"range": -999, "mod13.hdf": -3000, "cf.hdf": -1}.get(rule, {"mod13.hdf": -3000, "cf.hdf": -1}.get(name, nodata)),
              f"{output}: the VRT's NoDataValue {nodata}")
        if rule == "range" or name == "cf.hdf":
            gdal_values[np.isnan(want)] = np.nan   # one no-data value per band: the other invalid values are the reader's
        same_values(gdal_values, want, f"{output}: GDAL through the VRT")
        loaded = load(os.path.join(directory, "m.json"), output)
        same_values(loaded.filled(np.nan), want, f"{output}: the README's loader")
    if name == "cf.hdf":
        text = section(page, "SDS_sst.dat")
        check(fact(text, "fill values") == "10" and fact(text, "NaN values") == "3", f"sst: 6 fill, 4 missing, 3 NaN: {text[:600]}")
        attrs = refs["SDS_sst"].encoding
        check(refs["SDS_sst"].attrs.get("missing_value") is None and attrs.get("missing_value") == -2.0,
              f"sst: the references' missing_value {attrs}")
        nothing = section(page, "SDS_nothing.dat")
        check("all values are NaN" in nothing and fact(nothing, "fill values") == "0" and fact(nothing, "NaN values") == "42",
              f"an all-NaN field: {nothing[:600]}")


def main():
    hdfraw, readme = sys.argv[1], sys.argv[2]
    load = readme_loader(readme)
    with tempfile.TemporaryDirectory() as work:
        for name, core, fields, expected in fixtures():
            check_case(hdfraw, load, work, name, core, fields, expected)
    finish()


if __name__ == "__main__":
    main()
