#!/usr/bin/python3
"""--vrt on real files: which dimensions make a VRT's image and which its bands, VRTs over the input
file itself with --virtual, and the warp that keeps a swath across the antimeridian in one piece;
against pyhdf's values and Debian's GDAL.

- Temperature_3D of the HDF-EOS test swath (Bands x GeoTrack x GeoXtrack, 15 x 20 x 10) is 15 bands
  of 20 x 10, band k pyhdf's [k], described "Bands=k"; MOD35's Quality_Assurance (2030 x 1354 x 10)
  stays 10 bands of 2030 x 1354, band k pyhdf's [:, :, k]; its Cloud_Mask (6 x 2030 x 1354) 6 bands.
- --virtual --references --vrt: every VRT opens in GDAL and reads back, band by band, the values
  pyhdf gives for its data set (a referenced field's VRT reads the input file itself); on MOD35 every
  field referenced in place has one.
- MOD04 crosses the antimeridian: the manifest's swath_bounds say so, and gdalwarp -geoloc to its
  warp_srs gives about 275 x 161 pixels, where EPSG:4326 gives a raster 360 degrees wide.

usage: vrt_layout_test.py HDFRAW SHARED_DATA_DIR MANIFEST_SCHEMA"""

import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

SKIP = 77
failures = []
HDFRAW = DATA = ""
schema = {}

SWATH219 = "eos_swath_hdfeos219_testdriver_idxmap_mrgfld_unlim.hdf"
MOD35 = "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf"
MOD04 = "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf"
VIRTUAL = [MOD35, MOD04, SWATH219, "eos_grid_MODIS_DEM_SN_h00v08_sinusoidal_tiled_deflate.hdf4",
           "sds_TRMM_3B42.20190110.06.7_deflate_empty_unlimited.HDF", "sds_chunked_fillvalue_unwritten_chunks_alltypes.hdf",
           "sds_high_rank_up_to_20.hdf", "sds_TRMM_1B21_CSI.990906.10217.KORA.6_all_unlimited.HDF"]


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL: " + message)


def convert(path, out, *options):
    os.makedirs(out, exist_ok=True)
    manifest = os.path.join(out, "m.json")
    run = subprocess.run([HDFRAW, "-q", "--vrt", "-m", manifest, "-o", out, *options, path], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    check(run.stderr == b"", f"{os.path.basename(path)}: standard error {run.stderr[:200]!r}")
    with open(manifest) as f:
        document = json.load(f)
    import jsonschema
    jsonschema.validate(document, schema)
    return document


def bands_of(vrt):
    """The VRT's bands as an array (bands, rows, columns), signed bytes as such, and their descriptions."""
    from osgeo import gdal
    dataset = gdal.Open(vrt)
    bands, names = [], []
    for k in range(dataset.RasterCount):
        band = dataset.GetRasterBand(k + 1)
        values = band.ReadAsArray()
        if band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE":
            values = values.astype(np.uint8).view(np.int8)
        bands.append(values)
        names.append(band.GetDescription())
    return np.stack(bands), names


def expected_bands(values, dimensions, names, shape):
    """`values` (pyhdf's) in the VRT's order: the dimensions the band descriptions name are the bands,
    in their order; the other two the image, rows the one of the VRT's row count."""
    named = [part.split("=")[0] for part in names[0].split(",")] if "=" in names[0] else []
    band_axes = [dimensions.index(n) for n in named]
    image = [i for i in range(values.ndim) if i not in band_axes]
    if len(image) != 2:
        return None
    rows, columns = image
    if values.shape[rows] != shape[1] or values.shape[columns] != shape[2]:
        rows, columns = columns, rows
    return np.moveaxis(values, band_axes + [rows, columns], list(range(values.ndim))).reshape(shape)


def check_band_rule(work):
    from pyhdf.SD import SD
    cases = [(SWATH219, "Temperature_3D", (15, 20, 10), lambda v, k: v[k], "Bands"),
             (MOD35, "Quality_Assurance", (10, 2030, 1354), lambda v, k: v[:, :, k], "QA_Dimension"),
             (MOD35, "Cloud_Mask", (6, 2030, 1354), lambda v, k: v[k], "Byte_Segment")]
    for name, field, shape, band, dimension in cases:
        path = os.path.join(DATA, name)
        manifest = convert(path, os.path.join(work, "rule", name))
        entry = next(f for f in manifest["files"] if f["name"] == field and f["kind"] == "swath")
        got, names = bands_of(os.path.join(work, "rule", name, entry["vrt"]))
        values = SD(path).select(field).get()
        check(got.shape == shape, f"{name} {field}: {got.shape[0]} bands of {got.shape[1:]}, want {shape}")
        if got.shape == shape:
            same = all(np.array_equal(got[k], band(values, k)) for k in range(shape[0]))
            check(same, f"{name} {field}: bands differ from pyhdf's")
        check(names == [f"{dimension}={k}" for k in range(shape[0])], f"{name} {field}: band descriptions {names[:3]}")
        print(f"ok: {name} {field}: {got.shape[0]} bands of {got.shape[1]} x {got.shape[2]}")


def check_virtual(work):
    from pyhdf.SD import SD
    for name in VIRTUAL:
        path = os.path.join(DATA, name)
        if not os.path.exists(path):
            continue
        out = os.path.join(work, "virtual", name)
        manifest = convert(path, out, "--virtual", "--references=" + os.path.join(work, name + ".json"))
        sd = SD(path)
        referenced = [f for f in manifest["files"] if f["status"] == "referenced in place"]
        compared = 0
        for entry in manifest["files"]:
            if not entry.get("vrt") or entry.get("sds_index") is None:
                continue
            got, names = bands_of(os.path.join(out, entry["vrt"]))
            values = sd.select(entry["sds_index"]).get()
            want = expected_bands(values, entry["dimensions"], names, got.shape)
            check(want is not None and np.array_equal(got, want, equal_nan=True),
                  f"{name} {entry['vrt']} ({entry['status']}): values differ from pyhdf's")
            compared += 1
        if name == MOD35:
            without = [f["name"] for f in referenced if len(f["shape"]) >= 2 and not f.get("vrt")]
            check(referenced and not without, f"MOD35: referenced fields without a VRT: {without}")
        with_vrt = sum(1 for f in referenced if f.get("vrt"))
        print(f"ok: {name}: {compared} VRTs read back pyhdf's values; {with_vrt} of {len(referenced)} "
              "referenced fields have one over the input file")


def check_antimeridian(work):
    from osgeo import gdal
    path = os.path.join(DATA, MOD04)
    out = os.path.join(work, "mod04")
    manifest = convert(path, out, "-g")
    bounds = manifest.get("swath_bounds", [])
    check(len(bounds) == 1 and bounds[0]["swath"] == "mod04" and bounds[0]["crosses_antimeridian"] and
          bounds[0]["west"] > bounds[0]["east"] and bounds[0]["warp_srs"] == "+proj=longlat +datum=WGS84 +lon_wrap=180",
          f"MOD04: swath_bounds {bounds}")
    if len(bounds) != 1:
        return
    lon = np.fromfile(os.path.join(out, "SWATH_mod04_Longitude.dat"), np.float32)
    lat = np.fromfile(os.path.join(out, "SWATH_mod04_Latitude.dat"), np.float32)
    valid = (np.abs(lon) <= 180) & (np.abs(lat) <= 90)
    check(np.isclose(bounds[0]["south"], lat[valid].min(), atol=1e-4) and
          np.isclose(bounds[0]["north"], lat[valid].max(), atol=1e-4) and
          np.isclose(bounds[0]["west"], lon[valid & (lon >= 0)].min(), atol=1e-4) and
          np.isclose(bounds[0]["east"], lon[valid & (lon < 0)].max(), atol=1e-4), f"MOD04: bounds {bounds[0]}")
    vrt = os.path.join(out, next(f["vrt"] for f in manifest["files"] if f["name"] == "Scan_Start_Time"))
    sizes = {}
    for srs in (bounds[0]["warp_srs"], "EPSG:4326"):
        warped = os.path.join(work, "warped.tif")
        subprocess.run(["gdalwarp", "-q", "-overwrite", "-geoloc", "-t_srs", srs, vrt, warped], check=True)
        dataset = gdal.Open(warped)
        band = dataset.GetRasterBand(1)
        filled = float(np.mean(band.ReadAsArray() != band.GetNoDataValue()))
        sizes[srs] = (dataset.RasterXSize, dataset.RasterYSize, filled)
    x, y, filled = sizes[bounds[0]["warp_srs"]]
    check(250 <= x <= 300 and 150 <= y <= 175 and filled > 0.6,
          f"MOD04 warped to {bounds[0]['warp_srs']}: {x} x {y}, {filled:.1%} filled")
    check(sizes["EPSG:4326"][0] > 5 * x, f"MOD04 warped to EPSG:4326: {sizes['EPSG:4326']}")
    print(f"ok: MOD04 to {bounds[0]['warp_srs']}: {x} x {y} pixels, {filled:.1%} filled; to EPSG:4326: "
          f"{sizes['EPSG:4326'][0]} x {sizes['EPSG:4326'][1]}, {sizes['EPSG:4326'][2]:.1%} filled")


def main():
    global HDFRAW, DATA
    HDFRAW, DATA, schema_path = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    with open(schema_path) as f:
        schema.update(json.load(f))
    try:
        from osgeo import gdal
        import pyhdf.SD  # noqa: F401
        import jsonschema  # noqa: F401
    except ImportError as e:
        print(f"SKIPPED: {e.name} is not installed (scripts/setup --tests installs it)")
        return SKIP
    if not all(os.path.exists(os.path.join(DATA, n)) for n in (SWATH219, MOD35, MOD04)):
        print(f"SKIPPED: the real files are not in {DATA}")
        return SKIP
    gdal.UseExceptions()
    with tempfile.TemporaryDirectory() as work:
        check_band_rule(work)
        check_virtual(work)
        check_antimeridian(work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
