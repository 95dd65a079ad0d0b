#!/usr/bin/python3
"""--netcdf written while the files are converted (the writer starts once the plan is complete and
stores each variable as its file completes), against the file written after the run (the hooks
binary's HDFRAW_TEST_NETCDF_AFTER_RUN) and netCDF4:
- the fixtures and the real files, with -g, -a, --vrt, --virtual, --no-dat, files cut into parts,
  -j 1 and -j 4: the same report, standard error, status and files, and the same netCDF dataset
  (dimensions, attributes, variables' types, chunks, filters, values: netcdf_same.py);
- a converter slowed on the last file: the netCDF file's temporary holds the first file's values
  before the last file is complete;
- the writer crashing (preloaded library) while a converter still works: every .dat written, no
  netCDF file nor its temporary, the reason on standard error, status 1;
- a file whose reads crash after the writer started: the file is written after the run, as without
  the early writer (the same report, stderr, status and dataset);
- SIGINT while the converters work: the run ends by the signal, the writer's temporary goes.

usage: netcdf_early_test.py HOOKS_BINARY MAKE_FIXTURE CRASH_LIBRARY DATA_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

try:
    import netCDF4  # noqa: F401
    from pyhdf.SD import SD, SDC  # noqa: F401
    import numpy as np
except ImportError as missing:
    print(f"skipped: {missing} (scripts/setup --tests installs it)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testkit  # noqa: E402
from testkit import check  # noqa: E402
import cf_references_test as cf  # noqa: E402
import netcdf_same  # noqa: E402

AFTER = {"HDFRAW_TEST_NETCDF_AFTER_RUN": "1"}


def write_two(path):
    """Two float32 data sets of 1 MB each, of values zlib cannot shrink much."""
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    values = np.random.default_rng(3).random((500, 500), dtype=np.float32)
    for name in ("first", "second"):
        sds = sd.create(name, SDC.FLOAT32, values.shape)
        sds[:] = values
        sds.endaccess()
    sd.end()


def start(hooks, source, out, options, env):
    os.makedirs(out, exist_ok=True)
    args = [hooks, "-o", ".", "-m", "manifest.json", "--netcdf=granule.nc"] + options + [source]
    return subprocess.Popen(args, cwd=out, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ, **env))


def run(hooks, source, out, options, env=None):
    p = start(hooks, source, out, options, env or {})
    stdout, stderr = p.communicate(timeout=600)
    return p.returncode, stdout, stderr


def check_same(hooks, source, work, label, options, env=None):
    """The run with the early writer and the run writing after the files: the same in every way."""
    results = {}
    for way, extra in (("early", {}), ("after", AFTER)):
        out = os.path.join(work, label.replace(" ", "_").replace("/", "_"), way)
        results[way] = (run(hooks, source, out, options, dict(env or {}, **extra)), out)
    (early, early_out), (after, after_out) = results["early"], results["after"]
    check(early == after, f"{label}: the same report, stderr and status: {early[0]} {after[0]} {early[2][-300:]!r}")
    files = sorted(os.listdir(early_out)), sorted(os.listdir(after_out))
    check(files[0] == files[1], f"{label}: the same files: {set(files[0]) ^ set(files[1])}")
    for name in files[0]:
        if name.endswith(".dat") and name in files[1]:
            with open(os.path.join(early_out, name), "rb") as a, open(os.path.join(after_out, name), "rb") as b:
                check(a.read() == b.read(), f"{label}: {name}: the same bytes")
    if "granule.nc" in files[0] and "granule.nc" in files[1]:
        found = netcdf_same.differences(os.path.join(early_out, "granule.nc"), os.path.join(after_out, "granule.nc"))
        check(not found, f"{label}: the same netCDF dataset: {found[:5]}")
    print(f"ok: {label}: {len(files[0])} files")
    return early


def wait_for(condition, p, seconds=120):
    for _ in range(int(seconds / 0.02)):
        if condition() or p.poll() is not None:
            return condition()
        time.sleep(0.02)
    return False


def check_while_converting(hooks, crash_library, work):
    source = os.path.join(work, "two.hdf")
    write_two(source)
    slow = {"HDFRAW_TEST_SLOW_IN": "SDS_second.dat", "HDFRAW_TEST_SLOW_MS": "4000"}
    # The first file's values are in the netCDF file's temporary while the second is being converted.
    out = os.path.join(work, "slow")
    p = start(hooks, source, out, ["-j", "1"], slow)
    temporary = os.path.join(out, ".granule.nc.partial")
    stored = wait_for(lambda: os.path.exists(temporary) and os.path.getsize(temporary) > 700_000, p)
    second_done = os.path.exists(os.path.join(out, "SDS_second.dat"))
    p.communicate(timeout=600)
    check(stored and not second_done, f"slow converter: the first file stored before the second is complete: {stored} {second_done}")
    check(p.returncode == 0 and os.path.exists(os.path.join(out, "granule.nc")), f"slow converter: the file is written: {p.returncode}")
    # The writer crashes while the converter is on the second file.
    crash = dict(testkit.crashing_reads(crash_library, ""), HDFRAW_PRELOAD_CRASH_NETCDF="1", **slow)
    out = os.path.join(work, "writer_crash")
    status, _, stderr = run(hooks, source, out, ["-j", "1"], crash)
    left = sorted(os.listdir(out))
    check(status == 1, f"writer crash: status 1, not {status}")
    check(b"hdfraw: granule.nc: the netCDF writer ended: the process died of Segmentation fault (signal 11): no netCDF file written"
          in stderr, f"writer crash: the reason on stderr: {stderr!r}")
    check("granule.nc" not in left and ".granule.nc.partial" not in left, f"writer crash: nothing of the file is left: {left}")
    check("SDS_first.dat" in left and "SDS_second.dat" in left, f"writer crash: every .dat written: {left}")
    print("ok: writer crash while converting")
    # A file that fails once the writer was started: the file as written after the run.
    failing = dict(testkit.crashing_reads(crash_library, "second"), HDFRAW_TEST_SLOW_IN="SDS_first.dat", HDFRAW_TEST_SLOW_MS="500")
    status, _, _ = check_same(hooks, source, work, "a file fails", ["-j", "1"], failing)
    check(status == 1, f"a file fails: status 1, not {status}")
    # SIGINT while converting: the writer and its temporary go.
    out = os.path.join(work, "interrupted")
    p = start(hooks, source, out, ["-j", "1"], slow)
    temporary = os.path.join(out, ".granule.nc.partial")
    check(wait_for(lambda: os.path.exists(temporary), p), "interrupt: the writer made its temporary")
    p.send_signal(signal.SIGINT)
    stdout, _ = p.communicate(timeout=60)
    left = sorted(os.listdir(out))
    check(p.returncode == -signal.SIGINT, f"interrupt: the run ends by SIGINT, not {p.returncode}")
    check(b"stopped: interrupted by SIGINT (signal 2)" in stdout, f"interrupt: the report says so: {stdout[-200:]!r}")
    check("granule.nc" not in left and ".granule.nc.partial" not in left, f"interrupt: nothing of the file is left: {left}")
    print("ok: interrupted while converting")


def main():
    hooks, make_fixture, crash_library, data = (os.path.abspath(a) for a in sys.argv[1:5])
    with tempfile.TemporaryDirectory() as work:
        check_while_converting(hooks, crash_library, work)
        avhrr, ceres = os.path.join(work, "avhrr.hdf"), os.path.join(work, "ceres.hdf")
        cf.write_avhrr_like(avhrr)
        cf.write_ceres_like(ceres)
        subprocess.run([make_fixture, "--geolocation", work], check=True)
        stored, deflated = os.path.join(work, "stored.hdf"), os.path.join(work, "deflate.hdf")
        subprocess.run([make_fixture, "--stored-forms", stored], check=True)
        subprocess.run([make_fixture, "--deflate", deflated], check=True)
        two = os.path.join(work, "two.hdf")
        cases = [("avhrr-like", avhrr, ["-j", "1"], None), ("ceres-like", ceres, ["-j", "4", "-a"], None),
                 ("grids", os.path.join(work, "geo_grids.hdf"), ["-j", "4", "-g", "--vrt"], None),
                 ("stored forms", stored, ["-j", "2", "--virtual", "--references=refs.json"], None),
                 ("deflate chunks", deflated, ["-j", "3", "--virtual", "--references=refs.json"], None),
                 ("no .dat", ceres, ["-j", "2", "--no-dat"], None),
                 ("level 0", two, ["-j", "2", "--netcdf-level=0"], None),
                 ("parts", two, ["-j", "3"], {"HDFRAW_TEST_SPLIT_BYTES": "100000"})]
        if os.path.isdir(data):
            for name in sorted(os.listdir(data)):
                if name.endswith((".hdf", ".HDF", ".hdf4")):
                    cases.append((name, os.path.join(data, name), ["-j", "4", "-g", "-a"], None))
        else:
            print("skipped: the real files (no shared data folder)")
        for label, source, options, env in cases:
            check_same(hooks, source, work, label, options, env)
    testkit.finish()


if __name__ == "__main__":
    main()
