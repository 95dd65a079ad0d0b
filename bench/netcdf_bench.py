#!/usr/bin/python3
"""hdfraw --netcdf against xarray's to_netcdf of the reference file's dataset with the same chunks, zlib
level 4 and shuffle (what a Python user would take), on the benchmark's deflate grid (grid_tiles) and the
real MOD35 granule. Runs interleaved (hdfraw -j1 without and with --netcdf, the same at -j4, xarray, ...),
sync before each; prints the
median of the pair ratios hdfraw / xarray, where xarray's time is that of open_dataset + to_netcdf inside
its process (imports and the conversion that made the reference file not counted) and, beside it, of its
whole process; the file sizes; and the floor: the same chunks' shuffled bytes deflated at level 4 in one
process (bench/compress_floor), by hdfraw's compressor and by zlib.

usage: netcdf_bench.py BIN_DIR CORPUS_DIR REPETITIONS
       netcdf_bench.py --xarray REFS OUT.nc     (one xarray run; prints its seconds)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MOD35 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data",
                     "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf")


def open_references(refs):
    import xarray as xr
    return xr.open_dataset("reference://", engine="zarr", mask_and_scale=False, decode_times=False,
                           backend_kwargs={"consolidated": False, "storage_options": {"fo": refs}})


def storable(ds):
    """The attributes netCDF cannot hold as they are (nested JSON, null, booleans) as a user makes them."""
    def fix(attrs):
        for k, v in list(attrs.items()):
            if v is None:
                del attrs[k]
            elif isinstance(v, (dict, list)) and not all(isinstance(x, (int, float, str)) for x in (v if isinstance(v, list) else [None])):
                attrs[k] = json.dumps(v)
            elif isinstance(v, bool):
                attrs[k] = int(v)
    fix(ds.attrs)
    for v in ds.variables.values():
        fix(v.attrs)
    return ds


def encoding(ds):
    """The reference file's chunks (cut to the array), zlib level 4 and shuffle, for every chunked variable."""
    out = {}
    for name, v in ds.variables.items():
        chunks = v.encoding.get("chunks") or v.shape
        if v.ndim and all(v.shape) and v.dtype.kind in "fiu":
            out[name] = {"zlib": True, "complevel": 4, "shuffle": True,
                         "chunksizes": tuple(max(1, min(c, s)) for c, s in zip(chunks, v.shape))}
    return out


def xarray_run(refs, path):
    import xarray  # noqa: F401  (imported before the clock starts, as in a session)
    import netCDF4  # noqa: F401
    start = time.perf_counter()
    ds = storable(open_references(refs))
    ds.to_netcdf(path, engine="netcdf4", format="NETCDF4", encoding=encoding(ds))
    print(f"{time.perf_counter() - start:.6f}")


def floor_inputs(refs, work):
    """Every chunk of the chunked variables, padded to the whole chunk and shuffled, into CHUNKS and LENGTHS."""
    import numpy as np
    ds = open_references(refs)
    data, lengths = os.path.join(work, "chunks.bin"), os.path.join(work, "lengths.txt")
    with open(data, "wb") as d, open(lengths, "w") as n:
        for name, settings in encoding(ds).items():
            values = ds[name].values
            stored = settings["chunksizes"]
            grid = [range(0, s, c) for s, c in zip(values.shape, stored)]
            for corner in np.ndindex(*[len(g) for g in grid]):
                start = [g[i] for g, i in zip(grid, corner)]
                part = values[tuple(slice(a, a + c) for a, c in zip(start, stored))]
                whole = np.zeros(stored, dtype=values.dtype)
                whole[tuple(slice(0, s) for s in part.shape)] = part
                raw = whole.astype(whole.dtype.newbyteorder("<")).view(np.uint8).reshape(-1, values.dtype.itemsize)
                shuffled = raw.T.tobytes() if values.dtype.itemsize > 1 else raw.tobytes()
                d.write(shuffled)
                n.write(f"{len(shuffled)}\n")
    return data, lengths


def timed(command, cwd):
    shutil.rmtree(cwd, ignore_errors=True)
    os.makedirs(cwd)
    os.sync()
    start = time.perf_counter()
    p = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}: {p.stderr}")
    return seconds, p.stdout


def main():
    if sys.argv[1] == "--xarray":
        xarray_run(sys.argv[2], sys.argv[3])
        return
    bin_dir, corpus, repetitions = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    hdfraw = os.path.join(bin_dir, "hdfraw")
    cases = [(c, os.path.join(corpus, c + ".hdf")) for c in ("grid_tiles",) if os.path.exists(os.path.join(corpus, c + ".hdf"))]
    if os.path.exists(MOD35):
        cases.append(("MOD35 (real)", os.path.abspath(MOD35)))
    print(f"\n--netcdf against xarray's to_netcdf (zlib 4, shuffle, the same chunks): median of {repetitions} "
          "interleaved runs, ratios taken pair by pair\n")
    print("| case | conversion alone -j1 / -j4 s | hdfraw --netcdf -j1 / -j4 s | xarray to_netcdf s (its process s) "
          "| -j1 / xarray | -j4 / xarray | -j1 / -j4 / xarray process | size / xarray's "
          "| floor: one process, hdfraw's / zlib s |")
    print("|---|---|---|---|---|---|---|---|---|")
    for case, source in cases:
        work = tempfile.mkdtemp(dir=corpus)
        try:
            prep = os.path.join(work, "prep")
            timed([hdfraw, "-j", "4", "--references=refs.json", source], prep)
            refs = os.path.join(prep, "refs.json")
            runs = {"j1": [], "j4": [], "plain j1": [], "plain j4": [], "xarray": [], "xarray process": []}
            sizes = {}
            for _ in range(repetitions):
                for jobs in ("1", "4"):
                    out = os.path.join(work, "j" + jobs)
                    runs["plain j" + jobs].append(timed([hdfraw, "-j", jobs, source], out)[0])
                    runs["j" + jobs].append(timed([hdfraw, "-j", jobs, "--netcdf=granule.nc", source], out)[0])
                    sizes["hdfraw"] = os.path.getsize(os.path.join(out, "granule.nc"))
                out = os.path.join(work, "xarray")
                seconds, printed = timed([sys.executable, os.path.abspath(__file__), "--xarray", refs,
                                          os.path.join(out, "granule.nc")], out)
                runs["xarray"].append(float(printed.split()[-1]))
                runs["xarray process"].append(seconds)
                sizes["xarray"] = os.path.getsize(os.path.join(out, "granule.nc"))
            data, lengths = floor_inputs(refs, work)
            floors = [subprocess.run([os.path.join(bin_dir, "bench", "compress_floor"), data, lengths],
                                     capture_output=True, text=True, check=True).stdout.split()
                      for _ in range(repetitions)]
            ours = statistics.median(float(f[5]) for f in floors)
            zlib = statistics.median(float(f[10]) for f in floors)
            med = {n: statistics.median(r) for n, r in runs.items()}
            ratio = lambda a, b: statistics.median(x / y for x, y in zip(runs[a], runs[b]))  # noqa: E731
            print(f"| {case} | {med['plain j1']:.3f} / {med['plain j4']:.3f} | {med['j1']:.3f} / {med['j4']:.3f} | "
                  f"{med['xarray']:.3f} ({med['xarray process']:.3f}) | {ratio('j1', 'xarray'):.2f} | "
                  f"{ratio('j4', 'xarray'):.2f} | {ratio('j1', 'xarray process'):.2f} / {ratio('j4', 'xarray process'):.2f} | "
                  f"{sizes['hdfraw'] / sizes['xarray']:.3f} | {ours:.3f} / {zlib:.3f} |")
            sys.stdout.flush()
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
