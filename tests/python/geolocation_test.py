#!/usr/bin/python3
"""The geolocation files of -g against independent references: grids against PROJ (python3-pyproj),
built from each grid's own GCTP parameters and cross-checked with the transform and spatial reference
GDAL reads from the file; swaths against a short numpy implementation of the interpolation rule, and
with --scan-rows=10 against python3-geotiepoints' MODIS 5 km to 1 km interpolation.

usage: geolocation_test.py HDFRAW MAKE_FIXTURE SHARED_DATA_DIR MANIFEST_SCHEMA"""

import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

SKIP = 77
failures = []
library_checked = []
schema = {}


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL: " + message)


def convert(hdfraw, path, work, *options):
    out = os.path.join(work, os.path.basename(path) + ".out")
    manifest = out + ".json"
    run = subprocess.run([hdfraw, "-g", "-o", out, "-m", manifest, *options, path], stdout=subprocess.PIPE, text=True)
    with open(manifest) as f:
        document = json.load(f)
    import jsonschema
    jsonschema.validate(document, schema)
    return run, document, out


def load(out, entry):
    dtype = {"float32": "<f4", "float64": "<f8"}[entry["type"]]
    return np.fromfile(os.path.join(out, entry["file"]), dtype=dtype).reshape(entry["shape"])


def dms(packed):
    """GCTP's packed degrees-minutes-seconds (DDDMMMSSS.SS) in decimal degrees."""
    sign = -1 if packed < 0 else 1
    packed = abs(packed)
    degrees = math.floor(packed / 1e6)
    minutes = math.floor((packed - degrees * 1e6) / 1e3)
    return sign * (degrees + minutes / 60 + (packed - degrees * 1e6 - minutes * 1e3) / 3600)


# GCTP's spheroids by code: semi-major and semi-minor axes.
SPHEROIDS = {0: (6378206.4, 6356583.8), 8: (6378137.0, 6356752.31414), 12: (6378137.0, 6356752.314245),
             19: (6370997.0, 6370997.0)}


def proj_string(p):
    """A PROJ definition of a grid's projection from its GCTP code, zone, spheroid and parameters."""
    code, par, spheroid = p["code"], p["parameters"], p["spheroid_code"]
    if spheroid >= 0:
        a, b = SPHEROIDS[spheroid]
        shape = f"+a={a} +b={b}"
    elif par[1] < 0:
        shape = f"+a={par[0]} +es={-par[1]}"
    elif par[1] == 0:
        shape = f"+R={par[0]}"
    else:
        shape = f"+a={par[0]} +b={par[1]}" if par[1] > 1 else f"+a={par[0]} +es={par[1]}"
    if code == 1:
        return f"+proj=utm +zone={abs(p['zone'])} {'+south' if p['zone'] < 0 else ''} {shape} +no_defs"
    if code == 16:
        return f"+proj=sinu {shape} +lon_0={dms(par[4])} +x_0={par[6]} +y_0={par[7]} +no_defs"
    if code == 6:
        lat_ts = dms(par[5])
        return (f"+proj=stere +lat_0={90 if lat_ts >= 0 else -90} +lat_ts={lat_ts} +lon_0={dms(par[4])} "
                f"+x_0={par[6]} +y_0={par[7]} {shape} +no_defs")
    return None


def pixel_coordinates(p, rows, columns, registration):
    """Projection coordinates of every pixel as HDF-EOS2's GDij2ll gives them: rows and columns counted
    from the upper left corner whatever the origin; the pixel's centre, or under corner registration
    its corner that the origin names."""
    (ulx, uly), (lrx, lry) = p["upper_left"], p["lower_right"]
    right = p["origin_code"] in (1, 3)
    lower = p["origin_code"] in (2, 3)
    dx, dy = (lrx - ulx) / columns, (lry - uly) / rows
    fx = 0.5 if registration == "center" else (1.0 if right else 0.0)
    fy = 0.5 if registration == "center" else (1.0 if lower else 0.0)
    j, i = np.meshgrid(np.arange(columns), np.arange(rows))
    return (j + fx) * dx + ulx, (i + fy) * dy + uly


def longitude_difference(a, b):
    return np.abs((a - b + 180.0) % 360.0 - 180.0)


def check_grids(hdfraw, path, work, gdal_fields):
    import pyproj
    run, manifest, out = convert(hdfraw, path, work)
    name = os.path.basename(path)
    grids = {c["name"]: c for c in manifest["containers"] if c["kind"] == "grid"}
    geo = {}
    for f in manifest["files"]:
        if f["kind"] == "geolocation":
            geo.setdefault(f["container"], {})[f["name"]] = f
    checked = 0
    for grid, files in geo.items():
        p = grids[grid]["projection"]
        lat_entry, lon_entry = files["Latitude"], files["Longitude"]
        check(lat_entry["status"] == "written" and lon_entry["status"] == "written", f"{name} {grid}: not written")
        lat, lon = load(out, lat_entry), load(out, lon_entry)
        rows, columns = lat_entry["shape"]
        if p["code"] in (97, 98):
            check(np.isnan(lat).all() and np.isnan(lon).all(), f"{name} {grid}: projection {p['code']} must be NaN")
            check(lat_entry["note"] and "no inverse" in lat_entry["note"], f"{name} {grid}: no note in the manifest")
            check("has no inverse in GCTP" in run.stdout, f"{name} {grid}: no line in the report")
            continue
        if p["upper_left"] == [0, 0] and p["lower_right"] == [0, 0]:
            continue   # default corners: the library's own, not a reference's
        registration = lat_entry["registration"]
        x, y = pixel_coordinates(p, rows, columns, registration)
        if p["code"] == 0:
            want_lat, want_lon = y, (x + 180.0) % 360.0 - 180.0
        else:
            definition = proj_string(p)
            check(definition is not None, f"{name} {grid}: no reference for projection {p['code']}")
            if definition is None:
                continue
            inverse = pyproj.Transformer.from_crs(pyproj.CRS.from_proj4(definition), "EPSG:4326", always_xy=True)
            want_lon, want_lat = inverse.transform(x, y)
        lat_error = np.nanmax(np.abs(lat - want_lat))
        lon_error = np.nanmax(longitude_difference(lon, want_lon))
        check(lat_error <= 1e-7 and lon_error <= 1e-7,
              f"{name} {grid}: {lat_error:.3g} / {lon_error:.3g} degrees from PROJ")
        check(np.all(lon >= -180) and np.all(lon <= 180), f"{name} {grid}: longitudes outside [-180, 180]")
        checked += 1
        reference = library_pixels(path, grid)
        if reference is not None:
            ref_lon, ref_lat = reference
            error = max(np.nanmax(np.abs(lat - ref_lat)), np.nanmax(longitude_difference(lon, ref_lon)))
            check(error <= 1e-9, f"{name} {grid}: {error:.3g} degrees from the library's GDij2ll")
            library_checked.append(f"{name} {grid}")
        if grid in gdal_fields:
            check_with_gdal(path, grid, gdal_fields[grid], lat, lon)
    return checked


def library_pixels(path, grid):
    """Every pixel's longitude and latitude as HDF-EOS2's own GDij2ll computes them (through ctypes), or
    None when the library cannot be loaded, or the grid defines its sphere in the parameters or lies in a
    southern UTM zone (GDij2ll hands the sphere and zone codes to GCTP in 32 bits, so a negative one
    arrives as another number)."""
    import ctypes
    try:
        eos = ctypes.CDLL("libhdfeos.so.0")
    except OSError:
        return None
    i32, f64 = ctypes.c_int32, ctypes.c_double
    eos.GDopen.restype = i32
    eos.GDattach.restype = i32
    fid = eos.GDopen(path.encode(), i32(1))
    gid = eos.GDattach(fid, grid.encode())
    try:
        columns, rows = i32(), i32()
        corners = (f64 * 2)(), (f64 * 2)()
        eos.GDgridinfo(gid, ctypes.byref(columns), ctypes.byref(rows), corners[0], corners[1])
        code, zone, sphere, parameters = i32(), i32(), i32(), (f64 * 16)()
        eos.GDprojinfo(gid, ctypes.byref(code), ctypes.byref(zone), ctypes.byref(sphere), parameters)
        origin, registration = i32(), i32()
        eos.GDorigininfo(gid, ctypes.byref(origin))
        eos.GDpixreginfo(gid, ctypes.byref(registration))
        if (sphere.value < 0 and code.value != 0) or (code.value == 1 and zone.value < 0):
            return None
        n = rows.value * columns.value
        j, i = np.meshgrid(np.arange(columns.value, dtype=np.int32), np.arange(rows.value, dtype=np.int32))
        row, col = (i32 * n)(*i.ravel()), (i32 * n)(*j.ravel())
        lon, lat = (f64 * n)(), (f64 * n)()
        status = eos.GDij2ll(code, zone, parameters, sphere, columns, rows, corners[0], corners[1], i32(n), row, col,
                             lon, lat, registration, origin)
        if status != 0:
            return None
        shape = (rows.value, columns.value)
        return np.array(lon).reshape(shape), np.array(lat).reshape(shape)
    finally:
        eos.GDdetach(gid)
        eos.GDclose(fid)


def check_with_gdal(path, grid, field, lat, lon):
    """GDAL's own reading of the grid: its transform and spatial reference give the same pixels."""
    import pyproj
    from osgeo import gdal
    dataset = gdal.Open(f'HDF4_EOS:EOS_GRID:"{path}":{grid}:{field}')
    check(dataset is not None, f"{grid}: GDAL cannot open it")
    if dataset is None:
        return
    x0, dx, _, y0, _, dy = dataset.GetGeoTransform()
    rows, columns = lat.shape
    j, i = np.meshgrid(np.arange(columns) + 0.5, np.arange(rows) + 0.5)
    inverse = pyproj.Transformer.from_crs(pyproj.CRS.from_wkt(dataset.GetProjection()), "EPSG:4326", always_xy=True)
    want_lon, want_lat = inverse.transform(x0 + j * dx, y0 + i * dy)
    error = max(np.nanmax(np.abs(lat - want_lat)), np.nanmax(longitude_difference(lon, want_lon)))
    check(error <= 1e-7, f"{grid}: {error:.3g} degrees from GDAL's transform and spatial reference")


def unit_vectors(lat, lon):
    la, lo = np.radians(lat), np.radians(lon)
    return np.stack([np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)], axis=-1)


def interpolate(values, ties, size, axis):
    """Linear along `axis` between the ties at data coordinates `ties`, extrapolated past the ends."""
    order = np.argsort(ties)
    ties, values = np.asarray(ties, dtype=float)[order], np.take(values, order, axis=axis)
    result = []
    for d in range(size):
        k = min(max(np.searchsorted(ties, d, side="right") - 1, 0), len(ties) - 2)
        w = (d - ties[k]) / (ties[k + 1] - ties[k])
        a, b = np.take(values, k, axis=axis), np.take(values, k + 1, axis=axis)
        result.append(a + w * (b - a))
    return np.stack(result, axis=axis)


def tie_coordinates(maps, indexed, geo_dim, data_dim, geo_size):
    for m in maps:
        if m["geo"] == geo_dim and m["data"] == data_dim:
            k = np.arange(geo_size)
            inc, off = m["increment"], m["offset"]
            return off + inc * k if inc > 0 else (k - off) / -inc
    if (geo_dim, data_dim) in indexed:
        return np.asarray(indexed[(geo_dim, data_dim)], dtype=float)
    return np.arange(geo_size, dtype=float)


def check_swaths(hdfraw, make_fixture, work):
    subprocess.run([make_fixture, "--geolocation", work], check=True)
    path = os.path.join(work, "geo_swaths.hdf")
    run, manifest, out = convert(hdfraw, path, work)
    check(run.returncode == 0, f"swath fixtures: status {run.returncode}")
    files = {f["file"]: f for f in manifest["files"]}
    swaths = {c["name"]: c for c in manifest["containers"] if c["kind"] == "swath"}
    indexed = {("GeoTrack", "DataTrack"): [0, 2, 5, 9]}
    expected = {"Antimeridian", "Pole", "Coarser", "Indexed", "Fill"}
    seen = set()
    for f in manifest["files"]:
        if f["kind"] != "geolocation" or f["name"] != "Latitude":
            continue
        swath = f["container"]
        seen.add(swath)
        lon_entry = files[f["file"].replace("_Latitude.dat", "_Longitude.dat")]
        lat_field, lon_field = (files[name] for name in f["computed_from"])
        tie_lat, tie_lon = load(out, lat_field), load(out, lon_field)
        lat, lon = load(out, f), load(out, lon_entry)
        (g1, g2), (d1, d2) = lat_field["shape"], f["shape"]
        geo_dims, data_dims = lat_field["dimensions"], f["dimensions"]
        maps = swaths[swath]["dimension_maps"]
        t1 = tie_coordinates(maps, indexed if swath == "Indexed" else {}, geo_dims[0], data_dims[0], g1)
        t2 = tie_coordinates(maps, {}, geo_dims[1], data_dims[1], g2)
        vectors = interpolate(interpolate(unit_vectors(tie_lat.astype(float), tie_lon.astype(float)), t1, d1, 0), t2, d2, 1)
        want_lat = np.degrees(np.arctan2(vectors[..., 2], np.hypot(vectors[..., 0], vectors[..., 1])))
        want_lon = np.degrees(np.arctan2(vectors[..., 1], vectors[..., 0]))
        fill = -999.0 if swath == "Fill" else None
        if fill is not None:
            # A pixel whose ties include the fill value is fill.
            bad = np.zeros((g1, g2))
            bad[tie_lat == fill] = 1
            spread = interpolate(interpolate(bad, t1, d1, 0), t2, d2, 1)
            filled = np.abs(spread) > 1e-12
            check(np.all(lat[filled] == fill) and np.all(lon[filled] == fill), f"{swath}: pixels with a fill tie")
            check(np.any(~filled), f"{swath}: every pixel is fill")
            want_lat[filled], want_lon[filled] = fill, fill
        tolerance = 1e-9 if lat.dtype == np.float64 else 2e-5
        check(np.max(np.abs(lat - want_lat)) <= tolerance and np.max(longitude_difference(lon, want_lon)) <= tolerance,
              f"{swath}: {np.max(np.abs(lat - want_lat)):.3g} degrees from the reference")
        # At every tie the stored value itself.
        for k1 in range(g1):
            for k2 in range(g2):
                a, b = t1[k1], t2[k2]
                if fill is not None and (tie_lat[k1, k2] == fill or tie_lon[k1, k2] == fill):
                    continue
                if a == int(a) and b == int(b) and 0 <= a < d1 and 0 <= b < d2:
                    check(lat[int(a), int(b)].tobytes() == tie_lat[k1, k2].tobytes()
                          and lon[int(a), int(b)].tobytes() == tie_lon[k1, k2].tobytes(), f"{swath}: tie {k1},{k2}")
        if swath in ("Antimeridian", "Pole"):
            # No jump: neighbouring pixels are never further apart than a tie spacing.
            v = unit_vectors(lat, lon)
            step = max(np.max(np.linalg.norm(np.diff(v, axis=0), axis=-1)), np.max(np.linalg.norm(np.diff(v, axis=1), axis=-1)))
            tv = unit_vectors(tie_lat, tie_lon)
            spacing = max(np.max(np.linalg.norm(np.diff(tv, axis=0), axis=-1)), np.max(np.linalg.norm(np.diff(tv, axis=1), axis=-1)))
            check(step <= spacing, f"{swath}: neighbours {step:.3g} apart, ties {spacing:.3g}")
        data_field = next(e for e in manifest["files"] if e["container"] == swath and e["name"] == "Radiance")
        check(data_field.get("geolocation") == {"latitude": f["file"], "longitude": lon_entry["file"]},
              f"{swath}: the data field's geolocation link")
    check(seen == expected, f"swaths with geolocation files: {sorted(seen)}")
    check('No geolocation for swath "Outside": a dimension map points outside' in run.stdout, "no line for Outside")
    check('No geolocation for swath "WrongRank": Latitude is not' in run.stdout, "no line for WrongRank")
    check('"NoLatLon"' not in run.stdout.split("No geolocation")[-1] or "NoLatLon\":" not in run.stdout,
          "a swath without latitude and longitude complains")
    print(f"ok: swath fixtures ({len(seen)} swaths)")


def check_modis(hdfraw, data, work):
    """MODIS 5 km geolocation to 1 km, scan by scan, against geotiepoints."""
    from geotiepoints import SatelliteInterpolator
    path = os.path.join(data, "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf")
    if not os.path.exists(path):
        return
    run, manifest, out = convert(hdfraw, path, work, "--scan-rows=10")
    files = {f["file"]: f for f in manifest["files"]}
    lat = load(out, files["GEO_SWATH_mod35_Cell_Along_Swath_1km_Cell_Across_Swath_1km_Latitude.dat"])
    lon = load(out, files["GEO_SWATH_mod35_Cell_Along_Swath_1km_Cell_Across_Swath_1km_Longitude.dat"])
    lat5, lon5 = load(out, files["SWATH_mod35_Latitude.dat"]), load(out, files["SWATH_mod35_Longitude.dat"])
    # geotiepoints' modis5kmto1km, for the 270 tie columns this product has (it assumes 271).
    rows, columns = lat5.shape
    interpolator = SatelliteInterpolator((lon5.astype(float), lat5.astype(float)),
                                         (np.arange(2, rows * 5, 5) / 5.0, np.arange(2, 2 + 5 * columns, 5) / 5.0),
                                         (np.arange(rows * 5) / 5.0, np.arange(lat.shape[1]) / 5.0), 1, 3, chunk_size=10)
    interpolator.fill_borders("y", "x")
    ref_lon, ref_lat = interpolator.interpolate()
    ref_lat, ref_lon = np.asarray(ref_lat), np.asarray(ref_lon)
    rows, columns = min(lat.shape[0], ref_lat.shape[0]), min(lat.shape[1], ref_lat.shape[1])
    a, b = unit_vectors(lat[:rows, :columns].astype(float), lon[:rows, :columns].astype(float)), \
        unit_vectors(ref_lat[:rows, :columns], ref_lon[:rows, :columns])
    km = 6371.0 * np.linalg.norm(a - b, axis=-1)
    p99, p999 = np.percentile(km, 99), np.percentile(km, 99.9)
    check(p99 <= 0.15 and p999 <= 1.0, f"MOD35 against geotiepoints: {p99:.3f} km (99th), {p999:.3f} km (99.9th)")
    print(f"ok: MOD35 --scan-rows=10 against geotiepoints: {p99:.3f} km (99th), {p999:.3f} km (99.9th percentile)")
    # Its rows cut across three workers: the same report and the same bytes, file for file.
    cut_work = os.path.join(work, "three_workers")
    os.mkdir(cut_work)
    cut_run, _, cut_out = convert(hdfraw, path, cut_work, "--scan-rows=10", "-j", "3")
    check(cut_run.returncode == run.returncode and cut_run.stdout.replace(cut_out, out) == run.stdout,
          "MOD35 -j3: the report of -j1")
    names = sorted(os.listdir(out))
    check(sorted(os.listdir(cut_out)) == names, "MOD35 -j3: the files of -j1")
    differing = [n for n in names if os.path.isfile(os.path.join(cut_out, n)) and
                 open(os.path.join(cut_out, n), "rb").read() != open(os.path.join(out, n), "rb").read()]
    check(not differing, f"MOD35 -j3: files differing from -j1: {differing}")
    print(f"ok: MOD35 -g --scan-rows=10 -j3: {len(names)} files as with -j1")


def main():
    hdfraw, make_fixture, data, schema_path = sys.argv[1:5]
    with open(schema_path) as f:
        schema.update(json.load(f))
    try:
        import pyproj  # noqa: F401
        from osgeo import gdal  # noqa: F401
        import geotiepoints  # noqa: F401
    except ImportError as e:
        print(f"SKIPPED: {e.name} is not installed (scripts/setup --tests installs it)")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        check_swaths(hdfraw, make_fixture, work)
        checked = check_grids(hdfraw, os.path.join(work, "geo_grids.hdf"), work, {"Sinusoidal": "T"})
        if os.path.isdir(data):
            for name in sorted(os.listdir(data)):
                if name.startswith("eos_grid_"):
                    gdal_fields = {"demGRID": "Elevation"} if "MODIS_DEM" in name else {}
                    checked += check_grids(hdfraw, os.path.join(data, name), work, gdal_fields)
            check_modis(hdfraw, data, work)
        print(f"ok: {checked} grids against PROJ, {len(library_checked)} against GDij2ll: {', '.join(library_checked)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
