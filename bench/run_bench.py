#!/usr/bin/env python3
"""Runs hdfraw, the reference reader (blocked and whole-field) and `hdp dumpsds -b` on every corpus
file, interleaved (A B C D A B C D ...), and prints per case the output bytes and the median (and fastest) wall time
and peak RSS of each, with the ratios hdfraw/reference and hdfraw/hdp.

usage: run_bench.py BIN_DIR CORPUS_DIR REPETITIONS [CASE,CASE...]   (mod35: the real MOD35 granule's -g runs)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CASES = ["modis_l1b", "grid_tiles", "grid_tile", "mcd43a3_like", "small_fields", "wide_500", "wide_2000", "mixed_2088", "tall_thin", "chunked_3d",
         "plain_sds", "big_zeros"]


def measure(command, cwd):
    """(seconds, peak RSS in MiB, bytes written) of one run in a fresh directory."""
    timing = os.path.join(cwd, "..", "time.txt")
    # Dirty pages of the previous run would otherwise be written back on this run's time.
    os.sync()
    # GNU time for the peak RSS (the largest single process of the tree it waits for; a child forked
    # from Python would count Python's pages), the wall time to the microsecond around it.
    started = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", timing] + command, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - started
    with open(timing) as f:
        kib = f.read().split()[-1]
    written = sum(os.path.getsize(os.path.join(cwd, n)) for n in os.listdir(cwd))
    return seconds, int(kib) / 1024, written


def fresh_run(corpus, command):
    """measure() in a directory of its own, removed afterwards."""
    work = tempfile.mkdtemp(dir=corpus)
    out = os.path.join(work, "out")
    os.mkdir(out)
    try:
        return measure(command, out)
    finally:
        shutil.rmtree(work)


def paired(corpus, programs, repetitions):
    """Interleaved runs of each program: per name, the list of (seconds, MiB)."""
    results = {name: [] for name in programs}
    for _ in range(repetitions):
        for name, command in programs.items():
            results[name].append(fresh_run(corpus, command)[:2])
    return results


def main():
    bin_dir, corpus, repetitions = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    cases = sys.argv[4].split(",") if len(sys.argv) > 4 else CASES
    programs = {
        "hdfraw": lambda f: [os.path.join(bin_dir, "hdfraw"), f],
        "hdfraw -j2": lambda f: [os.path.join(bin_dir, "hdfraw"), "-j", "2", f],
        "blocked": lambda f: [os.path.join(bin_dir, "bench", "reference"), "blocked", f],
        "whole": lambda f: [os.path.join(bin_dir, "bench", "reference"), "whole", f],
        "hdp": lambda f: ["hdp", "dumpsds", "-b", "-o", "dump.bin", f],
    }
    rows = []
    for case in (c for c in cases if os.path.exists(os.path.join(corpus, c + ".hdf")) and c != "table_1m"):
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

    # What -g, --html, --references, --virtual and --vrt add: interleaved runs with and without the option.
    for option, option_cases in (("-g", ("modis_l1b", "sinusoidal_2400")), ("--html", ("modis_l1b", "grid_tiles")),
                                 ("--references=refs.json", ("modis_l1b", "grid_tiles")),
                                 ("--references=refs.json --virtual", ("grid_tiles",)),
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
            hdfraw = os.path.join(bin_dir, "hdfraw")
            times = paired(corpus, {"": [hdfraw, path], option: [hdfraw] + option.split() + [path]}, repetitions)
            without, with_option = (statistics.median(s for s, _ in times[n]) for n in ("", option))
            rss = max(m for _, m in times[option])
            print(f"| {case} | {without:.2f} | {with_option:.2f} | {with_option - without:.2f} | "
                  f"{with_option / without:.2f} | {rss:.0f} |")

    # -g on a MODIS 1 km swath as it is used (--scan-rows=10), with one and two workers; the real MOD35
    # granule too when the shared data is there.
    real = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data",
                        "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf")
    geo_cases = [(c, os.path.join(corpus, c + ".hdf")) for c in ("modis_l1b",)
                 if (c in cases or len(sys.argv) <= 4) and os.path.exists(os.path.join(corpus, c + ".hdf"))]
    if os.path.exists(real) and (len(sys.argv) <= 4 or "mod35" in cases):
        geo_cases.append(("MOD35 (real)", os.path.abspath(real)))
    if geo_cases:
        print(f"\n-g --scan-rows=10: median of {repetitions} runs, without and with, interleaved\n")
        print("| case | jobs | without s / MiB | with -g s / MiB | with / without | (with - without) / without |")
        print("|---|---|---|---|---|---|")
        for case, path in geo_cases:
            hdfraw = os.path.join(bin_dir, "hdfraw")
            for jobs in ("1", "2"):
                runs = paired(corpus, {"": [hdfraw, "-j", jobs, path],
                                       "-g": [hdfraw, "-j", jobs, "-g", "--scan-rows=10", path]}, repetitions)
                med = {n: (statistics.median(s for s, _ in r), max(m for _, m in r)) for n, r in runs.items()}
                print(f"| {case} | {jobs} | {med[''][0]:.3f} / {med[''][1]:.0f} | {med['-g'][0]:.3f} / {med['-g'][1]:.0f} | "
                      f"{med['-g'][0] / med[''][0]:.2f} | {(med['-g'][0] - med[''][0]) / med[''][0]:.2f} |")

    # The floor of the many-file cases: the same files created as hdfraw creates them (temporary name,
    # O_EXCL | O_NOFOLLOW, write, close, rename) and nothing else, paired with hdfraw and hdp.
    bare = os.path.join(bin_dir, "bench", "bare_files")
    floor_cases = [c for c in ("wide_500", "wide_2000", "mixed_2088")
                   if (c in cases or len(sys.argv) <= 4) and os.path.exists(os.path.join(corpus, c + ".hdf"))]
    if floor_cases and os.path.exists(bare):
        print(f"\nThe files alone: median of {repetitions} runs, interleaved\n")
        print("| case | files | hdfraw -j1 s | hdp dumpsds -b s | bare loop s | hdfraw / hdp | hdfraw / loop | "
              "(hdp + loop) / hdp |")
        print("|---|---|---|---|---|---|---|---|")
        for case in floor_cases:
            path = os.path.join(corpus, case + ".hdf")
            listing = os.path.join(corpus, case + ".files")
            work = tempfile.mkdtemp(dir=corpus)
            subprocess.run([os.path.join(bin_dir, "hdfraw"), path], cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            names = sorted(os.listdir(work))
            with open(listing, "w") as f:
                for n in names:
                    f.write(f"{os.path.getsize(os.path.join(work, n))} {n}\n")
            shutil.rmtree(work)
            runs = paired(corpus, {"hdfraw": [os.path.join(bin_dir, "hdfraw"), path],
                                   "hdp": ["hdp", "dumpsds", "-b", "-o", "dump.bin", path],
                                   "loop": [bare, listing]}, repetitions)
            os.remove(listing)
            med = {n: statistics.median(s for s, _ in r) for n, r in runs.items()}
            print(f"| {case} | {len(names)} | {med['hdfraw']:.3f} | {med['hdp']:.3f} | {med['loop']:.3f} | "
                  f"{med['hdfraw'] / med['hdp']:.2f} | {med['hdfraw'] / med['loop']:.2f} | "
                  f"{(med['hdp'] + med['loop']) / med['hdp']:.2f} |")


if __name__ == "__main__":
    main()
