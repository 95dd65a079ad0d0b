#!/usr/bin/python3
"""What CF-aware tools need from the reference file, checked with Debian's xarray, rioxarray, pyproj,
GDAL and pyhdf:
- dimension scales are coordinate variables: on an AVHRR-like fixture (lat/lon scales written with
  pyhdf) ds.sel(lat=..., lon=...) picks the value pyhdf reads there, the coordinates equal getscale();
- a CERES-like fixture (pyhdf: same-named float32 data sets in two Vgroups, _FillValue the largest
  float32): the fill values are masked, hdf4_path tells the two apart as pyhdf's Vgroups place them;
- every georeferenced grid of the geolocation fixtures and the real files: rioxarray's CRS equals the
  VRT's (pyproj CRS.equals), its transform from the coordinates equals the VRT's geotransform;
- the manifest names the reference file, relative to itself.

usage: cf_references_test.py HDFRAW MAKE_FIXTURE DATA_DIR
"""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

try:
    import xarray as xr
    import rioxarray  # noqa: F401  (the .rio accessor)
    import pyproj
    from osgeo import gdal
    import pyhdf.VS  # noqa: F401
    from pyhdf.HDF import HDF, HC
    from pyhdf.SD import SD, SDC
    import pyhdf.V  # noqa: F401
except ImportError as missing:
    print(f"skipped: {missing} (scripts/setup --tests installs it)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testkit  # noqa: E402
from testkit import check  # noqa: E402

FLT_MAX = float(np.finfo(np.float32).max)


def convert(hdfraw, source, out, *options):
    os.makedirs(out, exist_ok=True)
    status, report = testkit.run(hdfraw, ["-o", out, "-m", os.path.join(out, "manifest.json"),
                                          "--references=" + os.path.join(out, "refs.json")] + list(options) + [source],
                                 cwd=out)
    with open(os.path.join(out, "manifest.json")) as f:
        return status, report, json.load(f)


def open_references(path, decode=True):
    return xr.open_dataset("reference://", engine="zarr", mask_and_scale=decode, decode_times=False,
                           decode_coords="all",
                           backend_kwargs={"consolidated": False, "storage_options": {"fo": path}})


def write_avhrr_like(path):
    """An AVHRR-like granule: int16 counts on (lat, lon), both dimensions with float32 scales and units."""
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    lat = np.linspace(89.5, -89.5, 18).astype(np.float32)
    lon = np.linspace(-175, 175, 36).astype(np.float32)
    data = (np.arange(18 * 36, dtype=np.int16).reshape(18, 36) * 3)
    sds = sd.create("avhrr_ch4", SDC.INT16, data.shape)
    for index, (name, scale, unit) in enumerate([("lat", lat, "degrees_north"), ("lon", lon, "degrees_east")]):
        dim = sds.dim(index)
        dim.setname(name)
        dim.setscale(SDC.FLOAT32, [float(v) for v in scale])
        dim.setstrs(name, unit, "")
    sds.scale_factor = 0.01
    sds[:] = data
    sds.endaccess()
    sd.end()
    return lat, lon, data


def write_ceres_like(path):
    """Two Vgroups each holding a float32 data set "flux" whose _FillValue is the largest float32."""
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    refs = []
    for k in range(2):
        values = np.arange(24, dtype=np.float32).reshape(4, 6) + 100 * k
        values[k, :] = FLT_MAX          # a row of fill, another row in each
        sds = sd.create("flux", SDC.FLOAT32, values.shape)
        sds.setfillvalue(FLT_MAX)
        sds.units = "W m-2"
        sds[:] = values
        refs.append(sds.ref())
        sds.endaccess()
    sd.end()
    hdf = HDF(path, HC.WRITE)
    v = hdf.vgstart()
    for k, ref in enumerate(refs):
        group = v.create(f"Zone_{k + 1}")
        group.add(HC.DFTAG_NDG, ref)
        group.detach()
    v.end()
    hdf.close()


def pyhdf_groups(path):
    """The Vgroup path of every data set pyhdf finds through the V interface, by SDS reference."""
    hdf = HDF(path)
    v = hdf.vgstart()
    places = {}
    ref = -1
    while True:
        try:
            ref = v.getid(ref)
        except Exception:
            break
        group = v.attach(ref)
        for tag, member in group.tagrefs():
            if tag == HC.DFTAG_NDG:
                places[member] = "/" + group._name
        group.detach()
    v.end()
    hdf.close()
    return places


def check_avhrr(hdfraw, work):
    source = os.path.join(work, "avhrr.hdf")
    lat, lon, data = write_avhrr_like(source)
    out = os.path.join(work, "avhrr")
    status, _, manifest = convert(hdfraw, source, out)
    check(status == 0, "avhrr: status 0")
    check(manifest.get("references") == "refs.json", f"avhrr: the manifest names its reference file: {manifest.get('references')}")
    ds = open_references(os.path.join(out, "refs.json"))
    sd = SD(source)
    sds = sd.select(sd.nametoindex("avhrr_ch4"))
    scales = [np.asarray(sds.dim(i).getscale(), dtype=np.float32) for i in range(2)]
    check("lat" in ds.coords and "lon" in ds.coords, f"avhrr: lat and lon are coordinates: {list(ds.coords)}")
    check(np.array_equal(ds["lat"].values, scales[0]) and np.array_equal(ds["lon"].values, scales[1]),
          "avhrr: the coordinates are pyhdf's getscale()")
    check(ds["lat"].attrs.get("units") == "degrees_north", f"avhrr: lat's units: {ds['lat'].attrs}")
    variable = next(name for name in ds.data_vars if name.endswith("avhrr_ch4"))
    picked = ds[variable].sel(lat=scales[0][5], lon=scales[1][7])
    check(float(picked) == np.float64(data[5, 7]) * 0.01 or math.isclose(float(picked), data[5, 7] * 0.01, rel_tol=1e-6),
          f"avhrr: ds.sel gives pyhdf's value there: {float(picked)} against {data[5, 7] * 0.01}")
    near = ds[variable].sel(lat=44.9, lon=-100.2, method="nearest")
    i, j = int(np.argmin(abs(scales[0] - 44.9))), int(np.argmin(abs(scales[1] + 100.2)))
    check(math.isclose(float(near), data[i, j] * 0.01, rel_tol=1e-6), "avhrr: the nearest point is pyhdf's")
    raw = open_references(os.path.join(out, "refs.json"), decode=False)
    check(np.array_equal(raw[variable].values, np.asarray(sds.get())), "avhrr: raw values are pyhdf's")
    print("ok: avhrr-like scales")


def check_ceres(hdfraw, work):
    source = os.path.join(work, "ceres.hdf")
    write_ceres_like(source)
    out = os.path.join(work, "ceres")
    status, _, manifest = convert(hdfraw, source, out)
    check(status == 0, "ceres: status 0")
    ds = open_references(os.path.join(out, "refs.json"))
    raw = open_references(os.path.join(out, "refs.json"), decode=False)
    places = pyhdf_groups(source)
    sd = SD(source)
    paths = set()
    for name in ds.data_vars:
        entry = next(f for f in manifest["files"] if f["file"] == ds[name].attrs["hdfraw_file"])
        sds = sd.select(entry["sds_index"])
        stored = np.asarray(sds.get())
        fills = int(np.count_nonzero(stored == np.float32(FLT_MAX)))
        check(fills > 0 and int(ds[name].isnull().sum()) == fills, f"ceres: {name}: {fills} fill values masked")
        check(np.array_equal(raw[name].values, stored), f"ceres: {name}: raw values are pyhdf's")
        check(raw[name].encoding.get("_FillValue") == np.float32(FLT_MAX) or raw[name].attrs.get("_FillValue") == np.float32(FLT_MAX),
              f"ceres: {name}: _FillValue is the largest float32")
        path = ds[name].attrs.get("hdf4_path")
        check(path == places.get(sds.ref()), f"ceres: {name}: hdf4_path {path} is pyhdf's {places.get(sds.ref())}")
        paths.add(path)
    check(len(paths) == 2, f"ceres: hdf4_path tells the two apart: {paths}")
    print("ok: ceres-like fill and paths")


def vrt_reference(path):
    dataset = gdal.Open(path)
    return dataset.GetProjection(), dataset.GetGeoTransform()


def same_places(attrs, wkt, variable):
    """The CRS pyproj builds from the CF parameters alone puts the grid's pixel centres where the VRT's
    WKT does (to a millimetre), on the same ellipsoid."""
    from_cf = pyproj.CRS.from_cf({k: v for k, v in attrs.items() if k not in ("crs_wkt", "spatial_ref", "GeoTransform")})
    from_wkt = pyproj.CRS.from_wkt(wkt)
    ours, theirs = from_cf.ellipsoid, from_wkt.ellipsoid
    if not (math.isclose(ours.semi_major_metre, theirs.semi_major_metre, rel_tol=1e-12) and
            math.isclose(ours.semi_minor_metre, theirs.semi_minor_metre, rel_tol=1e-9)):
        return False
    if from_wkt.is_geographic:
        return from_cf.is_geographic
    x = variable[variable.rio.x_dim].values
    y = variable[variable.rio.y_dim].values
    xs, ys = np.meshgrid(x[:: max(1, len(x) // 5)], y[:: max(1, len(y) // 5)])
    to_geodetic = pyproj.Transformer.from_crs(from_wkt, from_wkt.geodetic_crs, always_xy=True)
    from_geodetic = pyproj.Transformer.from_crs(from_cf.geodetic_crs, from_cf, always_xy=True)
    back = pyproj.Transformer.from_crs(from_wkt.geodetic_crs, from_wkt, always_xy=True)
    xs, ys = xs.ravel(), ys.ravel()
    lon, lat = to_geodetic.transform(xs, ys)
    wx, wy = back.transform(lon, lat)
    # Only the points the VRT's own CRS maps back to themselves (a tile may lie partly off the earth).
    fine = np.isfinite(lon) & np.isfinite(lat) & np.isclose(wx, xs, atol=1e-3) & np.isclose(wy, ys, atol=1e-3)
    bx, by = from_geodetic.transform(lon[fine], lat[fine])
    return fine.any() and np.allclose(bx, xs[fine], atol=1e-3) and np.allclose(by, ys[fine], atol=1e-3)


def check_grids(hdfraw, source, out, label):
    """Every variable that names a grid mapping, against its VRT; returns how many were checked."""
    status, _, manifest = convert(hdfraw, source, out, "--vrt", "-g")
    ds = open_references(os.path.join(out, "refs.json"))
    vrts = {f["file"]: f["vrt"] for f in manifest["files"] if f.get("vrt")}
    checked = 0
    for name in ds.data_vars:
        variable = ds[name]
        mapping = variable.encoding.get("grid_mapping") or variable.attrs.get("grid_mapping")
        vrt = vrts.get(variable.attrs.get("hdfraw_file"))
        if mapping is None:
            continue
        check(vrt is not None, f"{label}: {name}: a grid mapping and a VRT")
        if vrt is None:
            continue
        wkt, transform = vrt_reference(os.path.join(out, vrt))
        crs = variable.rio.crs
        check(crs is not None and pyproj.CRS.from_wkt(crs.to_wkt()).equals(pyproj.CRS.from_wkt(wkt)),
              f"{label}: {name}: rioxarray's CRS is the VRT's")
        for recalc in (False, True):
            got = variable.rio.transform(recalc=recalc).to_gdal()
            check(all(math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9 * max(1.0, abs(transform[1])))
                      for a, b in zip(got, transform)),
                  f"{label}: {name}: transform (recalc={recalc}) {got} is the VRT's {transform}")
        attrs = ds[mapping].attrs
        check(attrs.get("crs_wkt") == wkt or pyproj.CRS.from_wkt(attrs.get("crs_wkt", "")).equals(pyproj.CRS.from_wkt(wkt)),
              f"{label}: {name}: crs_wkt is the VRT's")
        if "grid_mapping_name" in attrs:
            check(same_places(attrs, wkt, variable), f"{label}: {name}: the CF parameters ({attrs['grid_mapping_name']}) place pixels as the VRT's CRS")
        checked += 1
    check(status in (0, 1), f"{label}: ran")
    return checked


def main():
    hdfraw, make_fixture, data = (os.path.abspath(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as work:
        check_avhrr(hdfraw, work)
        check_ceres(hdfraw, work)
        subprocess.run([make_fixture, "--geolocation", work], check=True)
        count = check_grids(hdfraw, os.path.join(work, "geo_grids.hdf"), os.path.join(work, "geo"), "fixture grids")
        check(count >= 5, f"fixture grids: {count} grid fields checked")
        print(f"ok: fixture grids: {count}")
        for name in ("eos_grid_MODIS_DEM_SN_h00v08_sinusoidal_tiled_deflate.hdf4",
                     "eos_grid_hdfeos219_testdriver_utm_ps_geo_mrgfld.hdf",
                     "eos_grid_AMSR_E_L3_RainGrid_B05_200707_geo_lon0to360.hdf",
                     "eos_grid_polar_stereographic_north_and_south.hdf"):
            path = os.path.join(data, name)
            if os.path.exists(path):
                count = check_grids(hdfraw, path, os.path.join(work, name), name)
                check(count > 0, f"{name}: grid fields checked")
                print(f"ok: {name}: {count}")
            else:
                print(f"skipped: {name} (no shared data folder)")
    testkit.finish()


if __name__ == "__main__":
    main()
