#!/usr/bin/python3
"""Runs the README's batch recipes as a user would, taken from the README's own text: GNU parallel and
xargs on fixture granules, and the Slurm job array on a single-node Slurm started here, with one task
cancelled by scancel while it converts a large field.

usage: batch_recipes.py HDFRAW HDFRAW_TEST_HOOKS MAKE_FIXTURE README.md
Exit status 77 (skipped) when GNU parallel or Slurm are not installed."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def recipe_blocks(readme):
    """The sh code blocks of the README's section on many granules."""
    text = open(readme, encoding="utf-8").read()
    start = text.index("### Many granules")
    section = text[start:text.index("\n### ", start + 1)]
    return re.findall(r"```sh\n(.*?)```", section, re.S)


def local_recipes(blocks):
    """The block of one-machine recipes split into its setup line and its commented recipes."""
    block = next(b for b in blocks if "xargs" in b and "--sshlogin" not in b)
    setup, recipes, current = [], [], None
    for line in block.splitlines():
        if line.startswith("# "):
            current = [line]
            recipes.append(current)
        elif current is None:
            setup.append(line)
        else:
            current.append(line)
    return "\n".join(setup), ["\n".join(r) for r in recipes]


def make_granules(directory, make_fixture):
    """A handful of fixture granules, two with names a shell must not take as code."""
    os.makedirs(directory)
    corpus = tempfile.mkdtemp()
    subprocess.run([make_fixture, "--corpus", corpus], check=True)
    for name in sorted(os.listdir(corpus))[:3]:
        shutil.copy(os.path.join(corpus, name), os.path.join(directory, name))
    shutil.copy(os.path.join(corpus, "demo.hdf"), os.path.join(directory, "two words.hdf"))
    shutil.copy(os.path.join(corpus, "demo.hdf"), os.path.join(directory, "it's $(touch pwned).hdf"))
    shutil.rmtree(corpus)
    return sorted(os.listdir(directory))


def tree(directory):
    """Every file under `directory` with its bytes, by relative path."""
    files = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


def reference(work, hdfraw, granule, manifest):
    """What a direct run in `work` writes for `granule`: its report and its files."""
    out = os.path.join(work, "reference", os.path.basename(granule)[:-4])
    args = [hdfraw, "-o", out] + (["-m", os.path.join(out, "manifest.json")] if manifest else []) + [granule]
    run = subprocess.run(args, cwd=work, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    files = tree(os.path.join(work, out))
    files.pop("manifest.json", None)
    return run.returncode, run.stdout, files


def environment(bin_dir, extra=None):
    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env.update(extra or {})
    return env


def check_outputs(work, hdfraw, granules, statuses, manifest, label):
    """Every granule converted as a direct run converts it, with status 0 in its status line."""
    for name in granules:
        stem = name[:-4]
        status, report, files = reference(work, hdfraw, "granules/" + name, manifest)
        if status != 0:
            fail(f"{label}: the direct run of {name} ended with {status}")
        if statuses.get(name) != "0":
            fail(f"{label}: status of {name} is {statuses.get(name)!r}")
        with open(os.path.join(work, "out", stem + ".txt"), "rb") as f:
            if f.read() != report:
                fail(f"{label}: the report of {name} differs from a direct run's")
        got = tree(os.path.join(work, "out", stem))
        if manifest and "manifest.json" not in got:
            fail(f"{label}: no manifest for {name}")
        got.pop("manifest.json", None)
        if got != files:
            fail(f"{label}: the files of {name} differ from a direct run's: {sorted(got)} / {sorted(files)}")
    if os.path.exists(os.path.join(work, "pwned")):
        fail(f"{label}: a granule's name was run as code")


def run_local_recipes(blocks, hdfraw, make_fixture, top):
    setup, recipes = local_recipes(blocks)
    if len(recipes) != 2:
        fail(f"expected the GNU parallel and the xargs recipe, found {len(recipes)}")
    for recipe in recipes:
        label = recipe.splitlines()[0]
        work = tempfile.mkdtemp(dir=top)
        granules = make_granules(os.path.join(work, "granules"), make_fixture)
        run = subprocess.run(["bash", "-e", "-c", setup + "\n" + recipe], cwd=work, env=environment(os.path.dirname(hdfraw)),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        if run.returncode != 0:
            fail(f"{label}: status {run.returncode}: {run.stderr.decode(errors='replace')}")
        statuses = {}
        for line in open(os.path.join(work, "statuses.txt"), encoding="utf-8").read().splitlines():
            status, path = line.split(" ", 1)
            statuses[os.path.basename(path)] = status
        if sorted(statuses) != granules:
            fail(f"{label}: status lines for {sorted(statuses)}, granules {granules}")
        check_outputs(work, hdfraw, granules, statuses, "manifest.json" in recipe, label)
        print(f"ok: {label} ({len(granules)} granules)")


class Slurm:
    """munged, slurmctld and slurmd for this host alone, in a directory of their own."""

    def __init__(self, directory):
        self.dir = directory
        self.daemons = []
        # The host's name need not resolve: every daemon is reached on the loopback address.
        host = socket.gethostname().split(".")[0]
        ports = []
        for _ in range(2):
            with socket.socket() as s:
                s.bind(("", 0))
                ports.append(s.getsockname()[1])
        for sub in ("state", "spool"):
            os.makedirs(os.path.join(directory, sub))
        key = os.path.join(directory, "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o600)
        self.conf = os.path.join(directory, "slurm.conf")
        d = directory
        with open(self.conf, "w") as f:
            f.write(f"""ClusterName=hdfrawtest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ports[0]}
SlurmdPort={ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={d}/munge.socket
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldLogFile={d}/slurmctld.log
SlurmdLogFile={d}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
KillWait=30
NodeName={host} NodeAddr=127.0.0.1 CPUs=2 RealMemory=2048 State=UNKNOWN
PartitionName=test Nodes={host} Default=YES MaxTime=INFINITE State=UP
""")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def start(self):
        d = self.dir
        self._daemon(["munged", "-F", "-f", f"--key-file={d}/munge.key", f"--socket={d}/munge.socket",
                      f"--pid-file={d}/munged.pid", f"--log-file={d}/munged.log", f"--seed-file={d}/munged.seed"],
                     f"{d}/munge.socket")
        self._daemon(["slurmctld", "-D", "-i", "-f", self.conf], None)
        self._daemon(["slurmd", "-D", "-f", self.conf], None)
        deadline = time.time() + 60
        while time.time() < deadline:
            info = subprocess.run(["sinfo", "-h", "-o", "%T"], env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
            if info.stdout.strip() == "idle":
                return
            time.sleep(0.5)
        fail("the Slurm node did not come up: " + self.logs())

    def _daemon(self, command, wait_for):
        log = open(os.path.join(self.dir, os.path.basename(command[0]) + ".out"), "wb")
        self.daemons.append(subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log))
        deadline = time.time() + 10
        while wait_for and not os.path.exists(wait_for) and time.time() < deadline:
            time.sleep(0.1)

    def logs(self):
        text = ""
        for name in ("munged.out", "slurmctld.out", "slurmd.out", "slurmctld.log", "slurmd.log"):
            path = os.path.join(self.dir, name)
            if os.path.exists(path):
                text += f"\n--- {name}\n" + open(path, errors="replace").read()[-2000:]
        return text

    def steps(self):
        """The process ids of the job steps our slurmd started (they carry our configuration)."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if not f.read().startswith(b"slurmstepd"):
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if b"SLURM_CONF=" + self.conf.encode() + b"\0" in f.read():
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def stop(self):
        # Steps finish their accounting with slurmd; a step still running when it goes would wait for it.
        deadline = time.time() + 60
        while self.steps() and time.time() < deadline:
            time.sleep(0.5)
        for daemon in reversed(self.daemons):
            daemon.terminate()
        for daemon in reversed(self.daemons):
            try:
                daemon.wait(20)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        for pid in self.steps():
            os.kill(pid, 9)


def queue_empty(env, job):
    q = subprocess.run(["squeue", "-h", "-j", job], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return q.returncode == 0 and q.stdout.strip() == ""


def run_slurm_recipe(blocks, hdfraw, hooks, make_fixture, top):
    script = next(b for b in blocks if b.startswith("#!/bin/bash") and "SLURM_ARRAY_TASK_ID" in b)
    rerun = next(b for b in blocks if "rerun.txt" in b and "list.txt" in b)
    # The script's own comment says how it is prepared and submitted.
    commands = [line[4:] for line in script.splitlines() if line.startswith("#   ")]
    if len(commands) != 2 or not commands[1].startswith("sbatch "):
        fail(f"the job array's preparing and submitting lines are not where expected: {commands}")

    work = tempfile.mkdtemp(dir=top)
    granules = make_granules(os.path.join(work, "granules"), make_fixture)
    subprocess.run([make_fixture, "--large", os.path.join(work, "granules", "big.hdf")], check=True)
    granules = sorted(granules + ["big.hdf"])
    with open(os.path.join(work, "convert.sbatch"), "w") as f:
        f.write(script)
    # The large field converts slowly (the test build's seam), so the cancel finds the task converting it.
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    os.symlink(hooks, os.path.join(bin_dir, "hdfraw"))

    slurm = Slurm(os.path.join(work, "slurm"))
    try:
        slurm.start()
        env = environment(bin_dir, {"SLURM_CONF": slurm.conf, "HDFRAW_TEST_SLOW_IN": "SDS_big.dat",
                                    "HDFRAW_TEST_SLOW_MS": "2000"})
        subprocess.run(["bash", "-e", "-c", commands[0]], cwd=work, env=env, check=True)
        submitted = subprocess.run(["bash", "-e", "-c", commands[1]], cwd=work, env=env,
                                   stdout=subprocess.PIPE, text=True, check=True)
        job = re.fullmatch(r"Submitted batch job (\d+)\n", submitted.stdout).group(1)
        listed = open(os.path.join(work, "list.txt"), encoding="utf-8").read().splitlines()
        task = listed.index("granules/big.hdf") + 1
        partial = os.path.join(work, "out", "big", ".SDS_big.dat.partial")
        deadline = time.time() + 240
        while not os.path.exists(partial):
            if time.time() > deadline or queue_empty(env, job):
                fail("the large field's conversion was never seen running" + slurm.logs())
            time.sleep(0.1)
        subprocess.run(["scancel", f"{job}_{task}"], env=env, check=True)
        deadline = time.time() + 240
        while not queue_empty(env, job):
            if time.time() > deadline:
                fail("the job array did not end" + slurm.logs())
            time.sleep(0.5)
    finally:
        slurm.stop()

    statuses = {}
    for entry in os.listdir(os.path.join(work, "statuses")):
        status, path = open(os.path.join(work, "statuses", entry), encoding="utf-8").read().rstrip("\n").split(" ", 1)
        statuses[os.path.basename(path)] = status
    if statuses.get("big.hdf") != "143":
        fail(f"the cancelled task's status line: {statuses.get('big.hdf')!r}")
    others = [g for g in granules if g != "big.hdf"]
    check_outputs(work, hdfraw, others, statuses, True, "Slurm job array")

    leftovers = [p for p in tree(os.path.join(work, "out")) if p.endswith(".partial")]
    if leftovers:
        fail(f"temporary files left: {leftovers}")
    # Slurm signals the task's processes one by one: hdfraw may see its worker end before its own
    # signal arrives. Either way the manifest must not call the field written.
    with open(os.path.join(work, "out", "big", "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    big = [e for e in manifest["files"] if e["file"] == "SDS_big.dat"]
    if not big or big[0]["status"] == "written" or (manifest["stopped"] is None and manifest["exit_status"] == 0):
        fail(f"the cancelled granule's manifest: stopped {manifest['stopped']!r}, {big}")
    if any(name.endswith(".dat") for name in os.listdir(os.path.join(work, "out", "big"))):
        fail("the cancelled granule left an output file")

    subprocess.run(["bash", "-e", "-c", rerun], cwd=work, check=True)
    listed = open(os.path.join(work, "rerun.txt"), encoding="utf-8").read().splitlines()
    if listed != ["granules/big.hdf"]:
        fail(f"granules listed to run again: {listed}")
    print(f"ok: Slurm job array ({len(granules)} granules, task {task} cancelled and listed to run again)")


def main():
    hdfraw, hooks, make_fixture, readme = sys.argv[1:5]
    missing = [tool for tool in ("parallel", "xargs", "munged", "slurmctld", "slurmd", "sbatch", "scancel", "squeue")
               if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")]
    if missing:
        print("SKIPPED: not installed: " + " ".join(missing) + " (scripts/setup --tests installs them)")
        return SKIP
    os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    blocks = recipe_blocks(readme)
    top = tempfile.mkdtemp(prefix="hdfraw-batch-")
    try:
        run_local_recipes(blocks, os.path.abspath(hdfraw), make_fixture, top)
        run_slurm_recipe(blocks, os.path.abspath(hdfraw), os.path.abspath(hooks), make_fixture, top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
