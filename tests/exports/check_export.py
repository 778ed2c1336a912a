"""End-to-end checks of korvel-export, run by CTest with
Debian's /usr/bin/python3, whose openpyxl reads the workbooks independently.

    check_export.py CASE --export PROGRAM --hotsync PROGRAM --work DIR [--sample DIR]

Each case prints what it checked and exits non-zero on the first failure; a case whose
outside program is missing prints SKIPPED and exits 0.
"""
import csv
import datetime
import decimal
import html
import io
import json
import math
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from check_cases import Failure, case_arguments, check, run_case  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korvel_images as ki  # noqa: E402

import openpyxl  # noqa: E402

EPOCH = datetime.datetime(1904, 1, 1)
UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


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


def log_entries(rows):
    """The Log's rows grouped by entry, in the Log's order: an entry's rows are
    consecutive, its sets numbered from 1."""
    groups = []
    for row in rows:
        same = groups and row["Set"] is not None and row["Set"] > 1 and \
            (groups[-1][0]["Exercise"], groups[-1][0]["Date"]) == (row["Exercise"], row["Date"])
        if same:
            groups[-1].append(row)
        else:
            groups.append([row])
    return groups


def match_entry(name, header, cells, group):
    """Raises Failure unless the Log rows `group` show the export's data row `cells`
    under the export's rules."""
    month, day, year = (int(x) for x in cells[0].decode().split("/"))
    sets = int(cells[1])
    count = max(1, sets)
    check(len(group) == count, "%d Log rows for %d sets" % (len(group), count))
    for k, row in enumerate(group):
        check(row["Exercise"] == (display(name) or None), "exercise %r != %r" % (row["Exercise"], name))
        d = row["Date"]
        check(isinstance(d, datetime.datetime) and (d.year, d.month, d.day) == (year, month, day),
              "date %r != %d/%d/%d" % (d, month, day, year))
        check(row["Set"] == (k + 1 if sets else None), "set %r in row %d of %d" % (row["Set"], k, count))
    shown = set(header[2:])
    for title in group[0].keys():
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


def compare_export_with_log(export_bytes, book):
    """The export's data rows against the Log's entries, as a set keyed by entry under the
    export's rules; the Log in date-and-time order, entries of one time in the export's
    order."""
    rows, _ = log_rows(book)
    exported = [(name, header, cells) for name, header, data_rows in parse_export(export_bytes) for cells in data_rows]
    candidates = {}
    for position, (name, header, cells) in enumerate(exported):
        month, day, year = (int(x) for x in cells[0].decode().split("/"))
        key = (display(name) or None, (year, month, day), max(1, int(cells[1])))
        candidates.setdefault(key, []).append(position)
    used = set()
    order = []
    for group in log_entries(rows):
        d = group[0]["Date"]
        key = (group[0]["Exercise"], (d.year, d.month, d.day), len(group))
        found = None
        why = "no data row of the export has its exercise, day and set count"
        for position in candidates.get(key, []):
            if position in used:
                continue
            try:
                match_entry(*exported[position], group)
            except Failure as failure:
                why = str(failure)
                continue
            found = position
            break
        check(found is not None, "a Log entry matches no data row of the export (%s): %r" % (why, group[0]))
        used.add(found)
        order.append((d, found))
    check(len(used) == len(exported), "the export has %d data rows, the Log %d entries" % (len(exported), len(used)))
    check(order == sorted(order), "the Log is not in date-and-time order, ties in the export's order")
    return len(exported)


def csv_guarded(text):
    """A text as the CSV writes it: with an apostrophe before what an import would take for
    a formula."""
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r") else text


def cell_text(value):
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return "%.16g" % value
    return csv_guarded(value)


def compare_csv_with_log(csv_bytes, book, records=None):
    """The CSV against the Log, row by row, and its Entry ID and Exercise ID against the
    image's `records` [(attributes, ID, data)] when given: the entry's own ID, and the ID
    its exercise field names."""
    check(not csv_bytes.startswith(b"\xef\xbb\xbf"), "the CSV begins with a byte-order mark")
    check(csv_bytes.endswith(b"\r\n"), "the CSV does not end with CRLF")
    check(b"\n" not in csv_bytes.replace(b"\r\n", b"") or b'"' in csv_bytes, "a bare LF outside a quoted field")
    parsed = list(csv.reader(io.StringIO(csv_bytes.decode("utf-8"), newline="")))
    rows, _ = log_rows(book)
    header = parsed[0]
    check(header[:3] == ["Exercise", "Date", "Set"] and header[-2:] == ["Entry ID", "Exercise ID"],
          "CSV header %r" % header)
    check(len(parsed) - 1 == len(rows), "CSV rows %d, Log rows %d" % (len(parsed) - 1, len(rows)))
    exercise_of = {uid: struct.unpack(">I", data[12:16])[0] for _, uid, data in records or [] if len(data) >= 16}
    for line, (got, row) in enumerate(zip(parsed[1:], rows), start=2):
        check(len(got) == len(header), "CSV line %d has %d fields" % (line, len(got)))
        for title, field in zip(header[:-2], got):
            value = row.get(title)
            if isinstance(value, (int, float)) and field != "":
                field = "%.16g" % float(field)
            check(field == cell_text(value), "CSV line %d %s: %r != %r" % (line, title, field, value))
        if records is not None:
            entry_id, exercise_id = int(got[-2]), int(got[-1])
            check(exercise_of.get(entry_id) == exercise_id, "CSV line %d: Entry ID %d, Exercise ID %d, the records' %r"
                  % (line, entry_id, exercise_id, exercise_of.get(entry_id)))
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
    for fmt, name in (("xlsx", "log.xlsx"), ("csv", "log.csv"), ("measures", "measures.csv"), ("xls", "export.xls")):
        path = os.path.join(work, name)
        r = run([args.export, "--format", fmt, "-o", path, image])
        if counts is None:
            # What korvel-export says it wrote: the entries and exercises of the Summary.
            summary = []
            if r.returncode == 0:
                tables, _ = ki.summary_tables(openpyxl.load_workbook(path, read_only=True)["Summary"])
                summary = [row[2] for row in tables["Exercises"][2]]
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
        records = ki.random_records(seed)
        ki.write(image, ki.pdb(records))
        hotsync_export, out, csv_bytes = export_all(args, image, work)
        book = openpyxl.load_workbook(out["xlsx"])
        total += compare_export_with_log(hotsync_export, book)
        compare_csv_with_log(csv_bytes, book, records)
        check_exercise_sheets(book, out["xlsx"], records)
        ids = [uid for _, _, uid, _ in ki.decode_log(records)]
        check_csv_with_pandas(out["csv"], len(ids) == len(set(ids)))
        check_measures_csv(out["measures"], records)
        check_measures_with_pandas(out["measures"], records)
    print("random images: %d seeds, %d export data rows matched their Log rows, measures recomputed, xls identical, "
          "csv = Log, read by pandas, the measures CSV recomputed"
          % (args.seeds, total))


# The sheets of weeks of each kind of exercise, in their order after the Weeks.
KIND_SHEETS = {"strength": "Strength weeks", "bodyweight": "Bodyweight weeks", "endurance": "Endurance weeks",
               "other": "Other weeks"}


def own_sheet_names(book):
    """The workbook's own sheets (the Summary, the Weeks, the kinds' weeks, the Log's), in
    their order, before the exercise sheets."""
    names = list(book.sheetnames)
    kinds = [n for n in names[2:2 + len(KIND_SHEETS)] if n in KIND_SHEETS.values()]
    logs = []
    # "Log", "Log 2", ...: an exercise of that name has a sheet whose header begins "Date".
    for n in names[2 + len(kinds):]:
        if n != ("Log" if not logs else "Log %d" % (len(logs) + 1)) or book[n]["A1"].value != "Exercise":
            break
        logs.append(n)
    return names[:2] + kinds + logs


def check_types_and_layout(book):
    own = own_sheet_names(book)
    kinds = own[2:-len([n for n in own if n.startswith("Log")])]
    check(own[:2] == ["Summary", "Weeks"] and kinds == [n for n in KIND_SHEETS.values() if n in kinds] and
          "Log" in own, "sheets %r" % book.sheetnames[:8])
    tables, _ = ki.summary_tables(book["Summary"])
    for sheet in book.worksheets:
        # The Summary's tables stand one under another: its one filter is the Bests'.
        top = tables["Bests"][0] if sheet.title == "Summary" else 1
        check(sheet.title == "Summary" or sheet.freeze_panes == "A2", "%s: header not frozen" % sheet.title)
        check(sheet.auto_filter.ref is not None and sheet.auto_filter.ref.startswith("A%d:" % top),
              "%s: autofilter %r" % (sheet.title, sheet.auto_filter.ref))
    check(book["Summary"].max_column <= 12, "the Summary is %d columns wide" % book["Summary"].max_column)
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
    first = tables["Exercises"][0] + 1
    for row in book["Summary"].iter_rows(min_row=first, max_row=first + len(tables["Exercises"][2]) - 1):
        link = row[0].hyperlink
        if link is None:
            continue
        target = link.location
        m = re.fullmatch(r"'((?:[^']|'')*)'!A1", target)
        check(m is not None, "link %r is not quoted" % target)
        sheet = m.group(1).replace("''", "'")
        check(sheet in book.sheetnames, "link to a missing sheet %r" % sheet)
        check(row[0].value == (book[sheet]["A1"].parent.title and row[0].value), "link text")
        check(len(book[sheet]._charts) <= 3, "%s: charts" % sheet)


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


def finite(values):
    return [v for v in values if v is not None and math.isfinite(v)]


def measures_of(titles):
    """An exercise's measures, worked out from the entry's values here on their own:
    [(title, better, charted, function of an entry)]; better is +1 (higher), -1 (lower)
    or 0 (none)."""
    def lifted(e):
        if "Pos Weight" not in e or "Reps" not in e:
            return []
        return [(w, r) for w, r in zip(e["Pos Weight"], e["Reps"]) if math.isfinite(w) and r >= 1]

    def one_rm(e):
        estimates = [w if r == 1 else w * (1 + r / 30.0) for w, r in lifted(e) if r <= 10 and w > 0]
        return max(estimates) if estimates else None

    def top(e):
        sets = lifted(e)
        return max(sets, key=lambda s: (s[0], s[1])) if sets else None

    def total(title):
        def f(e):
            # A sum past the largest double is left out, as a value that is not finite is.
            value = sum(finite(e[title])) if title in e and finite(e[title]) else None
            return value if value is not None and math.isfinite(value) else None
        return f

    def reps(e, f):
        good = [r for r in e.get("Reps", []) if r >= 0]
        return f(good) if "Reps" in e and good else None

    def extreme(title, lowest):
        def f(e):
            good = [v for v in finite(e.get(title, [])) if v > 0 or not lowest]
            return (min(good) if lowest else max(good)) if good else None
        return f

    def pace(e):
        t, d = total("Time")(e), total("Distance")(e)
        # A sum past the largest double is no distance: time over it would be a pace of 0.
        if t is not None and d is not None and math.isfinite(t) and math.isfinite(d) and t > 0 and d > 0 and \
                t / d > 0:
            return t / d
        return extreme("Pace", True)(e)

    out = []
    if "Pos Weight" in titles and "Reps" in titles:
        out += [("Est. 1RM", 1, True, one_rm),
                ("Top Set Weight", 1, True, lambda e: top(e) and top(e)[0]),
                ("Top Set Reps", 0, False, lambda e: top(e) and top(e)[1]),
                ("Volume", 1, True, lambda e: sum(w * r for w, r in lifted(e)) if lifted(e) else None)]
    elif "Reps" in titles:
        out += [("Total Reps", 1, True, lambda e: reps(e, sum)), ("Best Set Reps", 1, True, lambda e: reps(e, max))]
    elif "Pos Weight" in titles:
        out += [("Top Weight", 1, True, extreme("Pos Weight", False))]
    out += [(t, 1, True, total(t)) for t in ("Distance", "Time") if t in titles]
    if "Pace" in titles or ("Time" in titles and "Distance" in titles):
        out.append(("Pace", -1, True, pace))
    out += [(t, 1, True, total(t)) for t in ("Calories", "Aerobic Time", "Anaerobic Time", "Total Pos Weight",
                                              "Total Neg Weight") if t in titles]
    out += [("Max " + t, b, True, extreme(t, False)) for t, b in (("Level", 1), ("Incline", 1), ("HR Active", 0),
                                                                  ("Neg Weight", 1)) if t in titles]
    if "HR Resting" in titles:
        out.append(("Min HR Resting", -1, True, extreme("HR Resting", True)))
    single = lambda t: lambda e: e[t][0] if t in e and finite(e[t]) else None  # noqa: E731
    out += [(t, 0, True, single(t)) for t in ("Custom Int 1", "Custom Int 2", "Custom Flt 1", "Custom Flt 2")
            if t in titles]
    out += [(t, 0, False, single(t)) for t in ("Motion Range", "Red Line", "Seat Psn") if t in titles]
    return out


def near(a, b):
    return a is None and b is None or (a is not None and b is not None and abs(a - b) <= 1e-9 * max(1, abs(b)))


def chart_axes(path):
    """Per sheet name, its charts: dicts of the title, the kind ("scatter" or "bar"), the
    series' category and value ranges, the blanks' rule, the legend, the moving average
    (its name and period, or None) and, of a scatter chart, the x axis: min, max, major
    unit and format."""
    charts = {}
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        sheet_files = {}
        book = z.read("xl/workbook.xml").decode()
        rels = z.read("xl/_rels/workbook.xml.rels").decode()
        targets = dict(re.findall(r'Id="(rId\d+)"[^>]*Target="([^"]+)"', rels))
        for name, rid in re.findall(r'<sheet name="([^"]*)" sheetId="\d+" r:id="(rId\d+)"', book):
            sheet_files["xl/" + targets[rid]] = html.unescape(name)
        for sheet_file, sheet in sheet_files.items():
            rel = sheet_file.replace("worksheets/", "worksheets/_rels/") + ".rels"
            if rel not in names:
                continue
            for drawing in re.findall(r'Target="../drawings/(drawing\d+\.xml)"', z.read(rel).decode()):
                drel = "xl/drawings/_rels/%s.rels" % drawing
                for chart in re.findall(r'Target="../charts/(chart\d+\.xml)"', z.read(drel).decode()):
                    xml = z.read("xl/charts/" + chart).decode()
                    title = html.unescape("".join(re.findall(r"<a:t>([^<]*)</a:t>", xml.split("<c:plotArea>")[0])))
                    formulas = [html.unescape(f) for f in re.findall(r"<c:f>([^<]*)</c:f>", xml)]
                    trend = re.search(r"<c:trendline>(.*?)</c:trendline>", xml, re.S)
                    found = {"title": title, "kind": "bar" if "<c:barChart>" in xml else "scatter",
                             "categories": formulas[0], "values": formulas[1],
                             "blanks": re.findall(r'<c:dispBlanksAs val="([^"]+)"', xml)[:1] == ["span"] and "span",
                             "legend": "<c:legend>" in xml,
                             "average": trend and (html.unescape(re.search(r"<c:name>([^<]*)</c:name>", trend.group(1))
                                                                 .group(1)),
                                                   re.search(r'<c:trendlineType val="([^"]+)"', trend.group(1)).group(1),
                                                   int(re.search(r'<c:period val="(\d+)"', trend.group(1)).group(1)))}
                    if found["kind"] == "bar":
                        y = re.search(r"<c:valAx>.*?</c:valAx>", xml, re.S).group(0)
                        found["ymin"] = float(re.search(r'<c:min val="([^"]+)"', y).group(1)) \
                            if "<c:min " in y else None
                    if found["kind"] == "scatter":
                        x = re.search(r"<c:valAx>.*?</c:valAx>", xml, re.S).group(0)
                        found.update(min=float(re.search(r'<c:min val="([^"]+)"', x).group(1)),
                                     max=float(re.search(r'<c:max val="([^"]+)"', x).group(1)),
                                     unit=float(re.search(r'<c:majorUnit val="([^"]+)"', x).group(1)),
                                     format=html.unescape(re.search(r'formatCode="([^"]+)"', x).group(1)))
                    charts.setdefault(sheet, []).append(found)
    return charts


# Which way each measure that sets records is better, in the words the workbook uses,
# and the title of its best.
DIRECTIONS = {
    "Est. 1RM": ("highest", "Highest Est. 1RM"), "Top Set Weight": ("heaviest", "Heaviest Top Set"),
    "Volume": ("highest", "Highest Volume"), "Total Reps": ("most", "Most Total Reps"),
    "Best Set Reps": ("most", "Most Reps in a Set"), "Top Weight": ("heaviest", "Heaviest Weight"),
    "Distance": ("longest", "Longest Distance"), "Time": ("longest", "Longest Time"),
    "Pace": ("fastest", "Fastest Pace"), "Calories": ("most", "Most Calories"),
    "Aerobic Time": ("longest", "Longest Aerobic Time"), "Anaerobic Time": ("longest", "Longest Anaerobic Time"),
    "Total Pos Weight": ("highest", "Highest Total Pos Weight"),
    "Total Neg Weight": ("highest", "Highest Total Neg Weight"), "Max Level": ("highest", "Highest Level"),
    "Max Incline": ("highest", "Highest Incline"), "Max Neg Weight": ("heaviest", "Heaviest Neg Weight"),
    "Min HR Resting": ("lowest", "Lowest HR Resting"),
}
# Measures computed to more decimals than anyone reads, shown to a fixed few.
FIXED_FORMATS = {"Est. 1RM": "0.0", "Pace": "0.00"}


def decimals_entered(value):
    """The fewest decimals, at most three, that show a value as it was entered; None
    where no fixed number of decimals shows it (too large or too small)."""
    if not math.isfinite(value) or abs(value) >= 1e9 or (value != 0 and abs(value) < 1e-3):
        return None
    for d in range(3):
        scaled = abs(value) * 10 ** d
        if abs(scaled - round(scaled)) <= 1e-9 * max(1, scaled):
            return d
    return 3


def as_entered(value):
    d = decimals_entered(value)
    return repr(value) if d is None else "%.*f" % (d, value)


def check_format(cell, title, what):
    """A measure's value is shown in its measure's format: a fixed one, else as entered;
    the general format only where no fixed number of decimals shows it."""
    if title == "Pace" and 0 < cell.value < 1:
        # Paces below 1 (hours per kilometre, say) to three significant digits.
        want = "0." + "0" * (2 + min(4, max(1, math.ceil(-math.log10(cell.value)))))
    elif title in FIXED_FORMATS:
        want = FIXED_FORMATS[title]
    else:
        d = decimals_entered(cell.value)
        want = "General" if d is None else "0" + ("." + "0" * d if d else "")
    check(cell.number_format == want, "%s: %s %r in format %r, not %r" % (what, title, cell.value, cell.number_format,
                                                                            want))


def kind_of(titles):
    if "Pos Weight" in titles:
        return "strength"
    if "Reps" in titles:
        return "bodyweight"
    if any(t in titles for t in ("Distance", "Time", "Pace", "Aerobic Time", "Anaerobic Time", "Calories")):
        return "endurance"
    return "other"


def axis_label(serial, fmt):
    day = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=math.floor(serial + 1e-9))
    return {"d mmm": day.strftime("%-d %b"), "mmm yyyy": day.strftime("%b %Y"), "yyyy": day.strftime("%Y")}[fmt]


def set_behind(title, e):
    """The set ("100 x 5") an estimate or a top set came from, else None."""
    sets = [(w, r) for w, r in zip(e.get("Pos Weight", []), e.get("Reps", [])) if math.isfinite(w) and r >= 1]
    if title == "Est. 1RM":
        sets = [(w, r) for w, r in sets if r <= 10 and w > 0]
        if not sets:
            return None
        best = max(w if r == 1 else w * (1 + r / 30.0) for w, r in sets)
        w, r = next((w, r) for w, r in sets if (w if r == 1 else w * (1 + r / 30.0)) == best)
    elif title == "Top Set Weight" and sets:
        w, r = max(sets, key=lambda s: (s[0], s[1]))
    else:
        return None
    return "%s x %d" % (as_entered(w), r)


def walk_bests(entries, measures, csv_marks=False):
    """Each measure's best over the entries in date order: (value, date, the set it came
    from, the best it beat or None), and each entry's New Best mark: the measures' titles
    on the sheets, their bests' titles in the measures CSV."""
    bests, marks = {}, []
    for e in entries:
        mark = []
        for title, better, _, f in measures:
            v = f(e)
            if v is None or better == 0:
                continue
            if title not in bests:
                bests[title] = (v, e["date"], set_behind(title, e), None)
            elif (v - bests[title][0]) * better > 0:
                bests[title] = (v, e["date"], set_behind(title, e), bests[title][:2])
                mark.append(DIRECTIONS[title][1] if csv_marks else title)
        marks.append(", ".join(mark) or None)
    return bests, marks


def check_summary_bests(name, label, measures, bests, rows):
    """The Bests rows of one exercise, in its measures' order, against the records."""
    for title in [t for t, b, _, _ in measures if b and t in bests]:
        row = next(rows, None)
        check(row is not None, "%r: no Bests row for %s" % (name, title))
        cells = [unescape(c.value) for c in row]
        value, when, came_from, before = bests[title]
        check(cells[0] == label and cells[1] == title, "%r: Bests row %r for %s" % (name, cells, title))
        check(near(cells[2], value) and same_time(cells[4], when), "%r: best %s %r on %r, not %r on %r"
              % (name, title, cells[2], cells[4], value, when))
        check(cells[3] == DIRECTIONS[title][0], "%r: %s is best %r" % (name, title, cells[3]))
        check(cells[5] == came_from, "%r: %s from %r, not %r" % (name, title, cells[5], came_from))
        check((cells[6], cells[7]) == (None, None) if before is None else
              near(cells[6], before[0]) and same_time(cells[7], before[1]),
              "%r: %s replaced %r on %r, not %r" % (name, title, cells[6], cells[7], before))
        for c in (row[2], row[6]) if before else (row[2],):
            check_format(c, title, "Summary %r" % name)
        check(all(c.number_format == "yyyy-mm-dd" for c in (row[4], row[7]) if c.value is not None),
              "%r: the Summary's dates show times" % name)


def rep_maxima(entries):
    """For each N from 1 to 10, the heaviest weight lifted for N reps or more, the reps of
    the first set that lifted it and the date: {N: (weight, reps, date)}."""
    heaviest = {}
    for e in entries:
        for w, r in zip(e.get("Pos Weight", []), e.get("Reps", [])):
            if not math.isfinite(w) or r < 1:
                continue
            for n in range(1, min(r, 10) + 1):
                if n not in heaviest or w > heaviest[n][0]:
                    heaviest[n] = (w, r, e["date"])
    return heaviest


def check_rep_maxima(name, label, entries, rows, weight_unit=None):
    """The two Rep maxima rows of a strength exercise: for 1 to 10 reps the heaviest
    weight lifted for that many or more, shown with the reps of its set ("100 x 5") while
    the cell holds the weight, never rising with the reps; and the date first lifted."""
    heaviest = rep_maxima(entries)
    if not heaviest:
        return
    weights, dates = next(rows, None), next(rows, None)
    check(weights is not None and dates is not None, "%r: no Rep maxima rows" % name)
    title = "Weight (%s) x reps" % weight_unit if weight_unit else "Weight x reps"
    check([unescape(c.value) for c in weights[:2]] == [label, title] and dates[1].value == "On",
          "%r: Rep maxima rows %r" % (name, [c.value for c in weights[:2]]))
    for r in range(1, 11):
        w, reps, when = heaviest.get(r, (None, None, None))
        cell = weights[1 + r]
        check(near(cell.value, w) and (w is None or same_time(dates[1 + r].value, when)),
              "%r: %d reps %r on %r, not %r on %r" % (name, r, cell.value, dates[1 + r].value, w, when))
        if w is not None:
            d = decimals_entered(w)
            fmt = ("General" if d is None else "0." + "0" * d if d else "0") + '" x %d"' % reps
            check(cell.number_format == fmt, "%r: %d reps shown as %r, not %r" % (name, r, cell.number_format, fmt))
        if r > 1 and w is not None:
            check(w <= heaviest[r - 1][0], "%r: the maximum rises from %d reps to %d" % (name, r - 1, r))


def monday_of(seconds):
    """The Monday of the ISO week of a stored time's date, and the week's label."""
    day = datetime.date(1904, 1, 1) + datetime.timedelta(days=seconds // 86400)
    year, week, weekday = day.isocalendar()
    return day - datetime.timedelta(days=weekday - 1), "%04d-W%02d" % (year, week)


# How a week's entries make its value of a measure; measures not here are left out.
WEEK_SUMS = {"Volume", "Total Reps", "Distance", "Time", "Calories", "Aerobic Time", "Anaerobic Time",
             "Total Pos Weight", "Total Neg Weight"}
WEEK_HIGHEST = {"Est. 1RM", "Top Set Weight", "Best Set Reps", "Top Weight", "Max Level", "Max Incline", "Max HR Active",
                "Max Neg Weight"}


def week_value(title, f, group):
    values = [v for v in (f(e) for e in group) if v is not None]
    if not values:
        return None
    if title in WEEK_SUMS:
        return sum(values)
    if title in WEEK_HIGHEST:
        return max(values)
    if title == "Pace":
        parts = [(sum(finite(e["Time"])), sum(finite(e["Distance"]))) for e in group
                 if finite(e.get("Time", [])) and finite(e.get("Distance", []))]
        parts = [(t, d) for t, d in parts if math.isfinite(t) and math.isfinite(d) and t > 0 and d > 0 and t / d > 0]
        time, distance = sum(t for t, _ in parts), sum(d for _, d in parts)
        if parts and math.isfinite(time) and math.isfinite(distance) and time / distance > 0 and \
                math.isfinite(time / distance):
            return time / distance
    return min(values)  # the lowest, and a pace of entries without times and distances


def weeks_of(entries):
    """An exercise's entries (in date order) by ISO week: [(Monday, label, entries)]."""
    weeks = []
    for e in entries:
        monday, label = monday_of(e["date"])
        if not weeks or weeks[-1][0] != monday:
            weeks.append((monday, label, []))
        weeks[-1][2].append(e)
    return weeks


def check_weeks(name, label, entries, measures, header, rows):
    """An exercise's rows of its kind's sheet of weeks: one per ISO week with an entry, in
    week order, each measure by its week's rule and in its format."""
    for monday, week, group in weeks_of(entries):
        row = next(rows, None)
        check(row is not None, "%r: no Weeks row for %s" % (name, week))
        cells = [unescape(c.value) for c in row]
        check(cells[0] == label and cells[1] == week and cells[2].date() == monday and
              cells[3] == len(group) and cells[4] == sum(e["sets"] for e in group),
              "%r: Weeks row %r, not %s %s, %d entries" % (name, cells[:5], week, monday, len(group)))
        for title, _, _, f in measures:
            if title not in WEEK_SUMS | WEEK_HIGHEST | {"Pace", "Min HR Resting"}:
                check(title not in header, "%r: the Weeks show %s" % (name, title))
                continue
            at = header.index(title)
            want = week_value(title, f, group)
            check(near(cells[at], want if want is None or math.isfinite(want) else None),
                  "%r %s: %s %r, not %r" % (name, week, title, cells[at], want))
            if cells[at] is not None:
                check_format(row[at], title, "Weeks %r" % name)


def weekly_measure_of(measures, entries):
    """The measure whose weekly totals stand beside an exercise's entries, where its
    entries fall in two weeks or more, fewer than 520 apart; else None."""
    weekly = next((t for t, _, _, _ in measures if t in ("Volume", "Total Reps", "Distance")), None)
    weeks = weeks_of(entries)
    if weekly is None or len(weeks) < 2 or (weeks[-1][0] - weeks[0][0]).days // 7 >= 520:
        return None
    return weekly


def week_label_shown(index, weeks):
    """Whether a weekly chart of `weeks` weeks labels its week `index`: six labels at most."""
    return index % max(1, -(-weeks // 6)) == 0


def check_weekly_table(sheet_title, rows, title, column, entries, f):
    """The weekly totals beside an exercise's entries, under the sheet's header row: every
    week from its first to its last, a blank where it has no total of the measure, and
    in the hidden column after them the chart's few labels. Gives the rows."""
    check(rows[0][column] == "Week" and rows[0][column + 1] == title + " by week",
          "%s: the weekly table's header %r" % (sheet_title, rows[0][column:column + 2]))
    weeks = weeks_of(entries)
    totals = {monday: week_value(title, f, group) for monday, _, group in weeks}
    count = (weeks[-1][0] - weeks[0][0]).days // 7 + 1
    for k in range(count):
        monday = weeks[0][0] + datetime.timedelta(days=7 * k)
        label = monday_of((monday - datetime.date(1904, 1, 1)).days * 86400)[1]
        row = rows[1 + k]
        check(row[column] == label and near(row[column + 1], totals.get(monday)),
              "%s: week %r %r, not %s %r" % (sheet_title, row[column], row[column + 1], label, totals.get(monday)))
        check(row[column + 2] == (label if week_label_shown(k, count) else None),
              "%s: the chart's label %r for %s" % (sheet_title, row[column + 2], label))
    check(all(r[column] is None for r in rows[1 + count:] if len(r) > column),
          "%s: rows past the weekly table" % sheet_title)
    return 2, 1 + count


def check_week_totals(book, exercises):
    """The Weeks sheet: every ISO week from the first entry's to the last's across all
    exercises, its days with an entry, entries, sets and the totals of strength volume
    and endurance distance, time and calories, recomputed from the records."""
    sheet = book["Weeks"]
    rows = [list(r) for r in sheet.iter_rows(values_only=True)]
    header = rows[0]
    totalled = {"strength": ["Volume"], "endurance": ["Distance", "Time", "Calories"]}
    weeks = {}
    for name, titles, _, entries in exercises:
        kind = kind_of(titles)
        measures = measures_of(titles)
        for monday, _, group in weeks_of(sorted(entries, key=lambda e: (e["date"], e["order"]))):
            week = weeks.setdefault(monday, {"days": set(), "entries": 0, "sets": 0})
            week["days"].update(e["date"] // 86400 for e in group)
            week["entries"] += len(group)
            week["sets"] += sum(e["sets"] for e in group)
            for title, _, _, f in measures:
                if title not in totalled.get(kind, []):
                    continue
                week.setdefault(title, 0)
                value = week_value(title, f, group)
                if value is not None and math.isfinite(value):
                    week[title] += value
    columns = [t for t in ("Volume", "Distance", "Time", "Calories")
               if any(t in w for w in weeks.values())]
    check(header[:5 + len(columns)] == ["Week", "Monday", "Days", "Entries", "Sets"] + columns,
          "the Weeks' header %r, not the totals of %r" % (header, columns))
    if not weeks:
        check(len([r for r in rows[1:] if r[0] is not None and re.fullmatch(r"\d{4}-W\d\d", str(r[0]))]) == 0,
              "the Weeks of an empty log: %r" % rows[1:3])
        return 0
    first, last = min(weeks), max(weeks)
    count = (last - first).days // 7 + 1
    for k in range(count):
        monday = first + datetime.timedelta(days=7 * k)
        row = rows[1 + k]
        week = weeks.get(monday, {"days": set(), "entries": 0, "sets": 0})
        check(row[0] == monday_of((monday - datetime.date(1904, 1, 1)).days * 86400)[1] and
              row[1].date() == monday and row[2:5] == [len(week["days"]), week["entries"], week["sets"]],
              "the Weeks' row %r, not %s: %d days, %d entries, %d sets" % (row[:5], monday, len(week["days"]),
                                                                         week["entries"], week["sets"]))
        for at, title in enumerate(columns, start=5):
            want = week.get(title, 0)
            check(near(row[at], want if math.isfinite(want) else None),
                  "the Weeks %s: %s %r, not %r" % (monday, title, row[at], want))
    check(rows[1 + count][0] is None, "the Weeks run on past %s" % last)
    return count


def summary_cells(book, tables, table):
    """The cells of a Summary table's rows."""
    at, _, rows = tables.get(table, (0, [], []))
    return iter(list(book["Summary"].iter_rows(min_row=at + 1, max_row=at + len(rows))) if rows else [])


def check_charts(sheet_title, label, measures, entries, rows, all_rows, sets, got, weekly_column):
    """An exercise's charts: by meaning, never a setting, never a line of one value; its
    volume (total reps, distance) as weekly columns with a gap for each week without
    training; date axes from within a day of the first entry to within a day of the last,
    of at most 8 major units whose labels differ; a moving average of 4 entries on the
    estimate's and pace's charts past 4 points and on any chart of entries past 8."""
    want = [t for t, _, charted, f in measures if charted and len({f(e) for e in entries} - {None}) >= 2][:3]
    weekly = weekly_measure_of(measures, entries)
    weekly = weekly if weekly in want else None
    suffix = {"Pace": " (lower is faster)", "Min HR Resting": " (lower is better)"}
    titles = ["%s: %s%s" % (label, t, " by week" if t == weekly else suffix.get(t, "")) for t in want]
    check([c["title"] for c in got] == titles, "%s: charts %r, not %r" % (sheet_title, [c["title"] for c in got],
                                                                             titles))
    serial = lambda d: (d - datetime.datetime(1899, 12, 30)).total_seconds() / 86400  # noqa: E731
    for t, chart in zip(want, got):
        f = next(m[3] for m in measures if m[0] == t)
        column = 1 + sets + [m[0] for m in measures].index(t)
        letter = openpyxl.utils.get_column_letter(column + 1)
        if t == weekly:
            first, last = check_weekly_table(sheet_title, all_rows, t, weekly_column, entries, f)
            values, labels = (openpyxl.utils.get_column_letter(weekly_column + k) for k in (2, 3))
            check(chart["kind"] == "bar" and chart["categories"].endswith("!$%s$%d:$%s$%d" % (labels, first, labels, last))
                  and chart["values"].endswith("!$%s$%d:$%s$%d" % (values, first, values, last)) and
                  not chart["average"] and
                  chart["ymin"] == (None if any(v is not None and v < 0 for v in
                                                (all_rows[k][weekly_column + 1] for k in range(first - 1, last))) else 0),
                  "%s: weekly chart %r" % (chart["title"], chart))
            continue
        check(chart["kind"] == "scatter", "%s: a %s chart" % (chart["title"], chart["kind"]))
        lo, hi, unit = chart["min"], chart["max"], chart["unit"]
        units = (hi - lo) / unit
        check(units <= 8 + 1e-9, "%s: %r major units" % (chart["title"], units))
        check(0 < serial(rows[1][0]) - lo <= 1 + 1e-9 and 0 < hi - serial(rows[-1][0]) <= 1 + 1e-9,
              "%s: the axis runs %r to %r for entries %s to %s" % (chart["title"], lo, hi, rows[1][0], rows[-1][0]))
        labels = [axis_label(lo + k * unit, chart["format"]) for k in range(int(math.floor(units + 1e-9)) + 1)]
        check(len(set(labels)) == len(labels), "%s: labels repeat %r" % (chart["title"], labels))
        check(chart["values"].endswith("!$%s$2:$%s$%d" % (letter, letter, len(rows))) and chart["blanks"] == "span",
              "%s: %s, blanks %s" % (chart["title"], chart["values"], chart["blanks"]))
        points = sum(1 for e in entries if f(e) is not None)
        averaged = (t in ("Est. 1RM", "Pace") and points > 4) or points > 8
        check(chart["average"] == (("Average of the last 4 entries", "movingAvg", 4) if averaged else None) and
              chart["legend"] == averaged, "%s: %d points, average %r" % (chart["title"], points, chart["average"]))
    return len(got)


def check_exercise_sheets(book, path, records):
    """Every exercise sheet, its bests on the Summary and its charts against what the
    records say, worked out here independently."""
    exercises = ki.decode_log(records)
    tables, _ = ki.summary_tables(book["Summary"])
    summary = summary_cells(book, tables, "Exercises")
    best_rows = summary_cells(book, tables, "Bests")
    rep_rows = summary_cells(book, tables, "Rep maxima")
    axes = chart_axes(path)
    checked = charts_seen = 0
    # The exercise sheets follow the workbook's own, in section order.
    own = own_sheet_names(book)
    own_sheets = iter([n for n in book.sheetnames if n not in own])
    # Each kind's weeks, down to the first empty row: the notes stand beneath.
    kind_weeks = {}
    for kind, sheet_name in KIND_SHEETS.items():
        if sheet_name not in book.sheetnames:
            continue
        cells = list(book[sheet_name].iter_rows(min_row=2))
        end = next((k for k, r in enumerate(cells) if all(c.value is None for c in r)), len(cells))
        kind_weeks[kind] = ([c.value for c in book[sheet_name][1]], iter(cells[:end]))
    for name, titles, _, entries in exercises:
        row = next(summary)
        cells = [c.value for c in row]
        check(cells[0] in (display(name) or None, None) or row[0].hyperlink, "Summary order: %r" % cells[0])
        check(cells[1] == kind_of(titles), "%r: kind %r, not %r" % (name, cells[1], kind_of(titles)))
        check(cells[2] == len(entries), "%r: %r entries, the records %d" % (name, cells[2], len(entries)))
        entries = sorted(entries, key=lambda e: (e["date"], e["order"]))
        measures = measures_of(titles)
        bests, marks = walk_bests(entries, measures)
        # A Summary or Weeks row names an exercise as the Exercises table does: one without
        # a name by its sheet's.
        label = unescape(cells[0])
        check_summary_bests(name, label, measures, bests, best_rows)
        if "Pos Weight" in titles and "Reps" in titles:
            check_rep_maxima(name, label, entries, rep_rows)
        if entries:
            check(kind_of(titles) in kind_weeks, "%r: no sheet of %s weeks" % (name, kind_of(titles)))
            check_weeks(name, label, entries, measures, *kind_weeks[kind_of(titles)])
        link = row[0].hyperlink
        if link is None:
            continue
        sheet = book[next(own_sheets)]
        texts = [t for t in titles if ki.KIND[t] == "t"]
        sets = any(e["sets"] != 1 for e in entries)  # a column of ones is left out
        want_header = ["Date"] + ["Sets"] * sets + [m[0] for m in measures] + ["New Best"] + texts
        all_rows = [[unescape(c.value) for c in r] for r in sheet.iter_rows()]
        # The entries' rows, down to the first without a date (the weekly totals beside
        # them may run on).
        count = next((k for k in range(1, len(all_rows)) if all_rows[k][0] is None), len(all_rows))
        cell_rows = list(sheet.iter_rows(max_row=count))
        rows = [r[:len(want_header)] for r in all_rows[:count]]
        weekly = weekly_measure_of(measures, entries)
        weekly_column = len(want_header) + 1  # a column apart
        beside = ([None, "Week", weekly + " by week"] if weekly else [])
        after = all_rows[0][len(want_header):]
        while after and after[-1] is None:
            after.pop()
        check(rows[0] == want_header and after == beside,
              "%s: header %r, not %r" % (sheet.title, all_rows[0], want_header + beside))
        if weekly:
            check_weekly_table(sheet.title, all_rows, weekly, weekly_column, entries,
                               next(m[3] for m in measures if m[0] == weekly))
            hidden = sheet.column_dimensions[openpyxl.utils.get_column_letter(weekly_column + 3)]
            check(hidden.hidden, "%s: the chart's labels are shown" % sheet.title)
        check(len(rows) - 1 == len(entries), "%s: %d rows, %d entries" % (sheet.title, len(rows) - 1, len(entries)))
        # An exercise entered by date alone shows no time.
        timed = any(e["date"] % 86400 for e in entries)
        for e, r, cell_row, mark in zip(entries, rows[1:], cell_rows[1:], marks):
            check(same_time(r[0], e["date"]) and (not sets or r[1] == e["sets"]),
                  "%s: row %r, entry %r" % (sheet.title, r[:2], e))
            check(cell_row[0].number_format == ("yyyy-mm-dd hh:mm" if timed else "yyyy-mm-dd"),
                  "%s: date format %r" % (sheet.title, cell_row[0].number_format))
            r = r[:1] + r[1 + sets:]
            cell_row = cell_row[:1] + cell_row[1 + sets:]
            for (title, _, _, f), value, cell in zip(measures, r[1:], cell_row[1:]):
                check(near(value, f(e)), "%s %s: %s %r, not %r" % (sheet.title, r[0], title, value, f(e)))
                if value is not None:
                    check_format(cell, title, sheet.title)
            check(r[1 + len(measures)] == mark, "%s %s: New Best %r, not %r" % (sheet.title, r[0], r[1 + len(measures)],
                                                                                   mark))
            for title, value in zip(texts, r[2 + len(measures):]):
                check(value == (display(e[title]) if e.get(title) else None), "%s: %s %r" % (sheet.title, title, value))
        charts_seen += check_charts(sheet.title, label, measures, entries, rows, all_rows, sets,
                                    axes.get(sheet.title, []), weekly_column)
        dates = [r[0] for r in rows[1:]]
        check(dates == sorted(dates), "%s: not in date order" % sheet.title)
        checked += 1
    for kind, (_, week_rows) in kind_weeks.items():
        check(next(week_rows, None) is None, "the %s weeks have rows of no exercise" % kind)
    check_week_totals(book, exercises)
    check(next(best_rows, None) is None and next(rep_rows, None) is None, "the Summary has rows of no exercise")
    return checked, charts_seen


def check_printing(book):
    """Every sheet prints on A4 landscape. The Summary fits one page wide, and one page
    tall where it fits there readably, else it repeats its last table's header, the
    Bests'. Every other sheet prints at a scale of its own, 60% or more, its header row
    on every page; a sheet with charts has them on pages after its table's."""
    bests = ki.summary_tables(book["Summary"])[0]["Bests"][0]
    for sheet in book.worksheets:
        setup = sheet.page_setup
        check(setup.orientation == "landscape" and str(setup.paperSize) == "9",
              "%s: printing %r %r" % (sheet.title, setup.orientation, setup.paperSize))
        if sheet.title == "Summary":
            one = setup.fitToHeight in (1, None)  # 1 is the file's default
            check(sheet.sheet_properties.pageSetUpPr.fitToPage and setup.fitToWidth in (1, None) and
                  setup.fitToHeight in (0, 1, None) and
                  sheet.print_title_rows == (None if one else "$%d:$%d" % (bests, bests)),
                  "the Summary prints fitted %r x %r, repeating %r" % (setup.fitToWidth, setup.fitToHeight,
                                                                      sheet.print_title_rows))
            continue
        scale = int(setup.scale or 100)
        fitted = sheet.sheet_properties.pageSetUpPr is not None and sheet.sheet_properties.pageSetUpPr.fitToPage
        check(not fitted and 60 <= scale <= 100 and sheet.print_title_rows == "$1:$1",
              "%s: printing at %r%%, fitted %r, repeating %r" % (sheet.title, scale, fitted, sheet.print_title_rows))
        if sheet._charts:
            first = min(chart.anchor._from.col for chart in sheet._charts)
            breaks = [b.id for b in sheet.col_breaks.brk]
            check(breaks and breaks[0] <= first, "%s: charts from column %d, page breaks %r" % (sheet.title, first,
                                                                                            breaks))


def check_csv_with_pandas(path, records_unique):
    """The CSV as an analysis tool reads it: Debian's pandas in a process of its own."""
    script = """
import sys, pandas as pd
f = pd.read_csv(sys.argv[1], parse_dates=["Date"])
assert str(f["Date"].dtype).startswith("datetime64"), f["Date"].dtype
raw = pd.read_csv(sys.argv[1], dtype=str, keep_default_na=False)
assert raw["Date"].str.fullmatch(r"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d").all(), "a Date of another form"
texts = {"Exercise", "Blood Press", "Race", "Set Type", "Video", "Location", "Program", "Notes", "Custom String 1",
         "Custom String 2", "Date"}
for column in f.columns:
    if column not in texts:
        assert pd.api.types.is_numeric_dtype(f[column]), (column, f[column].dtype)
if sys.argv[2] == "unique":
    assert not f.duplicated(["Entry ID", "Set"]).any(), "(Entry ID, Set) repeats"
assert f["Date"].is_monotonic_increasing, "rows not in date order"
print(len(f))
"""
    r = run(["/usr/bin/python3", "-c", script, path, "unique" if records_unique else "any"])
    check(r.returncode == 0, "pandas: %s" % r.stderr.decode()[-600:])
    return int(r.stdout)


def measure_order():
    """The measures CSV's one order of every measure: the set measures of strength, of
    reps alone and of a weight alone, then the rest as measures_of lists them."""
    every = [m[0] for m in measures_of(ki.TITLES)]
    reps_alone = [m[0] for m in measures_of([t for t in ki.TITLES if t != "Pos Weight"])][:2]
    weight_alone = [m[0] for m in measures_of([t for t in ki.TITLES if t != "Reps"])][:1]
    check(every[:4] == ["Est. 1RM", "Top Set Weight", "Top Set Reps", "Volume"] and
          reps_alone + weight_alone == ["Total Reps", "Best Set Reps", "Top Weight"], "measure lists %r" % every)
    return every[:4] + reps_alone + weight_alone + every[4:]


def significant_digits(text):
    return len(decimal.Decimal(text).normalize().as_tuple().digits)


def check_measure_field(where, field, value):
    """A computed measure: the shortest text that reads back to exactly the double
    recomputed here; empty where there is none (or it is not finite)."""
    if value is None or not math.isfinite(value):
        check(field == "", "%s: %r where there is no value" % (where, field))
        return
    check(field != "" and float(field) == value, "%s: %r, not %r" % (where, field, value))
    check(significant_digits(field) == significant_digits(repr(float(value))),
          "%s: %r is not the shortest text of %r" % (where, field, value))


def expected_measure_rows(exercises):
    """Every entry under every exercise that lists it, in the Log's order (date and time;
    of one time, section by section and list order within), with its measures and its
    New Best mark from walk_bests; and the measure columns of the exercises with rows."""
    rows, columns = [], set()
    for section, (name, titles, uid, entries) in enumerate(exercises):
        measures = measures_of(titles)
        if entries:
            columns.update(m[0] for m in measures)
        ordered = sorted(entries, key=lambda e: (e["date"], e["order"]))
        _, marks = walk_bests(ordered, measures, csv_marks=True)
        rows += [((e["date"], section, e["order"]), name, uid, measures, e, mark) for e, mark in zip(ordered, marks)]
    rows.sort(key=lambda r: r[0])
    return rows, [t for t in measure_order() if t in columns]


def check_measures_csv(path, records):
    """The measures CSV against the records, entry by entry: the Log's order, every
    measure recomputed, New Best by the workbook checks' walk, the IDs, texts guarded."""
    with open(path, "rb") as f:
        data = f.read()
    check(not data.startswith(b"\xef\xbb\xbf") and data.endswith(b"\r\n"), "the measures CSV's framing")
    parsed = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    want, titles = expected_measure_rows(ki.decode_log(records))
    header = ["Exercise", "Date"] + titles + ["New Best", "Entry ID", "Exercise ID"]
    check(parsed[0] == header, "measures CSV header %r, not %r" % (parsed[0], header))
    check(len(parsed) - 1 == len(want), "measures CSV rows %d, entries %d" % (len(parsed) - 1, len(want)))
    marked = 0
    for line, (got, (key, name, uid, measures, e, mark)) in enumerate(zip(parsed[1:], want), start=2):
        check(len(got) == len(header), "measures CSV line %d has %d fields" % (line, len(got)))
        fields = dict(zip(header, got))
        when = (EPOCH + datetime.timedelta(seconds=key[0])).strftime("%Y-%m-%dT%H:%M:%S")
        check([fields["Exercise"], fields["Date"], fields["Entry ID"], fields["Exercise ID"]] ==
              [csv_guarded(display(name)), when, str(e["id"]), str(uid)],
              "measures CSV line %d: %r, not the entry %r of %r" % (line, got, e["id"], name))
        own = {title: f for title, _, _, f in measures}
        for title in titles:
            check_measure_field("measures CSV line %d %s" % (line, title), fields[title],
                                own[title](e) if title in own else None)
        check(fields["New Best"] == (mark or ""), "measures CSV line %d: New Best %r, not %r"
              % (line, fields["New Best"], mark))
        marked += mark is not None
    return len(want), marked


def check_measures_with_pandas(path, records):
    """The measures CSV as pandas reads it in a process of its own: Date datetime64, every
    measure numeric, Entry ID a key where the record IDs are unique, rows in date order."""
    script = """
import sys, pandas as pd
f = pd.read_csv(sys.argv[1], parse_dates=["Date"])
assert str(f["Date"].dtype).startswith("datetime64"), f["Date"].dtype
for column in f.columns[2:-3].tolist() + ["Entry ID", "Exercise ID"]:
    assert pd.api.types.is_numeric_dtype(f[column]), (column, f[column].dtype)
assert f.columns[-3] == "New Best", f.columns
if sys.argv[2] == "unique":
    assert f["Entry ID"].is_unique, "Entry ID repeats"
assert f["Date"].is_monotonic_increasing, "rows not in date order"
print(len(f))
"""
    unique = len({uid for _, uid, _ in records}) == len(records)
    r = run(["/usr/bin/python3", "-c", script, path, "unique" if unique else "any"])
    check(r.returncode == 0, "pandas, the measures CSV: %s" % r.stderr.decode()[-600:])
    return int(r.stdout)


def case_sample(args):
    work = args.work
    image = args.sample
    hotsync_export, out, csv_bytes = export_all(args, image, work)
    book = openpyxl.load_workbook(out["xlsx"])
    check_types_and_layout(book)
    check_sheet_names(book)
    with open(os.path.join(image, "Korvel_Data.pdb"), "rb") as f:
        records = ki.read_pdb(f.read())
    rows = compare_export_with_log(hotsync_export, book)
    compare_csv_with_log(csv_bytes, book, records)
    sheets, charts = check_exercise_sheets(book, out["xlsx"], records)
    check_printing(book)
    check_csv_with_pandas(out["csv"], True)
    measure_rows, marked = check_measures_csv(out["measures"], records)
    check_measures_with_pandas(out["measures"], records)
    # Worked out by hand: 29.75 min over 5.2 km; 67.5 x (1 + 8 / 30) two weeks before.
    with open(out["measures"], newline="") as f:
        lines = {(r["Exercise"], r["Date"]): r for r in csv.DictReader(f)}
    run_row, bench_row = lines[("Treadmill Run", "2024-03-06T07:30:00")], lines[("Bench Press", "2024-03-18T18:45:00")]
    check((run_row["Pace"], run_row["Distance"], run_row["Volume"]) == ("5.721153846153846", "5.2", ""),
          "the measures CSV's run of 2024-03-06: %r" % run_row)
    check([bench_row[t] for t in ("Est. 1RM", "Top Set Weight", "Top Set Reps", "Volume", "New Best")] ==
          ["85.5", "72.5", "3", "1802.5", "Heaviest Top Set, Highest Volume"],
          "the measures CSV's bench press of 2024-03-18: %r" % bench_row)
    bench = book["Bench Press"]
    # 2024-03-18: 62.5x10, 67.5x8, 70x6, 72.5x3; the top set is 72.5x3, the estimate
    # comes from 67.5x8 two weeks before.
    check([c.value for c in bench[4]][1:7] == [4, 85.5, 72.5, 3, 1802.5, "Top Set Weight, Volume"],
          "Bench Press on 2024-03-18: %r" % [c.value for c in bench[4]])
    check(bench["A2"].number_format == "yyyy-mm-dd hh:mm", "date format %r" % bench["A2"].number_format)
    formulas = chart_ranges(out["xlsx"])
    check("'Bench Press'!$A$2:$A$4" in formulas and "'Bench Press'!$C$2:$C$4" in formulas,
          "chart ranges %r" % formulas[:4])
    check(not any(c["title"].endswith(("Seat Psn", "Motion Range")) for cs in chart_axes(out["xlsx"]).values()
                  for c in cs),
          "a setting is charted")
    print("sample: %d entries, %d exercise sheets, %d charts; measures, bests, types, layout, links, printing, xls, csv "
          "and pandas checked; measures CSV %d rows, %d with a new best" % (rows, sheets, charts, measure_rows, marked))


def case_year(args):
    """A year of ordinary training, built with korvel-handheld: order, measures, bests,
    records, charts, printing and the CSV against the records."""
    work = args.work
    source = os.path.join(work, "year.json")
    with open(source, "w") as f:
        json.dump(ki.year_of_training(), f)
    image = os.path.join(work, "Korvel_Data.pdb")
    r = run([args.handheld, "build", source, image])
    check(r.returncode == 0, "korvel-handheld build: %s" % r.stderr.decode())
    with open(image, "rb") as f:
        records = ki.read_pdb(f.read())
    hotsync_export, out, csv_bytes = export_all(args, image, work)
    book = openpyxl.load_workbook(out["xlsx"])
    check_types_and_layout(book)
    entries = compare_export_with_log(hotsync_export, book)
    compare_csv_with_log(csv_bytes, book, records)
    sheets, charts = check_exercise_sheets(book, out["xlsx"], records)
    check_printing(book)
    rows = check_csv_with_pandas(out["csv"], True)
    measure_rows, marked = check_measures_csv(out["measures"], records)
    check_measures_with_pandas(out["measures"], records)
    # The back-dated entry sits in March, not at the end; the deload sets no record, the
    # week after it beats the week before it.
    bench = [[c.value for c in r] for r in book["Bench Press"].iter_rows(min_row=2, max_row=53)]
    notes = [c.value for c in book["Bench Press"][1]].index("Notes")
    check(bench[11][notes] == "typed in late" and bench[11][0] < bench[12][0], "the back-dated entry: %r" % bench[11])
    check(bench[30][6] is None and bench[31][6] is not None and bench[-1][6] is not None,
          "records around the deload: %r %r %r" % (bench[30][6], bench[31][6], bench[-1][6]))
    names = [n for n in book.sheetnames if n.lower().startswith("bench press")]
    check(names == ["Bench Press", "Bench Press (2)"], "two exercises of one name: %r" % names)
    print("a year of training: %d entries, %d sheets, %d charts, %d CSV rows, %d measures CSV rows (%d new bests) checked"
          % (entries, sheets, charts, rows, measure_rows, marked))


def case_weeks(args):
    """ISO weeks at the years' turns, a 53-week year and an entry late on a Sunday: the
    Weeks rows, labelled by hand here, and the weekly chart's gaps."""
    def at(*when):
        return int((datetime.datetime(*when) - datetime.datetime(1904, 1, 1)).total_seconds())
    days = [(2020, 12, 28, 7), (2021, 1, 3, 23, 59), (2021, 1, 4, 7), (2021, 1, 20, 7), (2022, 1, 1, 9),
            (2022, 1, 2, 0), (2022, 1, 3, 0)]
    records = [(2, 0x100, ki.exercise(b"Run", ["Distance", "Time"])), (2, 0x200, ki.exercise(b"", ["Distance", "Time"]))]
    for n, when in enumerate(days):
        records.append((1, 0x1000 + n, ki.entry(0x100, at(*when), 1, {"Distance": [5.0 + n], "Time": [30.0 + n]})))
    # Time in hours: paces near 0.1, told apart; and distances whose sum is past the largest
    # double, which give no pace (time over it would be 0, a best for ever).
    hours = [([1e308, 1e308], [0.5, 0.1]), ([5.0], [0.52]), ([5.0], [0.51]), ([5.0], [0.49])]
    for n, (distance, time) in enumerate(hours):
        records.append((1, 0x2000 + n, ki.entry(0x200, at(2021, 3, 1 + 7 * n, 7), len(distance),
                                                {"Distance": distance, "Time": time})))
    image = os.path.join(args.work, "Korvel_Data.pdb")
    ki.write(image, ki.pdb(records))
    _, out, _ = export_all(args, image, args.work)
    book = openpyxl.load_workbook(out["xlsx"])
    check_exercise_sheets(book, out["xlsx"], records)
    weeks = [(r[1], r[2].date().isoformat(), r[3], r[5])
             for r in book["Endurance weeks"].iter_rows(min_row=2, values_only=True) if r[0] == "Run"]
    want = [("2020-W53", "2020-12-28", 2, 11.0), ("2021-W01", "2021-01-04", 1, 7.0), ("2021-W03", "2021-01-18", 1, 8.0),
            ("2021-W52", "2021-12-27", 2, 19.0), ("2022-W01", "2022-01-03", 1, 11.0)]
    check(weeks == want, "the Weeks %r, not %r" % (weeks, want))
    header = [c.value for c in book["Run"][1]]
    table = [r[header.index("Week")] for r in book["Run"].iter_rows(min_row=2, values_only=True)]
    check(len(table) == 54 and table[:3] == ["2020-W53", "2021-W01", "2021-W02"] and table[-1] == "2022-W01",
          "the weekly table's weeks %r" % table[:4])
    paces = [(c.value, c.number_format) for c in book["Exercise"]["E"][1:5]]
    # Each the double time / distance is, to its last digit.
    check(paces == [(None, "General"), (0.52 / 5.0, "0.000"), (0.51 / 5.0, "0.000"), (0.49 / 5.0, "0.0000")],
          "paces in hours %r" % paces)
    print("weeks: ISO weeks at the years' turns, a 53-week year, the weekly table's gaps; paces below 1")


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
    # A second entry of the name with an apostrophe, so that its sheet gets a chart.
    records.append((1, 0x2002, ki.entry(0x103, 3793000000 + 9 * 86400, 1, {"Distance": [2.5]})))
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
    summary_names = [row[0] for row in ki.summary_tables(book["Summary"])[0]["Exercises"][2]]
    check(summary_names[5] == "caf\u00e9" and summary_names[10] == "\ufffd\ufffdodd" and summary_names[9] == "Exercise",
          "names %r" % summary_names)
    check(book.sheetnames[2:] != [] and "caf\u00e9" in book.sheetnames and "CAF\u00c9 (2)" in book.sheetnames,
          "names ignoring case: %r" % book.sheetnames)
    check("It's _a______ test" in book.sheetnames and "quoted" in book.sheetnames, "%r" % book.sheetnames)
    # The export's rows are split by the LF in the notes: the random images compare them.
    check(len(log_rows(book)[0]) == 2 * len(names) + 3, "the Log has %d rows" % len(log_rows(book)[0]))
    formulas = chart_ranges(out["xlsx"])
    check(any(f.startswith("'It''s _a______ test'!$A$2:") for f in formulas), "an apostrophe in a chart range: %r" % formulas[:8])
    print("edge cases: %d sheets, names, cut text, X values, texts, set counts checked" % len(book.sheetnames))


def case_empty(args):
    """A log without records, and one with exercises but no entry."""
    for name, records in (("none", []), ("no-entries", [(2, 0x100, ki.exercise(b"Row", ["Reps"]))])):
        work = os.path.join(args.work, name)
        os.makedirs(work)
        image = os.path.join(work, "Korvel_Data.pdb")
        ki.write(image, ki.pdb(records))
        hotsync_export, out, csv_bytes = export_all(args, image, work)
        check(csv_bytes == b"Exercise,Date,Set,Entry ID,Exercise ID\r\n", "%s: the CSV %r" % (name, csv_bytes))
        # An exercise without entries adds no measure column.
        with open(out["measures"], "rb") as f:
            measures = f.read()
        check(measures == b"Exercise,Date,New Best,Entry ID,Exercise ID\r\n", "%s: the measures CSV %r" % (name, measures))
        book = openpyxl.load_workbook(out["xlsx"])
        check(book.sheetnames == ["Summary", "Weeks", "Log"], "%s: sheets %r" % (name, book.sheetnames))
        check([c.value for c in book["Log"][1]] == ["Exercise", "Date", "Set"], "%s: the Log's header" % name)
        check(compare_export_with_log(hotsync_export, book) == 0, "%s: rows" % name)
        tables, _ = ki.summary_tables(book["Summary"])
        summary = tables["Exercises"][2]
        check(summary == ([["Row", "bodyweight", 0, None, None]] if records else []) and not tables["Bests"][2] and
              "Rep maxima" not in tables, "%s: the Summary %r" % (name, tables))
    print("empty logs: the Summary, the Log's header and the CSVs' headers alone")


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
    _, notes = ki.summary_tables(book["Summary"])
    check("continue on Log 2 to Log 3" in notes, "no note of the split: %r" % notes)
    # The sheets of weeks stop at a sheet's rows too (fewer here), and the Summary says how
    # many weeks are left out.
    whole_book = os.path.join(args.work, "whole.xlsx")
    check(run([args.export, "-o", whole_book, args.sample]).returncode == 0, "xlsx")
    few = os.path.join(args.work, "few.xlsx")
    check(run([args.export, "-o", few, args.sample], env=dict(os.environ, KORVEL_EXPORT_SHEET_ROWS="5")).returncode == 0,
          "xlsx of 5 rows a sheet")
    whole_weeks, few_weeks = openpyxl.load_workbook(whole_book), openpyxl.load_workbook(few)
    _, few_notes = ki.summary_tables(few_weeks["Summary"])
    weeks = kept = 0
    for name in [n for n in KIND_SHEETS.values() if n in whole_weeks.sheetnames]:
        rows = [r for r in whole_weeks[name].iter_rows(min_row=2, values_only=True) if r[1]]
        here = [r for r in few_weeks[name].iter_rows(min_row=2, values_only=True) if r[1]]
        check(here == rows[:5], "%s: %d rows kept of %d" % (name, len(here), len(rows)))
        weeks += len(rows)
        kept += len(here)
    check(weeks > kept and "each sheet of weeks holds its first 5 rows; %d weeks" % (weeks - kept)
          in few_notes.replace("Each sheet", "each sheet"), "the weeks past a sheet's rows: %d kept of %d, %r"
          % (kept, weeks, few_notes[-200:]))
    print("split: %d Log rows on %s" % (len(rows), ", ".join(names)))


def case_open_files(args):
    """1,100 exercises under ulimit -n 1024: the ones past the limit get no sheet."""
    image = os.path.join(args.work, "many.pdb")
    ki.write(image, ki.many_exercises(1100))
    path = os.path.join(args.work, "many.xlsx")
    r = run(["bash", "-c", 'ulimit -n 1024 && exec "$0" -o "$1" "$2"', args.export, path, image])
    check(r.returncode == 0, "under ulimit -n 1024: %d %s" % (r.returncode, r.stderr.decode()))
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = len(book.sheetnames)
    check(900 < sheets < 1024, "%d sheets" % sheets)
    rows, _ = log_rows(book)
    check(len(rows) == 1100, "the Log has %d rows" % len(rows))
    _, notes = ki.summary_tables(book["Summary"])
    left = 1100 - (sheets - len(own_sheet_names(book)))
    check("%d exercises have no sheet of their own" % left in notes, "notes %r" % notes)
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
        (1, [os.path.join(work, "short.pdb")], "short.pdb: not a Palm database file: truncated: 50 bytes"),
        (2, ["-o", "-", args.sample], "give a file name, such as -o KorvelLog.xlsx, or --format csv"),
        (1, [twice], "A_foreign.pdb and %s" % os.path.join(twice, "Korvel_Data.pdb")),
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
    # The xls format reads the image as a HotSync does: each way that reading or the
    # export's writing fails is told, and no file is made.
    faulted = os.path.join(work, "faulted.xls")
    for fault, expect in (("open-fail=Korvel Data", ": the handheld database could not be read"),
                          ("read-fail=5", ": only 5 of "),
                          ("write-fail=KorvelExport.xls", ": the export could not be written in ")):
        r = run([args.export, "--format", "xls", "-o", faulted, args.sample], env=dict(os.environ, KORVEL_FAULTS=fault))
        err = r.stderr.decode()
        check(r.returncode == 1 and err.count("\n") == 1 and expect in err, "xls with %s: %d %r" % (fault, r.returncode, err))
        check(not os.path.exists(faulted), "xls with %s: a file was made" % fault)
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
    titles = [c["title"] for cs in chart_axes(path).values() for c in cs]
    charts = len(titles)
    if text:
        # Each chart's title printed: LibreOffice drew it.
        flat = " ".join(text.split())
        missing = [t for t in titles if t not in flat]
        check(not missing, "the PDF lacks the charts %r of %d" % (missing, charts))
    print("LibreOffice: %d sheets converted, the Log equals the CSV, the PDF shows %d charts" % (len(sheets), charts))


def summary_pages(pdf):
    """The words of the Summary's pages in a PDF that LibreOffice printed, each word with
    its height in points: the pages before the Weeks' first ("Exercise", "Week", ...) or
    the Log's ("Exercise", "Date", ...)."""
    r = run(["pdftotext", "-bbox", pdf, "-"])
    check(r.returncode == 0, "pdftotext: %s" % r.stderr.decode())
    pages = []
    for page in re.findall(r"<page[^>]*>(.*?)</page>", r.stdout.decode(), re.S):
        # In lines from the top, each from the left.
        found = re.findall(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="[^"]+" yMax="([^"]+)">([^<]*)</word>', page)
        found.sort(key=lambda w: (round(float(w[1])), float(w[0])))
        words = [(html.unescape(t), float(y1) - float(y0)) for _, y0, y1, t in found]
        if [w for w, _ in words[:2]] in (["Exercise", "Date"], ["Exercise", "Week"], ["Week", "Monday"]):
            break
        pages.append(words)
    return pages


def case_summary_print(args):
    """The Summary as LibreOffice prints it, on A4 landscape one page wide: its words at
    8 pt or more, no table wider than 12 columns, and past the first page of the Bests
    their header on top of every page. The sample, a year of training, a wide random
    log, and 1,000 exercises (of which the open-file limit leaves most without a sheet,
    to keep the conversion short)."""
    soffice = shutil.which("soffice")
    if soffice is None or shutil.which("pdftotext") is None:
        print("SKIPPED: LibreOffice (soffice) or pdftotext is not installed")
        return
    work = args.work
    year = os.path.join(work, "year.json")
    with open(year, "w") as f:
        json.dump(ki.year_of_training(), f)
    images = {"sample": args.sample, "year": os.path.join(work, "year.pdb"), "wide": os.path.join(work, "wide.pdb"),
              "thousand": os.path.join(work, "thousand.pdb")}
    check(run([args.handheld, "build", "-q", year, images["year"]]).returncode == 0, "korvel-handheld build")
    ki.write(images["wide"], ki.random_image(3, exercises=12, entries=200, plain_names=True))
    ki.write(images["thousand"], ki.many_exercises(1000))
    said = []
    for name, image in images.items():
        path = os.path.join(work, name + ".xlsx")
        r = run(["bash", "-c", 'ulimit -n 96 && exec "$0" -q -o "$1" "$2"', args.export, path, image])
        check(r.returncode == 0, "%s: %s" % (name, r.stderr.decode()))
        book = openpyxl.load_workbook(path, read_only=True)
        check(book["Summary"].max_column <= 12, "%s: the Summary is %d columns wide" % (name,
                                                                                         book["Summary"].max_column))
        convert(soffice, os.path.join(work, "profile"), "pdf", path, work)
        pages = summary_pages(os.path.join(work, name + ".pdf"))
        heights = sorted(h for page in pages for _, h in page)
        median = heights[len(heights) // 2]
        check(median >= 8, "%s: the Summary prints at %.1f pt" % (name, median))
        bests = next(k for k, page in enumerate(pages) if "Bests" in [w for w, _ in page])
        for k, page in enumerate(pages[bests + 1:], start=bests + 2):
            check([w for w, _ in page[:3]] == ["Exercise", "Measure", "Best"],
                  "%s: page %d of the Summary begins %r" % (name, k, [w for w, _ in page[:3]]))
        said.append("%s %d page%s at %.1f pt" % (name, len(pages), "" if len(pages) == 1 else "s", median))
    print("the Summary printed: " + ", ".join(said))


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
    # A file of another kind: its kind and the way out, and nothing of its record list.
    give = ": give a handheld folder of .pdb files, or the HotSync's backup Backup/Korvel_DB.pdb\n"
    # (program, arguments, status, what the one line holds)
    cases = [
        (args.export, [path("photo.pdb")], 1,
         path("photo.pdb") + ": not a Palm database file but a JPEG picture" + give),
        (args.export, [json_image], 1,
         json_image + ": not a Palm database file but JSON text: run `korvel-handheld build` to make a .pdb\n"),
        (args.export, ["--fromat", "csv", args.sample], 2, "unknown option --fromat; did you mean --format?"),
        (args.hotsync, ["--hanheld", args.sample], 2, "unknown option --hanheld; did you mean --handheld?"),
        (args.export, [empty_dir], 1, empty_dir + ": holds no handheld database (a .pdb or .prc file) and no HotSync "
         "backup " + os.path.join(empty_dir, "Backup", "Korvel_DB.pdb")),
        (args.export, ["-o", work, args.sample], 2,
         work + ": a directory, not a file: give a file in it, such as -o " + os.path.join(work, "KorvelLog.xlsx")),
        (args.export, [path("picture.pdb")], 1, path("picture.pdb") + ": not a Palm database file but a PNG picture" + give),
        (args.export, [path("archive.pdb")], 1,
         path("archive.pdb") + ": not a Palm database file but a zip archive: unpack it first\n"),
        (args.export, [path("notes.pdb")], 1, path("notes.pdb") + ": not a Palm database file but a text file" + give),
        (args.export, [path("empty.pdb")], 1, path("empty.pdb") + ": not a Palm database file but an empty file" + give),
        (args.export, [hotsync_export], 1,
         hotsync_export + ": not a Palm database file but a HotSync export, which is made from the handheld: "
         "give the backup Backup/Korvel_DB.pdb instead\n"),
        (args.hotsync, ["--handheld", json_image], 1, "--handheld " + json_image + ": not a Palm database file but JSON"),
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
             path("photo.pdb") + ": not a Palm database file but a JPEG picture" + give),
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
        check(one_line and all(line.startswith(name + ": ") for line in lines) and expect in lines[-1] + "\n",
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


def case_exit_status(args):
    """Every program follows the one table of exit statuses (docs/exit-status.md): per
    program a missing input, a mistyped option, a damaged file and a failed write, each
    one line on standard error; and --help ends with the table's paragraph."""
    work = args.work
    damaged = os.path.join(work, "damaged.pdb")
    ki.write(damaged, b"Korvel Data".ljust(50, b"\0"))
    damaged_json = os.path.join(work, "damaged.json")
    with open(damaged_json, "w") as f:
        f.write('{"name": "Korvel Data",\n "records": [}\n')
    with open(os.path.join(work, "plain"), "w") as f:
        f.write("a file, not a directory")
    missing = os.path.join(work, "missing")
    blocked = os.path.join(work, "plain", "out")  # its directory is a file: the write fails
    sample_pdb = os.path.join(args.sample, "Korvel_Data.pdb")
    json_image = os.path.join(args.sample, "Korvel_Data.json")
    user = os.path.join(work, "user")
    faults = dict(os.environ, KORVEL_FAULTS="write-fail=KorvelExport.xls")
    tool = args.handheld_tool
    # (program, arguments, environment, status, what the last line on stderr holds)
    cases = [
        (args.export, [missing], None, 2, missing + ": no such file or directory"),
        (args.export, ["--fromat", "csv", args.sample], None, 2, "unknown option --fromat"),
        (args.export, [damaged], None, 1, damaged + ": not a Palm database file: truncated"),
        (args.export, ["-o", blocked, args.sample], None, 1, blocked + " could not be written"),
        (args.hotsync, ["--handheld", missing, "--user-dir", user], None, 2,
         "--handheld " + missing + ": no such file or directory"),
        (args.hotsync, ["--handheld", args.sample, "--usr-dir", user], None, 2, "unknown option --usr-dir"),
        (args.hotsync, ["--handheld", damaged, "--user-dir", user], None, 1, damaged + ": not a Palm database file"),
        (args.hotsync, ["--handheld", args.sample, "--user-dir", user, "--clock", "3793000000"], faults, 1,
         "KorvelExport.xls"),
    ]
    if tool:
        cases += [
            (tool, ["build", missing, os.path.join(work, "x.pdb")], None, 2, missing + ": no such file or directory"),
            (tool, ["build", "--quite", json_image, os.path.join(work, "x.pdb")], None, 2, "unknown option --quite"),
            (tool, ["build", damaged_json, os.path.join(work, "x.pdb")], None, 1,
             damaged_json + ":2:14: not JSON: '}' stands where a value, a comma, a colon or a bracket belongs"),
            (tool, ["build", json_image, blocked], None, 1, blocked + " could not be written"),
            (tool, ["dump", missing], None, 2, missing + ": no such file or directory"),
            (tool, ["dump", "--ouput", sample_pdb], None, 2, "unknown option --ouput"),
            (tool, ["dump", damaged], None, 1, damaged + ": not a Palm database file: truncated"),
            (tool, ["dump", sample_pdb, blocked], None, 1, blocked + " could not be written"),
            (tool, ["check", missing], None, 2, missing + ": no such file or directory"),
            (tool, ["chekc", args.sample], None, 2, "unknown command chekc; did you mean check?"),
            (tool, ["check", damaged], None, 1, damaged + ": not a Palm database file: truncated"),
        ]
    for program, arguments, env, status, expect in cases:
        r = run([program] + arguments, cwd=work, env=env)
        err = r.stderr.decode()
        name = os.path.basename(program)
        what = "%s %r: %d %r" % (name, arguments, r.returncode, err)
        check(r.returncode == status, what)
        lines = err.splitlines()
        check(lines and lines[-1].startswith(name + ": ") and expect in lines[-1], "%s lacks %r" % (what, expect))
        check(len(lines) == 1 or (program == args.hotsync and status == 1), "%s: more than one line" % what)
    footer = ("Exit status: 0 done; 1 the work failed (an input read but unusable: damaged, or not the exercise log; "
              "a write that failed; a HotSync that logged a failure); 2 refused before any work")
    for program in [args.export, args.hotsync] + ([tool] if tool else []):
        r = run([program, "--help"])
        shown = " ".join(r.stdout.decode().split())
        check(r.returncode == 0 and footer in shown, "%s --help lacks the table's paragraph" % program)
    print("exit status: %d cases of the one table, and the --help paragraph" % len(cases))


def case_hotsync_folder(args):
    """A HotSync folder given as the image: its backup is read, and said so; a folder
    with neither a database nor a backup is told what was looked for."""
    work = args.work
    user = os.path.join(work, "Sample")
    r = run([args.hotsync, "--handheld", args.sample, "--user-dir", user, "--clock", "3793000000"],
            env=dict(os.environ, KORVEL_WORKBOOK="skip"))
    check(r.returncode == 0, "the HotSync: %s" % r.stderr.decode())
    backup = os.path.join(user, "Backup", "Korvel_DB.pdb")
    for fmt in ("xlsx", "csv", "xls"):
        of_folder, of_backup = os.path.join(work, "folder." + fmt), os.path.join(work, "backup." + fmt)
        r = run([args.export, "--format", fmt, "--clock", "3793000000", "-o", of_folder, user])
        lines = r.stderr.decode().splitlines()
        check(r.returncode == 0 and lines and lines[0] == "Reading the HotSync's backup %s" % backup,
              "%s of the folder: %d %r" % (fmt, r.returncode, lines))
        r = run([args.export, "--format", fmt, "--clock", "3793000000", "-q", "-o", of_backup, backup])
        with open(of_folder, "rb") as a, open(of_backup, "rb") as b:
            check(r.returncode == 0 and a.read() == b.read(), "%s: not the backup's" % fmt)
    r = run([args.export, "-q", "-o", os.path.join(work, "quiet.csv"), "--format", "csv", user])
    check(r.returncode == 0 and r.stderr == b"", "-q still says %r" % r.stderr)
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    r = run([args.export, "-o", os.path.join(work, "none.xlsx"), empty])
    err = r.stderr.decode()
    check(r.returncode == 1 and err.count("\n") == 1 and os.path.join(empty, "Backup", "Korvel_DB.pdb") in err
          and ".pdb or .prc" in err, "an empty folder: %d %r" % (r.returncode, err))
    # Something at the backup's place that is no file: refused as what it is, exit 2, as
    # that path given itself is (a folder given itself is an image of its own: exit 1).
    kinds = [("a FIFO", os.mkfifo), ("a link to nothing", lambda p: os.symlink("nowhere.pdb", p)),
             ("a link loop", lambda p: os.symlink(os.path.basename(p), p)),
             ("a device", lambda p: os.symlink("/dev/null", p)), ("a folder", os.mkdir)]
    for name, make in kinds:
        folder = os.path.join(work, name.replace(" ", "-"))
        os.makedirs(os.path.join(folder, "Backup"))
        make(os.path.join(folder, "Backup", "Korvel_DB.pdb"))
        backup_path = os.path.join(folder, "Backup", "Korvel_DB.pdb")
        for given in (folder, backup_path) if name != "a folder" else (folder,):
            r = run([args.export, "-o", os.path.join(work, "none.xlsx"), given], timeout=30)
            err = r.stderr.decode()
            check(r.returncode == 2 and err.count("\n") == 1 and err.startswith("korvel-export: " + backup_path + ": "),
                  "%s given as %s: %d %r" % (name, given, r.returncode, err))
    folder = os.path.join(work, "backup-a-file")
    os.makedirs(folder)
    with open(os.path.join(folder, "Backup"), "wb") as f:
        f.write(b"not a folder")
    r = run([args.export, "-o", os.path.join(work, "none.xlsx"), folder], timeout=30)
    err = r.stderr.decode()
    check(r.returncode == 2 and os.path.join(folder, "Backup", "Korvel_DB.pdb") in err, "Backup a file: %d %r" % (r.returncode, err))
    check(not os.path.exists(os.path.join(work, "none.xlsx")), "a workbook was written")
    print("a HotSync folder: its backup read in three formats, an empty folder told what was looked for, "
          "%d kinds of no backup file refused by the table" % (len(kinds) + 1))


def hotsync_folder_of(args, work, image, settings=None):
    """A HotSync folder holding `image` as its backup, and Korvel.ini where given."""
    folder = os.path.join(work, "HotSync")
    os.makedirs(os.path.join(folder, "Backup"), exist_ok=True)
    shutil.copy(image, os.path.join(folder, "Backup", "Korvel_DB.pdb"))
    if settings is not None:
        with open(os.path.join(folder, "Korvel.ini"), "w") as f:
            f.write(settings)
    return folder


def days_of(value):
    """A duration cell's value in days: openpyxl gives a time, a time span or a date for it."""
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400
    if isinstance(value, datetime.datetime):
        return (value - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
    return value


def sheet_column(sheet, title):
    """The column (from 0) of the header `title`, and its cells beneath."""
    header = [c.value for c in sheet[1]]
    at = header.index(title)
    return at, [r[at] for r in sheet.iter_rows(min_row=2) if r[0].value is not None]


def case_units(args):
    """Units declared once: a HotSync folder's Korvel.ini, read when the folder or its
    backup is the image, and --units over it. Titles carry them, times are durations and
    paces minutes and seconds per km (per mile), the values the stored ones converted; the
    Log and the CSV as without units; the measures CSV names the stored units. A line the
    file cannot use is told, and the workbook written without that unit."""
    work = args.work
    source = os.path.join(work, "year.json")
    with open(source, "w") as f:
        json.dump(ki.year_of_training(), f)
    image = os.path.join(work, "year.pdb")
    check(run([args.handheld, "build", "-q", source, image]).returncode == 0, "korvel-handheld build")
    plain = os.path.join(work, "plain.xlsx")
    check(run([args.export, "-q", "--clock", "3793000000", "-o", plain, image]).returncode == 0, "no units")
    folder = hotsync_folder_of(args, work, image, "; the units I entered\n[units]\nweight=kg\ndistance=km\ntime=min\n")
    per_km = os.path.join(work, "km.xlsx")
    r = run([args.export, "--clock", "3793000000", "-o", per_km, folder])
    check(r.returncode == 0 and "Korvel.ini" not in r.stderr.decode(), "kg, km, min: %s" % r.stderr.decode())
    per_mile = os.path.join(work, "mi.xlsx")
    r = run([args.export, "-q", "--units", "lb,mi,h", "-o", per_mile, os.path.join(folder, "Backup", "Korvel_DB.pdb")])
    check(r.returncode == 0 and r.stderr == b"", "lb, mi, h: %s" % r.stderr.decode())
    books = {name: openpyxl.load_workbook(path) for name, path in (("plain", plain), ("km", per_km), ("mi", per_mile))}
    day = 24 * 60
    for name, weight, distance, to_days, pace_title in (("km", "kg", "km", 1 / day, "Pace (min/km)"),
                                                       ("mi", "lb", "mi", 1 / 24, "Pace (min/mi)")):
        book, plain_book = books[name], books["plain"]
        run_sheet, plain_run = book["Run"], plain_book["Run"]
        _, distances = sheet_column(run_sheet, "Distance (%s)" % distance)
        _, plain_distances = sheet_column(plain_run, "Distance")
        check([c.value for c in distances] == [c.value for c in plain_distances], "%s: distances" % name)
        for title, shown, fmt in (("Time", "Time", "[h]:mm:ss"), ("Pace", pace_title, "[m]:ss")):
            _, cells = sheet_column(run_sheet, shown)
            _, stored = sheet_column(plain_run, title)
            check(all(c.number_format == fmt and abs(days_of(c.value) - s.value * to_days) < 1e-6 / 86400
                      for c, s in zip(cells, stored)),
                  "%s: %s %r, not %r in %s" % (name, shown, [(c.value, c.number_format) for c in cells[:2]],
                                                [s.value * to_days for s in stored[:2]], fmt))
        for title in ("Est. 1RM", "Top Set Weight", "Volume"):
            _, cells = sheet_column(book["Bench Press"], "%s (%s)" % (title, weight))
            _, stored = sheet_column(plain_book["Bench Press"], title)
            check([c.value for c in cells] == [s.value for s in stored], "%s: %s" % (name, title))
        weeks_header = [c.value for c in book["Weeks"][1] if c.value is not None]
        check(weeks_header[5:] == ["Volume (%s)" % weight, "Distance (%s)" % distance, "Time"],
              "%s: the Weeks' totals %r" % (name, weeks_header))
        tables, _ = ki.summary_tables(book["Summary"])
        check(tables["Rep maxima"][2][0][1] == "Weight (%s) x reps" % weight and
              {"Pace" if r[1] == pace_title else r[1] for r in tables["Bests"][2]} >= {"Pace", "Volume (%s)" % weight},
              "%s: the Summary %r" % (name, tables["Bests"][2][:4]))
        logs = [[[c.value for c in r] for r in b["Log"].iter_rows()] for b in (book, plain_book)]
        check(logs[0] == logs[1], "%s: the Log is not as without units" % name)
    # The CSV as without units; the measures CSV's titles name the stored units.
    csvs = []
    for options in ([], ["--units", "kg,km,min"]):
        r = run([args.export, "-q", "--format", "csv", "-o", "-"] + options + [image])
        csvs.append(r.stdout)
    check(csvs[0] == csvs[1], "the CSV changes with the units")
    r = run([args.export, "-q", "--format", "measures", "-o", "-", folder])
    header = r.stdout.decode().splitlines()[0].split(",")
    check({"Est. 1RM (kg)", "Distance (km)", "Time (min)", "Pace (min/km)", "Min HR Resting"} <= set(header),
          "the measures CSV's header %r" % header)
    # A bad line: told with the file and its line, the unit left undeclared, the rest kept.
    bad = hotsync_folder_of(args, os.path.join(work, "bad"), image, "[units]\nweight=stone\ndistance=km\n")
    out = os.path.join(work, "bad.xlsx")
    r = run([args.export, "-q", "-o", out, bad])
    err = r.stderr.decode()
    check(r.returncode == 0 and err.count("\n") == 1 and os.path.join(bad, "Korvel.ini") + " line 2:" in err and
          "kg or lb" in err, "a bad unit: %d %r" % (r.returncode, err))
    header = [c.value for c in openpyxl.load_workbook(out)["Bench Press"][1]]
    check("Volume" in header and "Volume (kg)" not in header, "a bad unit shown: %r" % header)
    # Any other image: the option alone counts.
    r = run([args.export, "-q", "--units", "kg,km,stone", "-o", out, image])
    check(r.returncode == 2 and r.stderr.decode().count("\n") == 1 and "s, min or h" in r.stderr.decode(),
          "--units with a bad unit: %d %r" % (r.returncode, r.stderr))
    print("units: Korvel.ini of a HotSync folder and --units over it, titles, durations, paces per km and mile, the "
          "Log and CSV unchanged, the measures CSV's units, a bad line told")


def printed_pages(pdf):
    """Each page of a PDF as LibreOffice printed it: its words with their boxes."""
    r = run(["pdftotext", "-bbox", pdf, "-"])
    check(r.returncode == 0, "pdftotext: %s" % r.stderr.decode())
    pages = []
    for page in re.findall(r"<page[^>]*>(.*?)</page>", r.stdout.decode(), re.S):
        pages.append([(html.unescape(t), float(x0), float(y0), float(x1), float(y1)) for x0, y0, x1, y1, t in
                      re.findall(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>',
                                 page)])
    return pages


def check_page_reads_alone(words, page):
    """No word printed over another (a wrapped text taller than its row runs over the rows
    below); a page of an exercise's texts holds the entries' dates; a page of weekly totals
    holds some week's total beside its label (not the labels alone, their totals on the
    next page)."""
    across = sorted(words, key=lambda w: w[2])
    for i, a in enumerate(across):
        for b in across[i + 1:]:
            if b[2] >= a[4]:
                break
            wide = min(a[3], b[3]) - max(a[1], b[1])
            high = min(a[4], b[4]) - max(a[2], b[2])
            check(wide <= 1 or high <= 0.5 * min(a[4] - a[2], b[4] - b[2]), "%s: %r printed over %r" % (page, a[0], b[0]))
    lines = {}
    for w in words:
        lines.setdefault(round(w[2]), []).append(w)
    week = re.compile(r"\d{4}-W\d\d")
    # One label on a line: a table's (an axis holds several on its line).
    tabled = [(line, labels[0]) for line in lines.values()
              for labels in [[w for w in line if week.fullmatch(w[0])]] if len(labels) == 1]
    check(not tabled or any(w[1] > label[3] for line, label in tabled for w in line),
          "%s: week labels without their totals" % page)
    top = min(w[2] for w in words)
    header = {w[0] for w in words if abs(w[2] - top) < 2}
    if header & {"Notes", "Location", "Best", "Program"}:
        check(header & {"Date", "Exercise"}, "%s: texts without their entries' dates, under %s" % (page, sorted(header)))


def case_print(args):
    """Every page printed on A4: its words 8 points high or more (the median), never a page
    without a word; week labels on a chart's axis never touching; every page read alone
    (check_page_reads_alone); the sample's Summary on one page. The sample, a year of training, and two years and ten years of a lifter and
    runner."""
    soffice = shutil.which("soffice")
    if soffice is None or shutil.which("pdftotext") is None:
        print("SKIPPED: LibreOffice (soffice) or pdftotext is not installed")
        return
    work = args.work
    logs = {"year": ki.year_of_training(), "two-years": ki.long_log(104), "ten-years": ki.long_log(519, seed=2)}
    images = {"sample": args.sample}
    for name, log in logs.items():
        source = os.path.join(work, name + ".json")
        with open(source, "w") as f:
            json.dump(log, f)
        images[name] = os.path.join(work, name + ".pdb")
        check(run([args.handheld, "build", "-q", source, images[name]]).returncode == 0, "korvel-handheld build")
    said = []
    for name, image in images.items():
        path = os.path.join(work, name + ".xlsx")
        check(run([args.export, "-q", "--units", "kg,km,min", "-o", path, image]).returncode == 0, name)
        convert(soffice, os.path.join(work, "profile"), "pdf", path, work)
        pages = printed_pages(os.path.join(work, name + ".pdf"))
        smallest = 99.0
        for n, words in enumerate(pages, start=1):
            check(words, "%s: page %d is empty" % (name, n))
            heights = sorted(y1 - y0 for _, _, y0, _, y1 in words)
            median = heights[len(heights) // 2]
            check(median >= 8, "%s: page %d prints at %.1f points, beginning %r" % (name, n, median,
                                                                                    [w[0] for w in words[:4]]))
            smallest = min(smallest, median)
            labels = sorted((w for w in words if re.fullmatch(r"\d{4}-W\d\d", w[0])), key=lambda w: (round(w[2]), w[1]))
            for (a, b) in zip(labels, labels[1:]):
                if round(a[2]) == round(b[2]):  # one line: an axis, where the table's stand one under another
                    check(b[1] - a[3] > 1, "%s: page %d: the labels %s and %s touch" % (name, n, a[0], b[0]))
            check_page_reads_alone(words, "%s: page %d" % (name, n))
        if name == "sample":
            summary = summary_pages(os.path.join(work, name + ".pdf"))
            check(len(summary) == 1, "the sample's Summary prints on %d pages" % len(summary))
        said.append("%s %d pages, %.1f points at the least" % (name, len(pages), smallest))
    print("printed: " + ", ".join(said))


CASES = {
    "random": case_random, "sample": case_sample, "edge": case_edge, "year": case_year, "empty": case_empty, "split": case_split,
    "open-files": case_open_files, "refuse": case_refuse, "libreoffice": case_libreoffice,
    "summary-print": case_summary_print, "weeks": case_weeks,
    "messages": case_messages, "feedback": case_feedback, "exit-status": case_exit_status,
    "hotsync-folder": case_hotsync_folder, "units": case_units, "print": case_print,
}


def main():
    def more(parser):
        parser.add_argument("--handheld")
        parser.add_argument("--seeds", type=int, default=20)
        parser.add_argument("--handheld-tool")
        parser.add_argument("--image-tool")

    args = case_arguments(CASES, {"export": True, "hotsync": True, "sample": False}, more)
    return run_case(CASES, args)


if __name__ == "__main__":
    sys.exit(main())
