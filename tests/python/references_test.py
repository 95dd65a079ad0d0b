#!/usr/bin/python3
"""The reference file (--references, with and without --virtual) opened by Debian's xarray, zarr and
fsspec: every variable's raw values are what Debian's pyhdf reads (SD, and VS for Vdata fields; the
.dat bytes for what pyhdf cannot read: images, computed geolocation), its decoded values the scale
rule applied to those with the fill value masked, latitude and longitude in .coords where the
manifest links them; a moved output directory opens through the README's template_overrides; the
manifest validates against the schema and says which files were referenced in place; the README's
first recipe, run as it is written, opens a converted file.

A fixture (make_fixture --stored-forms) holds each stored form (contiguous, chunked, DEFLATE chunks,
chunks never written, appended records, little-endian, awkward names and attribute bytes); the real files of the shared data
folder are checked each in a process of its own (pyhdf itself crashes on some).

usage: references_test.py HDFRAW MAKE_FIXTURE DATA_DIR SCHEMA README
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

try:
    import fsspec  # noqa: F401
    import jsonschema
    import xarray as xr
    import zarr  # noqa: F401
    import pyhdf.VS  # noqa: F401  (HDF.vstart needs it imported)
    from pyhdf.HDF import HC, HDF
    from pyhdf.SD import SD, SDC
    from pyhdf.error import HDF4Error
except ImportError as missing:
    print(f"skipped: {missing} (scripts/setup --tests installs it)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testkit  # noqa: E402
from testkit import check  # noqa: E402


def open_references(path, directory=None, decode=True):
    """The README's recipe; `directory` overrides where the output files are."""
    options = {"fo": path}
    if directory is not None:
        options["template_overrides"] = {"d": directory}
    return xr.open_dataset("reference://", engine="zarr", mask_and_scale=decode, decode_times=False,
                           backend_kwargs={"consolidated": False, "storage_options": options})


def first(value, default):
    if value is None:
        return default
    if isinstance(value, list):
        return first(value[0], default) if value else default
    return value


def expected_decoded(raw, attributes, rule="hdf4"):
    """CF decoding by hand from the file's own attributes and the named rule (HDF4's scale * (stored -
    offset), CF's stored * scale + offset, or dividing (stored - offset) / scale): fill (and
    missing_value, which CF readers mask too) as NaN; and the absolute tolerance CF's form (stored *
    scale + offset, in float32 for small types) needs near zero."""
    values = raw.astype(np.float64)
    mask = np.zeros(raw.shape, dtype=bool)
    for name in ("_FillValue", "missing_value"):
        fill = first(attributes.get(name), None)
        if isinstance(fill, (int, float)):
            # In the stored type, as HDF4 stores it: 3.4028235e+38 is the largest float32.
            mask |= raw == (np.asarray(fill).astype(raw.dtype) if raw.dtype.kind == "f" and abs(fill) < 3.5e38 else fill)
        elif fill == "NaN":
            mask |= np.isnan(values)
    scale, offset = first(attributes.get("scale_factor"), None), first(attributes.get("add_offset"), None)
    if isinstance(scale, (int, float)) or isinstance(offset, (int, float)):
        scale = scale if isinstance(scale, (int, float)) else 1.0
        offset = offset if isinstance(offset, (int, float)) else 0.0
        if rule == "cf":
            scale, offset = scale, -offset / scale
        elif rule == "divide":
            scale, offset = 1 / scale, offset
        values = scale * (values - offset)
        tolerance = 1e-6 * max(abs(scale), abs(scale * offset))
    else:
        tolerance = 0
    values[mask] = np.nan
    return values, tolerance


def pyhdf_values(path, entry, sd, hdf):
    """pyhdf's values for a manifest entry; None where pyhdf has no reader for it."""
    shape = tuple(entry["shape"])
    if entry["kind"] in ("sds", "swath", "grid") and entry["sds_index"] is not None:
        values = np.asarray(sd.select(entry["sds_index"]).get())
        return values if values.shape == shape else None   # a merged field: a part of its data set
    if hdf is None:
        return None
    vs = hdf.vstart()
    try:
        if entry["kind"] == "vdata":
            vdata = vs.attach(entry["vdata_ref"])
        elif entry["kind"] == "swath" and len(shape) == 1:
            vdata = vs.attach(entry["name"])   # a 1-D swath field is a Vdata of its own name
        else:
            return None
        try:
            records = vdata.inquire()[0]
            vdata.setfields(entry["name"])
            rows = vdata.read(records) if records else []
        finally:
            vdata.detach()
    except HDF4Error:
        return None
    finally:
        vs.end()
    values = np.array([row[0] for row in rows], dtype=np.dtype(entry["dtype"]))
    return values.reshape(shape) if values.size == math.prod(shape) else None


def check_run(name, source, out, refs, manifest, schema, virtual, written_out=None):
    """Checks one converted file; returns (variables, compared with pyhdf, referenced in place). What
    pyhdf cannot read is compared with the .dat file, of the run without --virtual (`written_out`) for
    a data set referenced in place."""
    jsonschema.validate(manifest, schema)
    by_file = {entry["file"]: entry for entry in manifest["files"]}
    raw_set, decoded_set = open_references(refs, decode=False), open_references(refs)
    try:
        sd = SD(source, SDC.READ)
    except HDF4Error:
        sd = None
    try:
        hdf = HDF(source, HC.READ) if sd is not None else None
    except HDF4Error:
        hdf = None   # netCDF-3, which only the SD interface opens
    compared = in_place = 0
    mappings = {raw_set[v].attrs.get("grid_mapping") for v in raw_set.variables} - {None}
    grid_coordinates = 0
    for variable in raw_set.variables:
        raw_variable = raw_set[variable]
        if "hdfraw_file" not in raw_variable.attrs:
            # No output file holds a grid's x and y coordinates or its grid mapping (their values are inline).
            check(variable in mappings or raw_variable.attrs.get("axis") in ("X", "Y"),
                  f"{name} {variable}: neither an output file nor a grid's coordinate or mapping")
            grid_coordinates += 1
            continue
        entry = by_file[raw_variable.attrs["hdfraw_file"]]
        where = f"{name} {variable}{' (--virtual)' if virtual else ''}"
        in_place += entry["status"] == "referenced in place"
        check(entry["status"] in ("written", "referenced in place"), f"{where}: status {entry['status']}")
        check(entry["status"] != "referenced in place" or not os.path.exists(os.path.join(out, entry["file"])),
              f"{where}: referenced in place, yet written")
        raw = raw_variable.values
        theirs = None
        if sd is not None:
            try:
                theirs = pyhdf_values(source, entry, sd, hdf)
            except (HDF4Error, ValueError):   # pyhdf reads no data set without records
                theirs = None
        if theirs is None:
            dat = os.path.join(written_out if entry["status"] == "referenced in place" else out, entry["file"])
            theirs = np.fromfile(dat, dtype=entry["dtype"]).reshape(entry["shape"])
        else:
            compared += 1
        check(raw.shape == theirs.shape and raw.dtype.kind == theirs.dtype.kind and
              raw.dtype.itemsize == theirs.dtype.itemsize, f"{where}: {raw.dtype}{raw.shape} vs {theirs.dtype}{theirs.shape}")
        if raw.shape != theirs.shape:
            continue
        check(np.array_equal(raw, theirs, equal_nan=raw.dtype.kind == "f"), f"{where}: raw values differ from pyhdf's")
        decoded = decoded_set[variable].values
        expected, tolerance = expected_decoded(theirs, entry["attributes"], (entry["physical"] or {}).get("rule", "hdf4"))
        if decoded.dtype.kind == "f":
            expected = expected.astype(decoded.dtype)
        check(np.allclose(decoded.astype(np.float64), expected.astype(np.float64), rtol=1e-6, atol=tolerance, equal_nan=True),
              f"{where}: decoded values differ from the scale rule applied to pyhdf's")
        link = entry.get("geolocation")
        if link:
            names = {by_file[link["latitude"]]["file"][:-4], by_file[link["longitude"]]["file"][:-4]}
            check(names <= set(decoded_set[variable].coords), f"{where}: latitude and longitude not in .coords")
    if sd is not None:
        sd.end()
    if hdf is not None:
        hdf.close()
    written = [e for e in manifest["files"] if e["status"] == "written" and e["dtype"] not in (None, "|S1")]
    check(len(written) + sum(e["status"] == "referenced in place" for e in manifest["files"]) + grid_coordinates ==
          len(raw_set.variables),
          f"{name}: not every numeric output file is a variable")
    return len(raw_set.variables), compared, in_place


def convert(hdfraw, source, work, virtual, extra=()):
    out, refs, manifest = os.path.join(work, "out"), os.path.join(work, "refs.json"), os.path.join(work, "m.json")
    args = ["-o", out, "-g", "-a", "-m", manifest, "--references=" + refs] + (["--virtual"] if virtual else []) + list(extra)
    status, report = testkit.run(hdfraw, args + [source], work)
    return status, report, out, refs, manifest


def one_file(hdfraw, source, schema_path):
    """Prints 'variables compared in_place' for one real file, converted without and with --virtual."""
    schema = json.load(open(schema_path))
    totals = [0, 0, 0]
    with tempfile.TemporaryDirectory() as work:
        written_out = None
        for virtual in (False, True):
            run_dir = os.path.join(work, "virtual" if virtual else "written")
            os.mkdir(run_dir)
            status, report, out, refs, manifest_path = convert(hdfraw, source, run_dir, virtual)
            if not os.path.exists(refs):
                continue
            manifest = json.load(open(manifest_path))
            counts = check_run(os.path.basename(source), source, out, refs, manifest, schema, virtual, written_out)
            lines = report.count("  referenced in ")
            check(lines == counts[2], f"{os.path.basename(source)}: {lines} report lines for {counts[2]} referenced files")
            totals = [t + c for t, c in zip(totals, counts)]
            written_out = out
    print("counts", *totals)
    testkit.finish()


def fixture_checks(hdfraw, make_fixture, schema, work, readme):
    source = os.path.join(work, "forms.hdf")
    subprocess.run([make_fixture, "--stored-forms", source], check=True)
    expected_in_place = {"SDS_contiguous_int16.dat": 1, "SDS_chunked_float32.dat": 6, "SDS_deflate_uint16.dat": 6,
                         "SDS_deflate_float64.dat": 1, "SDS_little_float32.dat": 1, "SDS_odd_{name}.dat": 1,
                         "SDS_caf\u00e9.dat": 1}
    written_out = None
    for virtual in (False, True):
        run_dir = os.path.join(work, "virtual" if virtual else "written")
        os.mkdir(run_dir)
        if virtual:   # an earlier run's file of a name now referenced in place goes
            shutil.copytree(written_out, os.path.join(run_dir, "out"))
        status, report, out, refs, manifest_path = convert(hdfraw, source, run_dir, virtual)
        check(status == 0, f"forms.hdf: exit status {status}")
        manifest = json.load(open(manifest_path))
        document = json.load(open(refs))   # valid JSON whatever the names' and attributes' bytes
        check(document["version"] == 1 and set(document["templates"]) >= {"d"}, "forms.hdf: templates")
        status_of = {e["file"]: e["status"] for e in manifest["files"]}
        for file, chunks in expected_in_place.items():
            wanted = "referenced in place" if virtual else "written"
            check(status_of.get(file) == wanted, f"forms.hdf: {file} {status_of.get(file)}, not {wanted}")
            line = f"  referenced in {source} at {chunks} chunk{'s' if chunks > 1 else ''}, not written\n"
            check((line in report) == virtual, f"forms.hdf: report line for {file}")
        check(status_of.get("SDS_never_written.dat") == "written", "forms.hdf: a data set never written is not written")
        variables, compared, in_place = check_run("forms.hdf", source, out, refs, manifest, schema, virtual, written_out)
        check(variables == 9 and compared >= 8, f"forms.hdf: {compared} of {variables} variables compared with pyhdf")
        written_out = out
        attrs = open_references(refs, decode=False)["SDS_contiguous_int16"].attrs
        check(attrs.get("valid_min") == -250 and attrs.get("valid_max") == 250 and attrs.get("units") == "K",
              f"forms.hdf: CF attributes {attrs}")
        check(math.isclose(attrs.get("scale_factor"), 0.01) and math.isclose(attrs.get("add_offset"), -0.05),
              f"forms.hdf: HDF4's calibration in CF's form {attrs}")
        keys = json.loads(document["refs"]["SDS_little_float32/.zattrs"], object_pairs_hook=lambda pairs: [k for k, _ in pairs])
        check(len(keys) == len(set(keys)) and "valid_min" in keys, f"forms.hdf: attributes twice {keys}")
        zarray = json.loads(document["refs"]["SDS_chunked_float32/.zarray"])
        check(zarray["fill_value"] == -0.1, f"forms.hdf: float32 fill value {zarray['fill_value']}, not -0.1")
        # The output directory moved: the README's template_overrides.
        moved = os.path.join(work, "moved" + ("_virtual" if virtual else ""))
        shutil.copytree(out, moved)
        shutil.rmtree(out)
        reopened = open_references(refs, directory=moved, decode=False)
        check(np.array_equal(reopened["SDS_odd_{name}"].values, np.arange(15).reshape(3, 5)) and
              np.all(reopened["SDS_never_written"].values == 1.5) and
              np.array_equal(reopened["SDS_caf\u00e9"].values.ravel(), np.arange(-3, 3)) and
              np.array_equal(reopened["SDS_unlimited_int32"].values[2], [20, 21, 22, 23]),
              "forms.hdf: the moved directory does not open with template_overrides")
        written_out = moved
    # The README's first recipe as it is written there, in a directory converted as it says.
    recipe_dir = os.path.join(work, "recipe")
    os.mkdir(recipe_dir)
    testkit.run(hdfraw, ["-o", "out", "--references=out/refs.json", source], recipe_dir)
    section = open(readme).read().split("### In xarray, lazily")[1]
    recipe = section.split("```python\n")[1].split("```")[0]
    namespace = {}
    cwd = os.getcwd()
    os.chdir(recipe_dir)
    try:
        exec(recipe, namespace)
    finally:
        os.chdir(cwd)
    check("SDS_contiguous_int16" in namespace["ds"] and int(namespace["ds"]["SDS_odd_{name}"].max()) == 14,
          "the README's recipe does not open the converted fixture")
    # -f and -j apply as to every file: only the selected ones, whoever converts them.
    selected = os.path.join(work, "selected")
    os.mkdir(selected)
    status, report = testkit.run(hdfraw, ["-j", "2", "-f", "SDS_chunked*", "-f", "SDS_never*", "-m", "m.json",
                                          "--references=r.json", "--virtual", source], selected)
    document = open_references(os.path.join(selected, "r.json"), decode=False)
    check(status == 0 and sorted(document.variables) == ["SDS_chunked_float32", "SDS_never_written"],
          f"-f with --virtual: {status} {sorted(document.variables)}")
    check(report.count("  referenced in ") == 1 and
          sorted(os.listdir(selected)) == ["SDS_never_written.dat", "m.json", "r.json"],
          f"-f with --virtual: {sorted(os.listdir(selected))}")
    # Without the new options nothing changes: the same report and bytes as a run without them.
    plain_dir, refs_dir = os.path.join(work, "plain"), os.path.join(work, "with_refs")
    for d in (plain_dir, refs_dir):
        os.mkdir(d)
    _, plain_report = testkit.run(hdfraw, ["-m", "m.json", source], plain_dir)
    _, refs_report = testkit.run(hdfraw, ["-m", "m.json", "--references=r.json", source], refs_dir)
    check(plain_report == refs_report, "forms.hdf: --references changes the report")
    for file in sorted(os.listdir(plain_dir)):
        plain, with_refs = (open(os.path.join(d, file), "rb").read() for d in (plain_dir, refs_dir))
        if file == "m.json":
            # The manifest names the reference file of its run, and differs in nothing else.
            with_refs = json.loads(with_refs)
            check(with_refs.pop("references", None) == "r.json", "forms.hdf: the manifest names r.json")
            plain, with_refs = json.loads(plain), with_refs
        check(plain == with_refs, f"forms.hdf: --references changes {file}")
    status, report = testkit.run(hdfraw, ["--virtual", source], plain_dir)
    check(status == 255 and "--virtual needs --references" in report, f"--virtual alone: {status} {report!r}")


def main():
    if sys.argv[1] == "--one":
        one_file(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    hdfraw, make_fixture, data, schema_path, readme = (os.path.abspath(a) for a in sys.argv[1:6])
    schema = json.load(open(schema_path))
    with tempfile.TemporaryDirectory() as work:
        fixture_checks(hdfraw, make_fixture, schema, work, readme)
    if not os.path.isdir(data):
        print("no shared data: the real files are skipped")
        testkit.finish()
        return
    totals = [0, 0, 0]
    for name in sorted(os.listdir(data)):
        if name.endswith(".md"):
            continue
        child = subprocess.run([sys.executable, __file__, "--one", hdfraw, os.path.join(data, name), schema_path],
                               capture_output=True, text=True)
        if child.returncode < 0:
            print(f"pyhdf itself crashed on {name} (signal {-child.returncode}): not compared")
            continue
        check(child.returncode == 0, f"{name}: {child.stdout[-3000:]}{child.stderr[-3000:]}")
        if child.returncode == 0:
            counts = [int(x) for x in re.search(r"^counts (\d+) (\d+) (\d+)$", child.stdout, re.M).groups()]
            print(f"{name}: {counts[0]} variables, {counts[1]} compared with pyhdf, {counts[2]} referenced in place")
            totals = [t + c for t, c in zip(totals, counts)]
    print(f"real files: {totals[0]} variables, {totals[1]} compared with pyhdf, {totals[2]} referenced in place")
    testkit.finish()


if __name__ == "__main__":
    main()
