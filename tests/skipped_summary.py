#!/usr/bin/python3
"""What the last ctest run in a build directory skipped, and why, for the end of scripts/test: the tests
that said they skipped (a line starting with SKIPPED, or GoogleTest's skip), and, when the real files'
folder is absent, every test that was handed that folder and so ran without its real files; then one
closing line "LABEL: N passed, N failed, N skipped" from ctest's own summary in CTEST_OUTPUT (its
standard output), so that the counts stand last.

usage: skipped_summary.py BUILD_DIR DATA_DIR LABEL CTEST_OUTPUT"""
import os
import re
import sys
import textwrap

SAID = re.compile(r"^\s*(?:SKIPPED\b|skipped\b|skipping\b|no shared data\b)[:\s]*(.*)$", re.I)


def tests_of(log):
    """(name, command, output) of every test in ctest's LastTest.log."""
    found = []
    for part in re.split(r"^\d+/\d+ Testing: ", log, flags=re.M)[1:]:
        name = part.split("\n", 1)[0].strip()
        command = re.search(r"^Command: (.*)$", part, re.M)
        output = re.search(r"^Output:\n-+\n(.*?)^<end of output>", part, re.M | re.S)
        found.append((name, command.group(1) if command else "", output.group(1) if output else ""))
    return found


def reasons(output):
    """The reasons a test gave for what it skipped."""
    said = [m.group(1).strip() or m.group(0).strip() for m in map(SAID.match, output.splitlines()) if m]
    # GoogleTest: "file.cpp:12: Skipped" then the message on the next line.
    said += re.findall(r": Skipped\n(.+)", output)
    return said


def ctest_counts(text):
    """(passed, failed, skipped) from ctest's summary lines, or None without them."""
    total = re.search(r"tests passed, (\d+) tests? failed out of (\d+)", text)
    if not total:
        return None
    failed, count = int(total.group(1)), int(total.group(2))
    listed = text.split("The following tests did not run:")[1] if "did not run:" in text else ""
    skipped = len(re.findall(r"^\s+\d+ - .*\((?:Skipped|Not Run|Disabled)\)\s*$", listed, re.M))
    return count - failed - skipped, failed, skipped


def main():
    build, data, label, ctest_output = sys.argv[1:5]
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    if not os.path.isfile(path):
        print(f"Skipped in {build}: no ctest log ({path})")
        return 1
    tests = tests_of(open(path, encoding="utf-8", errors="replace").read())
    data_present = os.path.isdir(data)
    data_name = os.path.abspath(data)
    without_data, said = [], []
    for name, command, output in tests:
        given = data_name in command or os.path.normpath(data) in command or "shared/data" in command
        why = reasons(output)
        if not data_present and (given or any("shared" in w and "data" in w for w in why)):
            # A test that counts what it skipped within itself says so: "SKIPPED (real files): 21 README recipes".
            parts = re.search(r"^SKIPPED \(real files\): (\d+ [^:]*)", output, re.M)
            without_data.append(f"{name} ({parts.group(1)})" if parts else name)
        elif why:
            said.append((name, why[0]))
    print(f"== Skipped in {os.path.basename(os.path.abspath(build))} ({len(tests)} tests run)")
    for name, why in said:
        print(f"  {name}: {why}")
    if data_present:
        print(f"Real-file tests skipped: 0 (the real files are in {data_name})")
    else:
        print(textwrap.fill(", ".join(without_data), width=110, initial_indent="  without the real files: ",
                            subsequent_indent="    ", break_on_hyphens=False))
        print(f"Real-file tests skipped: {len(without_data)} of {len(tests)}, because ../shared/data is absent "
              f"({data_name}: the real HDF files; see \"The real files\" in README.md)")
    counts = ctest_counts(open(ctest_output, errors="replace").read()) if os.path.isfile(ctest_output) else None
    if counts:
        print(f"{label}: {counts[0]} passed, {counts[1]} failed, {counts[2]} skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
