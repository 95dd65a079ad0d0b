#!/usr/bin/python3
"""Two netCDF files hold the same dataset: the same dimensions, global attributes (history aside: it
holds the time of writing), variables with the same type, dimensions, chunks, filters, attributes and
values (NaN equal to NaN).

usage: netcdf_same.py A.nc B.nc     (exit status 0 when the same, 1 with the differences listed)
"""
import sys

import numpy as np


def attributes(thing, skip=()):
    return {k: thing.getncattr(k) for k in thing.ncattrs() if k not in skip}


def same_attribute(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and np.array_equal(a, b, equal_nan=a.dtype.kind == "f")


def differences(path_a, path_b):
    import netCDF4
    out = []
    with netCDF4.Dataset(path_a) as a, netCDF4.Dataset(path_b) as b:
        a.set_auto_maskandscale(False)
        b.set_auto_maskandscale(False)
        dims_a = {n: len(d) for n, d in a.dimensions.items()}
        dims_b = {n: len(d) for n, d in b.dimensions.items()}
        if dims_a != dims_b:
            out.append(f"dimensions: {dims_a} != {dims_b}")
        ga, gb = attributes(a, ("history",)), attributes(b, ("history",))
        if ga.keys() != gb.keys() or any(not same_attribute(ga[k], gb[k]) for k in ga):
            out.append("global attributes differ: " + ", ".join(k for k in ga.keys() | gb.keys()
                                                                 if k not in ga or k not in gb or not same_attribute(ga[k], gb[k])))
        if list(a.variables) != list(b.variables):
            out.append(f"variables: {list(a.variables)} != {list(b.variables)}")
        for name in a.variables:
            if name not in b.variables:
                continue
            va, vb = a[name], b[name]
            for what, x, y in (("type", va.dtype, vb.dtype), ("dimensions", va.dimensions, vb.dimensions),
                               ("chunks", va.chunking(), vb.chunking()), ("filters", va.filters(), vb.filters())):
                if x != y:
                    out.append(f"{name}: {what} {x} != {y}")
            aa, ab = attributes(va), attributes(vb)
            if aa.keys() != ab.keys() or any(not same_attribute(aa[k], ab[k]) for k in aa):
                out.append(f"{name}: attributes {aa} != {ab}")
            xa, xb = va[...], vb[...]
            if xa.shape != xb.shape or not np.array_equal(np.asarray(xa), np.asarray(xb), equal_nan=va.dtype.kind == "f"):
                out.append(f"{name}: values differ")
    return out


def main():
    found = differences(sys.argv[1], sys.argv[2])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
