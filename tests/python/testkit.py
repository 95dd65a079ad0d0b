"""What the black-box Python tests share: a list of failed checks, and runs of hdfraw with the
number of workers the test run asks for (HDFRAW_CLI_JOBS)."""
import os
import subprocess
import sys

JOBS = os.environ.get("HDFRAW_CLI_JOBS", "1")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(hdfraw, args, cwd, env=None):
    """(status, report) of hdfraw run with `args` in `cwd`."""
    p = subprocess.run([hdfraw, "-j", JOBS] + args, cwd=cwd, capture_output=True, env=env)
    return p.returncode, p.stdout.decode("latin-1")


def crashing_reads(library, name):
    """The environment under which the reads of `name` crash: the preloaded library, and the
    sanitizers (in their build) told that it comes before their runtime and that the crash is wanted."""
    return dict(os.environ, LD_PRELOAD=library, HDFRAW_PRELOAD_CRASH_FIELD=name,
                ASAN_OPTIONS="handle_segv=0:verify_asan_link_order=0:detect_leaks=0:allocator_may_return_null=1")


def finish():
    """Ends the test: status 1 when a check failed."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")
