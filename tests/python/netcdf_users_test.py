#!/usr/bin/python3
"""--netcdf as its users meet it, against netCDF4, xarray, GDAL's netCDF driver, jsonschema and pyhdf:
- --no-dat: refused without --netcdf and beside --references or --vrt (the line, the usage, the
  reason on standard error, status 255, no file); with it the report is the run's without it, each
  written file's report followed by "  in PATH as VARIABLE" (VARIABLE the netCDF variable whose
  hdfraw_file names the file, read with netCDF4), at -j 1 and -j 3; no .dat file is left (the -g files
  neither), the netCDF file's values are the .dat files' bytes; the manifest (valid against the
  schema) and the page say where each went; a file whose reads crash keeps its failure line and gets
  no variable; a netCDF writer that crashes or runs into a file size limit leaves every .dat file, the
  report without the lines, the reason on standard error, status 1;
- char8 data sets (a fixture written with pyhdf, CERES's metadata table fields with -a) are char
  variables whose last dimension is the strings' length, their characters pyhdf's, read by xarray as
  strings; the other variables keep the reference file's names;
- every grid field (two dimensions, or three: bands) with a spatial reference in the fixtures and the
  real files: gdalwarp of NETCDF:"PATH":VAR
  equals gdalwarp of the VRT, pixel for pixel, onto the same explicit target (EPSG:4326, and the grid's
  own CRS at its own resolution), nearest neighbour, the same no-data given to both.

usage: netcdf_users_test.py HDFRAW MAKE_FIXTURE CRASH_LIBRARY DATA_DIR SCHEMA
"""
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile

import numpy as np

try:
    import jsonschema
    import netCDF4
    import xarray as xr
    from osgeo import gdal
    from pyhdf.HDF import HDF
    from pyhdf.SD import SD, SDC
    import pyhdf.VS  # noqa: F401
except ImportError as missing:
    print(f"skipped: {missing} (scripts/setup --tests installs it)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testkit  # noqa: E402
from testkit import check  # noqa: E402

gdal.UseExceptions()


def run(hdfraw, source, out, options, jobs=None, env=None, preexec=None):
    """(status, stdout, stderr) of hdfraw converting `source` into `out`, run in `out`."""
    os.makedirs(out, exist_ok=True)
    args = [hdfraw, "-j", jobs or testkit.JOBS, "-o", "."] + options + [source]
    p = subprocess.run(args, cwd=out, capture_output=True, env=env, preexec_fn=preexec)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def variables_by_file(nc_path):
    """Each output file's netCDF variable, as the file's hdfraw_file attribute names it."""
    with netCDF4.Dataset(nc_path) as nc:
        return {nc[v].getncattr("hdfraw_file"): v for v in nc.variables if "hdfraw_file" in nc[v].ncattrs()}


def expected_report(plain, variables, path):
    """The report of a run without --no-dat, each report block of a file in `variables` followed by
    its line."""
    lines, out, current = plain.split("\n"), [], None
    for i, line in enumerate(lines):
        out.append(line)
        words = line.split()
        if line.startswith(" ") and len(words) >= 2 and words[1].endswith(".dat") and not line.startswith("  "):
            current = words[1]
        # A file's report ends with its last indented line (a note such as "  Projection 97 ..." included).
        ends_block = current and (i + 1 == len(lines) or not lines[i + 1].startswith("  "))
        if ends_block and current in variables:
            out.append(f"  in {path} as {variables[current]}")
            current = None
    return "\n".join(out)


def check_refusals(hdfraw, source, work):
    cases = [([], "--no-dat needs --netcdf=PATH"),
             (["--netcdf=g.nc", "--references=r.json"], "--no-dat cannot go with --references"),
             (["--netcdf=g.nc", "--vrt"], "--no-dat cannot go with --vrt")]
    for options, problem in cases:
        out = os.path.join(work, "refused")
        status, report, stderr = run(hdfraw, source, out, options + ["--no-dat"])
        lines = report.split("\n")
        check(status == 255 and lines[0].startswith("hdfraw: " + problem), f"refused {options}: {status} {lines[0]!r}")
        check("Usage" in report or "usage" in report, f"refused {options}: the usage lines: {report!r}")
        check(stderr.startswith("hdfraw: --no-dat: "), f"refused {options}: the reason on stderr: {stderr!r}")
        check(os.listdir(out) == [], f"refused {options}: no file: {os.listdir(out)}")
    print("ok: --no-dat refusals")


def check_no_dat(hdfraw, source, work, schema):
    """--no-dat against the same run without it, at one and three workers."""
    plain_out = os.path.join(work, "plain")
    _, plain, _ = run(hdfraw, source, plain_out, ["-g", "--netcdf=granule.nc"])
    variables = variables_by_file(os.path.join(plain_out, "granule.nc"))
    dats = sorted(f for f in os.listdir(plain_out) if f.endswith(".dat"))
    check(len(variables) == len(dats) > 10, f"every .dat is a variable: {len(variables)} {len(dats)}")
    for jobs in ("1", "3"):
        out = os.path.join(work, "no_dat_" + jobs)
        status, report, stderr = run(hdfraw, source, out, ["-g", "--netcdf=granule.nc", "--no-dat", "-m", "m.json", "--html"],
                                     jobs=jobs)
        check(status == 0 and stderr == "", f"-j {jobs}: status {status}, {stderr!r}")
        check(report == expected_report(plain, variables, "granule.nc"), f"-j {jobs}: the report with its lines:\n{report}")
        left = [f for f in os.listdir(out) if f.endswith(".dat")]
        check(left == [], f"-j {jobs}: no .dat left: {left}")
        with netCDF4.Dataset(os.path.join(out, "granule.nc")) as nc:
            nc.set_auto_maskandscale(False)
            for name in dats:
                values = nc[variables[name]][:]
                stored = np.fromfile(os.path.join(plain_out, name), dtype=values.dtype.newbyteorder("<")).reshape(values.shape)
                check(np.array_equal(values, stored, equal_nan=True), f"-j {jobs}: {name}: the .dat's values")
        manifest = json.load(open(os.path.join(out, "m.json")))
        jsonschema.validate(manifest, schema)
        check(manifest.get("netcdf") == "granule.nc", f"-j {jobs}: the manifest names the netCDF file")
        wrong = [f["file"] for f in manifest["files"]
                 if f["status"] != "in netCDF file" or f.get("netcdf_variable") != variables.get(f["file"])]
        check(not wrong, f"-j {jobs}: the manifest says where each went: {wrong[:3]}")
        page = open(os.path.join(out, "index.html")).read()
        check(not re.search(r'href="[^#"][^"]*\.dat"', page) and "in granule.nc as " + variables[dats[0]] in page, f"-j {jobs}: the page links no .dat")
    print("ok: --no-dat at -j 1 and -j 3")


def check_no_dat_failures(hdfraw, source, work, crash_library):
    """A file that fails, and a netCDF file that cannot be written."""
    plain_out = os.path.join(work, "plain_failed")
    env = testkit.crashing_reads(crash_library, "T")
    _, plain, _ = run(hdfraw, source, plain_out, ["-g", "--netcdf=granule.nc"], env=env)
    variables = variables_by_file(os.path.join(plain_out, "granule.nc"))
    out = os.path.join(work, "no_dat_failed")
    status, report, _ = run(hdfraw, source, out, ["-g", "--netcdf=granule.nc", "--no-dat"], env=env)
    check(status == 1 and "read field T failed" in report, f"a failed field: status {status}")
    check(report == expected_report(plain, variables, "granule.nc"), f"a failed field: its line, no variable:\n{report}")
    check(not any(f.startswith("GRID_") for f in variables), "a failed field: no variable")
    check([f for f in os.listdir(out) if f.endswith(".dat")] == [], "a failed field: no .dat left")
    print("ok: --no-dat with a failed field")

    largest = max(os.path.getsize(os.path.join(work, "plain", f)) for f in os.listdir(os.path.join(work, "plain"))
                  if f.endswith(".dat"))
    limit = largest + 4096   # every .dat fits, the uncompressed netCDF file does not

    def size_limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    _, plain, _ = run(hdfraw, source, os.path.join(work, "plain_dats"), ["-g"])
    cases = [("crash", dict(testkit.crashing_reads(crash_library, ""), HDFRAW_PRELOAD_CRASH_NETCDF="1"), None, []),
             ("file size limit", None, size_limit, ["--netcdf-level=0"])]
    for label, env, preexec, options in cases:
        out = os.path.join(work, "no_dat_" + label.replace(" ", "_"))
        status, report, stderr = run(hdfraw, source, out, ["-g", "--netcdf=granule.nc", "--no-dat"] + options,
                                     env=env, preexec=preexec)
        check(status == 1, f"{label}: status 1, not {status}")
        check("granule.nc" in stderr and "no netCDF file written" in stderr, f"{label}: the reason: {stderr!r}")
        check(report == plain, f"{label}: the report as without --no-dat:\n{report}")
        left = sorted(os.listdir(out))
        dats = sorted(f for f in os.listdir(os.path.join(work, "plain_dats")) if f.endswith(".dat"))
        check(left == dats, f"{label}: every .dat stays, nothing else: {left}")
    print("ok: --no-dat when the netCDF file cannot be written")


def check_no_dat_real(hdfraw, data, work):
    """Every real file with -a -g: the report with its lines, no .dat left, the same status."""
    for name in sorted(f for f in os.listdir(data) if f.endswith((".hdf", ".HDF", ".hdf4"))):
        source = os.path.join(data, name)
        plain_out, out = os.path.join(work, "real_plain", name), os.path.join(work, "real_no_dat", name)
        plain_status, plain, _ = run(hdfraw, source, plain_out, ["-a", "-g", "--netcdf=granule.nc"])
        status, report, _ = run(hdfraw, source, out, ["-a", "-g", "--netcdf=granule.nc", "--no-dat"])
        variables = variables_by_file(os.path.join(plain_out, "granule.nc")) if os.path.exists(
            os.path.join(plain_out, "granule.nc")) else {}
        check(status == plain_status and report == expected_report(plain, variables, "granule.nc"),
              f"{name}: --no-dat's report and status ({status}, {plain_status})")
        left = [f for f in os.listdir(out) if f.endswith(".dat")]
        check(left == [], f"{name}: no .dat left: {left[:3]}")
    print("ok: --no-dat on the real files")


def write_chars(path):
    """char8 data sets of one and two dimensions beside an int16 one."""
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    title = sd.create("title", SDC.CHAR8, (11,))
    title[:] = np.frombuffer(b"hello world", dtype="S1")
    title.endaccess()
    names = sd.create("names", SDC.CHAR8, (3, 8))
    names[:] = np.frombuffer(b"alpha   beta    gamma\0\0\0", dtype="S1").reshape(3, 8)
    names.endaccess()
    counts = sd.create("counts", SDC.INT16, (3,))
    counts[:] = np.array([1, 2, 3], dtype=np.int16)
    counts.endaccess()
    sd.end()


def vdata_chars(path):
    """Every char8 field of every Vdata table, by (table, field), as pyhdf reads it."""
    hdf = HDF(path)
    vs = hdf.vstart()
    out = {}
    for info in vs.vdatainfo():   # (name, class, reference, ...)
        vd = vs.attach(info[2])
        fields = [(f[0], f[1]) for f in vd.fieldinfo()]
        if any(kind == 4 for _, kind in fields):   # DFNT_CHAR8
            records = vd.inquire()[0]
            rows = vd.read(records) if records else []
            for k, (field, kind) in enumerate(fields):
                if kind == 4:
                    out[(info[0], field)] = [row[k] for row in rows]
        vd.detach()
    vs.end()
    hdf.close()
    return out


def check_chars(hdfraw, work, data):
    source = os.path.join(work, "chars.hdf")
    write_chars(source)
    out = os.path.join(work, "chars")
    status, _, stderr = run(hdfraw, source, out, ["--netcdf=granule.nc", "--references=refs.json"])
    check(status == 0, f"chars: status {status} {stderr!r}")
    sd = SD(source)
    with netCDF4.Dataset(os.path.join(out, "granule.nc")) as nc:
        nc.set_auto_chartostring(False)
        for name, length in (("title", 11), ("names", 8)):
            v = nc["SDS_" + name]
            check(v.dtype == np.dtype("S1") and v.shape[-1] == length, f"chars: {name} is a char variable {v.dtype} {v.shape}")
            check(np.array_equal(v[:], sd.select(name).get()), f"chars: {name}: pyhdf's characters")
    ds = xr.open_dataset(os.path.join(out, "granule.nc"), engine="netcdf4")
    check(ds["SDS_names"].values.tolist() == [b"alpha   ", b"beta    ", b"gamma"], f"chars: xarray's strings {ds['SDS_names'].values}")
    check(ds["SDS_title"].values.item() == b"hello world", "chars: xarray's string")
    refs = json.load(open(os.path.join(out, "refs.json")))["refs"]
    check("SDS_counts/.zarray" in refs and "SDS_names/.zarray" not in refs, "chars: the reference file as before")
    ceres = os.path.join(data, "sds_CERES_ZAVG_Aqua_200510_848sds_duplicate_names.hdf")
    if not os.path.exists(ceres):
        print("SKIPPED: CERES's char8 table fields (no shared data folder)")
        return
    out = os.path.join(work, "ceres")
    run(hdfraw, ceres, out, ["-a", "--netcdf=granule.nc", "-m", "m.json"])
    expected = vdata_chars(ceres)
    manifest = json.load(open(os.path.join(out, "m.json")))
    compared = 0
    with netCDF4.Dataset(os.path.join(out, "granule.nc")) as nc:
        by_file = {nc[v].getncattr("hdfraw_file"): v for v in nc.variables if "hdfraw_file" in nc[v].ncattrs()}
        for f in manifest["files"]:
            if f["type"] != "char8" or f["kind"] != "vdata":
                continue
            variable = nc[by_file[f["file"]]]
            variable.set_auto_chartostring(False)
            strings = [b"".join(row).decode("latin-1") for row in np.asarray(variable[:])]
            wanted = expected[(f["container"], f["name"])]
            check(variable.dtype == np.dtype("S1") and [s.rstrip("\0") for s in strings] == [w.rstrip("\0") for w in wanted],
                  f"CERES {f['file']}: {strings[:1]} {wanted[:1]}")
            compared += 1
    check(compared == 13, f"CERES: 13 char8 table fields, not {compared}")
    print(f"ok: char variables; CERES {compared} table fields")


def grid_variables(out, nc_path):
    """(variable, VRT) of every grid field with a grid mapping, of two dimensions or three (bands)."""
    manifest = json.load(open(os.path.join(out, "manifest.json")))
    vrts = {f["file"]: f["vrt"] for f in manifest["files"] if f.get("vrt")}
    found = []
    with netCDF4.Dataset(nc_path) as nc:
        for name in nc.variables:
            v = nc[name]
            if "grid_mapping" in v.ncattrs() and v.ndim in (2, 3) and v.getncattr("hdfraw_file") in vrts:
                found.append((name, os.path.join(out, vrts[v.getncattr("hdfraw_file")])))
    return found


def check_warps(hdfraw, source, out, label):
    """gdalwarp of every georeferenced grid field of the netCDF file against that of its VRT."""
    run(hdfraw, source, out, ["-m", "manifest.json", "--vrt", "--netcdf=granule.nc"])
    nc_path = os.path.join(out, "granule.nc")
    if not os.path.exists(nc_path):
        return 0
    checked = 0
    for name, vrt_path in grid_variables(out, nc_path):
        vrt = gdal.Open(vrt_path)
        netcdf = gdal.Open(f'NETCDF:"{nc_path}":{name}')
        # No-data as the VRT says, for both: GDAL's netCDF driver takes netCDF's default fill for a
        # variable without _FillValue, which the VRT does not have.
        nodata = vrt.GetRasterBand(1).GetNoDataValue()
        nodata = "None" if nodata is None else repr(nodata)
        gt = vrt.GetGeoTransform()
        own = dict(dstSRS=vrt.GetProjection(), outputBounds=(gt[0], gt[3] + vrt.RasterYSize * gt[5],
                                                             gt[0] + vrt.RasterXSize * gt[1], gt[3]),
                   width=vrt.RasterXSize, height=vrt.RasterYSize)
        probe = gdal.Warp("", vrt, format="MEM", dstSRS="EPSG:4326")
        pgt = probe.GetGeoTransform()
        geographic = dict(dstSRS="EPSG:4326", width=probe.RasterXSize, height=probe.RasterYSize,
                          outputBounds=(pgt[0], pgt[3] + probe.RasterYSize * pgt[5], pgt[0] + probe.RasterXSize * pgt[1], pgt[3]))
        for target_label, target in (("EPSG:4326", geographic), ("its own CRS", own)):
            options = dict(format="MEM", resampleAlg="near", srcNodata=nodata, dstNodata=nodata, **target)
            a = gdal.Warp("", vrt, **options).ReadAsArray()
            b = gdal.Warp("", netcdf, **options).ReadAsArray()
            valid = a.size - (np.isnan(a).sum() if a.dtype.kind == "f" else 0)
            check(a.shape == b.shape and np.array_equal(a, b, equal_nan=a.dtype.kind == "f") and valid > 0,
                  f"{label}: {name} onto {target_label}: {np.sum(a != b) if a.shape == b.shape else (a.shape, b.shape)} pixels differ")
        checked += 1
    return checked


def main():
    hdfraw, make_fixture, crash_library, data, schema_path = (os.path.abspath(a) for a in sys.argv[1:6])
    schema = json.load(open(schema_path))
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([make_fixture, "--geolocation", work], check=True)
        grids = os.path.join(work, "geo_grids.hdf")
        check_refusals(hdfraw, grids, work)
        check_no_dat(hdfraw, grids, work, schema)
        check_no_dat_failures(hdfraw, grids, work, crash_library)
        check_chars(hdfraw, work, data)
        if os.path.isdir(data):
            check_no_dat_real(hdfraw, data, work)
        sources = [os.path.join(work, f) for f in ("geo_grids.hdf", "oblique_grids.hdf")]
        if os.path.isdir(data):
            sources += sorted(os.path.join(data, f) for f in os.listdir(data) if f.endswith((".hdf", ".HDF", ".hdf4")))
        else:
            print("SKIPPED: the real files' grids (no shared data folder)")
        total = 0
        for source in sources:
            name = os.path.basename(source)
            count = check_warps(hdfraw, source, os.path.join(work, "warp", name), name)
            if count:
                print(f"ok: {name}: {count} grid fields warped alike")
            total += count
        check(total >= 5, f"grid fields warped: {total}")
    testkit.finish()


if __name__ == "__main__":
    main()
