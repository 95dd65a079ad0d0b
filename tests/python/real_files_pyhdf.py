#!/usr/bin/python3
"""Converts every real file of the shared data folder and compares each SDS_*.dat output with what
Debian's pyhdf (an SD reader independent of hdfraw and of its block reads) gives for that data set.

usage: real_files_pyhdf.py HDFRAW DATA_DIR
Each file is compared in a process of its own: pyhdf itself crashes on some of them, which is then
said and skipped.
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from pyhdf.SD import SD, SDC
from pyhdf.error import HDF4Error

DTYPES = {"char8": "S1", "uchar8": "u1", "int8": "i1", "uint8": "u1", "int16": "=i2", "uint16": "=u2",
          "int32": "=i4", "uint32": "=u4", "float32": "=f4", "float64": "=f8"}


def reports(text):
    """(file, type) of every SDS output, in report order."""
    out = []
    for line in text.splitlines():
        m = re.match(r"^ (\S+)  (SDS_.+\.dat) \(", line)
        if m:
            out.append((m.group(2), m.group(1)))
    return out


def data_set_of_each_file(sd, files):
    """The SD index behind each reported file. The reports follow the SD indexes in order, skipping
    the data sets of swath and grid fields; a name used before gets _2, _3, ... before .dat."""
    by_file = {}
    index, count = 0, sd.info()[0]
    for file in files:
        while index < count:
            stem = "SDS_" + re.sub(r"[ /\\]", "_", sd.select(index).info()[0])
            if file == stem + ".dat" or re.fullmatch(re.escape(stem) + r"_[0-9]+\.dat", file):
                by_file[file] = index
                index += 1
                break
            index += 1
    return by_file


def compare_file(hdfraw, path):
    """Number of SDS outputs of `path` compared with pyhdf; raises AssertionError on a difference."""
    path = os.path.abspath(path)
    try:
        sd = SD(path, SDC.READ)
    except HDF4Error:
        return 0
    compared = 0
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([hdfraw, path], cwd=out, capture_output=True, text=True)
        kinds = reports(run.stdout)
        by_file = data_set_of_each_file(sd, [file for file, _ in kinds])
        assert len(set(file for file, _ in kinds)) == len(kinds), f"{os.path.basename(path)}: a name used twice"
        for file, kind in kinds:
            target = os.path.join(out, file)
            if not os.path.exists(target) or file not in by_file:
                continue
            sds = sd.select(by_file[file])
            rank, dims = sds.info()[1], sds.info()[2]
            if rank == 0 or np.prod(dims) == 0:
                continue
            try:
                expected = np.ascontiguousarray(np.asarray(sds.get())).astype(DTYPES[kind])
            except HDF4Error:
                continue
            written = np.fromfile(target, dtype=DTYPES[kind])
            assert written.tobytes() == expected.tobytes(), f"{os.path.basename(path)}: {file} differs from pyhdf"
            compared += 1
    sd.end()
    return compared


def main():
    if sys.argv[1] == "--one":
        print(compare_file(sys.argv[2], sys.argv[3]))
        return
    hdfraw, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.isdir(data):
        print("no shared data: skipped")
        return
    compared = 0
    for name in sorted(os.listdir(data)):
        if name.endswith(".md"):
            continue
        child = subprocess.run([sys.executable, __file__, "--one", hdfraw, os.path.join(data, name)],
                               capture_output=True, text=True)
        if child.returncode < 0:
            print(f"pyhdf itself crashed on {name} (signal {-child.returncode}): not compared")
            continue
        if child.returncode != 0:
            sys.exit(child.stderr)
        compared += int(child.stdout.split()[-1])
    print(f"{compared} SDS outputs of the real files match pyhdf")


if __name__ == "__main__":
    main()
