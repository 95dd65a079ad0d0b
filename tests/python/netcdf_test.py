#!/usr/bin/python3
"""--netcdf against Debian's netcdf-bin (ncdump), netCDF4/xarray, rioxarray, GDAL's netCDF driver,
pyproj and pyhdf:
- every real file of the shared data folder and the fixtures: ncdump -h reads the file; xarray
  (engine="netcdf4") gives every variable's raw values equal to the reference file's (so pyhdf's, which
  the reference tests check) and to pyhdf's for the data sets, its decoded values equal to the reference
  file's decoding; coordinates and attributes equal the reference file's; Conventions and history;
- an AVHRR-like fixture: ds.sel(lat=..., lon=...) on the netCDF file, lat equal to pyhdf's getscale();
- every georeferenced grid: rioxarray's CRS equals the VRT's (pyproj CRS.equals) and its transform the
  VRT's geotransform; gdalinfo NETCDF:"PATH":VAR gives the same CRS and geotransform;
- a crash injected in the netCDF writer and in a chunk compressor (preloaded library), and a file size
  limit the writer runs into: no PATH and no temporary file left, every .dat written, status 1 with the
  reason on standard error;
- chunks compressed by several processes (-j 3), large ones in pieces, edge chunks cut: the same values,
  the same shuffle and deflate, as with one;
- --netcdf-level=0 stores the values uncompressed; a level out of range is refused.

usage: netcdf_test.py HDFRAW MAKE_FIXTURE CRASH_LIBRARY DATA_DIR
"""
import json
import math
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

try:
    import netCDF4
    import xarray as xr
    import rioxarray  # noqa: F401
    import pyproj
    from osgeo import gdal
    from pyhdf.SD import SD, SDC
except ImportError as missing:
    print(f"skipped: {missing} (scripts/setup --tests installs it)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testkit  # noqa: E402
from testkit import check  # noqa: E402
import cf_references_test as cf  # noqa: E402  (the fixtures written with pyhdf)

gdal.UseExceptions()


def convert(hdfraw, source, out, *options, env=None, preexec=None):
    os.makedirs(out, exist_ok=True)
    args = [hdfraw, "-j", testkit.JOBS, "-o", out, "-m", os.path.join(out, "manifest.json"),
            "--references=" + os.path.join(out, "refs.json"), "--netcdf=" + os.path.join(out, "granule.nc")]
    p = subprocess.run(args + list(options) + [source], cwd=out, capture_output=True, env=env, preexec_fn=preexec)
    manifest = None
    if os.path.exists(os.path.join(out, "manifest.json")):
        with open(os.path.join(out, "manifest.json")) as f:
            manifest = json.load(f)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1"), manifest


def open_references(path, decode):
    return xr.open_dataset("reference://", engine="zarr", mask_and_scale=decode, decode_times=False,
                           decode_coords="all", backend_kwargs={"consolidated": False, "storage_options": {"fo": path}})


def open_netcdf(path, decode):
    return xr.open_dataset(path, engine="netcdf4", mask_and_scale=decode, decode_times=False, decode_coords="all")


def same_value(a, b):
    a, b = np.asarray(a), np.asarray(b)
    if a.dtype.kind in "fc" or b.dtype.kind in "fc":
        if np.float32 in (a.dtype, b.dtype):   # a float32 attribute (valid_max 1e11) against its JSON number
            a, b = a.astype(np.float32), b.astype(np.float32)
        try:
            return a.shape == b.shape and np.allclose(a.astype(float), b.astype(float), equal_nan=True, rtol=1e-15, atol=0)
        except (TypeError, ValueError):
            return False
    return a.shape == b.shape and bool(np.all(a == b))


def same_attributes(ours, theirs):
    """The reference file's attributes, each in the netCDF file with the same value (JSON texts of
    nested values as text)."""
    missing = []
    for name, value in theirs.items():
        if name not in ours:
            missing.append(name)
        elif isinstance(value, (dict, list)) and isinstance(ours[name], str):
            if json.loads(ours[name]) != value and not same_value(json.loads(ours[name]), value):
                missing.append(name)
        elif not same_value(ours[name], value):
            missing.append(name)
    return missing


def check_file(hdfraw, source, out, label, *options):
    """Compares the netCDF file of one run with its reference file and pyhdf; returns the run's manifest."""
    status, _, stderr, manifest = convert(hdfraw, source, out, *options)
    nc_path = os.path.join(out, "granule.nc")
    if not os.path.exists(os.path.join(out, "refs.json")):
        check(not os.path.exists(nc_path), f"{label}: no netCDF file without a reference file")
        return manifest
    check(os.path.exists(nc_path), f"{label}: the netCDF file is written (status {status}, {stderr.strip()})")
    if not os.path.exists(nc_path):
        return manifest
    check(not os.path.exists(os.path.join(out, ".granule.nc.partial")), f"{label}: no temporary left")
    dump = subprocess.run(["ncdump", "-h", nc_path], capture_output=True)
    check(dump.returncode == 0 and b"netcdf granule" in dump.stdout, f"{label}: ncdump -h reads it")
    refs_raw, refs = open_references(os.path.join(out, "refs.json"), False), open_references(os.path.join(out, "refs.json"), True)
    nc_raw, nc = open_netcdf(nc_path, False), open_netcdf(nc_path, True)
    # The char8 files, which the reference file leaves out, are the netCDF file's char variables.
    chars = {os.path.splitext(f["file"])[0] for f in (manifest or {}).get("files", []) if f["dtype"] == "|S1" and f["status"] == "written"}
    check(set(nc_raw.variables) == set(refs_raw.variables) | chars,
          f"{label}: the same variables: {sorted(set(nc_raw.variables) ^ (set(refs_raw.variables) | chars))[:5]}")
    check(set(nc.coords) == set(refs.coords), f"{label}: the same coordinates: {set(nc.coords) ^ set(refs.coords)}")
    check(nc.attrs.get("Conventions") == "CF-1.8", f"{label}: Conventions")
    check("hdfraw" in nc.attrs.get("history", ""), f"{label}: history names hdfraw")
    check(not same_attributes(nc.attrs, {k: v for k, v in refs.attrs.items() if k not in ("history", "Conventions")}),
          f"{label}: the global attributes are the reference file's")
    by_file = {f["file"]: f for f in manifest["files"]} if manifest else {}
    sd = SD(source) if any(f.get("kind") == "sds" for f in by_file.values()) else None
    compared = 0
    for name in refs_raw.variables:
        if name not in nc_raw.variables:
            continue
        raw, expected = nc_raw[name], refs_raw[name]
        check(raw.dims == expected.dims and raw.dtype == expected.dtype, f"{label}: {name}: dimensions and type")
        check(np.array_equal(raw.values, expected.values, equal_nan=raw.dtype.kind == "f"), f"{label}: {name}: raw values")
        check(same_value(nc[name].values, refs[name].values), f"{label}: {name}: decoded values")
        wrong = same_attributes(nc_raw[name].attrs, refs_raw[name].attrs)
        check(not wrong, f"{label}: {name}: attributes {wrong}")
        check(nc_raw[name].encoding.get("_FillValue") == refs_raw[name].encoding.get("_FillValue") or
              (np.isnan(nc_raw[name].encoding.get("_FillValue", 0)) and np.isnan(refs_raw[name].encoding.get("_FillValue", 0))),
              f"{label}: {name}: _FillValue")
        entry = by_file.get(expected.attrs.get("hdfraw_file"))
        if sd is not None and entry and entry["kind"] == "sds" and entry["sds_index"] is not None:
            try:
                values = np.asarray(sd.select(entry["sds_index"]).get())
            except Exception:
                values = None
            if values is not None and values.shape == raw.shape:
                check(np.array_equal(raw.values, values, equal_nan=raw.dtype.kind == "f"), f"{label}: {name}: pyhdf's values")
                compared += 1
    print(f"ok: {label}: {len(refs_raw.variables)} variables, {compared} against pyhdf")
    return manifest


def check_grids(out, manifest, label):
    """The netCDF file's grids in rioxarray and GDAL's netCDF driver against the VRTs."""
    nc_path = os.path.join(out, "granule.nc")
    ds = open_netcdf(nc_path, True)
    vrts = {f["file"]: f["vrt"] for f in manifest["files"] if f.get("vrt")}
    checked = 0
    for name in ds.data_vars:
        variable = ds[name]
        if not (variable.encoding.get("grid_mapping") or variable.attrs.get("grid_mapping")):
            continue
        vrt = gdal.Open(os.path.join(out, vrts[variable.attrs["hdfraw_file"]]))
        wkt, transform = vrt.GetProjection(), vrt.GetGeoTransform()
        close = lambda got: all(math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9 * max(1.0, abs(transform[1])))  # noqa: E731
                                for a, b in zip(got, transform))
        check(pyproj.CRS.from_wkt(variable.rio.crs.to_wkt()).equals(pyproj.CRS.from_wkt(wkt)), f"{label}: {name}: rioxarray's CRS")
        check(close(variable.rio.transform(recalc=True).to_gdal()), f"{label}: {name}: rioxarray's transform")
        if variable.ndim == 2:
            opened = gdal.Open(f'NETCDF:"{nc_path}":{name}')
            check(pyproj.CRS.from_wkt(opened.GetProjection()).equals(pyproj.CRS.from_wkt(wkt)), f"{label}: {name}: GDAL's CRS")
            check(close(opened.GetGeoTransform()), f"{label}: {name}: GDAL's geotransform {opened.GetGeoTransform()} {transform}")
        checked += 1
    return checked


def write_two_halves(path):
    """Two float32 data sets of 500 kB each, of values zlib cannot shrink much."""
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    values = np.random.default_rng(7).random((250, 500), dtype=np.float32)
    for name in ("first", "second"):
        sds = sd.create(name, SDC.FLOAT32, values.shape)
        sds[:] = values
        sds.endaccess()
    sd.end()


def check_failures(hdfraw, work, crash_library):
    """The netCDF writer crashing, and running into a file size limit: the .dat files stay, nothing else."""
    source = os.path.join(work, "halves.hdf")
    write_two_halves(source)
    # A limit every .dat keeps within and the uncompressed netCDF file, which holds them all, passes.
    sizing = os.path.join(work, "failing_sizes")
    convert(hdfraw, source, sizing, "--netcdf-level=0")
    largest = max(os.path.getsize(os.path.join(sizing, f)) for f in os.listdir(sizing) if f.endswith(".dat"))
    limit = (largest + os.path.getsize(os.path.join(sizing, "granule.nc"))) // 2
    check(limit > largest + 1000, f"the netCDF file is larger than any .dat: {limit} {largest}")

    def size_limit(quiet=False):
        # Quiet: the writes fail with EFBIG as on a full disk, instead of the process dying of SIGXFSZ.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if quiet else signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    crashing = testkit.crashing_reads(crash_library, "")
    cases = [("crash", dict(crashing, HDFRAW_PRELOAD_CRASH_NETCDF="1"), None, [], ""),
             ("compressor crash", dict(crashing, HDFRAW_PRELOAD_CRASH_COMPRESSOR="1"), None, ["-j", "2"],
              "a chunk compressor died of Segmentation fault"),
             ("file size limit", None, size_limit, ["--netcdf-level=0"], ""),
             ("file size limit, chunks compressed", None, size_limit, ["-j", "2"], ""),
             ("writes failing, chunks compressed", None, lambda: size_limit(True), ["-j", "2"], "")]
    for label, env, preexec, options, reason in cases:
        out = os.path.join(work, "failing_" + label.replace(" ", "_"))
        status, _, stderr, manifest = convert(hdfraw, source, out, *options, env=env, preexec=preexec)
        check(status == 1, f"{label}: status 1, not {status}")
        check("granule.nc" in stderr and "no netCDF file written" in stderr and reason in stderr,
              f"{label}: the reason on stderr: {stderr!r}")
        left = sorted(os.listdir(out))
        check("granule.nc" not in left and ".granule.nc.partial" not in left, f"{label}: nothing of the file is left: {left}")
        written = [f for f in manifest["files"] if f["status"] == "written"]
        check(written and all(os.path.exists(os.path.join(out, f["file"])) for f in written), f"{label}: every .dat written")
        print(f"ok: {label}")


def check_interrupt(hdfraw, work, crash_library):
    """SIGINT while the netCDF file is being written: the run ends by the signal and says so, the
    writer and its temporary go, every .dat stays."""
    source = os.path.join(work, "halves.hdf")
    out = os.path.join(work, "interrupted")
    os.makedirs(out, exist_ok=True)
    env = dict(testkit.crashing_reads(crash_library, ""), HDFRAW_PRELOAD_SLOW_NETCDF="1")
    p = subprocess.Popen([hdfraw, "-j", "2", "-o", out, "-m", "manifest.json", "--netcdf=granule.nc", source],
                         cwd=out, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    temporary = os.path.join(out, ".granule.nc.partial")
    for _ in range(600):
        if os.path.exists(temporary) or p.poll() is not None:
            break
        time.sleep(0.05)
    check(os.path.exists(temporary), "interrupt: the writer had made its temporary")
    p.send_signal(signal.SIGINT)
    try:
        stdout, _ = p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        stdout, _ = p.communicate()
    check(p.returncode == -signal.SIGINT, f"interrupt: the run ends by SIGINT, not {p.returncode}")
    check(b"stopped: interrupted by SIGINT (signal 2)." in stdout, f"interrupt: the report says so: {stdout[-300:]!r}")
    left = sorted(os.listdir(out))
    check("granule.nc" not in left and ".granule.nc.partial" not in left, f"interrupt: nothing of the file is left: {left}")
    with open(os.path.join(out, "manifest.json")) as f:
        written = [e for e in json.load(f)["files"] if e["status"] == "written"]
    check(written and all(os.path.exists(os.path.join(out, e["file"])) for e in written), "interrupt: every .dat written")
    print("ok: interrupt")


def write_large(path):
    """A 3 MB float32 data set of smooth values with noise, and a DEFLATE int16 one of 2 MB."""
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:1100, 0:700]
    smooth = (np.sin(y / 90.0) * np.cos(x / 70.0) * 1000 + rng.integers(0, 64, y.shape)).astype(np.float32)
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    sds = sd.create("radiance", SDC.FLOAT32, smooth.shape)
    sds[:] = smooth
    sds.endaccess()
    tiles = sd.create("tiles", SDC.INT16, (1030, 1030))
    tiles.setcompress(SDC.COMP_DEFLATE, value=6)
    tiles[:] = (np.arange(1030 * 1030).reshape(1030, 1030) % 3001 - 1500).astype(np.int16)
    tiles.endaccess()
    sd.end()


def check_parallel(hdfraw, make_fixture, work):
    """The chunks compressed by three processes, large ones in pieces, against one process and pyhdf; chunks
    cut at the edges."""
    source = os.path.join(work, "large.hdf")
    write_large(source)
    files = {}
    for jobs in ("1", "3"):
        out = os.path.join(work, "large_j" + jobs)
        check_file(hdfraw, source, out, "large -j " + jobs, "-j", jobs)
        files[jobs] = netCDF4.Dataset(os.path.join(out, "granule.nc"))
    for name in ("SDS_radiance", "SDS_tiles"):
        one, three = files["1"][name], files["3"][name]
        check(one.filters() == three.filters() and three.filters()["zlib"] and three.filters()["shuffle"] and
              three.filters()["complevel"] == 4, f"large: {name}: shuffle and deflate at level 4: {three.filters()}")
        check(one.chunking() == three.chunking(), f"large: {name}: the same chunks {one.chunking()} {three.chunking()}")
        check(np.array_equal(one[...], three[...]), f"large: {name}: the same values with one and three processes")
    # --virtual: chunks in the input file's DEFLATE chunks, big-endian, cut at the edges, some never written.
    deflated = os.path.join(work, "deflate.hdf")
    subprocess.run([make_fixture, "--deflate", deflated], check=True)
    for jobs in ("1", "3"):
        check_file(hdfraw, deflated, os.path.join(work, "deflate_j" + jobs), "deflate chunks -j " + jobs, "--virtual", "-j", jobs)
    size = os.path.getsize(os.path.join(work, "large_j3", "granule.nc"))
    check(size < 0.8 * os.path.getsize(os.path.join(work, "large_j3", "SDS_radiance.dat")) + 2_200_000,
          f"large: the file is compressed: {size} bytes")


def main():
    hdfraw, make_fixture, crash_library, data = (os.path.abspath(a) for a in sys.argv[1:5])
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "avhrr.hdf")
        _, _, _ = cf.write_avhrr_like(source)
        check_file(hdfraw, source, os.path.join(work, "avhrr"), "avhrr-like")
        ds = open_netcdf(os.path.join(work, "avhrr", "granule.nc"), True)
        scale = np.asarray(SD(source).select(0).dim(0).getscale(), dtype=np.float32)
        check(np.array_equal(ds["lat"].values, scale), "avhrr-like: lat is pyhdf's getscale()")
        check(float(ds["SDS_avhrr_ch4"].sel(lat=scale[3], lon=ds["lon"].values[4])) ==
              float(open_netcdf(os.path.join(work, "avhrr", "granule.nc"), True)["SDS_avhrr_ch4"][3, 4]), "avhrr-like: sel")
        source = os.path.join(work, "ceres.hdf")
        cf.write_ceres_like(source)
        check_file(hdfraw, source, os.path.join(work, "ceres"), "ceres-like")
        ds = open_netcdf(os.path.join(work, "ceres", "granule.nc"), True)
        check(all(int(ds[v].isnull().sum()) == 6 for v in ds.data_vars), "ceres-like: the largest float32 masked")
        check(len({ds[v].attrs["hdf4_path"] for v in ds.data_vars}) == 2, "ceres-like: hdf4_path tells them apart")
        subprocess.run([make_fixture, "--geolocation", work], check=True)
        out = os.path.join(work, "geo")
        manifest = check_file(hdfraw, os.path.join(work, "geo_grids.hdf"), out, "fixture grids", "--vrt", "-g")
        check(check_grids(out, manifest, "fixture grids") >= 5, "fixture grids: grids checked")
        # A name that is not UTF-8 (Latin-1) is the reference file's name, in UTF-8, in the netCDF file too.
        stored = os.path.join(work, "stored.hdf")
        subprocess.run([make_fixture, "--stored-forms", stored], check=True)
        for options in ((), ("--virtual",)):
            out = os.path.join(work, "stored" + "".join(options))
            check_file(hdfraw, stored, out, "stored forms " + " ".join(options), *options)
            check("SDS_caf\u00e9" in netCDF4.Dataset(os.path.join(out, "granule.nc")).variables,
                  f"stored forms {options}: the Latin-1 name in UTF-8")
        check_failures(hdfraw, work, crash_library)
        check_interrupt(hdfraw, work, crash_library)
        check_parallel(hdfraw, make_fixture, work)
        for level, uncompressed in (("0", True), ("9", False)):
            out = os.path.join(work, "level" + level)
            check_file(hdfraw, os.path.join(work, "ceres.hdf"), out, "level " + level, "--netcdf-level=" + level)
            filters = netCDF4.Dataset(os.path.join(out, "granule.nc"))["SDS_flux"].filters()
            check(filters["zlib"] != uncompressed and filters["shuffle"] != uncompressed, f"level {level}: {filters}")
        status, report, _, _ = convert(hdfraw, os.path.join(work, "ceres.hdf"), os.path.join(work, "bad"), "--netcdf-level=10")
        check(status == 255 and "0 to 9" in report, f"a level out of range is refused: {status} {report!r}")
        status, report = testkit.run(hdfraw, ["--netcdf-level=3", source], work)
        check(status == 255 and "--netcdf-level needs --netcdf" in report, f"a level alone is refused: {status} {report!r}")
        if os.path.isdir(data):
            for name in sorted(os.listdir(data)):
                if name.endswith((".hdf", ".HDF", ".hdf4")):
                    out = os.path.join(work, "real", name)
                    manifest = check_file(hdfraw, os.path.join(data, name), out, name, "--vrt", "-g", "-a")
                    if manifest and os.path.exists(os.path.join(out, "granule.nc")):
                        count = check_grids(out, manifest, name)
                        if count:
                            print(f"ok: {name}: {count} grid fields in rioxarray and GDAL")
        else:
            print("skipped: the real files (no shared data folder)")
    testkit.finish()


if __name__ == "__main__":
    main()
