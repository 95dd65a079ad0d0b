#!/usr/bin/python3
"""The end of scripts/test: tests/skipped_summary.py on a ctest log of the form ctest 3.25 writes, with
a GoogleTest skip, a test that exits 77, a test handed the real files' folder and a plain one; once with
that folder absent and once with it present.

usage: skipped_summary_test.py SKIPPED_SUMMARY"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testkit import check, finish  # noqa: E402


def entry(number, name, command, output, result="Test Passed."):
    return (f"{number}/4 Testing: {name}\n{number}/4 Test: {name}\nCommand: {command}\n"
            f"Directory: /build\n\"{name}\" start time: Dec 17 17:33 UTC\nOutput:\n"
            f"----------------------------------------------------------\n{output}<end of output>\n"
            f"Test time =   0.06 sec\n----------------------------------------------------------\n"
            f"{result}\n\"{name}\" end time: Dec 17 17:33 UTC\n"
            f"----------------------------------------------------------\n\n")


def write_build(build, data):
    log = "Start testing: Dec 17 17:33 UTC\n----------------------------------------------------------\n"
    log += entry(1, "SharedDataFolder.IsPresent", '"/build/tests/hdfraw_cli_tests" "--gtest_filter=S.I"',
                 "[ RUN      ] SharedDataFolder.IsPresent\n/src/tests/cli/real_files_test.cpp:236: Skipped\n"
                 "../shared/data is absent: the real-file tests do not run\n[  SKIPPED ] 1 test\n",
                 "Test Pass Reason:\nSkip regular expression found in output. Regex=[\\[  SKIPPED \\]]")
    log += entry(2, "VrtsInQgis", '"/usr/bin/python3" "vrt_qgis_test.py" "/build/hdfraw"',
                 "SKIPPED: qgis is not installed (scripts/setup --tests installs python3-qgis)\n")
    log += entry(3, "RealFilesMatchPyhdf", f'"/usr/bin/python3" "real_files_pyhdf.py" "/build/hdfraw" "{data}"',
                 "SKIPPED (real files): 21 README recipes: ../shared/data is absent\nall checks passed\n")
    log += entry(4, "NumpyRecipe", '"/usr/bin/python3" "numpy_recipe.py"', "all checks passed\n")
    os.makedirs(os.path.join(build, "Testing", "Temporary"))
    with open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), "w") as f:
        f.write(log)
    with open(os.path.join(build, "ctest-output.txt"), "w") as f:
        f.write("100% tests passed, 0 tests failed out of 4\n\nTotal Test time (real) =   0.45 sec\n\n"
                "The following tests did not run:\n\t  1 - SharedDataFolder.IsPresent (Skipped)\n"
                "\t  2 - VrtsInQgis (Skipped)\n")


def summary(script, build, data):
    p = subprocess.run(["/usr/bin/python3", script, build, data, "normal", os.path.join(build, "ctest-output.txt")],
                       capture_output=True, text=True)
    check(p.returncode == 0, f"the summary ended with {p.returncode}: {p.stderr}")
    print(p.stdout)
    return p.stdout.splitlines()


def main():
    script = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as top:
        absent = os.path.join(top, "shared", "data")
        write_build(os.path.join(top, "absent"), absent)
        lines = summary(script, os.path.join(top, "absent"), absent)
        check(lines[-1] == "normal: 2 passed, 0 failed, 2 skipped", f"closing line: {lines[-1:]}")
        check(lines[-2].startswith("Real-file tests skipped: 2 of 4, because ../shared/data is absent"),
              f"the real-file line: {lines[-2:-1]}")
        check("  without the real files: SharedDataFolder.IsPresent, RealFilesMatchPyhdf (21 README recipes)"
              in "\n".join(lines).replace("\n    ", " "),
              "the tests run without the real files are not named")
        check(any(line.startswith("  VrtsInQgis: qgis is not installed") for line in lines),
              "a test skipped for a missing package is not named with its reason")

        present = os.path.join(top, "data")
        os.makedirs(present)
        write_build(os.path.join(top, "present"), present)
        lines = summary(script, os.path.join(top, "present"), present)
        check(lines[-2].startswith("Real-file tests skipped: 0"), f"with the folder: {lines[-2:-1]}")
        check(not any("without the real files" in line for line in lines), "with the folder, tests said to lack it")
    finish()


if __name__ == "__main__":
    main()
