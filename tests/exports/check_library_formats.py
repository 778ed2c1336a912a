"""The workbook library's printf formats against what msvcrt prints as C99 does. The
Windows build sends the library's printf calls to msvcrt's (cmake/XlsxWriter.cmake),
which differs from C99's in its length modifiers (no z, j, t, hh, ll), its exponents
(three digits) and its %a and %F: the XML stays the native build's only while every
format the library writes with stays within what both print alike. Run by CTest with
Debian's /usr/bin/python3 on the patched source the build compiles:

    check_library_formats.py SOURCE

It lists every conversion the library's C sources and headers hold, and fails on one
outside that set that is not among the known ones below, each with why it does not
reach a workbook.
"""
import collections
import glob
import os
import re
import sys

# Flags and a width, then a conversion that msvcrt and C99 print alike; %s may have a
# precision too.
ALIKE = re.compile(r"%[-0 +#]*[0-9]*[diuxXc]|%[-0 +#]*[0-9]*(\.[0-9]+)?s|%%")
CONVERSION = re.compile(r"%[-0 +#]*(\*|[0-9]+)?(\.(\*|[0-9]+))?(hh|h|ll|l|L|z|j|t|I64|I32|I)?[a-zA-Z%]")
# (file, format): why it stays out of the workbook.
KNOWN = {
    ("src/core.c", "%Y-%m-%dT%H:%M:%SZ"): "strftime's, the same function on both",
    ("src/worksheet.c", "top/bottom percent (%g%%) must by in range 0-100"): "a warning on standard error",
    ("src/worksheet.c", "top/bottom items (%g) must by in range 1-1000"): "a warning on standard error",
}
DEBUG_ONLY = ("include/xlsxwriter/third_party/queue.h", "include/xlsxwriter/third_party/tree.h")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def sources(root):
    patterns = ["src/*.c", "include/xlsxwriter/*.h", "include/xlsxwriter/third_party/*.h",
                "third_party/minizip/zip.c", "third_party/minizip/ioapi.c", "third_party/tmpfileplus/*.c",
                "third_party/dtoa/*.c", "third_party/md5/*.c"]
    for pattern in patterns:
        for path in sorted(glob.glob(os.path.join(root, pattern))):
            yield os.path.relpath(path, root), path


def without_comments(text):
    return re.sub(r"/\*.*?\*/|//[^\n]*", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)


def compiled(text, defined=("USE_DTOA_LIBRARY",)):
    """The lines the build compiles as far as #ifdef and #ifndef of `defined` go (both
    builds set them); both branches of every other condition are kept."""
    kept, stack = [], []  # per open #if: whether its current branch is dropped, None if unknown
    for line in text.splitlines():
        directive = re.match(r"\s*#\s*(ifdef|ifndef|if|elif|else|endif)\b\s*(\w*)", line)
        word, name = directive.groups() if directive else (None, None)
        if word in ("ifdef", "ifndef"):
            stack.append((word == "ifndef") if name in defined else None)
        elif word == "if":
            stack.append(None)
        elif word in ("else", "elif") and stack and stack[-1] is not None:
            stack[-1] = not stack[-1]
        elif word == "endif" and stack:
            stack.pop()
        elif not word and not any(stack):
            kept.append(line)
    return "\n".join(kept)


def main():
    root = sys.argv[1]
    if not os.path.isfile(os.path.join(root, "src", "packager.c")):
        print("FAILED: %s holds no library source" % root)
        return 1
    seen = collections.Counter()
    outside = []
    files = 0
    for name, path in sources(root):
        files += 1
        with open(path, encoding="latin-1") as f:
            text = compiled(without_comments(f.read()))
        for literal in LITERAL.findall(text):
            for match in CONVERSION.finditer(literal):
                spec = match.group(0)
                seen[spec] += 1
                if ALIKE.fullmatch(spec) or (name, literal) in KNOWN or (name in DEBUG_ONLY and spec == "%p"):
                    continue
                outside.append("%s: %r in %r" % (name, spec, literal))
    print("%d files; conversions: %s" % (files, ", ".join("%s %d" % kv for kv in sorted(seen.items()))))
    for line in outside:
        print("FAILED: a conversion msvcrt may print otherwise: " + line)
    if not seen:
        print("FAILED: no conversion found")
        return 1
    return 1 if outside else 0


if __name__ == "__main__":
    sys.exit(main())
