#!/usr/bin/python3
"""The manifest (-m) of every real file of the shared data folder: valid against
doc/manifest.schema.json; its written files exactly the files present, in report order, with the
report's types, dimension names and sizes; dtype itemsize times the shape's product the file size;
the file attributes and every data set's attributes what Debian's pyhdf reads. The README's loader
gives the scaled values pyhdf's attributes give on the MOD04 granule. A run with one field's reads
crashing still leaves a complete manifest.

The fixture corpus (make_fixture --corpus) is checked the same way, so that the test means something
where the shared data is absent.

usage: manifest_test.py HDFRAW HDFRAW_TEST_HOOKS MAKE_FIXTURE DATA_DIR SCHEMA README
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import jsonschema
import numpy as np
from pyhdf.HC import HC
from pyhdf.HDF import HDF
from pyhdf.SD import SD, SDC
import pyhdf.V  # noqa: F401  (HDF.vgstart needs it imported)
from pyhdf.error import HDF4Error

FLOAT32, FLOAT64, UCHAR8, CHAR8 = 5, 6, 3, 4
DFTAG_SD = 702   # a data set's scientific-data tag (pyhdf names only DFTAG_NDG)


def parse_report(text):
    """[(file, type, [(name, size)])] in report order."""
    reports = []
    for line in text.splitlines():
        first = re.match(r"^ (\S*)  (\S+\.dat) \(", line)
        dim = re.match(r'^    Dim \d+:  "(.*)" = (-?\d+)$', line)
        if first:
            reports.append((first.group(2), first.group(1), []))
        elif dim and reports:
            reports[-1][2].append((dim.group(1), int(dim.group(2))))
    return reports


def read_back(value):
    if value == "NaN":
        return math.nan
    if value == "Infinity":
        return math.inf
    if value == "-Infinity":
        return -math.inf
    return value


def same_value(mine, theirs, number_type):
    mine = read_back(mine)
    if isinstance(theirs, str):
        if number_type == CHAR8:
            return mine == theirs.rstrip("\0")
        return [int(x) for x in (mine if isinstance(mine, list) else [mine])] == list(theirs.encode("latin-1"))
    if number_type in (FLOAT32, FLOAT64):
        fmt = "<f" if number_type == FLOAT32 else "<d"
        return struct.pack(fmt, float(mine)) == struct.pack(fmt, float(theirs))
    return mine == theirs


def same_attributes(mine, theirs, where):
    assert set(mine) == set(theirs), f"{where}: attribute names {sorted(mine)} != {sorted(theirs)}"
    for name, (value, _, number_type, count) in theirs.items():
        ours = mine[name]
        if isinstance(value, list) and number_type not in (CHAR8,):
            assert isinstance(ours, list) and len(ours) == len(value), f"{where}: {name}: {ours} != {value}"
            assert all(same_value(a, b, number_type) for a, b in zip(ours, value)), f"{where}: {name}: {ours} != {value}"
        else:
            assert same_value(ours, value, number_type), f"{where}: {name}: {ours!r} != {value!r}"


def check_file(hdfraw, schema, path):
    """Checks one real file; returns the number of attribute sets compared."""
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as top:
        run = subprocess.run([hdfraw, "-m", "manifest.json", "-o", "out", path], cwd=top, capture_output=True, text=True,
                             errors="surrogateescape")
        with open(os.path.join(top, "manifest.json"), "rb") as f:
            raw = f.read()
        manifest = json.loads(raw.decode("utf-8"))
        validator.validate(manifest)
        assert manifest["exit_status"] == run.returncode and manifest["input"] == path
        present = sorted(os.listdir(os.path.join(top, "out"))) if os.path.isdir(os.path.join(top, "out")) else []
        written = [f for f in manifest["files"] if f["status"] == "written"]
        assert sorted(f["file"] for f in written) == present, (sorted(f["file"] for f in written), present)
        # A run that stops (a field it cannot hold) reports nothing after it: those files are "not converted".
        reported = [f for f in manifest["files"] if f["type"] is not None and f["status"] != "not converted"]
        assert manifest["stopped"] or all(f["status"] != "not converted" for f in manifest["files"]), path
        report = parse_report(run.stdout)
        assert [f["file"] for f in reported] == [r[0] for r in report], "manifest and report disagree on the files"
        for f, (name, kind, dims) in zip(reported, report):
            assert f["type"] == kind and f["dimensions"] == [d[0] for d in dims] and f["shape"] == [d[1] for d in dims], f
        for f in written:
            size = os.path.getsize(os.path.join(top, f["path"]))
            assert f["bytes"] == size, f
            if f["shape"]:   # a scalar data set keeps no value: its file is empty
                assert np.dtype(f["dtype"]).itemsize * int(np.prod(f["shape"], dtype=np.int64)) == size, f

        try:
            sd = SD(path, SDC.READ)
        except HDF4Error:
            assert manifest["attributes"] == {}
            return 0
        same_attributes(manifest["attributes"], sd.attributes(full=1), "file attributes")
        compared = 1
        for f in manifest["files"]:
            if f["sds_index"] is None:
                assert f["attributes"] == {} or f["kind"] == "sds", f
                continue
            sds = sd.select(f["sds_index"])
            if f["kind"] == "sds":
                assert sds.info()[0] == f["name"], f
            same_attributes(f["attributes"], sds.attributes(full=1), f["file"])
            compared += 1
        sd.end()
        check_groups(path, manifest)
        return compared


def check_groups(path, manifest):
    """Each data set's `groups` is a chain of Vgroups in pyhdf's V interface: from one that no Vgroup
    holds, each holding the next, the last holding the data set. Same-named data sets (CERES) differ."""
    try:
        hdf = HDF(path)
    except HDF4Error:
        return
    v = hdf.vgstart()
    vgroups, ref = {}, -1
    while True:
        try:
            ref = v.getid(ref)
        except HDF4Error:
            break
        vg = v.attach(ref)
        vgroups[ref] = (vg._name, vg.tagrefs())
        vg.detach()
    v.end()
    hdf.close()
    held = {r for _, members in vgroups.values() for t, r in members if t == HC.DFTAG_VG}
    sd = SD(path, SDC.READ)
    by_name = {}
    for f in manifest["files"]:
        if f["sds_index"] is None or not f["groups"]:
            continue
        data_set = sd.select(f["sds_index"]).ref()
        chains = [[r] for r, (name, _) in vgroups.items() if name == f["groups"][0] and r not in held]
        for name in f["groups"][1:]:
            chains = [c + [r] for c in chains for t, r in vgroups[c[-1]][1]
                      if t == HC.DFTAG_VG and r in vgroups and vgroups[r][0] == name]
        assert any((HC.DFTAG_NDG, data_set) in vgroups[c[-1]][1] or (DFTAG_SD, data_set) in vgroups[c[-1]][1]
                   for c in chains), f"{f['file']}: no Vgroup chain {f['groups']} holds data set {data_set}"
        by_name.setdefault(f["name"], []).append(tuple(f["groups"]))
    sd.end()
    if os.path.basename(path).startswith("sds_CERES"):
        same = by_name["Area Fraction Percentage"]
        assert len(same) == 16 and len(set(same)) == 16, f"CERES: the 16 Area Fraction Percentage: {same}"


def load_readme_loader(readme):
    """The function `load` of the README's section on physical values."""
    text = open(readme).read()
    section = text[text.index("## Physical values"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    namespace = {}
    exec(code, namespace)
    return namespace["load"]


def check_loader(hdfraw, readme, data):
    path = os.path.join(data, "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf")
    if not os.path.exists(path):
        return 0
    load = load_readme_loader(readme)
    sd = SD(path, SDC.READ)
    checked = 0
    with tempfile.TemporaryDirectory() as top:
        subprocess.run([hdfraw, "-o", "out", "-m", "m.json", path], cwd=top, check=True, capture_output=True)
        manifest = json.load(open(os.path.join(top, "m.json")))
        previous = os.getcwd()
        os.chdir(top)
        try:
            for f in manifest["files"]:
                attrs = f["attributes"]
                if f["status"] != "written" or "scale_factor" not in attrs or f["dtype"] not in ("<i2", "<u2"):
                    continue
                values = load("m.json", f["file"])
                sds = sd.select(f["sds_index"])
                a = sds.attributes()
                stored = np.asarray(sds.get())
                expected = (stored.astype(np.float64) - a["add_offset"]) * a["scale_factor"]
                fill = stored == a["_FillValue"]
                assert (np.ma.getmaskarray(values) == fill).all(), f["file"]
                assert np.allclose(values.filled(0)[~fill], expected[~fill], rtol=0, atol=1e-12), f["file"]
                checked += 1
        finally:
            os.chdir(previous)
    assert checked > 10, f"only {checked} scaled fields on the MOD04 granule"
    return checked


def check_crash(hooks, schema, path, field, files):
    """The reads of output file `field` of `path` (`files` output files) abort: the manifest is
    complete and says so."""
    with tempfile.TemporaryDirectory() as top:
        env = dict(os.environ, HDFRAW_TEST_ABORT_IN=field, ASAN_OPTIONS="handle_abort=0")
        run = subprocess.run([hooks, "-m", "m.json", path], cwd=top, env=env, capture_output=True, text=True)
        assert run.returncode == 1, run.stdout[-500:]
        manifest = json.load(open(os.path.join(top, "m.json")))
        jsonschema.Draft202012Validator(schema).validate(manifest)
        crashed = [f for f in manifest["files"] if f["status"] != "written"]
        assert [f["file"] for f in crashed] == [field], crashed
        assert crashed[0]["status"] == "crashed" and "Aborted" in crashed[0]["failure"], crashed
        assert manifest["exit_status"] == 1 and len(manifest["files"]) == files
        assert sorted(os.listdir(top)) == sorted(["m.json"] + [f["file"] for f in manifest["files"]
                                                               if f["status"] == "written"])
        # The input cannot be opened: a manifest all the same.
        run = subprocess.run([hooks, "-m", "missing.json", "no-such-file.hdf"], cwd=top, capture_output=True)
        manifest = json.load(open(os.path.join(top, "missing.json")))
        jsonschema.Draft202012Validator(schema).validate(manifest)
        assert manifest["exit_status"] == 1 and manifest["files"] == [] and "failed" in manifest["closing"]


def main():
    if sys.argv[1] == "--one":
        print(check_file(sys.argv[2], json.load(open(sys.argv[3])), sys.argv[4]))
        return
    hdfraw, hooks, make_fixture, data, schema_path, readme = (os.path.abspath(a) for a in sys.argv[1:7])
    schema = json.load(open(schema_path))
    jsonschema.Draft202012Validator.check_schema(schema)
    fixtures = tempfile.mkdtemp()
    subprocess.run([make_fixture, "--corpus", fixtures], check=True)
    check_crash(hooks, schema, os.path.join(fixtures, "demo.hdf"), "SWATH_Demo_Swath_Radiance.dat", 6)
    mod04 = os.path.join(data, "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf")
    if os.path.exists(mod04):
        check_crash(hooks, schema, mod04, "SWATH_mod04_Cloud_Mask_QA.dat", 79)
    inputs = [os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures))]
    if os.path.isdir(data):
        inputs += [os.path.join(data, n) for n in sorted(os.listdir(data)) if not n.endswith(".md")]
    else:
        print("no shared data: only the fixtures are checked")
    compared = 0
    for path in inputs:
        name = os.path.basename(path)
        child = subprocess.run([sys.executable, __file__, "--one", hdfraw, schema_path, path],
                               capture_output=True, text=True)
        if child.returncode < 0:
            print(f"pyhdf itself crashed on {name} (signal {-child.returncode}): not compared")
            continue
        if child.returncode != 0:
            sys.exit(f"{name}:\n{child.stderr}")
        compared += int(child.stdout.split()[-1])
    scaled = check_loader(hdfraw, readme, data) if os.path.isdir(data) else 0
    shutil.rmtree(fixtures)
    print(f"manifests checked; {compared} attribute sets match pyhdf; {scaled} scaled MOD04 fields match")


if __name__ == "__main__":
    main()
