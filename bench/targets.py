#!/usr/bin/python3
"""targets.py OLD NEW BIN_DIR CORPUS DATA_DIR [ROUNDS [GROUP,GROUP...]]: the compressed granules' targets, two builds
of hdfraw paired and interleaved (OLD NEW OLD NEW ...), every output in a fresh directory on /dev/shm (removed
outside the timing), the first round not counted. Every figure is the median over the rounds of the ratio of two
runs of the same round; the load average is printed beside each case.

groups: decode (the DEFLATE granules at -j1 and -j4 against the old -j1 and the bare write of the same files),
geo (-g --scan-rows=10 on MOD35), documents (--html on modis_l1b, --vrt and --references on MOD35),
files (the many-file cases against hdp plus the bare loop creating the same files), fixed (what a run costs before
any value: the program started alone (-V), and the plan with nothing converted (-f matching no file), each as a
share of the old -j1 run)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from granules import timed  # noqa: E402  (beside this script)

DECODE = [("MOD35", "data:mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf"),
          ("MOD04", "data:eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf"),
          ("MODIS DEM", "data:eos_grid_MODIS_DEM_SN_h00v08_sinusoidal_tiled_deflate.hdf4"),
          ("grid_tile", "corpus:grid_tile.hdf"), ("chunked_3d", "corpus:chunked_3d.hdf"),
          ("mcd43a3_like", "corpus:mcd43a3_like.hdf"), ("grid_tiles", "corpus:grid_tiles.hdf")]


def load():
    return os.getloadavg()[0]


def rounds_of(commands, scratch, rounds):
    """Interleaved runs: per key, the list of seconds (the warming round dropped)."""
    runs = {key: [] for key in commands}
    for _ in range(rounds + 1):
        for key, command in commands.items():
            runs[key].append(timed(command, os.path.join(scratch, key.replace(" ", "_"))))
    return {key: seconds[1:] for key, seconds in runs.items()}


def ratio(runs, a, b):
    return statistics.median(x / y for x, y in zip(runs[a], runs[b]))


def listing_of(command, scratch):
    """The files `command` writes, as bare_files reads them, and their megabytes."""
    out = os.path.join(scratch, "list")
    timed(command, out)
    listing = os.path.join(scratch, "files")
    with open(listing, "w") as f:
        for entry in sorted(os.listdir(out)):
            f.write(f"{os.path.getsize(os.path.join(out, entry))} {entry}\n")
    return listing, sum(os.path.getsize(os.path.join(out, e)) for e in os.listdir(out)) / 1e6


def decode(old, new, bare, paths, scratch, rounds):
    print("\n| case | MB out | load | old -j1 s | new -j1 s | new/old -j1 | new/old -j4 | new -j4 / old -j1 | "
          "write floor / new -j1 | new -j4 / write floor |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for label, path in paths:
        listing, megabytes = listing_of([new, path], scratch)
        before = load()
        runs = rounds_of({"old1": [old, "-j", "1", path], "new1": [new, "-j", "1", path],
                          "old4": [old, "-j", "4", path], "new4": [new, "-j", "4", path],
                          "floor": [bare, listing]}, scratch, rounds)
        print(f"| {label} | {megabytes:.1f} | {before:.1f}-{load():.1f} | {statistics.median(runs['old1']):.3f} | "
              f"{statistics.median(runs['new1']):.3f} | {ratio(runs, 'new1', 'old1'):.2f} | "
              f"{ratio(runs, 'new4', 'old4'):.2f} | {ratio(runs, 'new4', 'old1'):.2f} | "
              f"{ratio(runs, 'floor', 'new1'):.2f} | {ratio(runs, 'new4', 'floor'):.2f} |", flush=True)


def geo(old, new, mod35, scratch, rounds):
    print("\n| case | jobs | load | old without s | new (with - without) / old without | "
          "old (with - without) / old without | new without / old without |")
    print("|---|---|---|---|---|---|---|")
    for jobs in ("1", "2"):
        before = load()
        runs = rounds_of({"old": [old, "-j", jobs, mod35], "old -g": [old, "-j", jobs, "-g", "--scan-rows=10", mod35],
                          "new": [new, "-j", jobs, mod35], "new -g": [new, "-j", jobs, "-g", "--scan-rows=10", mod35]},
                         scratch, rounds)
        added = lambda build: statistics.median((g - w) / o for g, w, o in
                                                zip(runs[build + " -g"], runs[build], runs["old"]))
        print(f"| MOD35 | {jobs} | {before:.1f}-{load():.1f} | {statistics.median(runs['old']):.3f} | "
              f"{added('new'):.2f} | {added('old'):.2f} | {ratio(runs, 'new', 'old'):.2f} |", flush=True)


def documents(old, new, corpus, mod35, scratch, rounds):
    print("\n| case | option | load | new without s | new with / new without | old with / old without | "
          "new (with - without) / old without |")
    print("|---|---|---|---|---|---|---|")
    for label, path, option in (("modis_l1b", os.path.join(corpus, "modis_l1b.hdf"), ["--html"]),
                                ("MOD35", mod35, ["--vrt"]), ("MOD35", mod35, ["--references=refs.json"])):
        before = load()
        runs = rounds_of({"old": [old, path], "old with": [old] + option + [path],
                          "new": [new, path], "new with": [new] + option + [path]}, scratch, rounds)
        added = statistics.median((g - w) / o for g, w, o in zip(runs["new with"], runs["new"], runs["old"]))
        print(f"| {label} | {' '.join(option)} | {before:.1f}-{load():.1f} | {statistics.median(runs['new']):.3f} | "
              f"{ratio(runs, 'new with', 'new'):.2f} | {ratio(runs, 'old with', 'old'):.2f} | {added:.3f} |", flush=True)


def files(old, new, bare, corpus, scratch, rounds):
    print("\n| case | files | load | new s | hdp s | bare loop s | new / (hdp + loop) | old / (hdp + loop) | "
          "new / old |")
    print("|---|---|---|---|---|---|---|---|---|")
    for case in ("wide_2000", "small_fields", "mixed_2088"):
        path = os.path.join(corpus, case + ".hdf")
        if not os.path.exists(path):
            continue
        listing, _ = listing_of([new, path], scratch)
        with open(listing) as f:
            count = sum(1 for _ in f)
        before = load()
        runs = rounds_of({"old": [old, path], "new": [new, path], "hdp": ["hdp", "dumpsds", "-b", "-o", "dump.bin", path],
                          "loop": [bare, listing]}, scratch, rounds)
        floor = lambda build: statistics.median(b / (h + l) for b, h, l in zip(runs[build], runs["hdp"], runs["loop"]))
        med = {k: statistics.median(v) for k, v in runs.items()}
        print(f"| {case} | {count} | {before:.1f}-{load():.1f} | {med['new']:.3f} | {med['hdp']:.3f} | "
              f"{med['loop']:.3f} | {floor('new'):.2f} | {floor('old'):.2f} | {ratio(runs, 'new', 'old'):.2f} |",
              flush=True)


def fixed(old, new, paths, scratch, rounds):
    print("\n| case | load | old -j1 s | new -V / old -j1 | new, nothing converted / old -j1 | new -j1 / old -j1 |")
    print("|---|---|---|---|---|---|")
    for label, path in paths:
        if label not in ("MOD35", "MOD04"):
            continue
        before = load()
        runs = rounds_of({"old": [old, "-j", "1", path], "version": [new, "-V"],
                          "plan": [new, "-f", "no file has this name", path], "new": [new, "-j", "1", path]},
                         scratch, rounds)
        print(f"| {label} | {before:.1f}-{load():.1f} | {statistics.median(runs['old']):.3f} | "
              f"{ratio(runs, 'version', 'old'):.2f} | {ratio(runs, 'plan', 'old'):.2f} | {ratio(runs, 'new', 'old'):.2f} |",
              flush=True)


def main():
    old, new, bin_dir, corpus, data = (os.path.abspath(a) for a in sys.argv[1:6])
    rounds = int(sys.argv[6]) if len(sys.argv) > 6 else 11
    groups = sys.argv[7].split(",") if len(sys.argv) > 7 else ["decode", "fixed", "geo", "documents", "files"]
    bare = os.path.join(bin_dir, "bench", "bare_files")
    where = {"data": data, "corpus": corpus}
    paths = [(label, os.path.join(where[place.split(":")[0]], place.split(":")[1])) for label, place in DECODE]
    paths = [(label, path) for label, path in paths if os.path.exists(path)]
    mod35 = os.path.join(data, DECODE[0][1].split(":")[1])
    scratch = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    print(f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.cpu_count()} cores, median of {rounds} "
          f"paired rounds")
    try:
        if "decode" in groups:
            decode(old, new, bare, paths, scratch, rounds)
        if "fixed" in groups:
            fixed(old, new, paths, scratch, rounds)
        if "geo" in groups and os.path.exists(mod35):
            geo(old, new, mod35, scratch, rounds)
        if "documents" in groups:
            documents(old, new, corpus, mod35, scratch, rounds)
        if "files" in groups:
            files(old, new, bare, corpus, scratch, rounds)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
