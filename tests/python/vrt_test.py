#!/usr/bin/python3
"""--vrt: the VRTs beside the output files, opened with Debian's GDAL (python3-gdal, gdal-bin) and
checked against independent references.

- Every VRT of every fixture and real file opens and reads back exactly the .dat's values, band by band
  (numpy reads the .dat by the manifest's dtype and shape); type, no-data value, scale and offset in
  GDAL's form, units and band descriptions; files that are not written, not selected (-f), of fewer
  than two dimensions or of no values have none.
- Grids: gdalwarp -t_srs EPSG:4326 -r near of the VRT equals the same warp of GDAL's own
  HDF4_EOS:EOS_GRID subdataset (sinusoidal, UTM and geographic grids); on every grid, also the
  polar-stereographic ones (where GDAL's driver misreads the packed angles) and those of another
  origin, the VRT's pixels through pyproj equal the GEO_GRID_ files within 1e-9 degrees (1e-8 for
  UTM, where GCTP's series and PROJ's exact transverse Mercator differ by millimetres).
- Names and attribute texts that need escaping read back exactly; a VRT opened from another directory
  reads its file; gdal_translate -of GTiff keeps values and spatial reference.
- Swaths with -g: the GEOLOCATION metadata names the latitude and longitude VRTs; on MOD35 a warp with
  -geoloc puts each output pixel at most 0.65 km (median) from the source pixel it took, by
  python3-geotiepoints' scan-by-scan 1 km interpolation.

usage: vrt_test.py HDFRAW MAKE_FIXTURE SHARED_DATA_DIR MANIFEST_SCHEMA"""

import json
import os
import subprocess
import sys
import tempfile

import numpy as np

SKIP = 77
failures = []
schema = {}
HDFRAW = MAKE_FIXTURE = DATA = ""
SMALL_LAST = 16   # a last dimension this small after two larger ones makes the bands


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL: " + message)


def convert(path, out, *options, convention="hdf4"):
    manifest = os.path.join(out, "manifest.json")
    os.makedirs(out, exist_ok=True)
    run = subprocess.run([HDFRAW, "--vrt", "-o", out, "-m", manifest, *options, path], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    # Nothing on standard error but, for an input that does not open, the one line saying why.
    unopened = b"Open HDFEOS/HDF file" in run.stdout
    check(run.stderr == b"" or (unopened and run.stderr.startswith(b"hdfraw: " + os.fsencode(path) + b": ")
                                and run.stderr.count(b"\n") == 1),
          f"{os.path.basename(path)}: standard error {run.stderr[:200]!r}")
    with open(manifest) as f:
        document = json.load(f)
    import jsonschema
    jsonschema.validate(document, schema)
    return run, document


def raw(out, entry):
    dtype = np.dtype(entry["dtype"])
    return np.fromfile(os.path.join(out, entry["file"]), dtype=dtype).reshape(entry["shape"])


def geolocated_names(entry, manifest):
    """A swath field's names for the rows and the columns of its swath's two-dimensional latitude and
    longitude: theirs, and the data dimensions the swath's dimension maps tie to them."""
    if entry["kind"] != "swath":
        return [], []
    geo = next((f["dimensions"] for f in manifest["files"] if f["kind"] == "swath" and f["container"] == entry["container"]
                and f["name"].lower() in ("latitude", "longitude") and len(f["dimensions"]) == 2), None)
    if geo is None:
        return [], []
    rows, columns = [geo[0]], [geo[1]]
    swath = next(c for c in manifest["containers"] if c["kind"] == "swath" and c["name"] == entry["container"])
    for m in swath["dimension_maps"] + swath["indexed_maps"]:
        (rows if m["geo"] == geo[0] else columns if m["geo"] == geo[1] else []).append(m["data"])
    return rows, columns


def image_axes(entry, manifest):
    """The documented rule: the dimensions a swath's geolocation spans, wherever they lie; a grid's YDim
    and XDim; else the two before a small last dimension; else the last two."""
    dims, shape = entry["dimensions"], entry["shape"]
    n = len(shape)
    rows, columns = geolocated_names(entry, manifest)
    row = next((i for i, d in enumerate(dims) if d in rows), None)
    column = next((i for i, d in enumerate(dims) if d in columns), None)
    if row is not None and column is not None and row != column:
        return row, column
    if entry["kind"] == "grid" and "YDim" in dims and "XDim" in dims:
        return dims.index("YDim"), dims.index("XDim")
    if n >= 3 and shape[-1] <= SMALL_LAST and shape[-1] < shape[-2] and shape[-1] < shape[-3]:
        return n - 3, n - 2
    return n - 2, n - 1


def linear(attrs, convention):
    """GDAL's scale and offset (physical = raw * scale + offset) of the attributes by `convention`."""
    scale, offset = attrs.get("scale_factor", 1.0), attrs.get("add_offset", 0.0)
    scale = scale[0] if isinstance(scale, list) else scale
    offset = offset[0] if isinstance(offset, list) else offset
    if convention == "cf":
        return scale, offset
    if convention == "divide":
        return 1 / scale, -offset / scale
    return scale, -offset * scale


def wants_vrt(entry, manifest):
    numeric = entry["type"] in ("uchar8", "int8", "uint8", "int16", "uint16", "int32", "uint32", "float32", "float64")
    if not (entry["status"] == "written" and numeric and len(entry["shape"]) >= 2 and entry["bytes"] and
            all(s > 0 for s in entry["shape"])):
        return False
    r, c = image_axes(entry, manifest)
    return int(np.prod([s for i, s in enumerate(entry["shape"]) if i not in (r, c)])) <= 65536


def check_vrts(out, manifest, label, convention=None):
    """Every file's VRT against its .dat, scaled by `convention` or else by the rule the manifest
    names for the file; returns the number of VRTs read."""
    from osgeo import gdal
    count = 0
    for entry in manifest["files"]:
        name = entry["file"]
        vrt = name[:-4] + ".vrt" if name.endswith(".dat") else name + ".vrt"
        if not wants_vrt(entry, manifest):
            check(entry.get("vrt") is None and not os.path.exists(os.path.join(out, vrt)),
                  f"{label} {name}: a VRT for a file that should have none")
            continue
        check(entry.get("vrt") == vrt, f"{label} {name}: the manifest names VRT {entry.get('vrt')}")
        dataset = gdal.Open(os.path.join(out, vrt))
        check(dataset is not None, f"{label} {vrt}: GDAL cannot open it")
        if dataset is None:
            continue
        values = raw(out, entry)
        r, c = image_axes(entry, manifest)
        want = np.moveaxis(values, [r, c], [-2, -1])
        bands = want.reshape(-1, want.shape[-2], want.shape[-1])
        check(dataset.RasterCount == bands.shape[0] and dataset.RasterYSize == bands.shape[1] and
              dataset.RasterXSize == bands.shape[2], f"{label} {vrt}: {dataset.RasterCount} bands of "
              f"{dataset.RasterYSize} x {dataset.RasterXSize}, want {bands.shape}")
        if dataset.RasterCount != bands.shape[0]:
            continue
        attrs = entry["attributes"]
        fill = attrs.get("_FillValue")
        fill = fill[0] if isinstance(fill, list) else fill
        scale, offset = linear(attrs, convention or (entry["physical"] or {}).get("rule", "hdf4"))
        band_names = [d for i, d in enumerate(entry["dimensions"]) if i not in (r, c)]
        sizes = [s for i, s in enumerate(entry["shape"]) if i not in (r, c)]
        for k in range(dataset.RasterCount):
            band = dataset.GetRasterBand(k + 1)
            got = band.ReadAsArray()
            if entry["type"] == "int8":
                got = got.astype(np.uint8).view(np.int8)
                check(band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE", f"{vrt}: not SIGNEDBYTE")
            same = got.astype(values.dtype).tobytes() == np.ascontiguousarray(bands[k]).tobytes()
            check(same, f"{label} {vrt} band {k + 1}: values differ from the .dat")
            index = np.unravel_index(k, sizes) if sizes else ()
            description = ",".join(f"{d}={i}" for d, i in zip(band_names, index)) if sizes else entry["name"]
            check(band.GetDescription() == description,
                  f"{label} {vrt} band {k + 1}: description {band.GetDescription()!r}, want {description!r}")
            nodata = band.GetNoDataValue()
            if fill is None or isinstance(fill, str):
                check(nodata is None, f"{label} {vrt}: no-data {nodata} without a fill value")
            elif entry["type"] == "int8":
                check(nodata == (int(fill) & 0xFF), f"{label} {vrt}: no-data {nodata} for fill {fill}")
            else:
                check(nodata == fill or (np.isnan(fill) and np.isnan(nodata)), f"{label} {vrt}: no-data {nodata}, fill {fill}")
            if "scale_factor" in attrs or "add_offset" in attrs:
                check(np.isclose(band.GetScale(), scale, rtol=1e-15, atol=0) and
                      np.isclose(band.GetOffset(), offset, rtol=1e-15, atol=1e-300),
                      f"{label} {vrt}: scale {band.GetScale()} offset {band.GetOffset()}, want {scale} {offset}")
            if isinstance(attrs.get("units"), str):
                check(band.GetUnitType() == attrs["units"], f"{label} {vrt}: units {band.GetUnitType()!r}")
        metadata = dataset.GetMetadata()
        for key, value in attrs.items():
            if isinstance(value, str):
                check(metadata.get(key) == value, f"{label} {vrt}: attribute {key!r} reads back as {metadata.get(key)!r}")
        count += 1
    return count


def grid_entries(manifest):
    grids = {c["name"]: c for c in manifest["containers"] if c["kind"] == "grid"}
    fields, geo = {}, {}
    for f in manifest["files"]:
        if f["kind"] == "grid" and f.get("vrt") and f["container"] not in fields:
            fields[f["container"]] = f
        if f["kind"] == "geolocation" and f["container"] in grids:
            geo.setdefault(f["container"], {})[f["name"]] = f
    return grids, fields, geo


def warp(source):
    from osgeo import gdal
    result = gdal.Warp("", source, format="MEM", dstSRS="EPSG:4326", resampleAlg="near")
    if result is None:
        return None
    bands = []
    for k in range(result.RasterCount):
        band = result.GetRasterBand(k + 1)
        values, nodata = band.ReadAsArray(), band.GetNoDataValue()
        # No-data as NaN: GDAL's driver gives a float fill value rounded to 15 digits.
        values = values.astype(np.float64)
        if nodata is not None:
            values[values == nodata] = np.nan
        bands.append(values)
    return result.GetGeoTransform(), bands


def check_warps(path, out, manifest, label, grids_to_warp):
    """gdalwarp of the VRT against the same warp of GDAL's own reading of the grid."""
    from osgeo import gdal
    _, fields, _ = grid_entries(manifest)
    checked = []
    for grid in grids_to_warp:
        entry = fields.get(grid)
        check(entry is not None, f"{label} {grid}: no field with a VRT")
        if entry is None:
            continue
        ours = warp(os.path.join(out, entry["vrt"]))
        theirs_source = gdal.Open(f'HDF4_EOS:EOS_GRID:"{path}":{grid}:{entry["name"]}')
        theirs = warp(theirs_source) if theirs_source is not None else None
        check(ours is not None and theirs is not None, f"{label} {grid}: a warp failed")
        if ours is None or theirs is None:
            continue
        check(np.allclose(ours[0], theirs[0], rtol=1e-12, atol=1e-12),
              f"{label} {grid}: warped geotransform {ours[0]} against GDAL's {theirs[0]}")
        same = len(ours[1]) == len(theirs[1]) and all(
            a.shape == b.shape and np.array_equal(a, b, equal_nan=True) for a, b in zip(ours[1], theirs[1]))
        check(same, f"{label} {grid}: warped pixels differ from GDAL's own warp of the grid")
        checked.append(grid)
    return checked


def check_pixel_centres(out, manifest, label, errors=None):
    """The VRT's transform and spatial reference through pyproj against the GEO_GRID_ files (-g): each
    pixel's centre, or under corner registration the corner its origin names; each grid's largest
    difference in degrees into `errors`."""
    import pyproj
    from osgeo import gdal
    errors = {} if errors is None else errors
    grids, fields, geo = grid_entries(manifest)
    checked = []
    for grid, files in geo.items():
        p = grids[grid]["projection"]
        if grid not in fields or p.get("wkt") is None or files["Latitude"]["nan_values"] == files["Latitude"]["shape"][0] * files["Latitude"]["shape"][1]:
            continue
        dataset = gdal.Open(os.path.join(out, fields[grid]["vrt"]))
        x0, dx, _, y0, _, dy = dataset.GetGeoTransform()
        lat, lon = raw(out, files["Latitude"]), raw(out, files["Longitude"])
        rows, columns = lat.shape
        corner = files["Latitude"]["registration"] == "corner"
        fx = (1.0 if p["origin_code"] in (1, 3) else 0.0) if corner else 0.5
        fy = (1.0 if p["origin_code"] in (2, 3) else 0.0) if corner else 0.5
        j, i = np.meshgrid(np.arange(columns) + fx, np.arange(rows) + fy)
        crs = pyproj.CRS.from_wkt(dataset.GetProjectionRef())
        to_degrees = pyproj.Transformer.from_crs(crs, crs.geodetic_crs, always_xy=True)
        want_lon, want_lat = to_degrees.transform(x0 + j * dx, y0 + i * dy)
        ok = np.isfinite(lat)
        error = max(np.max(np.abs(lat[ok] - want_lat[ok]), initial=0),
                    np.max(np.abs((lon[ok] - want_lon[ok] + 180) % 360 - 180), initial=0))
        # GCTP's transverse Mercator is Snyder's series, PROJ's the exact one: up to a few millimetres apart.
        tolerance = 1e-8 if p["code"] in (1, 9) else 1e-9
        # Hotine, Space Oblique Mercator, Alaska and oblated equal area through PROJ's own definitions:
        # the Space Oblique Mercator's orbit is PROJ's, GCTP's from packed angles to a millisecond of arc
        # (up to 1.4e-7 degrees), and both invert it by iteration.
        tolerance = 1e-6 if p["code"] in (20, 22, 23, 30) else tolerance
        errors[grid] = error
        check(error <= tolerance, f"{label} {grid}: VRT pixels {error:.3g} degrees from GEO_GRID_")
        checked.append(f"{grid} ({p['name']}, origin {p['origin']})")
    return checked


def escaping_fixture(work):
    """A data set named <b>&"x with attributes that need escaping, a signed-byte field with a fill value,
    a scaled three-dimensional field, a data set on an unlimited dimension without records and one of
    more bands than a VRT holds."""
    from pyhdf.SD import SD, SDC
    path = os.path.join(work, "vrt_names.hdf")
    sd = SD(path, SDC.WRITE | SDC.CREATE)
    odd = sd.create('<b>&"x', SDC.INT8, (3, 4))
    odd[:] = np.arange(-6, 6, dtype=np.int8).reshape(3, 4)
    odd.setfillvalue(-1)
    odd.note = "]]> & <tag> \"quoted\" 'single'"
    odd.units = "<K>"
    odd.endaccess()
    cube = sd.create("cube", SDC.INT16, (2, 3, 5))
    cube[:] = np.arange(30, dtype=np.int16).reshape(2, 3, 5)
    cube.dim(0).setname("Band Segment")
    cube.scale_factor = 0.25
    cube.add_offset = 8.0
    cube.units = "W m-2"
    cube.endaccess()
    empty = sd.create("empty", SDC.FLOAT32, (SDC.UNLIMITED, 4))
    empty.endaccess()
    many = sd.create("many_bands", SDC.UINT8, (65537, 2, 2))
    many[:] = np.zeros((65537, 2, 2), dtype=np.uint8)
    many.endaccess()
    sd.end()
    return path


def check_names_and_places(work):
    from osgeo import gdal
    path = escaping_fixture(work)
    out = os.path.join(work, "names")
    run, manifest = convert(path, out)
    check(run.returncode == 0, f"escaping fixture: status {run.returncode}")
    count = check_vrts(out, manifest, "escaping")
    files = {f["name"]: f for f in manifest["files"]}
    check(files["empty"]["status"] == "written" and files["empty"]["vrt"] is None, "an empty file got a VRT")
    check(files["many_bands"]["status"] == "written" and files["many_bands"]["vrt"] is None,
          "a file of 65,537 bands got a VRT")
    check(files["cube"]["vrt"] is not None and gdal.Open(os.path.join(out, files["cube"]["vrt"])).RasterCount == 2,
          "the cube's leading dimension is not its bands")
    odd = gdal.Open(os.path.join(out, files['<b>&"x']["vrt"]))
    check(odd.GetMetadataItem("note") == "]]> & <tag> \"quoted\" 'single'", "the attribute holding ]]> reads back changed")
    check(odd.GetRasterBand(1).GetDescription() == '<b>&"x', "the name <b>&\"x reads back changed")
    # From another directory: the VRT names its file relative to itself.
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    here = os.getcwd()
    os.chdir(elsewhere)
    try:
        cube = gdal.Open(os.path.join("..", "names", files["cube"]["vrt"]))
        check(cube is not None and cube.GetRasterBand(2).ReadAsArray().ravel().tolist() == list(range(15, 30)),
              "a VRT opened from another directory does not read its file")
    finally:
        os.chdir(here)
    # -f: only the selected file gets a VRT.
    selected = os.path.join(work, "selected")
    _, manifest = convert(path, selected, "-f", "SDS_cube.dat")
    check(sorted(n for n in os.listdir(selected) if n.endswith(".vrt")) == ["SDS_cube.vrt"],
          f"-f: VRTs {sorted(n for n in os.listdir(selected) if n.endswith('.vrt'))}")
    # The CF rule gives another scale and offset.
    cf = os.path.join(work, "cf")
    _, manifest = convert(path, cf, "--scale-convention=cf")
    count += check_vrts(cf, manifest, "cf", convention="cf")
    # Without --vrt, nothing of it.
    plain = os.path.join(work, "plain")
    os.makedirs(plain)
    subprocess.run([HDFRAW, "-o", plain, "-m", os.path.join(plain, "m.json"), path], stdout=subprocess.DEVNULL)
    check(not any(n.endswith(".vrt") for n in os.listdir(plain)), "VRTs without --vrt")
    with open(os.path.join(plain, "m.json")) as f:
        plain_manifest = json.load(f)
    check(all("vrt" not in e for e in plain_manifest["files"]), "the manifest names VRTs without --vrt")
    print(f"ok: escaping, empty, -f, another directory, cf ({count} VRTs)")


def check_translate(vrt, work):
    """The README's recipe: gdal_translate -of GTiff keeps values and spatial reference."""
    from osgeo import gdal, osr
    tif = os.path.join(work, "translated.tif")
    subprocess.run(["gdal_translate", "-q", "-of", "GTiff", vrt, tif], check=True)
    a, b = gdal.Open(vrt), gdal.Open(tif)
    same = all(np.array_equal(a.GetRasterBand(k + 1).ReadAsArray(), b.GetRasterBand(k + 1).ReadAsArray(), equal_nan=True)
               for k in range(a.RasterCount))
    srs_a, srs_b = osr.SpatialReference(wkt=a.GetProjectionRef()), osr.SpatialReference(wkt=b.GetProjectionRef())
    check(same and srs_a.IsSame(srs_b) and a.GetGeoTransform() == b.GetGeoTransform(),
          f"gdal_translate of {os.path.basename(vrt)}: values, CRS or transform changed")


def unit_vectors(lat, lon):
    la, lo = np.radians(lat), np.radians(lon)
    return np.stack([np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)], axis=-1)


def taken_pixels(vrt, work):
    """gdalwarp -geoloc -t_srs EPSG:4326 -r near of a raster of source pixel numbers with the GEOLOCATION
    metadata of `vrt`: for each output pixel, its centre's latitude and longitude and the row and column
    of the source pixel it took (-1 where none)."""
    from osgeo import gdal
    source = gdal.Open(vrt)
    rows, columns = source.RasterYSize, source.RasterXSize
    numbers = gdal.GetDriverByName("MEM").Create("", columns, rows, 1, gdal.GDT_Int32)
    numbers.GetRasterBand(1).WriteArray(np.arange(rows * columns, dtype=np.int32).reshape(rows, columns))
    numbers.GetRasterBand(1).SetNoDataValue(-1)
    numbers.SetMetadata(source.GetMetadata("GEOLOCATION"), "GEOLOCATION")
    warped = gdal.Warp("", numbers, format="MEM", dstSRS="EPSG:4326", resampleAlg="near", geoloc=True,
                       dstNodata=-1)
    taken = warped.GetRasterBand(1).ReadAsArray()
    x0, dx, _, y0, _, dy = warped.GetGeoTransform()
    j, i = np.meshgrid(np.arange(warped.RasterXSize) + 0.5, np.arange(warped.RasterYSize) + 0.5)
    ok = taken >= 0
    return y0 + i[ok] * dy, x0 + j[ok] * dx, taken[ok] // columns, taken[ok] % columns, (dx, dy)


def check_swaths(work):
    """MOD35 with -g --scan-rows=10: the 1 km cloud mask warps through its GEOLOCATION files onto the
    places python3-geotiepoints gives its pixels; MOD04 across the antimeridian through its own
    10 km latitude and longitude; a 5 km field of MOD35 at 5 km. From another directory."""
    from osgeo import gdal
    path = os.path.join(DATA, "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf")
    if not os.path.exists(path):
        return
    from geotiepoints import SatelliteInterpolator
    out = os.path.join(work, "mod35")
    _, manifest = convert(path, out, "-g", "--scan-rows=10")
    files = {f["file"]: f for f in manifest["files"]}
    mask = os.path.join(out, files["SWATH_mod35_Cloud_Mask.dat"]["vrt"])
    geolocation = gdal.Open(mask).GetMetadata("GEOLOCATION")
    check(os.path.basename(geolocation.get("Y_DATASET", "")) ==
          "GEO_SWATH_mod35_Cell_Along_Swath_1km_Cell_Across_Swath_1km_Latitude.vrt",
          f"MOD35 Cloud_Mask: GEOLOCATION {geolocation}")
    lat5, lon5 = raw(out, files["SWATH_mod35_Latitude.dat"]), raw(out, files["SWATH_mod35_Longitude.dat"])
    rows, columns = lat5.shape
    mask_rows, mask_columns = files["SWATH_mod35_Cloud_Mask.dat"]["shape"][1:]
    interpolator = SatelliteInterpolator((lon5.astype(float), lat5.astype(float)),
                                         (np.arange(2, rows * 5, 5) / 5.0, np.arange(2, 2 + 5 * columns, 5) / 5.0),
                                         (np.arange(mask_rows) / 5.0, np.arange(mask_columns) / 5.0), 1, 3, chunk_size=10)
    interpolator.fill_borders("y", "x")
    ref_lon, ref_lat = (np.asarray(a) for a in interpolator.interpolate())
    elsewhere = os.path.join(work, "swath elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    here = os.getcwd()
    os.chdir(elsewhere)   # the GEOLOCATION datasets resolve from any directory
    try:
        lat, lon, i, j, _ = taken_pixels(mask, work)
        km = 6371.0 * np.linalg.norm(unit_vectors(lat, lon) - unit_vectors(ref_lat[i, j], ref_lon[i, j]), axis=-1)
        median = float(np.median(km)) if km.size else float("inf")
        check(km.size > 0.5 * mask_rows * mask_columns and median <= 0.65,
              f"MOD35 Cloud_Mask warp: {km.size} pixels, median {median:.3f} km from the source pixel's centre")
        warped = gdal.Warp("", mask, format="MEM", dstSRS="EPSG:4326", geoloc=True, resampleAlg="near")
        check(warped is not None and warped.RasterCount == 6 and warped.GetRasterBand(1).Checksum() != 0,
              "MOD35 Cloud_Mask: gdalwarp -geoloc of the VRT itself")
        # A 5 km field through the 5 km latitude and longitude: output pixels of about 5 km.
        zenith = os.path.join(out, files["SWATH_mod35_Solar_Zenith.dat"]["vrt"])
        _, _, _, _, (dx, dy) = taken_pixels(zenith, work)
        check(0.02 < dx < 0.1 and 0.02 < -dy < 0.1, f"MOD35 Solar_Zenith warps at {dx:.4f} x {-dy:.4f} degrees")
        print(f"ok: MOD35 Cloud_Mask warped through its GEOLOCATION VRTs: median {median:.3f} km from geotiepoints' "
              f"centre of the pixel taken; Solar_Zenith at {dx:.3f} degrees")
        path = os.path.join(DATA, "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf")
        if os.path.exists(path):
            out = os.path.join(work, "mod04")
            _, manifest = convert(path, out, "-g")
            files = {f["file"]: f for f in manifest["files"]}
            source_lat = raw(out, files["SWATH_mod04_Latitude.dat"]).astype(float)
            source_lon = raw(out, files["SWATH_mod04_Longitude.dat"]).astype(float)
            field = os.path.join(out, files["SWATH_mod04_Optical_Depth_Land_And_Ocean.dat"]["vrt"])
            lat, lon, i, j, _ = taken_pixels(field, work)
            v = unit_vectors(source_lat, source_lon)
            # A pixel's size: the distance to its farthest neighbour along and across the swath (MODIS
            # pixels grow from 10 km at nadir to tens of km at the edges of the scan).
            size = np.zeros(source_lat.shape)
            for axis in (0, 1):
                step = 6371.0 * np.linalg.norm(np.diff(v, axis=axis), axis=-1)
                pad = [(0, 0), (0, 0)]
                pad[axis] = (1, 0)
                size = np.maximum(size, np.pad(step, pad, mode="edge"))
                pad[axis] = (0, 1)
                size = np.maximum(size, np.pad(step, pad, mode="edge"))
            km = 6371.0 * np.linalg.norm(unit_vectors(lat, lon) - v[i, j], axis=-1)
            worst = float(np.max(km / size[i, j])) if km.size else float("inf")
            crossing = np.ptp(lon) > 300   # the output spans the antimeridian
            check(km.size > 0 and worst <= 1.0 and crossing,
                  f"MOD04 across the antimeridian: {km.size} pixels, worst {worst:.2f} pixel sizes off")
            print(f"ok: MOD04 across the antimeridian: {km.size} pixels, each within {worst:.2f} of its source "
                  f"pixel's size ({np.max(km):.1f} km) of the pixel taken")
    finally:
        os.chdir(here)


def check_failed_again(path, out, manifest):
    """A field that fails leaves no VRT, also none of an earlier run under its name."""
    failed = [e for e in manifest["files"] if e["status"] != "written" and e["file"].endswith(".dat")]
    for entry in failed:
        with open(os.path.join(out, entry["file"][:-4] + ".vrt"), "w") as f:
            f.write("<VRTDataset/>")
    if failed:
        _, manifest = convert(path, out, "-g", "-a")
        left = [e["file"] for e in failed if os.path.exists(os.path.join(out, e["file"][:-4] + ".vrt"))]
        check(not left, f"{os.path.basename(path)}: earlier VRTs of failed fields left: {left}")
        print(f"ok: {os.path.basename(path)}: {len(failed)} failed fields, no VRT of theirs left")


def check_unmapped(path, work):
    """Projections without a PROJ definition (State Plane, integerized sinusoidal, Alaska conformal off
    Clarke 1866, a Space Oblique Mercator orbit PROJ lacks): VRTs without spatial reference or
    geotransform, a report line and the manifest's note say so."""
    from osgeo import gdal
    out = os.path.join(work, "unmapped")
    run, manifest = convert(path, out)
    report = run.stdout.decode("latin-1")
    count = check_vrts(out, manifest, "unmapped")
    for grid in (c for c in manifest["containers"] if c["kind"] == "grid"):
        p = grid["projection"]
        line = f"  Projection {p['code']} "
        check(p["wkt"] is None and p["proj"] is None and p["srs_note"] and "has no PROJ definition" in p["srs_note"],
              f"unmapped {grid['name']}: projection {p.get('proj')!r}, note {p.get('srs_note')!r}")
        check(line + p["srs_note"][len(line) - 2:] in report, f"unmapped {grid['name']}: no report line")
    for entry in manifest["files"]:
        dataset = gdal.Open(os.path.join(out, entry["vrt"]))
        check(dataset.GetProjectionRef() == "" and dataset.GetGeoTransform(can_return_null=True) is None,
              f"unmapped {entry['vrt']}: a spatial reference or geotransform")
    print(f"ok: projections without a PROJ definition: {count} VRTs without spatial reference, report lines")


def check_grid_file(path, work, label, warps, options=("-g",), errors=None):
    out = os.path.join(work, label)
    run, manifest = convert(path, out, *options)
    count = check_vrts(out, manifest, label)
    warped = check_warps(path, out, manifest, label, warps)
    placed = check_pixel_centres(out, manifest, label, errors)
    print(f"ok: {label}: {count} VRTs; warps equal GDAL's on {warped}; pixels equal GEO_GRID_ on {placed}")
    return out, manifest


def check_oblique(path, work):
    """Hotine (both forms), Space Oblique Mercator (Landsat by satellite and path, MISR by its orbit),
    Alaska conformal and oblated equal area: every grid gets PROJ's definition, and its pixels through
    pyproj land where GCTP's inverse puts them."""
    errors = {}
    _, manifest = check_grid_file(path, work, "oblique grids", [], errors=errors)
    grids = [c for c in manifest["containers"] if c["kind"] == "grid"]
    expected = {"HotineB": "omerc", "HotineA": "omerc", "SOMLandsat": "lsat", "SOMMISR": "misrsom",
                "Alaska": "alsk", "OblatedEqualArea": "oea"}
    for grid in grids:
        p = grid["projection"]
        want = expected.get(grid["name"])
        check(p["proj"] is not None and f"+proj={want} " in p["proj"] and p["wkt"] and p["srs_note"] is None,
              f"oblique {grid['name']}: projection {p.get('proj')!r}, note {p.get('srs_note')!r}")
    check(sorted(errors) == sorted(expected), f"oblique grids: pixels compared on {sorted(errors)} only")
    print("ok: oblique grids: largest differences from GEO_GRID_ " +
          ", ".join(f"{name} {error:.2g}" for name, error in sorted(errors.items())))


def main():
    global HDFRAW, MAKE_FIXTURE, DATA
    HDFRAW, MAKE_FIXTURE, DATA, schema_path = sys.argv[1:5]
    HDFRAW, DATA = os.path.abspath(HDFRAW), os.path.abspath(DATA)
    with open(schema_path) as f:
        schema.update(json.load(f))
    try:
        import pyproj  # noqa: F401
        from osgeo import gdal
        import pyhdf  # noqa: F401
    except ImportError as e:
        print(f"SKIPPED: {e.name} is not installed (scripts/setup --tests installs it)")
        return SKIP
    gdal.UseExceptions()
    with tempfile.TemporaryDirectory() as work:
        check_names_and_places(work)
        check_swaths(work)
        subprocess.run([MAKE_FIXTURE, "--geolocation", work], check=True)
        out, manifest = check_grid_file(os.path.join(work, "geo_grids.hdf"), work, "fixture grids",
                                        ["Sinusoidal", "UTMNorth", "UTMSouth", "GeographicLR", "GeographicUR"])
        polar = next(f for f in manifest["files"] if f["container"] == "PolarNorth" and f["kind"] == "grid")
        check_translate(os.path.join(out, polar["vrt"]), work)
        check_unmapped(os.path.join(work, "unmapped_grids.hdf"), work)
        check_oblique(os.path.join(work, "oblique_grids.hdf"), work)
        real = {
            "eos_grid_MODIS_DEM_SN_h00v08_sinusoidal_tiled_deflate.hdf4": ["demGRID"],
            "eos_grid_hdfeos219_testdriver_utm_ps_geo_mrgfld.hdf": ["UTMGrid", "GEOGrid"],
            "eos_grid_AMSR_E_L3_RainGrid_B05_200707_geo_lon0to360.hdf": ["MonthlyRainTotal_GeoGrid"],
            "eos_grid_polar_stereographic_north_and_south.hdf": [],
        }
        for name, warps in real.items():
            path = os.path.join(DATA, name)
            if os.path.exists(path):
                check_grid_file(path, work, name, warps)
        if os.path.isdir(DATA):
            for name in sorted(os.listdir(DATA)):
                if name.endswith((".hdf", ".HDF", ".hdf4")) and name not in real:
                    out = os.path.join(work, "all", name)
                    # Two workers: outcomes arrive out of order, large files in ranges.
                    _, manifest = convert(os.path.join(DATA, name), out, "-g", "-a", "-j", "2")
                    print(f"ok: {name}: {check_vrts(out, manifest, name)} VRTs")
                    check_failed_again(os.path.join(DATA, name), out, manifest)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
