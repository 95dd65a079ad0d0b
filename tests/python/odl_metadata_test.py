"""The manifest's metadata trees against an independent ODL reader, satpy's
(HDFEOSBaseFileReader.read_mda, Debian's python3-satpy), on every ODL text of every real file: every
value satpy finds is in the tree at the same path (satpy keeps the last of repeated objects, so the
array's last element is compared; where satpy raises, on a quoted "=" or on TRMM's ";" form, it gets
one block, then one statement, at a time). The number of GROUP and OBJECT nodes and of CLASS members
equals the number of such lines in the text. Fixtures written with pyhdf: a text of 200,000
characters split over .0 ... .6, one nested too deep, an unbalanced END_GROUP, a missing END, a
truncated text, names and values that need escaping.

A swath's and a grid's own ODL attributes (make_fixture's metadata_shapes.hdf) are in their containers.

usage: odl_metadata_test.py HDFRAW MAKE_FIXTURE DATA_DIR SCHEMA
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema
from pyhdf.SD import SD, SDC

try:
    from satpy.readers.hdfeos_base import HDFEOSBaseFileReader
except ImportError:
    HDFEOSBaseFileReader = None

NODE_LINE = re.compile(r"^\s*(GROUP|OBJECT)\s*=", re.IGNORECASE)
END_LINE = re.compile(r"^\s*(END_GROUP|END_OBJECT)\b", re.IGNORECASE)
CLASS_LINE = re.compile(r"^\s*CLASS\s*=")
STATEMENT_LINE = re.compile(r"^\s*[A-Za-z_][\w.:]*\s*=")
ODL_START = re.compile(r"^(\s|/\*.*?\*/)*(GROUP|OBJECT)\s*=", re.IGNORECASE | re.DOTALL)


def jobs():
    return ["-j", os.environ["HDFRAW_CLI_JOBS"]] if os.environ.get("HDFRAW_CLI_JOBS") else []


def run_manifest(hdfraw, path, work, schema):
    out = os.path.join(work, "out")
    manifest = os.path.join(work, "manifest.json")
    run = subprocess.run([hdfraw, "-q", *jobs(), "-o", out, "-m", manifest, path], capture_output=True)
    assert run.returncode in (0, 1), (path, run.returncode, run.stderr)
    with open(manifest, "rb") as f:
        data = json.loads(f.read().decode("utf-8"))
    jsonschema.Draft202012Validator(schema).validate(data)
    return data


def odl_texts(path):
    """The file attributes whose text is ODL, NAME.0, NAME.1, ... joined in numeric order, each part
    ending at its first NUL."""
    try:
        attributes = SD(path).attributes()
    except Exception:
        return {}
    parts, whole = {}, {}
    for name, value in attributes.items():
        if not isinstance(value, str):
            continue
        value = value.split("\0")[0]
        m = re.fullmatch(r"(.+)\.(\d{1,6})", name)
        if m:
            parts.setdefault(m.group(1), {})[int(m.group(2))] = value
        else:
            whole[name] = value
    texts = {base: "".join(p[k] for k in sorted(p)) for base, p in parts.items()}
    for name, value in whole.items():
        texts.setdefault(name, value)
    return {name: text for name, text in texts.items() if ODL_START.match(text)}


def count_nodes(value):
    if isinstance(value, dict):
        return 1 + sum(count_nodes(v) for v in value.values())
    if isinstance(value, list):
        return sum(count_nodes(v) for v in value)
    return 0


def count_key(value, key):
    if isinstance(value, dict):
        return sum((len(v) if k == key and isinstance(v, list) else int(k == key)) +
                   count_key(v, key) for k, v in value.items())
    if isinstance(value, list):
        return sum(count_key(v, key) for v in value)
    return 0


def same(sat, ours, where):
    """Every value of satpy's `sat` is in `ours`; returns how many leaf values were compared."""
    if isinstance(sat, dict):
        if isinstance(ours, list) and ours and all(isinstance(o, dict) for o in ours):
            ours = ours[-1]   # satpy keeps the last of repeated objects
        assert isinstance(ours, dict), (where, sat, ours)
        compared = 0
        for key, value in sat.items():
            assert key in ours, (where, key, list(ours)[:20])
            compared += same(value, ours[key], where + "/" + key)
        return compared
    if isinstance(sat, (tuple, list)):
        assert isinstance(ours, list) and len(ours) == len(sat), (where, sat, ours)
        return sum(same(s, o, where + "[]") for s, o in zip(sat, ours))
    if isinstance(ours, list) and not isinstance(sat, (tuple, list)) and ours and not isinstance(ours[-1], list):
        ours = ours[-1]   # a member repeated: satpy keeps the last
    if isinstance(sat, str):
        # satpy joins a continued line without its line break: the indentation after an opening
        # quote stays in its value, where the tree drops it with the break.
        assert isinstance(ours, str) and (sat == ours or sat.strip() == ours.strip()), (where, sat, ours)
    elif isinstance(sat, bool) or sat is None:
        raise AssertionError((where, sat, ours))
    else:
        assert isinstance(ours, (int, float)) and not isinstance(ours, bool) and ours == sat, (where, sat, ours)
    return 1


def satpy_read(lines):
    try:
        return HDFEOSBaseFileReader.read_mda("\n".join(lines + ["END"]))
    except Exception:
        return None


def blocks(lines):
    """The direct members of a run of lines: ("node", name, lines including its opening and closing
    lines) or ("statement", None, its lines, continuation lines included)."""
    out, depth, start = [], 0, None
    for i, line in enumerate(lines):
        if NODE_LINE.match(line):
            if depth == 0:
                start = i
            depth += 1
        elif END_LINE.match(line):
            depth -= 1
            if depth == 0 and start is not None:
                name = lines[start].split("=", 1)[1].strip().rstrip(";").strip().strip('"')
                out.append(("node", name, lines[start:i + 1]))
                start = None
        elif depth == 0 and line.strip() and line.strip() != "END":
            if STATEMENT_LINE.match(line) or not out or out[-1][0] != "statement":
                out.append(("statement", None, [line]))
            else:
                out[-1][2].append(line)
    return out


def compare_lines(lines, ours, where, counts):
    """satpy on `lines` as a whole; where it raises, block by block, then statement by statement."""
    sat = satpy_read(lines)
    if sat is not None:
        counts["values"] += same(sat, ours, where)
        return
    seen = {}
    for kind, name, part in blocks(lines):
        if kind == "statement":
            sat = satpy_read(part)
            if sat is None:
                counts["skipped"] += 1
                continue
            counts["values"] += same(sat, ours, where)
            continue
        nth = seen.get(name, 0)
        seen[name] = nth + 1
        assert isinstance(ours, dict) and name in ours, (where, name)
        node = ours[name]
        if isinstance(node, list):
            node = node[nth]
        compare_lines(part[1:-1], node, where + "/" + name, counts)


def satpy_form(text):
    """TRMM's form as satpy reads ODL: the ";" that ends each statement dropped, and the statements
    of an empty value (Value= ;, null in the tree) left out; returns the lines and how many were left out."""
    lines, empty = [], 0
    for line in text.split("\n"):
        stripped = line.rstrip()
        if stripped.endswith(";"):
            stripped = stripped[:-1]
            if re.fullmatch(r"\s*[\w.]+\s*=\s*", stripped):
                empty += 1
                continue
        lines.append(stripped)
    return lines, empty


def count_nulls(value):
    if isinstance(value, dict):
        return sum(count_nulls(v) for v in value.values())
    if isinstance(value, list):
        return sum(count_nulls(v) for v in value)
    return int(value is None)


def check_real_files(hdfraw, data, schema, work):
    compared = skipped = texts = 0
    for name in sorted(os.listdir(data)):
        path = os.path.join(data, name)
        if name.endswith(".md"):
            continue
        expected = odl_texts(path)
        if not expected:
            continue
        manifest = run_manifest(hdfraw, path, work, schema)
        assert sorted(manifest["metadata"]) == sorted(expected), (name, sorted(manifest["metadata"]), sorted(expected))
        assert manifest["metadata_errors"] == {}, (name, manifest["metadata_errors"])
        for attribute, text in expected.items():
            tree = manifest["metadata"][attribute]
            where = name + ":" + attribute
            lines = text.split("\n")
            assert count_nodes(tree) - 1 == sum(bool(NODE_LINE.match(l)) for l in lines), where
            assert count_key(tree, "CLASS") == sum(bool(CLASS_LINE.match(l)) for l in lines), where
            sat_lines, empty = satpy_form(text)
            assert count_nulls(tree) == empty, where
            counts = {"values": 0, "skipped": 0}
            compare_lines(sat_lines, tree, where, counts)
            assert counts["values"] > 0, where
            compared += counts["values"]
            skipped += counts["skipped"]
            texts += 1
    print(f"{texts} metadata texts of the real files: {compared} values equal satpy's, "
          f"{skipped} statements satpy cannot read alone")


def nested_text(depth, size):
    """GROUP nested `depth` deep with members filling about `size` characters; the expected tree."""
    members = max(1, size // (depth * 30))
    text, tree, node = "", {}, None
    node = tree
    for level in range(depth):
        text += f"GROUP = L{level}\n"
        child = {}
        for k in range(members):
            text += f'  M{k} = ("level {level}", {k}, -{k}.5)\n'
            child[f"M{k}"] = [f"level {level}", k, -k - 0.5]
        node[f"L{level}"] = child
        node = child
    for level in reversed(range(depth)):
        text += f"END_GROUP = L{level}\n"
    return text + "END\n", tree


def split_parts(text, count):
    step = -(-len(text) // count)
    return [text[i:i + step] for i in range(0, len(text), step)]


def check_fixtures(hdfraw, schema, work):
    path = os.path.join(work, "odl.hdf")
    sd = SD(path, SDC.WRITE | SDC.CREATE | SDC.TRUNC)
    deep, deep_tree = nested_text(100, 200000)
    assert len(deep) >= 200000
    too_deep = "GROUP = a\n" * 20000   # 200,000 characters of nesting
    cases = {
        "Deep": split_parts(deep, 7),
        "TooDeep": split_parts(too_deep, 7),
        "Unbalanced": ["GROUP = A\nEND_GROUP = A\nEND_GROUP = A\nEND\n"],
        "NoEnd": ["GROUP = A\n  X = 1\nEND_GROUP = A\n"],
        "Truncated": ['GROUP = A\n  VALUE = ("one", "tw'],
        'Odd "name" <&>': ['OBJECT = O\n  VALUE = "ctl \x01 tab\t quote \' slash \\\\"\nEND_OBJECT = O\nEND\n'],
    }
    for base, parts in cases.items():
        assert all(len(p) < 65535 for p in parts)
        for i, part in enumerate(parts):
            attr = sd.attr(f"{base}.{i}")
            attr.set(SDC.CHAR8, part)
    sd.attr("FileHeader").set(SDC.CHAR8, "AlgorithmID=3B42;\nEND;\n")
    sd.attr("Plain").set(SDC.CHAR8, "GROUPS of words, not ODL")
    sds = sd.create("x", SDC.INT16, (2,))
    sds[:] = [1, 2]
    sds.endaccess()
    sd.end()

    manifest = run_manifest(hdfraw, path, work, schema)
    metadata, errors = manifest["metadata"], manifest["metadata_errors"]
    assert sorted(metadata) == sorted(cases), sorted(metadata)
    assert metadata["Deep"] == deep_tree
    assert metadata['Odd "name" <&>'] == {"O": {"VALUE": "ctl \x01 tab\t quote ' slash \\\\"}}
    for broken in ("TooDeep", "Unbalanced", "NoEnd", "Truncated"):
        assert metadata[broken] is None, broken
    assert errors == {
        "TooDeep": "line 129: GROUP and OBJECT nested deeper than 128",
        "Unbalanced": "line 3: END_GROUP without GROUP",
        "NoEnd": "line 4: missing END",
        "Truncated": "line 2: unterminated string",
    }, errors
    assert "granule" not in manifest
    # The texts stay in the attributes as they are.
    assert manifest["attributes"]["Unbalanced.0"] == cases["Unbalanced"][0]
    print("fixtures: 200,000 characters over .0 ... .6 parse, the broken texts give their lines")


def check_containers(hdfraw, make_fixture, schema, work):
    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus)
    subprocess.run([make_fixture, "--corpus", corpus], check=True)
    manifest = run_manifest(hdfraw, os.path.join(corpus, "metadata_shapes.hdf"), work, schema)
    swath, grid = manifest["containers"]
    assert swath["metadata"] == {"Notes": {"N": {"VALUE": [1, "two"]}}}, swath
    assert swath["metadata_errors"] == {}
    assert grid["metadata"] == {"Broken": None} and grid["metadata_errors"] == {"Broken": "line 2: END_GROUP = B closes GROUP A"}
    assert manifest["metadata"]["StructMetadata"]["SwathStructure"]["SWATH_1"]["SwathName"] == "Shapes"
    # Containers without ODL attributes have no such members.
    for name in sorted(os.listdir(corpus)):
        containers = run_manifest(hdfraw, os.path.join(corpus, name), work, schema)["containers"]
        assert name == "metadata_shapes.hdf" or not any("metadata" in c for c in containers), name


def main():
    hdfraw, make_fixture, data, schema_path = (os.path.abspath(a) for a in sys.argv[1:5])
    schema = json.load(open(schema_path))
    with tempfile.TemporaryDirectory() as work:
        check_fixtures(hdfraw, schema, work)
        check_containers(hdfraw, make_fixture, schema, work)
        if HDFEOSBaseFileReader is None:
            print("python3-satpy is not installed: the real files are not compared")
            sys.exit(77)
        if not os.path.isdir(data):
            print("no shared data: the real files are not compared")
            return
        check_real_files(hdfraw, data, schema, work)


if __name__ == "__main__":
    main()
