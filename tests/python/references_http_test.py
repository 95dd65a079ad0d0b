#!/usr/bin/python3
"""--virtual over HTTP: the input file and the output directory served by Debian's nginx (started here
on 127.0.0.1 with a configuration of its own, stopped by its pid), the reference file opened with the
README's template_overrides and remote protocol http: the values are those of the same references
opened from the local files, and the bytes nginx served (as fsspec fetches them, merging close
ranges that touch, the README's setting) are at most the referenced chunks' stored sizes plus 10 %.

The fixture of every stored form (make_fixture --stored-forms) is served always; the real DEFLATE
grid and the MOD04 swath of the shared data folder too where it is present.

usage: references_http_test.py HDFRAW MAKE_FIXTURE DATA_DIR
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import numpy as np

try:
    import aiohttp  # noqa: F401  (fsspec's HTTP file system)
    import fsspec  # noqa: F401
    import xarray as xr
    import zarr  # noqa: F401
except ImportError as missing:
    print(f"skipped: {missing} (scripts/setup --tests installs it)")
    sys.exit(77)
NGINX = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
if NGINX is None:
    print("skipped: no nginx (scripts/setup --tests installs it)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testkit  # noqa: E402
from testkit import check  # noqa: E402

REAL_FILES = ["eos_grid_MODIS_DEM_SN_h00v08_sinusoidal_tiled_deflate.hdf4",
              "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(root, work):
    """nginx serving `root` on a free loopback port, logging every response's body bytes."""
    port = free_port()
    conf = os.path.join(work, "nginx.conf")
    temp = os.path.join(work, "nginx-temp")
    os.makedirs(temp)
    with open(conf, "w") as f:
        f.write(f"""daemon off;
master_process off;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 4096; }}
http {{
    log_format served '$uri $status $body_bytes_sent';
    access_log {work}/access.log served;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {root};
        location / {{ }}
    }}
}}
""")
    process = subprocess.Popen([NGINX, "-p", work, "-c", conf, "-e", os.path.join(work, "error.log")])
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return process, port
        except OSError:
            if process.poll() is not None:
                break
            time.sleep(0.05)
    process.kill()
    process.wait()
    sys.exit("nginx did not start: " + open(os.path.join(work, "error.log")).read())


def served(work):
    """Bytes nginx sent per path, and whether any request failed."""
    by_path, failed = {}, False
    with open(os.path.join(work, "access.log")) as log:
        for line in log:
            path, status, size = line.split()
            by_path[path] = by_path.get(path, 0) + int(size)
            failed |= status not in ("200", "206")
    return by_path, failed


def referenced_bytes(refs):
    """Stored bytes the chunk references point at, per template ({{i}} or {{d}})."""
    sizes = {}
    for value in json.load(open(refs))["refs"].values():
        if isinstance(value, list) and len(value) == 3:
            key = "i" if value[0].startswith("{{i}}") else "d"
            sizes[key] = sizes.get(key, 0) + value[2]
    return sizes


def open_dataset(refs, overrides=None, protocol=None):
    # The README's recipe: ranges merged only where they touch. fsspec's default merges ranges up to
    # 64 kB apart, which on files whose data sets' chunks interleave fetches the others' bytes too.
    options = {"fo": refs, "max_gap": 0}
    if overrides:
        options["template_overrides"] = overrides
    if protocol:
        options["remote_protocol"] = protocol
    return xr.open_dataset("reference://", engine="zarr", mask_and_scale=False, decode_times=False,
                           backend_kwargs={"consolidated": False, "storage_options": options})


def one(hdfraw, source, work):
    name = os.path.basename(source)
    root = os.path.join(work, "served")
    os.makedirs(root)
    shutil.copy(source, os.path.join(root, name))
    out, refs = os.path.join(root, "out"), os.path.join(work, "refs.json")
    status, _ = testkit.run(hdfraw, ["-o", out, "--references=" + refs, "--virtual", os.path.join(root, name)], work)
    check(status == 0, f"{name}: exit status {status}")
    local = open_dataset(refs)
    expected = {v: local[v].values for v in local.variables}
    nginx, port = start_nginx(root, work)
    try:
        url = f"http://127.0.0.1:{port}"
        remote = open_dataset(refs, {"i": f"{url}/{name}", "d": f"{url}/out"}, "http")
        for variable in remote.variables:
            check(np.array_equal(remote[variable].values, expected[variable], equal_nan=remote[variable].dtype.kind == "f"),
                  f"{name}: {variable} over HTTP differs from the local file's")
    finally:
        nginx.terminate()
        nginx.wait()
    by_path, failed = served(work)
    check(not failed, f"{name}: a request failed: {by_path}")
    # A request the server refused would reach zarr as a chunk never written: its fill values.
    errors = [line for line in open(os.path.join(work, "error.log")) if "[error]" in line or "[alert]" in line]
    check(not errors, f"{name}: nginx: {errors[:3]}")
    sizes = referenced_bytes(refs)
    from_input = by_path.get("/" + name, 0)
    from_outputs = sum(size for path, size in by_path.items() if path.startswith("/out/"))
    check(from_input <= 1.1 * sizes.get("i", 0), f"{name}: {from_input} bytes served of the input for {sizes.get('i', 0)} referenced")
    check(from_outputs <= 1.1 * sizes.get("d", 0), f"{name}: {from_outputs} bytes served of .dat files for {sizes.get('d', 0)} referenced")
    check(from_input > 0, f"{name}: nothing was read from the input over HTTP")
    print(f"{name}: {len(expected)} variables; input {from_input} bytes served for {sizes.get('i', 0)} referenced, "
          f"output files {from_outputs} for {sizes.get('d', 0)}")


def main():
    hdfraw, make_fixture, data = (os.path.abspath(a) for a in sys.argv[1:4])
    sources = []
    with tempfile.TemporaryDirectory() as work:
        fixture = os.path.join(work, "forms.hdf")
        subprocess.run([make_fixture, "--stored-forms", fixture], check=True)
        sources.append(fixture)
        sources += [os.path.join(data, f) for f in REAL_FILES if os.path.exists(os.path.join(data, f))]
        for i, source in enumerate(sources):
            run_dir = os.path.join(work, str(i))
            os.mkdir(run_dir)
            one(hdfraw, source, run_dir)
    testkit.finish()


if __name__ == "__main__":
    main()
