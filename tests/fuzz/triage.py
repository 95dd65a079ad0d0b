#!/usr/bin/env python3
"""Groups the fuzzer's crash inputs by where they crash.

usage: triage.py FUZZ_BINARY ARTIFACT_DIR
Prints one line per crash site: count, kind, the first frame outside the C library and the sanitizer
runtime, whether hdfraw's own code is on the stack above it, and one input that shows it. Inputs that
crashed only after earlier inputs in the same fuzzing process ("does not crash alone") depend on state
the libraries kept from those; a conversion runs in a fresh process and never meets them.
"""
import collections
import os
import re
import subprocess
import sys

FRAME = re.compile(r"^\s+#(\d+) 0x[0-9a-f]+ in (\S+)(?: \(([^)]+)\))?(?: (\S+))?")
SKIP = ("libc.so", "libstdc++", "__interceptor", "__asan", "__sanitizer", "__ubsan", "libclang_rt")


def site(stderr):
    kind = "unknown"
    m = re.search(r"ERROR: AddressSanitizer: (\S+)", stderr) or re.search(r"runtime error: (.+)", stderr)
    if m:
        kind = m.group(1)
    elif "deadly signal" in stderr:
        kind = "deadly signal"
    frames = []
    for line in stderr.splitlines():
        f = FRAME.match(line)
        if f:
            frames.append((f.group(2), f.group(3) or f.group(4) or ""))
        elif frames and not line.strip():
            break
    first = next(((fn, where) for fn, where in frames if not any(s in fn or s in where for s in SKIP)), ("?", "?"))
    ours = any("/src/" in where and "/tests/" not in where for _, where in frames)
    module = os.path.basename(first[1].split(":")[0].split("+")[0])
    return kind, first[0], module, ours


def main():
    binary, artifacts = sys.argv[1:3]
    groups = collections.OrderedDict()
    for name in sorted(os.listdir(artifacts)):
        path = os.path.join(artifacts, name)
        try:
            run = subprocess.run([binary, path], capture_output=True, text=True, timeout=60, errors="replace",
                                 env=dict(os.environ, ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=0"))
            key = site(run.stderr) if run.returncode != 0 else ("does not crash alone", "-", "-", False)
        except subprocess.TimeoutExpired:
            key = ("hang (over 60 s)", "-", "-", False)
        groups.setdefault(key, []).append(name)
    for (kind, function, module, ours), names in groups.items():
        print(f"{len(names):5d}  {kind:30s} {function} ({module}){'  [hdfraw code on the stack]' if ours else ''}  e.g. {names[0]}")


if __name__ == "__main__":
    main()
