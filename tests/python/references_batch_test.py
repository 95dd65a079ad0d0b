#!/usr/bin/python3
"""The README's batch recipe: four granules converted with --references (two with --virtual), opened
together with xarray's open_mfdataset on a dask.distributed LocalCluster of two workers; each
granule's mean of a scaled field with fill values and of a float field is numpy's mean of pyhdf's
values within 1e-6 relative.

The granules are written here with pyhdf: the same data sets, different values.

usage: references_batch_test.py HDFRAW
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

try:
    import dask  # noqa: F401
    import distributed
    import fsspec
    import xarray as xr
    import zarr  # noqa: F401
    from pyhdf.SD import SD, SDC
except ImportError as missing:
    print(f"skipped: {missing} (scripts/setup --tests installs it)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testkit  # noqa: E402
from testkit import check  # noqa: E402


def write_granule(path, seed):
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    rng = np.random.default_rng(seed)
    counts = rng.integers(0, 20000, (60, 80), dtype=np.int16)
    counts[rng.random((60, 80)) < 0.1] = -1   # fill
    radiance = sd.create("radiance", SDC.INT16, (60, 80))
    for i, name in enumerate(("along", "across")):
        radiance.dim(i).setname(name)
    radiance.setfillvalue(-1)
    radiance.setcal(0.002, 0.0, 100.0, 0.0, SDC.INT16)
    radiance[:] = counts
    radiance.endaccess()
    temperature = sd.create("temperature", SDC.FLOAT32, (60, 80))
    for i, name in enumerate(("along", "across")):
        temperature.dim(i).setname(name)
    temperature[:] = (250 + 40 * rng.random((60, 80))).astype(np.float32)
    temperature.endaccess()
    sd.end()


def expected_means(path):
    sd = SD(path, SDC.READ)
    counts = sd.select("radiance").get().astype(np.float64)
    radiance = 0.002 * (counts[counts != -1] - 100.0)   # HDF4's rule, fill left out
    temperature = sd.select("temperature").get().astype(np.float64)
    sd.end()
    return radiance.mean(), temperature.mean()


def cluster():
    """Two worker processes where the sandbox allows them, else two workers in this process."""
    try:
        return distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None), True
    except Exception as why:  # noqa: BLE001  (whatever stops processes: the sandbox, no shared memory)
        print(f"worker processes could not start ({why!r}): two workers in this process instead")
        return distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None), False


def main():
    hdfraw = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        references, expected = [], []
        for i in range(4):
            source = os.path.join(work, f"granule{i}.hdf")
            write_granule(source, i)
            expected.append(expected_means(source))
            refs = os.path.join(work, f"granule{i}.json")
            args = ["-o", os.path.join(work, f"out{i}"), "--references=" + refs] + (["--virtual"] if i % 2 else [])
            status, _ = testkit.run(hdfraw, args + [source], work)
            check(status == 0, f"granule {i}: exit status {status}")
            references.append(refs)
        local, processes = cluster()
        with local, distributed.Client(local) as client:
            check(len(client.scheduler_info()["workers"]) == 2, "the cluster has not two workers")
            # The README's recipe.
            maps = [fsspec.get_mapper("reference://", fo=path) for path in references]
            ds = xr.open_mfdataset(maps, engine="zarr", combine="nested", concat_dim="granule", parallel=True,
                                   decode_times=False, backend_kwargs={"consolidated": False})
            radiance = ds["SDS_radiance"].mean(dim=("along", "across")).compute().values
            temperature = ds["SDS_temperature"].mean(dim=("along", "across")).compute().values
        for i, (want_radiance, want_temperature) in enumerate(expected):
            check(abs(radiance[i] - want_radiance) <= 1e-6 * abs(want_radiance),
                  f"granule {i}: radiance mean {radiance[i]!r}, numpy {want_radiance!r}")
            check(abs(temperature[i] - want_temperature) <= 1e-6 * abs(want_temperature),
                  f"granule {i}: temperature mean {temperature[i]!r}, numpy {want_temperature!r}")
        print(f"4 granules on 2 {'worker processes' if processes else 'workers in one process'}: "
              f"radiance means {radiance}, temperature means {temperature}")
    testkit.finish()


if __name__ == "__main__":
    main()
