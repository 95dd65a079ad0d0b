#!/usr/bin/python3
"""Follows the README's numpy recipe on a converted fixture: every output file, loaded with the dtype
and shape its report gives, holds the values that an independent reader (pyhdf's SD interface) reads
from the input.

usage: numpy_recipe.py HDFRAW MAKE_FIXTURE
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from pyhdf.SD import SD, SDC

# The README's table: report type -> numpy dtype (native byte order, as hdfraw writes).
DTYPES = {
    "char8": "i1", "uchar8": "u1", "int8": "i1", "uint8": "u1",
    "int16": "=i2", "uint16": "=u2", "int32": "=i4", "uint32": "=u4",
    "float32": "=f4", "float64": "=f8",
}


def parse_report(text):
    """[(file, type, [dims])] from hdfraw's report, in order."""
    reports = []
    for line in text.splitlines():
        first = re.match(r"^ (\S+)  (\S+\.dat) \(", line)
        dim = re.match(r'^    Dim \d+:  ".*" = (\d+)$', line)
        if first:
            reports.append((first.group(2), first.group(1), []))
        elif dim and reports:
            reports[-1][2].append(int(dim.group(1)))
    return reports


def main():
    hdfraw, make_fixture = (os.path.abspath(p) for p in sys.argv[1:3])
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "demo.hdf")
        subprocess.run([make_fixture, source], check=True)
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        run = subprocess.run([hdfraw, source], cwd=out, capture_output=True, text=True)
        assert run.returncode == 0, run.stdout
        reports = parse_report(run.stdout)
        assert reports, run.stdout

        sd = SD(source, SDC.READ)
        datasets = {name: sd.select(name).get() for name in sd.datasets()}
        checked = 0
        for file, kind, dims in reports:
            values = np.fromfile(os.path.join(out, file), dtype=DTYPES[kind]).reshape(dims)
            # The data set that holds this field: named as the file's last part (swath and grid fields)
            # or as the whole name after SDS_.
            matches = [name for name in datasets
                       if file == "SDS_" + name.replace(" ", "_") + ".dat"
                       or (not file.startswith("SDS_") and file.endswith("_" + name.replace(" ", "_") + ".dat"))]
            assert len(matches) == 1, (file, matches)
            expected = np.asarray(datasets[matches[0]])
            assert values.dtype == expected.dtype or values.dtype.kind == expected.dtype.kind, (file, values.dtype, expected.dtype)
            assert values.shape == expected.shape, (file, values.shape, expected.shape)
            assert np.array_equal(values, expected), file
            checked += 1
        print(f"{checked} output files match the independent reader")


if __name__ == "__main__":
    main()
