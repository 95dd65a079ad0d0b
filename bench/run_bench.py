#!/usr/bin/env python3
"""Runs hdfraw, the reference reader (blocked and whole-field) and `hdp dumpsds -b` on every corpus
file, interleaved (A B C D A B C D ...), and prints per case the output bytes and the median (and fastest) wall time
and peak RSS of each, with the ratios hdfraw/reference and hdfraw/hdp.

usage: run_bench.py BIN_DIR CORPUS_DIR REPETITIONS [CASE,CASE...]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

CASES = ["modis_l1b", "grid_tiles", "small_fields", "wide_500", "wide_2000", "mixed_2088", "tall_thin", "chunked_3d",
         "plain_sds", "big_zeros"]


def measure(command, cwd):
    """(seconds, peak RSS in MiB, bytes written) of one run in a fresh directory."""
    timing = os.path.join(cwd, "..", "time.txt")
    # Dirty pages of the previous run would otherwise be written back on this run's time.
    os.sync()
    subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing] + command, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(timing) as f:
        seconds, kib = f.read().split()[-2:]
    written = sum(os.path.getsize(os.path.join(cwd, n)) for n in os.listdir(cwd))
    return float(seconds), int(kib) / 1024, written


def main():
    bin_dir, corpus, repetitions = sys.argv[1], sys.argv[2], int(sys.argv[3])
    cases = sys.argv[4].split(",") if len(sys.argv) > 4 else CASES
    programs = {
        "hdfraw": lambda f: [os.path.join(bin_dir, "hdfraw"), f],
        "hdfraw -j2": lambda f: [os.path.join(bin_dir, "hdfraw"), "-j", "2", f],
        "blocked": lambda f: [os.path.join(bin_dir, "bench", "reference"), "blocked", f],
        "whole": lambda f: [os.path.join(bin_dir, "bench", "reference"), "whole", f],
        "hdp": lambda f: ["hdp", "dumpsds", "-b", "-o", "dump.bin", f],
    }
    rows = []
    for case in (c for c in cases if c != "table_1m"):
        path = os.path.join(corpus, case + ".hdf")
        results = {name: [] for name in programs}
        written = {}
        for _ in range(repetitions):
            for name, command in programs.items():
                work = tempfile.mkdtemp(dir=corpus)
                out = os.path.join(work, "out")
                os.mkdir(out)
                seconds, rss, size = measure(command(path), out)
                results[name].append((seconds, rss))
                written[name] = size
                shutil.rmtree(work)
        rows.append((case, written["hdfraw"], results))
        print(f"{case}: done", file=sys.stderr, flush=True)

    # Peak RSS is that of the largest single process (GNU time reports the largest of the waited-for tree).
    # This machine's processor speed varies between identical runs, so the fastest run is shown too.
    for title, pick in (("median", statistics.median), ("fastest", min)):
        print(f"\n{title} of {repetitions} runs:\n")
        print("| case | output MB | hdfraw -j1 s / MiB | hdfraw -j2 s / MiB | reference blocked s / MiB "
              "| reference whole s / MiB | hdp dumpsds -b s / MiB | -j1 / blocked | -j2 / blocked | -j1 / hdp |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for case, size, results in rows:
            med = {n: (pick(s for s, _ in r), max(m for _, m in r)) for n, r in results.items()}
            cell = lambda n: f"{med[n][0]:.2f} / {med[n][1]:.0f}"
            ratio = lambda a, b: f"{med[a][0] / med[b][0]:.2f}" if med[b][0] > 0 else "-"
            print(f"| {case} | {size / 1e6:.0f} | {cell('hdfraw')} | {cell('hdfraw -j2')} | {cell('blocked')} | "
                  f"{cell('whole')} | {cell('hdp')} | {ratio('hdfraw', 'blocked')} | {ratio('hdfraw -j2', 'blocked')} | "
                  f"{ratio('hdfraw', 'hdp')} |")

        # The cost per field must not grow with the number of fields: four times the fields, about four times the time.
        found = {case: results for case, _, results in rows}
        if "wide_500" in found and "wide_2000" in found:
            growth = lambda n: pick(s for s, _ in found["wide_2000"][n]) / max(pick(s for s, _ in found["wide_500"][n]), 1e-9)
            print(f"\n{title}: wide_2000 / wide_500 (4 times the fields): hdfraw -j1 {growth('hdfraw'):.1f}, "
                  f"hdfraw -j2 {growth('hdfraw -j2'):.1f}, blocked {growth('blocked'):.1f}, hdp {growth('hdp'):.1f}")

    # -a on a table: hdfraw against hdp dumpvd -b, which dumps every table of the file in binary.
    if "table_1m" in cases or len(sys.argv) <= 4:
        path = os.path.join(corpus, "table_1m.hdf")
        table_programs = {"hdfraw -a": [os.path.join(bin_dir, "hdfraw"), "-a", path],
                          "hdp dumpvd -b": ["hdp", "dumpvd", "-b", "-o", "dump.bin", path]}
        times = {name: [] for name in table_programs}
        for _ in range(repetitions):
            for name, command in table_programs.items():
                work = tempfile.mkdtemp(dir=corpus)
                out = os.path.join(work, "out")
                os.mkdir(out)
                times[name].append(measure(command, out)[:2])
                shutil.rmtree(work)
        a, h = (statistics.median(s for s, _ in times[n]) for n in table_programs)
        print(f"\n-a on a table of 1,000,000 records: median of {repetitions} runs\n")
        print("| hdfraw -a s / MiB | hdp dumpvd -b s / MiB | hdfraw / hdp |")
        print("|---|---|---|")
        rss = {n: max(m for _, m in times[n]) for n in table_programs}
        print(f"| {a:.2f} / {rss['hdfraw -a']:.0f} | {h:.2f} / {rss['hdp dumpvd -b']:.0f} | {a / h:.2f} |")

    # What -g, --html and --vrt add: interleaved runs with and without the option.
    for option, option_cases in (("-g", ("modis_l1b", "sinusoidal_2400")), ("--html", ("modis_l1b", "grid_tiles")),
                                 ("--vrt", ("modis_l1b", "grid_tiles", "sinusoidal_2400", "wide_2000"))):
        chosen = [c for c in option_cases if (c in cases or len(sys.argv) <= 4)
                  and os.path.exists(os.path.join(corpus, c + ".hdf"))]
        if not chosen:
            continue
        print(f"\n{option}: median of {repetitions} runs (hdfraw -j1, without and with {option})\n")
        print(f"| case | without s | with {option} s | added s | with / without | with {option} MiB |")
        print("|---|---|---|---|---|---|")
        for case in chosen:
            path = os.path.join(corpus, case + ".hdf")
            times = {"": [], option: []}
            rss = 0.0
            for _ in range(repetitions):
                for given in times:
                    work = tempfile.mkdtemp(dir=corpus)
                    out = os.path.join(work, "out")
                    os.mkdir(out)
                    command = [os.path.join(bin_dir, "hdfraw")] + ([given] if given else []) + [path]
                    seconds, mib, _ = measure(command, out)
                    times[given].append(seconds)
                    if given:
                        rss = max(rss, mib)
                    shutil.rmtree(work)
            without, with_option = statistics.median(times[""]), statistics.median(times[option])
            print(f"| {case} | {without:.2f} | {with_option:.2f} | {with_option - without:.2f} | "
                  f"{with_option / without:.2f} | {rss:.0f} |")

if __name__ == "__main__":
    main()
