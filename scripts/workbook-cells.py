"""Compares two workbooks of one image, BASE from an earlier build and THIS from this one:
every member the same but for numbers, and every number of THIS the same double as BASE's
or, where BASE's 16 significant digits (%.16G, the earlier native library's) lost the
double, the shortest digits of one that prints as BASE to 16 digits. The time of writing in the properties is left out. Used by
scripts/bench-workbook.sh; Debian's /usr/bin/python3:

    workbook-cells.py BASE.xlsx THIS.xlsx
"""
import re
import sys
import zipfile

NUMBER = re.compile(rb">(-?[0-9][0-9.]*(?:[eE][-+]?[0-9]+)?)<")


def digits(text):
    """The significant digits of a number's text."""
    mantissa = re.split(r"[eE]", text)[0].replace("-", "").replace(".", "")
    return mantissa.strip("0") or "0"


def same_number(base, this):
    """Whether THIS's number is BASE's: the same double, or (where BASE's 16 digits lost
    it) the shortest digits of a double that prints as BASE to 16 digits."""
    value = float(this)
    if float(base) == value:
        return True
    shortest = len(digits(repr(value))) == len(digits(this.decode()))
    return shortest and ("%.16G" % value).encode() in (base, base.upper())


def main():
    base, this = (zipfile.ZipFile(path) for path in sys.argv[1:3])
    if base.namelist() != this.namelist():
        print("FAILED: the members differ: %r" % sorted(set(base.namelist()) ^ set(this.namelist()))[:5])
        return 1
    numbers = changed = mended = 0
    for name in base.namelist():
        if name == "docProps/core.xml":
            continue
        a, b = NUMBER.split(base.read(name)), NUMBER.split(this.read(name))
        if len(a) != len(b) or any(x != y for x, y in zip(a[0::2], b[0::2])):
            print("FAILED: %s differs beyond its numbers" % name)
            return 1
        for x, y in zip(a[1::2], b[1::2]):
            numbers += 1
            changed += x != y
            mended += float(x) != float(y)
            if not same_number(x, y):
                print("FAILED: %s: %r against %r" % (name, y, x))
                return 1
    print("%d members, %d numbers: %d written otherwise, %d of them in the digits of a double that 16 lost"
          % (len(base.namelist()), numbers, changed, mended))
    return 0


if __name__ == "__main__":
    sys.exit(main())
