#!/usr/bin/python3
"""Why a file does not open, on standard error, with the report's line and status unchanged: files
that other libraries write (h5py's HDF5, netCDF4-python's netCDF-4 and 64-bit-offset netCDF), a
missing file, a directory, a file the user may not read (run as nobody), an HDF4 file cut short. A
classic netCDF-3 file is read by the HDF4 library and converts with nothing on standard error. An
output file or manifest that cannot be created gives the system's reason.

usage: open_failures_test.py HDFRAW
"""
import os
import shutil
import subprocess
import sys
import tempfile

import h5py
import netCDF4
import numpy as np
from pyhdf.SD import SD, SDC

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testkit import JOBS, check, finish  # noqa: E402

NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def hdfraw_run(hdfraw, args, cwd, as_nobody=False):
    p = subprocess.run((NOBODY if as_nobody else []) + [hdfraw, "-j", JOBS] + args, cwd=cwd, capture_output=True)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def netcdf(path, format):
    with netCDF4.Dataset(path, "w", format=format) as nc:
        nc.createDimension("x", 4)
        v = nc.createVariable("v", "i2", ("x",))
        v[:] = np.arange(4, dtype=np.int16)


def hdf4(path):
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    sds = sd.create("v", SDC.INT16, (30, 20))
    sds[:] = np.arange(600, dtype=np.int16).reshape(30, 20)
    sds.endaccess()
    sd.end()


def main():
    hdfraw = os.path.abspath(sys.argv[1])
    top = tempfile.mkdtemp()
    os.chmod(top, 0o755)   # nobody reaches the files below
    try:
        with h5py.File(os.path.join(top, "h5.hdf"), "w") as f:
            f["v"] = np.arange(4)
        netcdf(os.path.join(top, "nc4.nc"), "NETCDF4")
        netcdf(os.path.join(top, "nc4classic.nc"), "NETCDF4_CLASSIC")
        netcdf(os.path.join(top, "offset64.nc"), "NETCDF3_64BIT_OFFSET")
        netcdf(os.path.join(top, "classic.nc"), "NETCDF3_CLASSIC")
        hdf4(os.path.join(top, "whole.hdf"))
        with open(os.path.join(top, "whole.hdf"), "rb") as f:
            whole = f.read()
        with open(os.path.join(top, "cut.hdf"), "wb") as f:
            f.write(whole[:120])   # inside the first block of data descriptors
        shutil.copy(os.path.join(top, "whole.hdf"), os.path.join(top, "secret.hdf"))
        os.chmod(os.path.join(top, "secret.hdf"), 0o600)
        os.makedirs(os.path.join(top, "folder.hdf"))

        cases = [
            ("h5.hdf", "not an HDF4 file: an HDF5 file", False),
            ("nc4.nc", "not an HDF4 file: a netCDF-4 file", False),
            ("nc4classic.nc", "not an HDF4 file: a netCDF-4 file", False),
            ("offset64.nc", "not an HDF4 file: a 64-bit-offset netCDF file", False),
            ("missing.hdf", "no such file", False),
            ("folder.hdf", "is a directory", False),
            ("secret.hdf", "permission denied", True),
            ("cut.hdf", "truncated: the file ends before its data descriptors say", False),
        ]
        for name, reason, as_nobody in cases:
            work = tempfile.mkdtemp(dir=top)
            os.chmod(work, 0o777)
            path = os.path.join(top, name)
            status, out, err = hdfraw_run(hdfraw, [path], work, as_nobody)
            check(out == f"Open HDFEOS/HDF file {path} failed or file doesn't exist.\n\n", f"{name}: stdout {out!r}")
            check(err == f"hdfraw: {path}: {reason}\n", f"{name}: stderr {err!r}")
            check(status == 1, f"{name}: status {status}")
            check(os.listdir(work) == [], f"{name}: files left {os.listdir(work)}")

        # Read by the HDF4 library as always: converted, nothing on standard error.
        work = tempfile.mkdtemp(dir=top)
        status, out, err = hdfraw_run(hdfraw, [os.path.join(top, "classic.nc")], work)
        check(status == 0 and err == "" and "SDS_v.dat" in out, f"classic netCDF: {status} {err!r} {out!r}")
        check(os.path.getsize(os.path.join(work, "SDS_v.dat")) == 8, "classic netCDF: the values are written")

        # An output directory nobody may write into, and a manifest in a directory that does not exist.
        work = tempfile.mkdtemp(dir=top)
        os.chmod(work, 0o755)
        status, out, err = hdfraw_run(hdfraw, [os.path.join(top, "whole.hdf")], work, as_nobody=True)
        check(out.endswith("open output file SDS_v.dat failed.\n") and status == 1, f"read-only: {status} {out!r}")
        check(err == "hdfraw: SDS_v.dat: Permission denied\n", f"read-only: stderr {err!r}")
        work = tempfile.mkdtemp(dir=top)
        status, out, err = hdfraw_run(hdfraw, ["-m", "no/such/m.json", os.path.join(top, "whole.hdf")], work)
        check(out.endswith("\nwrite manifest no/such/m.json failed.\n") and status == 1, f"manifest: {status} {out!r}")
        check(err == "hdfraw: no/such/m.json: No such file or directory\n", f"manifest: stderr {err!r}")
    finally:
        shutil.rmtree(top)
    print("ok: every open failure says why on standard error")
    finish()


if __name__ == "__main__":
    main()
