#!/usr/bin/python3
"""--vrt in QGIS (Debian's python3-qgis, headless): every grid VRT of the fixtures and real files loads
as a raster layer with the CRS and extent GDAL reports for it; a swath field's VRT loads after gdalwarp
-geoloc. Skipped (77) when QGIS's Python API is not installed.

usage: vrt_qgis_test.py HDFRAW MAKE_FIXTURE SHARED_DATA_DIR"""

import json
import os
import subprocess
import sys
import tempfile

SKIP = 77
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL: " + message)


def convert(hdfraw, path, out, *options):
    os.makedirs(out, exist_ok=True)
    manifest = os.path.join(out, "manifest.json")
    subprocess.run([hdfraw, "--vrt", "-o", out, "-m", manifest, *options, path], stdout=subprocess.DEVNULL)
    with open(manifest) as f:
        return json.load(f)


def check_layer(path, label):
    """The layer QGIS makes of `path` against what GDAL reports of it."""
    import pyproj
    from osgeo import gdal
    from qgis.core import QgsRasterLayer
    layer = QgsRasterLayer(path, label, "gdal")
    check(layer.isValid(), f"{label}: QGIS cannot load it")
    if not layer.isValid():
        return False
    dataset = gdal.Open(path)
    x0, dx, _, y0, _, dy = dataset.GetGeoTransform()
    x1, y1 = x0 + dx * dataset.RasterXSize, y0 + dy * dataset.RasterYSize
    extent = layer.extent()
    want = (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))
    got = (extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum())
    scale = max(abs(v) for v in want) or 1.0
    check(all(abs(a - b) <= 1e-9 * scale for a, b in zip(got, want)), f"{label}: QGIS extent {got}, GDAL's {want}")
    # QGIS may name a known CRS for the same definition (EPSG:32633 for UTM 33 on the WGS 84 ellipsoid):
    # the same CRS places the extent's corners and centre at the same longitudes and latitudes.
    check(layer.crs().isValid(), f"{label}: QGIS has no CRS for it")
    points = [(want[0], want[1]), (want[2], want[3]), ((want[0] + want[2]) / 2, (want[1] + want[3]) / 2)]
    places = []
    for wkt in (layer.crs().toWkt(), dataset.GetProjectionRef()):
        crs = pyproj.CRS.from_wkt(wkt)
        to_degrees = pyproj.Transformer.from_crs(crs, crs.geodetic_crs, always_xy=True)
        places.append([to_degrees.transform(x, y) for x, y in points])
    error = max(abs(a - b) for p, q in zip(*places) for a, b in zip(p, q))
    check(error <= 1e-9, f"{label}: QGIS's CRS places the extent {error:.3g} degrees from GDAL's")
    check(layer.bandCount() == dataset.RasterCount, f"{label}: {layer.bandCount()} bands in QGIS")
    return True


def main():
    hdfraw, make_fixture, data = sys.argv[1:4]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    try:
        from qgis.core import QgsApplication
        from osgeo import gdal
    except ImportError as e:
        print(f"SKIPPED: {e.name} is not installed (scripts/setup --tests installs python3-qgis)")
        return SKIP
    gdal.UseExceptions()
    loaded = 0
    with tempfile.TemporaryDirectory() as work:
        # QGIS's settings and caches go into the test's directory, not the user's.
        os.environ["QGIS_CUSTOM_CONFIG_PATH"] = os.path.join(work, "qgis")
        os.environ.setdefault("XDG_RUNTIME_DIR", work)
        QgsApplication.setPrefixPath("/usr", True)
        application = QgsApplication([], False)
        application.initQgis()
        subprocess.run([make_fixture, "--geolocation", work], check=True)
        inputs = [os.path.join(work, "geo_grids.hdf")]
        if os.path.isdir(data):
            inputs += [os.path.join(data, n) for n in sorted(os.listdir(data)) if n.startswith("eos_grid_")]
        for k, path in enumerate(inputs):
            manifest = convert(hdfraw, path, os.path.join(work, str(k)))
            grids = {c["name"]: c for c in manifest["containers"] if c["kind"] == "grid"}
            for entry in manifest["files"]:
                if entry["kind"] == "grid" and entry.get("vrt") and grids[entry["container"]]["projection"]["wkt"]:
                    loaded += check_layer(os.path.join(work, str(k), entry["vrt"]),
                                          f"{os.path.basename(path)} {entry['vrt']}")
        swath = os.path.join(data, "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf")
        if os.path.exists(swath):
            out = os.path.join(work, "swath")
            manifest = convert(hdfraw, swath, out, "-g", "--scan-rows=10", "-f", "*Cloud_Mask*", "-f", "*Swath_1km*")
            vrt = next(e["vrt"] for e in manifest["files"] if e["name"] == "Cloud_Mask")
            warped = os.path.join(work, "cloud_mask_4326.tif")
            subprocess.run(["gdalwarp", "-q", "-geoloc", "-t_srs", "EPSG:4326", os.path.join(out, vrt), warped], check=True)
            loaded += check_layer(warped, "MOD35 Cloud_Mask after gdalwarp -geoloc")
        application.exitQgis()
    check(loaded > 0, "no layer loaded")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print(f"ok: {loaded} layers loaded in QGIS with GDAL's CRS and extent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
