#!/usr/bin/python3
"""-a, --all: raster images, palettes, Vdata tables and HDF-EOS point levels become files of their
own, annotations go into the manifest.

Fixtures (make_fixture --objects): every image's bytes against the values the fixture wrote (pixel-,
line- and component-stored 24-bit images, RLE, deflate, an int16 image of two components, an old
RLE 8-bit image), the JPEG image against hdp's binary dump, palettes against the fixture and hdp;
table and point-level fields against pyhdf's low-level VSread; a million-record table against its
known bytes; the report's headings and names; the manifest against the schema, with attributes,
annotations and the counts of what was not exported; a damaged image and a crashing table cost only
themselves. Real files: without -a nothing changes and with -a the report only grows after the
three passes; tables against pyhdf, images and palettes against hdp dumpgr -b.

usage: objects_test.py HDFRAW MAKE_FIXTURE CRASH_READS_LIBRARY DATA_DIR SCHEMA
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import jsonschema
import numpy as np
import pyhdf.VS  # noqa: F401  (HDF.vstart needs it imported)
from pyhdf import hdfext as C
from pyhdf.HDF import HDF

import testkit
from testkit import check, finish

HDFRAW, MAKE_FIXTURE, CRASH_READS, DATA_DIR, SCHEMA = sys.argv[1:6]


def run(args, cwd, env=None):
    return testkit.run(HDFRAW, args, cwd, env)


def files_in(directory):
    return sorted(f for f in os.listdir(directory) if f.endswith(".dat"))


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def image_values(components, rows=23, columns=37):
    r, c, k = np.meshgrid(np.arange(rows), np.arange(columns), np.arange(components), indexing="ij")
    return ((r * 7 + c * 3 + k * 50) % 256).astype(np.uint8)


def palette_values():
    i = np.arange(256)
    return np.stack([i, 255 - i, (i * 3) % 256], axis=1).astype(np.uint8)


def vs_field_bytes(path, table, field):
    """The field's bytes as HDF4's VSread gives them, through pyhdf's low-level binding."""
    h = HDF(path)
    vs = h.vstart()
    fid = h._id
    ref = C.VSfind(fid, table)
    vd = C.VSattach(fid, ref, "r")
    try:
        records = C.VSelts(vd)
        if records == 0:
            return b""
        C.VSsetfields(vd, field)
        size = C.VSsizeof(vd, field) * records
        buf = C.array_byte(size)
        got = C.VSread(vd, buf, records, 0)
        check(got == records, f"pyhdf VSread {table}/{field} read {got} of {records}")
        return bytes(buf[i] for i in range(size))
    finally:
        C.VSdetach(vd)
        vs.end()
        h.close()


def hdp_dump(args, path, out):
    subprocess.run(["hdp", "dumpgr"] + args + ["-b", "-o", out, path], check=True, capture_output=True)
    with open(out, "rb") as f:
        return f.read()


def validate(manifest_path, schema):
    with open(manifest_path) as f:
        manifest = json.load(f)
    try:
        jsonschema.validate(manifest, schema)
    except jsonschema.ValidationError as e:
        check(False, f"{manifest_path}: schema: {e.message}")
    return manifest


def fixture_checks(work, schema):
    subprocess.run([MAKE_FIXTURE, "--objects", work], check=True)
    objects, points = os.path.join(work, "objects.hdf"), os.path.join(work, "points.hdf")

    plain = os.path.join(work, "plain")
    os.mkdir(plain)
    status, report = run(["-m", "m.json", objects], plain)
    manifest = validate(os.path.join(plain, "m.json"), schema)
    check(status == 0 and files_in(plain) == ["SDS_plain.dat"], "without -a only the data set is converted")
    check("Raster image" not in report and "Vdata" not in report, "without -a the report names no image or table")
    check(manifest.get("not_exported") == {"image": 9, "palette": 2, "vdata": 3, "point": 0, "annotation": 5},
          f"without -a the manifest counts what was left: {manifest.get('not_exported')}")

    out = os.path.join(work, "all")
    os.mkdir(out)
    status, report = run(["-a", "-m", "m.json", objects], out)
    check(status == 0, f"objects.hdf with -a: status {status}")
    check(report.startswith(run([objects], plain)[1].rstrip("\n")), "with -a the three passes' report comes first, unchanged")
    check("\nRaster image(s): gray8,rgb pixel,rgb rle,gray jpeg,rgb deflate,int16 two,Raster Image #6,"
          "Raster Image #7,Raster Image #8\n" in report, "the images' heading")
    check('\nVdata table "my table/x" contains following field(s):\n\n uint16  VDATA_my_table_x_v.dat (records=5)\n' in report,
          "a table's heading and its name with a blank and a slash")
    check(' char8  VDATA_measurements_label.dat (records=57,order=8)\n  Data type: signed 8-bit character\n'
          '  Number of Dimensions: 2\n    Dim 1:  "records" = 57\n    Dim 2:  "order" = 8\n' in report,
          "a multi-order character field's report")

    rgb, gray = image_values(3), image_values(1)[:, :, 0]
    expected = {"GR_gray8.dat": gray, "GR_rgb_pixel.dat": rgb, "GR_rgb_rle.dat": rgb, "GR_rgb_deflate.dat": rgb,
                "GR_Raster_Image_#6.dat": rgb, "GR_Raster_Image_#7.dat": rgb, "GR_Raster_Image_#8.dat": gray,
                "GR_int16_two.dat": (image_values(2).astype(np.int16) * 100 - 9000),
                "GR_gray8_palette.dat": palette_values(), "GR_Raster_Image_#8_palette.dat": palette_values()}
    for name, values in expected.items():
        check(read(out, name) == values.tobytes(), f"{name}: the values the fixture wrote")
    for index, name in [(3, "GR_gray_jpeg.dat")]:
        check(read(out, name) == hdp_dump(["-i", str(index), "-d"], objects, os.path.join(work, "jpeg.bin")),
              f"{name}: hdp's decoded values")
    check(read(out, "GR_gray8_palette.dat") == hdp_dump(["-i", "0", "-pd"], objects, os.path.join(work, "pal.bin")),
          "the palette: hdp's bytes")

    for table, fields in [("measurements", ["time", "counts", "flags", "label", "id"]), ("my table/x", ["v"]),
                          ("empty", ["e"])]:
        for field in fields:
            name = "VDATA_" + table.replace(" ", "_").replace("/", "_") + "_" + field + ".dat"
            check(read(out, name) == vs_field_bytes(objects, table, field), f"{name}: pyhdf's VSread")
    label = np.frombuffer(read(out, "VDATA_measurements_label.dat"), np.uint8)
    check((label == 0).any(), "the character field keeps its NUL bytes")

    manifest = validate(os.path.join(out, "m.json"), schema)
    by_file = {f["file"]: f for f in manifest["files"]}
    check(by_file["GR_gray8.dat"]["kind"] == "image" and by_file["GR_gray8.dat"]["attributes"] == {"scale": 0.5},
          "an image's kind and attributes")
    check(by_file["GR_Raster_Image_#7.dat"]["stored_interlace"] == "component", "a component-stored image says so")
    check(by_file["GR_gray8_palette.dat"]["kind"] == "palette", "a palette's kind")
    counts = by_file["VDATA_measurements_counts.dat"]
    check(counts["kind"] == "vdata" and counts["container"] == "measurements" and counts["attributes"] == {"valid_range": [0, 1000]}
          and counts["dtype"] == "<i2" and counts["shape"] == [57, 3], "a table field's entry and attributes")
    check(manifest["table_attributes"].get(str(counts["vdata_ref"])) == {"source": "fixture"}, "a table's own attributes")
    check(manifest["image_attributes"] == {"title": "fixture images"}, "the GR file attributes")
    a = manifest["annotations"]
    check(a["file_labels"] == ["file label <one>"] and a["file_descriptions"] == ["file description\nwith two lines"],
          f"the file's annotations: {a['file_labels']} {a['file_descriptions']}")
    described = {(o["kind"], o["name"]): (o["labels"], o["descriptions"]) for o in a["objects"]}
    check(described == {("data set", "plain"): (["label of plain"], ["description of plain"]),
                        ("vdata", "measurements"): (["label of measurements"], [])}, f"the objects' annotations: {described}")
    check(manifest["not_exported"] == {"image": 0, "palette": 0, "vdata": 0, "point": 0, "annotation": 0},
          "with -a nothing is left unexported")

    pts = os.path.join(work, "points")
    os.mkdir(pts)
    status, report = run(["-a", "-m", "m.json", points], pts)
    check(status == 0, f"points.hdf: status {status}")
    check(not any(f.startswith("VDATA_") for f in files_in(pts)), "a point's levels and links and a swath's 1-D field are no tables")
    check('\nPoint "Stations" level "Obs" contains following field(s):\n' in report, "a point level's heading")
    for level, fields in [("Sites", ["Name", "Latitude", "ID", "Heights"]), ("Obs", ["Time", "Temperature", "ID"])]:
        for field in fields:
            name = f"POINT_Stations_{level}_{field}.dat"
            check(read(pts, name) == vs_field_bytes(points, level, field), f"{name}: pyhdf's VSread of the level")
    pm = validate(os.path.join(pts, "m.json"), schema)
    check({f["file"]: f["level"] for f in pm["files"] if f["kind"] == "point"}.get("POINT_Stations_Obs_ID.dat") == "Obs",
          "a point field's level in the manifest")

    sel = os.path.join(work, "selected")
    os.mkdir(sel)
    status, report = run(["-a", "-f", "VDATA_my*", objects], sel)
    check(files_in(sel) == ["VDATA_my_table_x_v.dat"] and "Raster image" not in report and "my table/x" in report,
          "-f selects an object's file and its heading only")

    # A damaged image (its deflate stream overwritten) and a table whose reads crash cost only themselves.
    data = bytearray(open(objects, "rb").read())
    at = 4
    while at:
        n, nxt = struct.unpack(">hi", data[at:at + 6])
        for i in range(n):
            tag, ref, offset, length = struct.unpack(">HHii", data[at + 6 + 12 * i:at + 18 + 12 * i])
            if tag == 40 and length > 8 and data[offset] == 0x78:   # a zlib stream: the deflate image
                data[offset + 2:offset + length - 4] = b"\x55" * (length - 6)
        at = nxt
    damaged = os.path.join(work, "damaged.hdf")
    open(damaged, "wb").write(bytes(data))
    bad = os.path.join(work, "bad")
    os.mkdir(bad)
    env = testkit.crashing_reads(CRASH_READS, "measurements")
    status, report = run(["-a", damaged], bad, env)
    check(status == 1, f"damaged: status {status}")
    check("\nread image rgb deflate failed.\n" in report, "a damaged image's failure line")
    check(len(re.findall(r"\nread table measurements failed: the process died of [^\n]* \(signal 11\)[^\n]*\.\n", report)) == 5,
          "a crashing table's failure line")
    left = files_in(bad)
    check("GR_rgb_deflate.dat" not in left and not any(f.startswith("VDATA_measurements") for f in left),
          "no file of a failed image or table")
    check(all(read(bad, f) == read(out, f) for f in left) and len(left) == len(files_in(out)) - 6,
          "every other file converted, byte for byte")

    big = os.path.join(work, "big.hdf")
    subprocess.run([MAKE_FIXTURE, "--table", big, "1000000"], check=True)
    status, _ = run(["-a", big], work)
    raw = (np.arange(8 * 1000000, dtype=np.int64) * 13 % 251).astype(np.uint8).reshape(1000000, 8)
    check(status == 0 and read(work, "VDATA_big_index.dat") == raw[:, :4].tobytes()
          and read(work, "VDATA_big_value.dat") == raw[:, 4:].tobytes(), "a table of a million records")


def real_file_checks(work, schema):
    if not os.path.isdir(DATA_DIR):
        print("skipping the real files: no", DATA_DIR)
        return
    for name in sorted(os.listdir(DATA_DIR)):
        if name.endswith(".md"):
            continue
        path = os.path.join(DATA_DIR, name)
        plain, every = os.path.join(work, name + ".plain"), os.path.join(work, name + ".all")
        os.mkdir(plain)
        os.mkdir(every)
        status, report = run([path], plain)
        status_all, report_all = run(["-a", "-m", "m.json", path], every)
        validate(os.path.join(every, "m.json"), schema)
        body = report.rstrip("\n")
        closing = re.search(r"(^|\n)(No swath, grid or SDS found in file [^\n]*|Open HDFEOS/HDF file [^\n]*)\n*$", body)
        if closing:
            body = body[:closing.start()]
        check(report_all.startswith(body), f"{name}: with -a the report starts with the report without it")
        check(status_all == status, f"{name}: with -a the same status ({status_all}, {status})")
        for f in files_in(plain):
            check(read(plain, f) == read(every, f), f"{name}: {f} the same with -a")
        added = [f for f in files_in(every) if f not in files_in(plain)]
        manifest = json.load(open(os.path.join(every, "m.json")))
        compared = 0
        for entry in manifest["files"]:
            f = entry["file"]
            if entry["kind"] == "vdata" and entry["status"] == "written":
                check(read(every, f) == vs_field_bytes(path, entry["container"], entry["name"]), f"{name}: {f}: pyhdf's VSread")
                compared += 1
            elif entry["kind"] in ("image", "palette") and entry["status"] == "written":
                args = ["-i", str(entry["image_index"]), "-d" if entry["kind"] == "image" else "-pd"]
                dumped = hdp_dump(args, path, os.path.join(work, "dump.bin"))
                if entry["kind"] == "image" and entry["stored_interlace"] != "pixel":
                    # hdp writes the stored layout: rows of planes, or planes of rows.
                    h, w, k = entry["shape"]
                    stored = np.frombuffer(dumped, entry["dtype"])
                    stored = stored.reshape(h, k, w).transpose(0, 2, 1) if entry["stored_interlace"] == "line" \
                        else stored.reshape(k, h, w).transpose(1, 2, 0)
                    dumped = np.ascontiguousarray(stored).tobytes()
                check(read(every, f) == dumped, f"{name}: {f}: hdp's bytes")
                compared += 1
        check(compared == len(added), f"{name}: every added file compared ({compared} of {len(added)})")
        print(f"{name}: {len(added)} files added by -a")


def main():
    with open(SCHEMA) as f:
        schema = json.load(f)
    with tempfile.TemporaryDirectory() as work:
        fixture_checks(work, schema)
        real_file_checks(work, schema)
    finish()


if __name__ == "__main__":
    main()
