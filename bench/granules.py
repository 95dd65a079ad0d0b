#!/usr/bin/python3
"""granules.py OLD NEW BARE_FILES DATA_DIR [ROUNDS]: the DEFLATE granules of the shared data converted by two
builds of hdfraw, paired and interleaved (OLD NEW OLD NEW ...), outputs on /dev/shm when it exists. Prints per
granule the median of the pair ratios NEW / OLD at -j1 and -j4, NEW -j4 / OLD -j1, and the write floor (a bare
loop creating the same files, bare_files) / NEW -j1."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GRANULES = ["mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf",
            "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf",
            "eos_grid_MODIS_DEM_SN_h00v08_sinusoidal_tiled_deflate.hdf4",
            "sds_TRMM_3B42.20190110.06.7_deflate_empty_unlimited.HDF",
            "sds_CERES_ZAVG_Aqua_200510_848sds_duplicate_names.hdf"]


def timed(command, cwd):
    """Wall seconds of `command` run in a fresh `cwd`."""
    shutil.rmtree(cwd, ignore_errors=True)
    os.makedirs(cwd)
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    old, new, bare, data = (os.path.abspath(a) for a in sys.argv[1:5])
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 11
    scratch = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    print(f"| granule | MB out | new/old -j1 | new/old -j4 | new -j4 / old -j1 | write floor / new -j1 |")
    print("|---|---|---|---|---|---|")
    for name in GRANULES:
        path = os.path.join(data, name)
        if not os.path.exists(path):
            continue
        # The files a run writes, for the floor.
        listing = os.path.join(scratch, "files")
        out = os.path.join(scratch, "list")
        timed([new, "-j", "1", path], out)
        with open(listing, "w") as f:
            for entry in sorted(os.listdir(out)):
                f.write(f"{os.path.getsize(os.path.join(out, entry))} {entry}\n")
        megabytes = sum(os.path.getsize(os.path.join(out, e)) for e in os.listdir(out)) / 1e6
        commands = {"old1": [old, "-j", "1", path], "new1": [new, "-j", "1", path], "old4": [old, "-j", "4", path],
                    "new4": [new, "-j", "4", path], "floor": [bare, listing]}
        runs = {key: [] for key in commands}
        for _ in range(rounds + 1):   # the first round warms the caches and is not counted
            for key, command in commands.items():
                runs[key].append(timed(command, os.path.join(scratch, key)))
        pairs = lambda a, b: statistics.median(x / y for x, y in zip(runs[a][1:], runs[b][1:]))
        print(f"| {name[:40]} | {megabytes:.1f} | {pairs('new1', 'old1'):.2f} | {pairs('new4', 'old4'):.2f} | "
              f"{pairs('new4', 'old1'):.2f} | {pairs('floor', 'new1'):.2f} |", flush=True)
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
