#!/usr/bin/python3
"""On a terminal: the progress line appears on standard error and is erased at the end; without a
terminal nothing reaches standard error; a worker that writes to /dev/tty and aborts reaches neither
the terminal nor standard error, and its last words go into the field's line.

usage: terminal_test.py HDFRAW HDFRAW_TEST_HOOKS
"""
import os
import pty
import select
import subprocess
import sys
import tempfile

import numpy as np
from pyhdf.SD import SD, SDC


def make_input(path):
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    for name, rows in (("first", 10), ("big", 2000), ("last", 3)):
        sds = sd.create(name, SDC.INT32, (rows, 1000))
        sds[:] = np.arange(rows * 1000, dtype=np.int32).reshape(rows, 1000)
        sds.endaccess()
    sd.end()


def run_on_terminal(argv, env, cwd):
    """Runs argv with a pseudo-terminal as its controlling terminal and standard error, standard
    output to a file. Returns (what the terminal got, standard output, exit status)."""
    out_path = os.path.join(cwd, "..", "stdout")
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fd = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(fd, 1)
        os.execve(argv[0], argv, env)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        seen += data
    _, status = os.waitpid(pid, 0)
    with open(out_path) as f:
        return seen, f.read(), os.waitstatus_to_exitcode(status)


def main():
    hdfraw, hooks = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as top:
        path = os.path.join(top, "in.hdf")
        make_input(path)
        out = os.path.join(top, "out")
        os.mkdir(out)
        env = dict(os.environ, HDFRAW_TEST_SLOW_IN="SDS_big.dat", ASAN_OPTIONS="handle_abort=0:detect_leaks=0")

        seen, report, status = run_on_terminal([hooks, path], env, out)
        assert status == 0, (status, report)
        assert b"files, " in seen and b"MB/s" in seen, f"no progress line on the terminal: {seen!r}"
        last = seen.rsplit(b"\r", 2)
        assert seen.endswith(b"\r") and last[-2].strip() == b"", f"the line was not erased: {seen[-200:]!r}"
        assert b"SDS_" not in seen.replace(b"SDS_big.dat", b""), "report lines reached the terminal"
        assert "SDS_big.dat (" in report

        quiet, _, status = run_on_terminal([hooks, "-q", path], env, out)
        assert status == 0 and quiet == b"", f"-q still drew: {quiet!r}"

        piped = subprocess.run([hooks, "--no-progress", path], cwd=out, env=env, capture_output=True)
        plain = subprocess.run([hdfraw, path], cwd=out, capture_output=True)
        assert piped.stderr == b"" and plain.stderr == b"", "standard error used without a terminal"
        forced = subprocess.run([hooks, "--progress", path], cwd=out, env=env, capture_output=True)
        assert b"files, " in forced.stderr, "--progress drew nothing"

        # A reader that stops early (hdfraw f | head) ends the run by SIGPIPE, with no file half-written.
        for name in os.listdir(out):
            os.remove(os.path.join(out, name))
        early = subprocess.Popen([hooks, path], cwd=out, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        early.stdout.read(20)
        early.stdout.close()
        assert early.wait(60) == -13, early.returncode
        assert early.stderr.read() == b""
        left = os.listdir(out)
        assert not [n for n in left if n.startswith(".")], f"temporary files left: {left}"
        sizes = {"SDS_first.dat": 40000, "SDS_big.dat": 8000000, "SDS_last.dat": 12000}
        for name in left:
            assert os.path.getsize(os.path.join(out, name)) == sizes[name], f"{name} is incomplete"

        env = dict(env, HDFRAW_TEST_TTY_IN="SDS_big.dat")
        # A file of the earlier run under the failed field's name must go too.
        seen, report, status = run_on_terminal([hooks, "--no-progress", path], env, out)
        assert status == 1, (status, report)
        assert seen == b"", f"a worker reached the terminal: {seen!r}"
        line = ("read SDS big failed: the process died of Aborted (signal 6): "
                "*** stack smashing detected ***: terminated.\n")
        assert line in report, report
        assert sorted(os.listdir(out)) == ["SDS_first.dat", "SDS_last.dat"], os.listdir(out)
    print("terminal behaviour checked")


if __name__ == "__main__":
    main()
