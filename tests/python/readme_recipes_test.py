#!/usr/bin/python3
"""Runs every sh, python and fortran block of the README as it is written there, as a reader would:
each in a fresh directory (or in the one the block it follows left), with the built hdfraw first on the
PATH, python blocks by /usr/bin/python3, the inputs they name linked in from the real files or made as
fixtures. Blocks in other languages must say that they are not run. Also: the README's set-up section
names every Debian package scripts/setup installs, no shell recipe calls a bare `python3`, and the
links of the README and doc/*.md lead to files and headings that exist.

usage: readme_recipes_test.py HDFRAW MAKE_FIXTURE README DATA_DIR SETUP_SCRIPT"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_blocks  # noqa: E402
from testkit import check, finish  # noqa: E402

SHELL = {"sh", "bash", "shell"}
RUNNABLE = SHELL | {"python", "fortran"}
# Blocks that show data or text, not code to run.
NOT_CODE = {"", "text", "txt", "json", "xml", "yaml", "toml", "ini", "csv", "diff", "html", "markdown", "md"}


def setup_packages(setup_script):
    """Every package name in scripts/setup's package lists (`NAME=(...)` and `NAME+=(...)`)."""
    text = re.sub(r"#[^\n]*", "", open(setup_script, encoding="utf-8").read())
    names = []
    for _, body in re.findall(r"^\s*(\w+)\+?=\(([^)]*)\)", text, re.M):
        names += [w for w in body.split() if not w.startswith(('"', "$"))]
    return names


def check_setup_section(text, setup_script):
    listed = set(re.findall(r"[A-Za-z0-9][A-Za-z0-9.+-]*", readme_blocks.section(text, "Set-up: two commands")))
    packages = setup_packages(setup_script)
    check(len(packages) > 20, f"scripts/setup: only {packages} found in its package lists")
    missing = [p for p in packages if p not in listed]
    check(not missing, "the README's set-up section does not name the packages scripts/setup installs: "
          + " ".join(missing))


def slug(heading):
    """The anchor a Markdown renderer gives a heading (GitHub's rule)."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def check_links(path):
    """Every relative link of a Markdown file leads to a file, and every #anchor to a heading there."""
    text = open(path, encoding="utf-8").read()
    outside = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", outside):
        if re.match(r"[a-z]+:", target):
            continue
        file, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        check(os.path.exists(linked), f"{path}: the link {target} leads to no file")
        if anchor and linked.endswith(".md") and os.path.isfile(linked):
            body = re.sub(r"^```.*?^```", "", open(linked, encoding="utf-8").read(), flags=re.M | re.S)
            anchors = {slug(h) for h in re.findall(r"^#+ (.*)$", body, re.M)}
            check(anchor in anchors, f"{path}: the link {target} leads to no heading of {file or 'itself'}")


def bare_python(block):
    """Lines of a shell block that call `python3` by the PATH (another python may come first there)."""
    return [line for line in block.code.splitlines()
            if re.search(r"(?<![/\w.-])python3?(?=\s|$)", line.split("#")[0])]


class Runner:
    def __init__(self, hdfraw, make_fixture, data, top, named_inputs):
        self.make_fixture, self.data, self.top, self.inputs = make_fixture, data, top, named_inputs
        self.bin = os.path.join(top, "bin")
        os.makedirs(self.bin)
        os.symlink(os.path.abspath(hdfraw), os.path.join(self.bin, "hdfraw"))
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""))
        self.by_id = {}     # id -> (directory, block, outcome)
        self.printed = {}   # id -> its standard output
        self.counts = {"run": 0, "not run": 0, "run by another test": 0, "skipped": 0}
        self.real_file_skips = 0

    def link_inputs(self, block, directory):
        """Links or makes the inputs the block names; the reason when one is missing."""
        for name, source in self.inputs.items():
            if name not in block.code:
                continue
            target = os.path.join(directory, name)
            if os.path.lexists(target):
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if source.startswith("fixture:"):
                kind = source[len("fixture:"):]
                if kind != "demo":
                    return f"unknown fixture kind {kind!r} for {name}"
                subprocess.run([self.make_fixture, target], check=True)
                continue
            real = os.path.join(self.data, source)
            if not os.path.isfile(real):
                return f"real file {source} is not in {self.data}"
            os.symlink(real, target)
        return None

    def script_for(self, block, chain):
        """The file the block runs from: its code, after the code of the python blocks it follows."""
        path = os.path.join(self.top, "scripts", f"line{block.line}")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if block.language == "python":
            code = "".join(b.code for b in chain if b.language == "python") + block.code
            path += ".py"
        elif block.language == "fortran":
            code, path = block.code, path + ".f90"
        else:
            code, path = block.code, path + ".sh"
        with open(path, "w", encoding="utf-8") as f:
            f.write(code)
        return path

    def command(self, block, script):
        if block.language == "python":
            return ["/usr/bin/python3", script]
        if block.language == "fortran":
            program = script[:-len(".f90")]
            subprocess.run(["gfortran", "-o", program, script], check=True, capture_output=True)
            return [program]
        return ["bash", "-e", script]

    def python_chain(self, block):
        """The python blocks this python block follows without a block of another language between."""
        chain, current = [], block
        while current.language == "python" and "after" in current.marker:
            previous = self.by_id.get(current.marker["after"])
            if previous is None or previous[1].language != "python":
                break
            chain.insert(0, previous[1])
            current = previous[1]
        return chain

    def run(self, block, project):
        where, marker = block.where(), block.marker
        if "not-run" in marker:
            check(marker["not-run"].strip() != "", f"{where}: not-run needs a reason")
            print(f"NOT RUN {where}: {marker['not-run']}")
            self.counts["not run"] += 1
            return
        if "run-by" in marker:
            other = os.path.join(project, marker["run-by"])
            check(os.path.isfile(other) and "README" in open(other, encoding="utf-8").read(),
                  f"{where}: run-by names {marker['run-by']}, which is not a test reading the README")
            print(f"RUN BY {marker['run-by']}: {where}")
            self.counts["run by another test"] += 1
            return
        if block.language not in RUNNABLE:
            check(False, f"{where}: a block in {block.language!r} cannot run here: mark it with "
                  "<!-- recipe: not-run=\"REASON\" --> and say so beside it")
            return
        if block.language in SHELL:
            calls = bare_python(block)
            check(not calls, f"{where}: call /usr/bin/python3, not python3 from the PATH: {calls}")
        needs = [p for p in marker.get("needs", "").split(",") if p]
        if block.language == "fortran":
            needs.append("gfortran")
        absent = [p for p in needs if not shutil.which(p)]
        outcome = None
        if absent:
            outcome = f"not installed: {' '.join(absent)}"
        directory = chain = None
        if outcome is None and "after" in marker:
            previous = self.by_id.get(marker["after"])
            if previous is None:
                check(False, f"{where}: after={marker['after']} names no block before it")
                return
            directory, _, previous_outcome = previous
            if previous_outcome != "passed":
                outcome = f"follows block {marker['after']}, which {previous_outcome}"
        if outcome is None:
            if directory is None:
                directory = tempfile.mkdtemp(prefix=f"line{block.line}-", dir=self.top)
            outcome = self.link_inputs(block, directory)
        if outcome is not None:
            print(f"SKIPPED {where}: {outcome}")
            self.counts["skipped"] += 1
            self.real_file_skips += "real file" in outcome
            self.remember(block, directory, f"was skipped ({outcome})")
            return
        chain = self.python_chain(block)
        script = self.script_for(block, chain)
        try:
            p = subprocess.run(self.command(block, script), cwd=directory, env=self.env,
                               capture_output=True, text=True, errors="replace")
        except subprocess.CalledProcessError as e:
            check(False, f"{where}: does not compile:\n{e.stderr.decode(errors='replace')}")
            self.remember(block, directory, "failed")
            return
        self.counts["run"] += 1
        ok = p.returncode == 0
        check(ok, f"{where}: ended with status {p.returncode}\n--- stdout\n{p.stdout[-3000:]}"
                  f"\n--- stderr\n{p.stderr[-3000:]}")
        for path in [c for c in marker.get("creates", "").split(",") if c]:
            full = os.path.join(directory, path)
            check(os.path.isfile(full) and os.path.getsize(full) > 0, f"{where}: left no {path}")
        if "prints" in marker:
            check(marker["prints"] in p.stdout, f"{where}: printed no {marker['prints']!r}:\n{p.stdout[-2000:]}")
        if "same-as" in marker:
            other = self.printed.get(marker["same-as"])
            check(other is not None and other.split() == p.stdout.split(),
                  f"{where}: printed {p.stdout.split()}, block {marker['same-as']} {other and other.split()}")
        if "id" in marker:
            self.printed[marker["id"]] = p.stdout
        print(f"RAN {where}: status {p.returncode}")
        for line in p.stdout.splitlines()[:4]:
            print("    | " + line[:150])
        self.remember(block, directory, "passed" if ok else "failed")
        return p

    def remember(self, block, directory, outcome):
        if "id" in block.marker:
            check(block.marker["id"] not in self.by_id, f"{block.where()}: id {block.marker['id']} used twice")
            self.by_id[block.marker["id"]] = (directory, block, outcome)


def main():
    hdfraw, make_fixture, readme, data, setup_script = (os.path.abspath(a) for a in sys.argv[1:6])
    project = os.path.dirname(readme)
    text = open(readme, encoding="utf-8").read()
    check_setup_section(text, setup_script)
    for document in [readme] + sorted(glob.glob(os.path.join(project, "doc", "*.md"))):
        check_links(document)
    found = readme_blocks.blocks(text)
    named = readme_blocks.inputs(text)
    check(named, "the README names no recipe inputs")
    top = tempfile.mkdtemp(prefix="hdfraw-readme-")
    try:
        runner = Runner(hdfraw, make_fixture, data, top, named)
        code = [b for b in found if b.language not in NOT_CODE or b.marker]
        for block in code:
            runner.run(block, project)
        print(", ".join(f"{n} {what}" for what, n in runner.counts.items()) + f" of {len(code)} README blocks")
        check(runner.counts["run"] + runner.counts["skipped"] >= 15, "fewer README recipes than expected")
        if runner.real_file_skips:
            reason = "../shared/data is absent" if not os.path.isdir(data) else f"files missing from {data}"
            print(f"SKIPPED (real files): {runner.real_file_skips} README recipes: {reason}")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
