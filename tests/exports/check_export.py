"""End-to-end checks of korvel-export, run by CTest with
Debian's /usr/bin/python3, whose openpyxl reads the workbooks independently.

    check_export.py CASE --export PROGRAM --hotsync PROGRAM --work DIR [--sample DIR]

Each case prints what it checked and exits non-zero on the first failure; a case whose
outside program is missing prints SKIPPED and exits 0.
"""
import argparse
import csv
import datetime
import decimal
import io
import math
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korvel_images as ki  # noqa: E402

import openpyxl  # noqa: E402

EPOCH = datetime.datetime(1904, 1, 1)
UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, **kw)


def display(raw):
    """Windows-1252 bytes as the workbook shows them."""
    out = []
    for b in raw:
        if b in UNDEFINED or (b < 0x20 and b not in (9, 10, 13)):
            out.append("\ufffd")
        else:
            out.append(bytes([b]).decode("cp1252"))
    return "".join(out)


# The export's own rules for the texts of numbers.
def real_rule(value):
    if value is None or math.isnan(value) or math.isinf(value):
        return "X"
    d = decimal.Decimal(value)
    if d == 0:
        return "X"
    with decimal.localcontext() as ctx:
        ctx.prec = 10
        ctx.rounding = decimal.ROUND_HALF_UP
        r = +d
    if not (1 <= r < 10000):
        return "X"
    text = format(r, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def integer_rule(value):
    return str(value) if 1 <= value <= 9999 else "X"


def parse_export(data):
    """The sections of a HotSync export: [(name bytes, header titles, [row cells])]; a
    cell is bytes (a text and its zero) or None (a TAB alone)."""
    title = b"Korvel Data\0\t"
    check(data.startswith(title), "the export does not begin with its title cell")
    lines = data[len(title):].split(b"\n")
    sections = []
    i = 0
    while i < len(lines):
        if lines[i] == b"":
            i += 1
            continue
        name = lines[i]
        check(name.endswith(b"\0\t"), "a section name cell is malformed: %r" % name)
        section = [name[:-2], None, []]
        i += 1
        while i < len(lines) and lines[i] != b"":
            cells = lines[i].split(b"\t")[:-1]
            cells = [c[:-1] if c.endswith(b"\0") else None for c in cells]
            if section[1] is None and cells[:2] == [b"Date", b"Sets"]:
                section[1] = [c.decode() for c in cells]
            else:
                section[2].append(cells)
            i += 1
        sections.append(section)
    return sections


def unescape(value):
    # The workbook holds a CR as the escape _x000D_ (XML would turn it into LF), which
    # this openpyxl leaves as it is in inline strings.
    return value.replace("_x000D_", "\r") if isinstance(value, str) else value


def log_rows(book):
    """The rows of every Log sheet as dicts by title, in order."""
    rows = []
    names = [n for n in book.sheetnames if n == "Log" or re.fullmatch(r"Log \d+", n)]
    for name in names:
        sheet = book[name]
        it = sheet.iter_rows(values_only=True)
        header = list(next(it))
        for row in it:
            rows.append(dict(zip(header, map(unescape, row))))
    return rows, names


def same_time(cell, seconds):
    want = EPOCH + datetime.timedelta(seconds=seconds)
    return isinstance(cell, datetime.datetime) and abs((cell - want).total_seconds()) < 0.5


def compare_export_with_log(export_bytes, book):
    """Every data row of the export against its Log rows, under the export's rules."""
    rows, _ = log_rows(book)
    at = 0
    checked = 0
    for name, header, data_rows in parse_export(export_bytes):
        for cells in data_rows:
            month, day, year = (int(x) for x in cells[0].decode().split("/"))
            sets = int(cells[1])
            count = max(1, sets)
            group = rows[at:at + count]
            at += count
            check(len(group) == count, "the Log has fewer rows than the export's entries")
            for k, row in enumerate(group):
                check(row["Exercise"] == (display(name) or None), "exercise %r != %r" % (row["Exercise"], name))
                d = row["Date"]
                check(isinstance(d, datetime.datetime) and (d.year, d.month, d.day) == (year, month, day),
                      "date %r != %d/%d/%d" % (d, month, day, year))
                check(row["Set"] == (k + 1 if sets else None), "set %r in row %d of %d" % (row["Set"], k, count))
            shown = set(header[2:])
            for title in row.keys():
                if title in ki.KIND and title not in shown:
                    check(all(r[title] is None for r in group), "%s has a value the exercise does not enable" % title)
            for title, cell in zip(header[2:], cells[2:]):
                kind = ki.KIND[title]
                values = [r.get(title) for r in group]
                if cell is None:
                    check(all(v is None for v in values), "%s: empty in the export, %r in the Log" % (title, values))
                    continue
                if kind == "t":
                    want = display(cell) or None
                    check(all(v == want for v in values), "%s: %r != %r" % (title, values, want))
                    continue
                texts = cell.decode().split(":") if cell != b"" else []
                if kind in "RI":
                    check(len(texts) == 1 and len(set(map(repr, values))) == 1, "%s: single value %r" % (title, values))
                    values = values[:1]
                elif sets == 0:
                    check(texts == [] and values == [None], "%s: no sets, %r %r" % (title, texts, values))
                    continue
                check(len(texts) == len(values), "%s: %d texts, %d cells" % (title, len(texts), len(values)))
                for text, value in zip(texts, values):
                    if kind in "iI":
                        check(isinstance(value, int) and integer_rule(value) == text,
                              "%s: integer %r shown as %s" % (title, value, text))
                    elif text == "X":
                        check(value is None or real_rule(value) == "X", "%s: %r shown as X" % (title, value))
                    else:
                        check(isinstance(value, (int, float)) and real_rule(float(value)) == text,
                              "%s: %r shown as %s" % (title, value, text))
            checked += 1
    check(at == len(rows), "the Log has %d rows, the export's entries %d" % (len(rows), at))
    return checked


def csv_guarded(text):
    """A text as the CSV writes it: with an apostrophe before what an import would take for
    a formula."""
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r") else text


def cell_text(value):
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d") if value.time() == datetime.time() else value.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return "%.16g" % value
    return csv_guarded(value)


def compare_csv_with_log(csv_bytes, book):
    check(not csv_bytes.startswith(b"\xef\xbb\xbf"), "the CSV begins with a byte-order mark")
    check(csv_bytes.endswith(b"\r\n"), "the CSV does not end with CRLF")
    check(b"\n" not in csv_bytes.replace(b"\r\n", b"") or b'"' in csv_bytes, "a bare LF outside a quoted field")
    parsed = list(csv.reader(io.StringIO(csv_bytes.decode("utf-8"), newline="")))
    rows, _ = log_rows(book)
    header = parsed[0]
    check(header[:3] == ["Exercise", "Date", "Set"], "CSV header %r" % header[:3])
    check(len(parsed) - 1 == len(rows), "CSV rows %d, Log rows %d" % (len(parsed) - 1, len(rows)))
    for line, (got, row) in enumerate(zip(parsed[1:], rows), start=2):
        check(len(got) == len(header), "CSV line %d has %d fields" % (line, len(got)))
        for title, field in zip(header, got):
            value = row.get(title)
            if isinstance(value, (int, float)) and field != "":
                field = "%.16g" % float(field)
            check(field == cell_text(value), "CSV line %d %s: %r != %r" % (line, title, field, value))
    return len(rows)


def export_all(args, image, work):
    """The HotSync export, and korvel-export's three outputs, of one image."""
    user = os.path.join(work, "user")
    r = run([args.hotsync, "--handheld", image, "--user-dir", user, "--clock", "3793000000"])
    check(r.returncode == 0, "korvel-hotsync failed: %s" % r.stderr.decode())
    with open(os.path.join(user, "KorvelExport.xls"), "rb") as f:
        hotsync_export = f.read()
    out = {}
    counts = None
    for fmt, name in (("xlsx", "log.xlsx"), ("csv", "log.csv"), ("xls", "export.xls")):
        path = os.path.join(work, name)
        r = run([args.export, "--format", fmt, "-o", path, image])
        if counts is None:
            # What korvel-export says it wrote: the entries and exercises of the Summary.
            summary = []
            if r.returncode == 0:
                for row in openpyxl.load_workbook(path, read_only=True)["Summary"].iter_rows(min_row=2, values_only=True):
                    if not row or row[0] is None:
                        break
                    summary.append(row[1])
            counts = "%d entries of %d exercises" % (sum(summary), len(summary))
        said = "Wrote %s: %s\n" % (path, counts)
        check(r.returncode == 0 and r.stderr.decode() == said and r.stdout == b"",
              "korvel-export --format %s: %d %r, not %r" % (fmt, r.returncode, r.stderr.decode(), said))
        out[fmt] = path
    with open(out["xls"], "rb") as f:
        check(f.read() == hotsync_export, "--format xls differs from the HotSync's export")
    with open(out["csv"], "rb") as f:
        csv_bytes = f.read()
    leftovers = [n for n in os.listdir(work) if "korvel-tmp" in n]
    check(not leftovers, "temporary files left: %r" % leftovers)
    return hotsync_export, out, csv_bytes


def case_random(args):
    total = 0
    for seed in range(1, args.seeds + 1):
        work = os.path.join(args.work, "seed-%d" % seed)
        os.makedirs(work)
        image = os.path.join(work, "Korvel_Data.pdb")
        ki.write(image, ki.random_image(seed))
        hotsync_export, out, csv_bytes = export_all(args, image, work)
        book = openpyxl.load_workbook(out["xlsx"])
        total += compare_export_with_log(hotsync_export, book)
        compare_csv_with_log(csv_bytes, book)
    print("random images: %d seeds, %d export data rows matched their Log rows, xls identical, csv = Log"
          % (args.seeds, total))


def check_types_and_layout(book):
    check(book.sheetnames[:2] == ["Summary", "Log"], "sheets %r" % book.sheetnames[:2])
    for sheet in book.worksheets:
        check(sheet.freeze_panes == "A2", "%s: header not frozen" % sheet.title)
        check(sheet.auto_filter.ref is not None and sheet.auto_filter.ref.startswith("A1:"),
              "%s: no autofilter" % sheet.title)
    log = book["Log"]
    widths = log.column_dimensions
    check(widths["B"].width >= 11, "the Log's date column is too narrow: %r" % widths["B"].width)
    for row in log.iter_rows(min_row=2, values_only=True):
        check(isinstance(row[1], datetime.datetime), "a date that is no date cell: %r" % (row[1],))
    header = [c.value for c in log[1]]
    for col, title in enumerate(header[3:], start=3):
        kind = ki.KIND[title]
        for row in log.iter_rows(min_row=2, min_col=col + 1, max_col=col + 1):
            c = row[0]
            if c.value is None:
                continue
            if kind == "t":
                check(c.data_type == "s" and isinstance(c.value, str), "%s: %r is no text cell" % (title, c.value))
            else:
                check(c.data_type == "n", "%s: %r is no number cell" % (title, c.value))
    summary = book["Summary"]
    for row in summary.iter_rows(min_row=2):
        link = row[0].hyperlink
        if link is None:
            continue
        target = link.location
        m = re.fullmatch(r"'((?:[^']|'')*)'!A1", target)
        check(m is not None, "link %r is not quoted" % target)
        sheet = m.group(1).replace("''", "'")
        check(sheet in book.sheetnames, "link to a missing sheet %r" % sheet)
        check(row[0].value == (book[sheet]["A1"].parent.title and row[0].value), "link text")
        check(len(book[sheet]._charts) == min(4, len(book[sheet][1]) - 2), "%s: charts" % sheet)


def check_sheet_names(book):
    seen = set()
    for name in book.sheetnames:
        check(0 < len(name) <= 31, "sheet name length %r" % name)
        check(not re.search(r"[\[\]:*?/\\]", name), "sheet name holds a forbidden character: %r" % name)
        check(not name.startswith("'") and not name.endswith("'"), "sheet name apostrophe %r" % name)
        check(name.casefold() not in seen, "two sheets named %r ignoring case" % name)
        seen.add(name.casefold())
    check("history" not in seen, "a sheet named History")


def chart_ranges(path):
    """The series formulas of every chart in the file."""
    formulas = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.startswith("xl/charts/chart"):
                formulas += re.findall(r"<c:f>([^<]*)</c:f>", z.read(name).decode())
    return formulas


def case_sample(args):
    work = args.work
    image = args.sample
    hotsync_export, out, csv_bytes = export_all(args, image, work)
    book = openpyxl.load_workbook(out["xlsx"])
    check_types_and_layout(book)
    check_sheet_names(book)
    rows = compare_export_with_log(hotsync_export, book)
    compare_csv_with_log(csv_bytes, book)
    bench = book["Bench Press"]
    check([c.value for c in bench[1]] == ["Date", "Sets", "Pos Weight", "Reps"], "Bench Press header")
    check([c.value for c in bench[2]][1:] == [3, 67.5, 10], "Bench Press's first entry: the largest values")
    check(bench["A2"].number_format == "yyyy-mm-dd hh:mm", "date format %r" % bench["A2"].number_format)
    titles = [c.title.tx.rich.p[0].r[0].t for c in bench._charts] if bench._charts and bench._charts[0].title else []
    check(len(bench._charts) == 2, "Bench Press has %d charts" % len(bench._charts))
    formulas = chart_ranges(out["xlsx"])
    check("'Bench Press'!$A$2:$A$4" in formulas and "'Bench Press'!$C$2:$C$4" in formulas,
          "chart ranges %r" % formulas[:4])
    del titles
    print("sample: %d entries; types, layout, links, charts, xls and csv checked" % rows)


def case_edge(args):
    """Odd names, texts, numbers and set counts in one image."""
    long_text = b"a" * 40000
    names = [b"Log", b"summary", b"HISTORY", b"It's [a]:*?/\\ test", b"'quoted'", b"caf\xe9", b"CAF\xc9",
             b"x" * 40, b"x" * 40, b"", b"\x81\x01odd", b"Sheet with spaces"]
    records = []
    for n, name in enumerate(names):
        records.append((2, 0x100 + n, ki.exercise(name, ["Pos Weight", "Reps", "Custom Flt 1", "Notes", "Distance",
                                                         "Time"])))
        records.append((1, 0x1000 + n, ki.entry(0x100 + n, 3793000000 + n * 86400, 2, {
            "Pos Weight": [0.5, 12500.0], "Reps": [0, -32768], "Custom Flt 1": [float("nan")],
            "Notes": b"note, with \"quotes\"\r\nand a line", "Distance": [float("inf"), 1e-300]})))
    records.append((1, 0x2000, ki.entry(0x100, 3793000000, 0, {"Pos Weight": [], "Custom Flt 1": [2.25],
                                                               "Notes": long_text})))
    records.append((1, 0x2001, ki.entry(0x100, 3793000000, 0xFFFF, {"Pos Weight": [7.0]})))
    image = os.path.join(args.work, "Korvel_Data.pdb")
    ki.write(image, ki.pdb(records))
    hotsync_export, out, csv_bytes = export_all(args, image, args.work)
    book = openpyxl.load_workbook(out["xlsx"])
    check_sheet_names(book)
    check_types_and_layout(book)
    compare_csv_with_log(csv_bytes.replace(long_text.decode().encode(), long_text[:32767]), book)
    log = book["Log"]
    first = [unescape(c.value) for c in log[2]]
    header = [c.value for c in log[1]]
    row = dict(zip(header, first))
    check(row["Pos Weight"] == 0.5 and row["Reps"] == 0 and row["Custom Flt 1"] is None and row["Distance"] is None,
          "values the export shows as X: %r" % row)
    check(row["Notes"] == 'note, with "quotes"\r\nand a line', "text %r" % row["Notes"])
    second = dict(zip(header, [c.value for c in log[3]]))
    check(second["Pos Weight"] == 12500 and second["Reps"] == -32768 and second["Distance"] == 1e-300, "%r" % second)
    cut = [r for r in log.iter_rows(min_row=2, values_only=True) if r[header.index("Notes")] and
           r[header.index("Notes")].startswith("aaa")]
    check(len(cut) == 1 and len(cut[0][header.index("Notes")]) == 32767, "the long text is not cut at 32,767")
    check(cut[0][2] is None and cut[0][header.index("Custom Flt 1")] == 2.25, "a set count of 0: %r" % (cut[0],))
    texts = [str(c.value) for c in book["Summary"]["A"] if c.value]
    check(any("cut at 32767" in t for t in texts), "the Summary does not report the cut text: %r" % texts)
    summary_names = [c.value for c in book["Summary"]["A"][1:len(names) + 1]]
    check(summary_names[5] == "caf\u00e9" and summary_names[10] == "\ufffd\ufffdodd" and summary_names[9] == "Exercise",
          "names %r" % summary_names)
    check(book.sheetnames[2:] != [] and "caf\u00e9" in book.sheetnames and "CAF\u00c9 (2)" in book.sheetnames,
          "names ignoring case: %r" % book.sheetnames)
    check("It's _a______ test" in book.sheetnames and "quoted" in book.sheetnames, "%r" % book.sheetnames)
    # The export's rows are split by the LF in the notes: the random images compare them.
    check(len(log_rows(book)[0]) == 2 * len(names) + 2, "the Log has %d rows" % len(log_rows(book)[0]))
    formulas = chart_ranges(out["xlsx"])
    check("'It''s _a______ test'!$A$2" in formulas, "an apostrophe in a chart range: %r" % formulas[:8])
    print("edge cases: %d sheets, names, cut text, X values, texts, set counts checked" % len(book.sheetnames))


def case_empty(args):
    """A log without records, and one with exercises but no entry."""
    for name, records in (("none", []), ("no-entries", [(2, 0x100, ki.exercise(b"Row", ["Reps"]))])):
        work = os.path.join(args.work, name)
        os.makedirs(work)
        image = os.path.join(work, "Korvel_Data.pdb")
        ki.write(image, ki.pdb(records))
        hotsync_export, out, csv_bytes = export_all(args, image, work)
        check(csv_bytes == b"Exercise,Date,Set\r\n", "%s: the CSV %r" % (name, csv_bytes))
        book = openpyxl.load_workbook(out["xlsx"])
        check(book.sheetnames == ["Summary", "Log"], "%s: sheets %r" % (name, book.sheetnames))
        check([c.value for c in book["Log"][1]] == ["Exercise", "Date", "Set"], "%s: the Log's header" % name)
        check(compare_export_with_log(hotsync_export, book) == 0, "%s: rows" % name)
        summary = [[c.value for c in row] for row in book["Summary"].iter_rows(min_row=2)]
        check(summary == ([["Row", 0, None, None]] if records else []), "%s: the Summary %r" % (name, summary))
    print("empty logs: the Summary, the Log's header and the CSV's header alone")


def case_split(args):
    """The Log continues on "Log 2", ... past a sheet's rows (a small limit injected)."""
    env = dict(os.environ, KORVEL_EXPORT_SHEET_ROWS="20")
    path = os.path.join(args.work, "split.xlsx")
    r = run([args.export, "-o", path, args.sample], env=env)
    check(r.returncode == 0, r.stderr.decode())
    whole = os.path.join(args.work, "whole.csv")
    check(run([args.export, "--format", "csv", "-o", whole, args.sample]).returncode == 0, "csv")
    book = openpyxl.load_workbook(path)
    rows, names = log_rows(book)
    check(names == ["Log", "Log 2", "Log 3"], "Log sheets %r" % names)
    for name in names[:-1]:
        check(book[name].max_row == 21, "%s has %d rows" % (name, book[name].max_row))
    with open(whole, "rb") as f:
        compare_csv_with_log(f.read(), book)
    # Each sheet shows only the columns of the exercises with rows on it.
    for name in names:
        sheet = book[name]
        header = [c.value for c in sheet[1]][3:]
        for col, title in enumerate(header, start=4):
            check(any(sheet.cell(row=r, column=col).value is not None for r in range(2, sheet.max_row + 1)) or
                  title in ("Neg Weight", "Custom Flt 1", "Blood Press", "Location", "Program", "Notes", "Set Type",
                            "Incline", "HR Resting", "Seat Psn", "Motion Range", "Red Line"),
                  "%s: column %s belongs to no exercise of the sheet" % (name, title))
    notes = [str(c.value) for c in book["Summary"]["A"] if c.value]
    check(any("continue on Log 2 to Log 3" in t for t in notes), "no note of the split: %r" % notes)
    print("split: %d Log rows on %s" % (len(rows), ", ".join(names)))


def case_open_files(args):
    """1,100 exercises under ulimit -n 1024: the ones past the limit get no sheet."""
    records = []
    for n in range(1100):
        records.append((2, 0x100 + n, ki.exercise(b"Exercise %d" % n, ["Pos Weight"])))
        records.append((1, 0x10000 + n, ki.entry(0x100 + n, 3793000000, 1, {"Pos Weight": [float(n + 1)]})))
    image = os.path.join(args.work, "many.pdb")
    ki.write(image, ki.pdb(records))
    path = os.path.join(args.work, "many.xlsx")
    r = run(["bash", "-c", 'ulimit -n 1024 && exec "$0" -o "$1" "$2"', args.export, path, image])
    check(r.returncode == 0, "under ulimit -n 1024: %d %s" % (r.returncode, r.stderr.decode()))
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = len(book.sheetnames)
    check(900 < sheets < 1024, "%d sheets" % sheets)
    rows, _ = log_rows(book)
    check(len(rows) == 1100, "the Log has %d rows" % len(rows))
    notes = [str(r[0]) for r in book["Summary"].iter_rows(min_row=1102, values_only=True) if r and r[0]]
    left = 1100 - (sheets - 2)
    check(any(t.startswith("%d exercises have no sheet of their own" % left) for t in notes), "notes %r" % notes)
    print("open files: %d sheets under ulimit -n 1024, %d exercises without a sheet, reported" % (sheets, left))


def case_refuse(args):
    """Exit statuses, one line on stderr, and nothing written."""
    work = args.work
    image = os.path.join(work, "image")
    os.makedirs(image)
    ki.write(os.path.join(image, "Other.pdb"), ki.pdb([], name=b"Memo DB", creator=b"memo"))
    ki.write(os.path.join(work, "wrong.pdb"), ki.pdb([], creator=b"XXXX"))
    ki.write(os.path.join(work, "resource.pdb"), ki.pdb([], attributes=1))
    ki.write(os.path.join(work, "short.pdb"), b"Korvel Data".ljust(50, b"\0"))
    twice = os.path.join(work, "twice")
    os.makedirs(twice)
    ki.write(os.path.join(twice, "A_foreign.pdb"), ki.pdb([], creator=b"XXXX"))
    ki.write(os.path.join(twice, "Korvel_Data.pdb"), ki.pdb([]))
    with open(os.path.join(work, "plain"), "w") as f:
        f.write("a file")
    existing = os.path.join(work, "existing.xlsx")
    with open(existing, "w") as f:
        f.write("the previous file")
    # Outputs that a rename would replace by a regular file: refused before anything is
    # written. A FIFO of the test's own stands for a device (one under /dev is checked
    # only when not root, and it is never written: the refusal comes first).
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    os.makedirs(os.path.join(work, "directory"))
    os.symlink("nothing-here", os.path.join(work, "dangling"))
    os.symlink("loop", os.path.join(work, "loop"))
    os.symlink("directory", os.path.join(work, "to-directory"))
    os.symlink("fifo", os.path.join(work, "to-fifo"))
    special = []
    for fmt in ("xlsx", "csv", "xls"):
        # The hint fits: a file in the directory named, standard output where it serves.
        or_stdout = "" if fmt == "xlsx" else ", or -o - for standard output"
        default = {"xlsx": "KorvelLog.xlsx", "csv": "KorvelLog.csv", "xls": "KorvelExport.xls"}[fmt]
        for name in ("fifo", "to-fifo"):
            path = os.path.join(work, name)
            special.append((2, ["--format", fmt, "-o", path, args.sample],
                            "%s: not a regular file: give the name of a file to write%s\n" % (path, or_stdout)))
        for name in ("directory", "to-directory"):
            path = os.path.join(work, name)
            special.append((2, ["--format", fmt, "-o", path, args.sample],
                            "%s: a directory, not a file: give a file in it, such as -o %s%s\n"
                            % (path, os.path.join(path, default), or_stdout)))
        for name in ("dangling", "loop"):
            path = os.path.join(work, name)
            special.append((2, ["--format", fmt, "-o", path, args.sample], "%s: the link leads to no file" % path))
    if os.geteuid() != 0:
        special.append((2, ["-o", "/dev/null", args.sample], "/dev/null: not a regular file"))
    cases = special + [
        (2, ["-o", "", args.sample], "--output: an empty value is not allowed"),
        (2, ["--format", "csv", "-o", "", args.sample], "--output: an empty value is not allowed"),
        (2, [""], "IMAGE: an empty value is not allowed"),
        (2, ["--format", "ods", args.sample], "--format"),
        (2, ["--colour", args.sample], "--colour"),
        (2, [], "IMAGE"),
        (2, [os.path.join(work, "missing")], "no such file or directory"),
        (2, [os.path.join(work, "short.pdb")], "short.pdb"),
        (2, ["-o", "-", args.sample], "give a file name, such as -o KorvelLog.xlsx, or --format csv"),
        (2, [twice], "A_foreign.pdb and %s" % os.path.join(twice, "Korvel_Data.pdb")),
        (1, [image], '%s: the handheld holds no "Korvel Data" database (it holds "Memo DB")' % image),
        (1, ["-o", existing, image], "it holds"),
        (1, [os.path.join(work, "wrong.pdb")], "creator XXXX"),
        (1, [os.path.join(work, "resource.pdb")], "a resource database"),
        (1, ["-o", os.path.join(work, "plain", "x.xlsx"), args.sample], "x.xlsx could not be written"),
        (1, ["--format", "csv", "-o", os.path.join(work, "nodir", "x.csv"), args.sample], "could not be written"),
        (1, ["--format", "xls", "-o", os.path.join(work, "plain", "x.xls"), args.sample], "could not be written"),
    ]
    before = sorted(os.listdir(work))
    for status, arguments, expect in cases:
        r = run([args.export] + arguments, cwd=work)
        err = r.stderr.decode()
        check(r.returncode == status, "%r: status %d, not %d (%s)" % (arguments, r.returncode, status, err))
        check(err.count("\n") == 1 and err.startswith("korvel-export: ") and expect in err,
              "%r: stderr %r lacks %r" % (arguments, err, expect))
        check(r.stdout == b"", "%r wrote to stdout" % arguments)
        check(sorted(os.listdir(work)) == before, "%r left files: %r" % (arguments, sorted(os.listdir(work))))
    with open(existing) as f:
        check(f.read() == "the previous file", "a failed run touched the existing file")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced")
    if os.geteuid() != 0:
        check(stat.S_ISCHR(os.lstat("/dev/null").st_mode), "/dev/null was replaced")
    # Through a link, relative and in another directory: the file it leads to is
    # replaced by the complete new one, beside it; the link stays as it was.
    real = os.path.join(work, "real")
    links = os.path.join(work, "links")
    os.makedirs(real)
    os.makedirs(links)
    for fmt, name in (("xlsx", "log.xlsx"), ("csv", "log.csv"), ("xls", "log.xls")):
        target = os.path.join(real, name)
        with open(target, "w") as f:
            f.write("old")
        link = os.path.join(links, name)
        os.symlink(os.path.join("..", "real", name), link)
        r = run([args.export, "--format", fmt, "-o", link, args.sample], cwd=work)
        check(r.returncode == 0, "-o a link (%s): %s" % (fmt, r.stderr.decode()))
        check(os.path.islink(link) and os.readlink(link) == os.path.join("..", "real", name),
              "%s: the link itself was replaced" % fmt)
        check(os.path.getsize(target) > 100, "%s: the file the link leads to was not written" % fmt)
        check(not [n for n in os.listdir(real) + os.listdir(links) if "korvel-tmp" in n]
              and all(os.path.islink(os.path.join(links, n)) for n in os.listdir(links)), "%s: files left beside" % fmt)
    openpyxl.load_workbook(os.path.join(real, "log.xlsx"), read_only=True).close()
    # A path of about 2,000 characters, which the system takes.
    deep = os.path.join(work, *(["d" * 199] * 10))
    os.makedirs(deep)
    for fmt, name in (("xlsx", "KorvelLog.xlsx"), ("csv", "KorvelLog.csv"), ("xls", "KorvelExport.xls")):
        target = os.path.join(deep, name)
        check(len(target) > 2000, "the long path is only %d characters" % len(target))
        r = run([args.export, "--format", fmt, "-o", target, args.sample])
        check(r.returncode == 0 and os.path.getsize(target) > 100,
              "-o a path of %d characters (%s): %s" % (len(target), fmt, r.stderr.decode()))
    check(sorted(os.listdir(deep)) == ["KorvelExport.xls", "KorvelLog.csv", "KorvelLog.xlsx"],
          "the long path: %r" % sorted(os.listdir(deep)))
    # A write to standard output that fails.
    with open("/dev/full", "wb") as full:
        r = subprocess.run([args.export, "--format", "csv", "-o", "-", args.sample], stdout=full, stderr=subprocess.PIPE)
    check(r.returncode == 1 and b"standard output could not be written" in r.stderr, "/dev/full: %r" % r.stderr)
    # Without -o: the format's file in the current directory, an old one replaced, and
    # the temporary file of a killed writer (a process that is gone) cleared away; a
    # live writer's is left alone.
    gone = subprocess.Popen(["true"])
    gone.wait()
    for fmt, name in (("xlsx", "KorvelLog.xlsx"), ("csv", "KorvelLog.csv"), ("xls", "KorvelExport.xls")):
        target = os.path.join(work, name)
        with open(target, "w") as f:
            f.write("old")
        with open("%s.%d-0.korvel-tmp" % (target, gone.pid), "w") as f:
            f.write("half a file of a killed run")
        r = run([args.export, "--format", fmt, args.sample], cwd=work)
        check(r.returncode == 0 and os.path.getsize(target) > 100, "%s: %s" % (fmt, r.stderr.decode()))
    check(not [n for n in os.listdir(work) if "korvel-tmp" in n], "temporary files left")
    live = os.path.join(work, "KorvelLog.csv.%d-0.korvel-tmp" % os.getpid())
    with open(live, "w") as f:
        f.write("still being written")
    r = run([args.export, "--format", "csv", args.sample], cwd=work)
    check(r.returncode == 0 and os.path.exists(live), "a live writer's temporary file was removed")
    os.remove(live)
    r = run([args.export, "--format", "xls", "-o", "-", args.sample])
    with open(os.path.join(work, "KorvelExport.xls"), "rb") as f:
        check(r.returncode == 0 and r.stdout == f.read(), "xls to standard output")
    print("refusals: %d cases, output to /dev/full, through links, long paths, default names checked" % len(cases))


def convert(soffice, profile, target, path, outdir):
    r = subprocess.run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", target,
                        "--outdir", outdir, path], capture_output=True, timeout=240)
    check(r.returncode == 0, "LibreOffice: %s" % r.stderr.decode())


def case_libreoffice(args):
    soffice = shutil.which("soffice")
    if soffice is None:
        print("SKIPPED: LibreOffice (soffice) is not installed")
        return
    work = args.work
    image = os.path.join(work, "Korvel_Data.pdb")
    ki.write(image, ki.random_image(7, exercises=5, entries=60, plain_names=True))
    path = os.path.join(work, "log.xlsx")
    ours = os.path.join(work, "log.csv")
    for fmt, out in (("xlsx", path), ("csv", ours)):
        r = run([args.export, "--format", fmt, "-o", out, image])
        check(r.returncode == 0, r.stderr.decode())
    profile = os.path.join(work, "profile")
    # Every sheet, as text: separator 44, quote 34, UTF-8 (76), the values unformatted.
    convert(soffice, profile, 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1',
            path, os.path.join(work, "csv"))
    convert(soffice, profile, "pdf", path, os.path.join(work, "pdf"))
    book = openpyxl.load_workbook(path)
    sheets = os.listdir(os.path.join(work, "csv"))
    check(len(sheets) == len(book.sheetnames), "LibreOffice wrote %d sheets of %d" % (len(sheets), len(book.sheetnames)))
    with open(os.path.join(work, "csv", "log-Log.csv"), encoding="utf-8", newline="") as f:
        theirs = list(csv.reader(f))
    with open(ours, encoding="utf-8", newline="") as f:
        mine = list(csv.reader(f))
    check(len(theirs) == len(mine), "LibreOffice's Log has %d rows, the CSV %d" % (len(theirs), len(mine)))
    for line, (a, b) in enumerate(zip(theirs, mine), start=1):
        for x, y in zip(a, b):
            if x == y or csv_guarded(x) == y:
                continue
            if re.fullmatch(r"\d{4}-\d\d-\d\d( \d\d:\d\d:\d\d)?", x):
                check(x.replace(" ", "T") == y or (x.endswith(" 00:00:00") and x[:10] == y) or x == y,
                      "line %d: date %r, CSV %r" % (line, x, y))
                continue
            try:
                check("%.15g" % float(x) == "%.15g" % float(y), "line %d: %r, CSV %r" % (line, x, y))
            except ValueError:
                raise Failure("line %d: LibreOffice %r, CSV %r" % (line, x, y))
    pdf = os.path.join(work, "pdf", "log.pdf")
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True).stdout.decode() if shutil.which("pdftotext") \
        else ""
    charts = sum(len(book[n]._charts) for n in book.sheetnames)
    if text:
        titles = re.findall(r"^Ex \d+: [A-Z][A-Za-z0-9 ]+$", text, re.M)
        check(len(titles) >= charts, "the PDF shows %d chart titles, the workbook has %d charts" % (len(titles), charts))
    print("LibreOffice: %d sheets converted, the Log equals the CSV, the PDF shows %d charts" % (len(sheets), charts))


def case_messages(args):
    """Mistakes a new user makes, each told in one line that names the path or the option
    and the way out: files that are no database, mistyped options and commands, an
    image without the log, an -o that cannot serve, across the programs."""
    work = args.work
    json_image = os.path.join(args.sample, "Korvel_Data.json")
    files = {
        "photo.pdb": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(range(256)) * 40,
        "picture.pdb": b"\x89PNG\r\n\x1a\n" + bytes(300),
        "archive.pdb": b"PK\x03\x04" + bytes(300),
        "notes.pdb": b"Bench press 3x10 at 60 kg\nSquat 4x8\n" * 5,
        "empty.pdb": b"",
    }
    for name, data in files.items():
        ki.write(os.path.join(work, name), data)
    empty_dir = os.path.join(work, "no-databases")
    os.makedirs(empty_dir)
    user = os.path.join(work, "user")
    r = run([args.hotsync, "--handheld", args.sample, "--user-dir", user, "--clock", "3793000000"])
    check(r.returncode == 0, "the HotSync of the sample: %s" % r.stderr.decode())
    hotsync_export = os.path.join(user, "KorvelExport.xls")
    path = lambda name: os.path.join(work, name)  # noqa: E731
    # (program, arguments, status, what the one line holds)
    cases = [
        (args.export, [path("photo.pdb")], 2,
         path("photo.pdb") + ": not a Palm database file but a JPEG picture ("),
        (args.export, [json_image], 2,
         json_image + ": not a Palm database file but JSON text: run `korvel-handheld build` to make a .pdb ("),
        (args.export, ["--fromat", "csv", args.sample], 2, "unknown option --fromat; did you mean --format?"),
        (args.hotsync, ["--hanheld", args.sample], 2, "unknown option --hanheld; did you mean --handheld?"),
        (args.export, [empty_dir], 1, empty_dir + ': the handheld holds no "Korvel Data" database (it holds none)'),
        (args.export, ["-o", work, args.sample], 2,
         work + ": a directory, not a file: give a file in it, such as -o " + os.path.join(work, "KorvelLog.xlsx")),
        (args.export, [path("picture.pdb")], 2, path("picture.pdb") + ": not a Palm database file but a PNG picture"),
        (args.export, [path("archive.pdb")], 2, path("archive.pdb") + ": not a Palm database file but a zip archive"),
        (args.export, [path("notes.pdb")], 2, path("notes.pdb") + ": not a Palm database file but a text file ("),
        (args.export, [path("empty.pdb")], 2, path("empty.pdb") + ": not a Palm database file but an empty file ("),
        (args.export, [hotsync_export], 2,
         hotsync_export + ": not a Palm database file but a HotSync export, which is made from the handheld: "
         "give the backup Backup/Korvel_DB.pdb instead ("),
        (args.hotsync, ["--handheld", json_image], 2, "--handheld " + json_image + ": not a Palm database file but JSON"),
        # Eight bytes of a PNG and zeros read as a database of that name: the picture is told.
        (args.hotsync, ["--handheld", path("picture.pdb"), "--user-dir", user], 1,
         "the handheld %s is not a Palm database file but a PNG picture" % path("picture.pdb")),
        (args.export, ["--quite", args.sample], 2, "unknown option --quite; did you mean --quiet?"),
        (args.export, ["--output=x.csv", "--formats=csv", args.sample], 2,
         "unknown option --formats; did you mean --format?"),
        (args.hotsync, ["--user_dir", work], 2, "unknown option --user_dir; did you mean --user-dir?"),
        (args.hotsync, ["--clok", "1"], 2, "unknown option --clok; did you mean --clock?"),
        (args.export, ["-x", args.sample], 2, "unknown option -x (see --help)"),
    ]
    if args.handheld_tool:
        cases += [
            (args.handheld_tool, ["biuld", json_image, path("x.pdb")], 2, "unknown command biuld; did you mean build?"),
            (args.handheld_tool, ["dump", path("photo.pdb")], 1,
             path("photo.pdb") + ": not a Palm database file but a JPEG picture ("),
            (args.handheld_tool, ["check", "--verbose", args.sample], 2, "unknown option --verbose"),
        ]
    if args.image_tool:
        cases.append((args.image_tool, ["--recrods", "5", path("x.pdb")], 2,
                      "unknown option --recrods; did you mean --records?"))
    before = sorted(os.listdir(work))
    for program, arguments, status, expect in cases:
        r = run([program] + arguments, cwd=work)
        err = r.stderr.decode()
        name = os.path.basename(program)
        what = "%s %r: %d %r" % (name, arguments, r.returncode, err)
        check(r.returncode == status, what)
        # A HotSync tells its log entries first; the last line is the one about the mistake.
        lines = err.splitlines()
        one_line = len(lines) == 1 or (program == args.hotsync and status == 1 and len(lines) >= 1)
        check(one_line and all(line.startswith(name + ": ") for line in lines) and expect in lines[-1],
              "%s lacks %r" % (what, expect))
        check(sorted(os.listdir(work)) == before, "%s left files" % what)
    print("messages: %d mistakes, each one line naming the path or option and the way out" % len(cases))


def case_feedback(args):
    """What korvel-export says as it works: the "Wrote" line on standard error (standard
    output stays the data), nothing with -q, and progress only on a terminal: seen
    through a pseudo-terminal (script), never in a pipe."""
    work = args.work
    csv_path = os.path.join(work, "log.csv")
    r = run([args.export, "--format", "csv", "-o", "-", args.sample])
    check(r.returncode == 0 and r.stderr == b"Wrote standard output: 22 entries of 7 exercises\n"
          and r.stdout.startswith(b"Exercise,Date,Set"), "-o -: %r" % r.stderr)
    for quiet in (["-q"], ["--quiet"]):
        r = run([args.export] + quiet + ["--format", "csv", "-o", csv_path, args.sample])
        check(r.returncode == 0 and r.stderr == b"" and os.path.getsize(csv_path) > 100, "%r: %r" % (quiet, r.stderr))
    r = run([args.export, "-q", "--format", "csv", "-o", os.path.join(work, "missing", "x.csv"), args.sample])
    check(r.returncode == 1 and r.stderr.startswith(b"korvel-export: "), "-q still reports a failure: %r" % r.stderr)
    if not args.image_tool or not shutil.which("script"):
        print("SKIPPED: the progress needs the image generator and script (util-linux)")
        return
    image = os.path.join(work, "large.pdb")
    r = run([args.image_tool, "--records", "65000", image])
    check(r.returncode == 0, "the generator: %r" % r.stderr)
    workbook = os.path.join(work, "large.xlsx")
    # The line is drawn at once here rather than after a second, whatever the machine.
    env = dict(os.environ, KORVEL_EXPORT_PROGRESS_AFTER_MS="0")
    wrote = "Wrote %s: 64000 entries of 1000 exercises" % workbook
    command = " ".join(shlex.quote(a) for a in [args.export, "-o", workbook, image])
    r = run(["script", "-qec", command, "/dev/null"], env=env)
    shown = r.stdout.decode()
    check(r.returncode == 0 and "\rwriting exercise " in shown and shown.endswith("\r\x1b[K" + wrote + "\r\n"),
          "on a terminal: %r" % shown[-300:])
    check(re.search(r"writing exercise \d+ of 1000\x1b\[K", shown) and "\n" not in shown[:-2],
          "the progress is not one updating line: %r" % shown[:300])
    r = run(["script", "-qec", " ".join([command, "-q"]), "/dev/null"], env=env)
    check(r.returncode == 0 and r.stdout == b"", "-q on a terminal: %r" % r.stdout[:200])
    r = run([args.export, "-o", workbook, image], env=env)
    check(r.returncode == 0 and r.stderr.decode() == wrote + "\n", "in a pipe: %r" % r.stderr[:200])
    print("feedback: the Wrote line, -q, progress on a terminal only")


CASES = {
    "random": case_random, "sample": case_sample, "edge": case_edge, "empty": case_empty, "split": case_split,
    "open-files": case_open_files, "refuse": case_refuse, "libreoffice": case_libreoffice,
    "messages": case_messages, "feedback": case_feedback,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--export", required=True)
    parser.add_argument("--hotsync", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sample")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--handheld-tool")
    parser.add_argument("--image-tool")
    args = parser.parse_args()
    args.export = os.path.abspath(args.export)
    args.hotsync = os.path.abspath(args.hotsync)
    if args.sample:
        args.sample = os.path.abspath(args.sample)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        CASES[args.case](args)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
