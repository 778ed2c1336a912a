"""Handheld databases for the tests of korvel-export, written from Python so that the
tests build records the project's own tools would refuse: damaged, odd, random.

The layouts are those of the handheld (big-endian; see korvel/Layout.h), written
down here again on purpose: the tests check the decoder against this independent copy.
"""
import datetime
import random
import struct

# (title, mask byte, bit, kind); kind: 'r' real per set, 'R' real single, 'i' integer
# per set, 'I' integer single, 't' text.
COLUMNS = [
    ("Calories", 0, 0x40, "r"), ("Distance", 0, 0x20, "r"), ("Aerobic Time", 0, 0x10, "r"),
    ("Anaerobic Time", 0, 0x08, "r"), ("HR Active", 0, 0x04, "r"), ("HR Resting", 0, 0x02, "r"),
    ("Incline", 0, 0x01, "r"), ("Level", 1, 0x80, "r"), ("Pos Weight", 1, 0x40, "r"),
    ("Neg Weight", 1, 0x20, "r"), ("Pace", 1, 0x10, "r"), ("Motion Range", 1, 0x08, "I"),
    ("Red Line", 1, 0x04, "I"), ("Reps", 1, 0x02, "i"), ("Seat Psn", 1, 0x01, "I"),
    ("Time", 2, 0x80, "r"), ("Total Pos Weight", 2, 0x40, "r"), ("Total Neg Weight", 2, 0x20, "r"),
    ("Custom Int 1", 3, 0x20, "I"), ("Custom Int 2", 3, 0x10, "I"), ("Custom Flt 1", 3, 0x08, "R"),
    ("Custom Flt 2", 3, 0x04, "R"), ("Blood Press", 2, 0x10, "t"), ("Race", 2, 0x08, "t"),
    ("Set Type", 2, 0x04, "t"), ("Video", 2, 0x02, "t"), ("Location", 2, 0x01, "t"),
    ("Program", 3, 0x80, "t"), ("Notes", 3, 0x40, "t"), ("Custom String 1", 3, 0x02, "t"),
    ("Custom String 2", 3, 0x01, "t"),
]
TITLES = [c[0] for c in COLUMNS]
KIND = {c[0]: c[3] for c in COLUMNS}


def mask(titles):
    m = bytearray(4)
    for title, byte, bit, _ in COLUMNS:
        if title in titles:
            m[byte] |= bit
    return bytes(m)


def titles_of(m):
    return [title for title, byte, bit, _ in COLUMNS if m[byte] & bit]


def exercise(name, titles):
    """An exercise definition's data (name: bytes, Windows-1252)."""
    return bytes(10) + mask(titles) + bytes(21) + name + b"\0"


def entry(exercise_id, date, sets, values, fmt=302, present=None):
    """A log entry's data. `values` maps titles to a list (per-set, single) or bytes
    (text); `present` overrides the present mask."""
    count = 1 if sets == 0xFFFF else sets
    area = b""
    for title, _, _, kind in COLUMNS:
        if title not in values:
            continue
        v = values[title]
        if kind == "t":
            area += v + b"\0"
        elif kind in "rR":
            area += b"".join(struct.pack(">d", x) for x in v)
        else:
            area += b"".join(struct.pack(">h", x) for x in v)
    m = present if present is not None else mask(values.keys())
    head = (bytes(6) + struct.pack(">HII", fmt, date, exercise_id) + bytes(14) + struct.pack(">H", sets) + m +
            bytes(8))
    return head + area


def pdb(records, name=b"Korvel Data", creator=b"KoRv", type_=b"DATA", attributes=0):
    """A database file: `records` is a list of (attribute byte, unique ID, data)."""
    header = name.ljust(32, b"\0")[:32]
    header += struct.pack(">HHIIIIII", attributes, 0, 0, 0, 0, 0, 0, 0) + type_ + creator
    header += struct.pack(">IIH", 0, 0, len(records))
    offset = 78 + 8 * len(records) + 2
    entries = b""
    for attrs, uid, data in records:
        entries += struct.pack(">IB", offset, attrs) + uid.to_bytes(3, "big")
        offset += len(data)
    return header + entries + b"\0\0" + b"".join(d for _, _, d in records)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# Values a handheld user types, and now and then one the export cannot show.
def random_real(rng):
    roll = rng.random()
    if roll < 0.04:
        return rng.choice([float("nan"), float("inf"), -float("inf"), 0.0, -1.0, 0.5, 12500.0, 10000.0,
                           9999.5, 1.0, 1e-300, 3.5e12, 0.99999999999, 9999.99999999])
    if roll < 0.1:
        return round(rng.uniform(-50, 50000), rng.randint(0, 3))
    return round(rng.uniform(1, 300), rng.choice([0, 1, 1, 2]))


def random_integer(rng):
    roll = rng.random()
    if roll < 0.08:
        return rng.choice([0, -1, -32768, 32767, 10000, 9999, 1])
    return rng.randint(1, 30)


def random_text(rng):
    # Printable Windows-1252, the undefined bytes included; no TAB or LF, which split
    # the export's cells, and no zero.
    alphabet = [b for b in range(0x20, 0x100) if b != 0x7F]
    if rng.random() < 0.1:
        return b""
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 24)))


def many_exercises(count):
    """`count` exercises of one entry each: a sheet for each, past the limits of open files."""
    records = []
    for n in range(count):
        records.append((2, 0x100 + n, exercise(b"Exercise %d" % n, ["Pos Weight"])))
        records.append((1, 0x10000 + n, entry(0x100 + n, 3793000000, 1, {"Pos Weight": [float(n + 1)]})))
    return pdb(records)


def random_image(seed, exercises=12, entries=160, plain_names=False):
    return pdb(random_records(seed, exercises, entries, plain_names))


def random_records(seed, exercises=12, entries=160, plain_names=False):
    """Records of every kind in a random order: exercises (some deleted, some sharing
    an ID; `plain_names`: names "Ex N" alone), entries of them and of none, entries below format 302, deleted and archived
    entries, other categories, and damaged records."""
    rng = random.Random(seed)
    records = []
    ids = []
    for n in range(exercises):
        uid = 0x100 + n if n == 0 or rng.random() > 0.1 else rng.choice(ids)
        ids.append(uid)
        titles = [t for t in TITLES if rng.random() < 0.25] or ["Pos Weight"]
        name = ("Ex %d" % n).encode() + (b"" if plain_names else b" " + random_text(rng)[:10])
        attrs = 2 | (0x80 if rng.random() < 0.1 else 0)
        records.append((attrs, uid, exercise(name, titles)))
    for n in range(entries):
        uid = 0x10000 + n
        ex = rng.choice(ids + [0x999])
        sets = rng.choice([1, 2, 3, 4, 5, 0, 0xFFFF])
        count = 1 if sets == 0xFFFF else sets
        values = {}
        for title, _, _, kind in COLUMNS:
            if rng.random() > 0.3:
                continue
            if kind == "r":
                values[title] = [random_real(rng) for _ in range(count)]
            elif kind == "R":
                values[title] = [random_real(rng)]
            elif kind == "i":
                values[title] = [random_integer(rng) for _ in range(count)]
            elif kind == "I":
                values[title] = [random_integer(rng)]
            else:
                values[title] = random_text(rng)
        date = rng.randint(0, 0xFFFFFFFF) if rng.random() < 0.05 else rng.randint(3660681600, 3790000000)
        if rng.random() < 0.5:
            date -= date % 86400
        fmt = rng.choice([302, 302, 302, 303, 301, 0])
        data = entry(ex, date, sets, values, fmt=fmt)
        roll = rng.random()
        if roll < 0.04:
            data = data[:rng.randint(0, len(data))]  # cut anywhere
        attrs = 1 | rng.choice([0, 0, 0, 0x80, 0x40, 0x08])
        if rng.random() < 0.03:
            attrs = rng.choice([0, 3, 15])
        records.append((attrs, uid, data))
    rng.shuffle(records)
    return records


def read_pdb(data):
    """The records of a database file: [(attribute byte, unique ID, data)]."""
    count = struct.unpack(">H", data[76:78])[0]
    heads = [struct.unpack(">IB", data[78 + 8 * i:83 + 8 * i]) + (int.from_bytes(data[83 + 8 * i:86 + 8 * i], "big"),)
             for i in range(count)]
    ends = [h[0] for h in heads[1:]] + [len(data)]
    return [(attrs, uid, data[offset:end]) for (offset, attrs, uid), end in zip(heads, ends)]


def decode_log(records):
    """The exercise log as the export reads it, from the layout alone: [(name bytes,
    titles, record ID, [entry])] in list order, an entry a dict with "id", "date", "sets"
    (0xFFFF read as 1), "order" (its list index) and a value per present enabled title
    (a list for a per-set or single number, bytes for a text). An entry's value area
    that ends early empties the column that runs past it and every column after."""
    exercises = []
    for attrs, uid, data in records:
        if attrs & 0x0F != 2 or attrs & 0x80 or len(data) < 36 or b"\0" not in data[35:]:
            continue
        exercises.append((data[35:data.index(b"\0", 35)], titles_of(data[10:14]), uid, []))
    for order, (attrs, uid, data) in enumerate(records):
        if attrs & 0x0F != 1 or len(data) < 44 or struct.unpack(">H", data[6:8])[0] < 302:
            continue
        date, exercise_id = struct.unpack(">II", data[8:16])
        sets = struct.unpack(">H", data[30:32])[0]
        sets = 1 if sets == 0xFFFF else sets
        present = titles_of(data[32:36])
        values = {}
        at = 44
        for title, _, _, kind in COLUMNS:
            if title not in present:
                continue
            if kind == "t":
                end = data.find(b"\0", at)
                if end < 0:
                    break
                value, at = data[at:end], end + 1
            else:
                n = sets if kind in "ri" else 1
                size = 8 if kind in "rR" else 2
                if at + n * size > len(data):
                    break
                value = [struct.unpack(">d" if size == 8 else ">h", data[at + k * size:at + (k + 1) * size])[0]
                         for k in range(n)]
                at += n * size
            values[title] = value
        for name, titles, exercise_uid, entries in exercises:
            if exercise_uid == exercise_id:
                entry = {"id": uid, "date": date, "sets": sets, "order": order}
                entry.update({t: v for t, v in values.items() if t in titles})
                entries.append(entry)
    return exercises


def year_of_training():
    """A year of ordinary training as korvel-handheld's JSON: a weekly bench press of three
    sets of 10, from 61.25 up to 127.5, with a deload week and a back-dated entry (typed in
    at the end, dated in March); a second exercise of the same name; a weekly run whose
    pace improves; a leg press whose seat setting changes; a daily check of the resting
    heart rate."""
    day = 24 * 3600
    start = 3786912000  # 2024-01-01 00:00, seconds since 1904
    records = [
        {"id": 1, "exercise": {"name": "Bench Press", "columns": ["Pos Weight", "Reps", "Notes"]}},
        {"id": 2, "exercise": {"name": "Bench Press", "columns": ["Pos Weight", "Reps"]}},
        {"id": 3, "exercise": {"name": "Run", "columns": ["Distance", "Time", "Pace", "HR Active", "Location"]}},
        {"id": 4, "exercise": {"name": "Leg Press", "columns": ["Pos Weight", "Reps", "Seat Psn", "Motion Range"]}},
        {"id": 5, "exercise": {"name": "Morning", "columns": ["HR Resting"]}},
    ]
    uid = 100

    def when(seconds):
        t = datetime.datetime(1904, 1, 1) + datetime.timedelta(seconds=seconds)
        return t.strftime("%Y-%m-%d %H:%M")

    def log(exercise, seconds, sets, values):
        nonlocal uid
        uid += 1
        records.append({"id": uid, "log": {"exercise": exercise, "date": when(seconds), "sets": sets,
                                           "values": values}})

    backdated = None
    for week in range(52):
        top = 61.25 + week * (127.5 - 61.25) / 51
        top = round(top * 4) / 4
        if week == 30:
            top = round(top * 0.8 * 4) / 4  # a deload week
        weights = [round(top * 0.9 * 4) / 4, round(top * 0.95 * 4) / 4, top]
        values = {"Pos Weight": weights, "Reps": [10, 10, 10] if week % 9 else [10, 10, 8]}
        if week == 11:
            backdated = values  # typed in only at the end
        else:
            log(1, start + week * 7 * day + 18 * 3600, 3, values)
        run = 5.0 + (week % 4) * 1.5
        log(3, start + week * 7 * day + 2 * day + 7 * 3600, 1,
            {"Distance": [run], "Time": [run * (6.2 - week * 0.01)], "Pace": [6.2 - week * 0.01],
             "HR Active": [150 + week % 7], "Location": "park"})
        if week % 2 == 0:
            log(4, start + week * 7 * day + 4 * day + 18 * 3600, 2,
                {"Pos Weight": [140 + week, 150 + week], "Reps": [12, 0 if week == 20 else 10],
                 "Seat Psn": 4 + week // 20, "Motion Range": 7})
        if week % 10 == 3:
            log(2, start + week * 7 * day + 5 * day, 2, {"Pos Weight": [20, 20 + week], "Reps": [15, 12]})
        log(5, start + week * 7 * day + 6 * 3600, 65535, {"HR Resting": [62 - week % 5 - week // 10]})
    log(1, start + 11 * 7 * day + 18 * 3600, 3, dict(backdated, Notes="typed in late"))
    return {"name": "Korvel Data", "type": "DATA", "creator": "KoRv",
            "categories": [{"name": "Unfiled", "id": 0}, {"name": "Log", "id": 1}, {"name": "Exercises", "id": 2}],
            "records": records}


def long_log(weeks, seed=1):
    """A lifter's and runner's log of `weeks` weeks from January 2015 as korvel-handheld's
    JSON: a weekly back squat of three sets, an easy and a long run, a week off now and
    then: for the charts of long spans."""
    rng = random.Random(seed)
    start = datetime.datetime(2015, 1, 5, 18, 0)
    records = [{"id": 1, "exercise": {"name": "Back Squat", "columns": ["Pos Weight", "Reps"]}},
               {"id": 2, "exercise": {"name": "Easy Run", "columns": ["Distance", "Time"]}},
               {"id": 3, "exercise": {"name": "Long Run", "columns": ["Distance", "Time", "HR Active"]}}]
    uid = 100
    for w in range(weeks):
        if rng.random() < 0.08:
            continue
        day = start + datetime.timedelta(weeks=w)
        top = round((80 + w * 0.1 + rng.uniform(-5, 5)) * 2) / 2
        uid += 1
        records.append({"id": uid, "log": {"exercise": 1, "date": day.strftime("%Y-%m-%d %H:%M"), "sets": 3,
                                           "values": {"Pos Weight": [top - 10, top - 5, top],
                                                      "Reps": [5, 5, rng.choice([3, 4, 5, 6])]}}})
        for offset, exercise in ((2, 2), (5, 3)):
            distance = round(rng.uniform(5, 8) if exercise == 2 else rng.uniform(14, 30), 1)
            values = {"Distance": [distance], "Time": [round(distance * rng.uniform(5.0, 6.2), 2)]}
            if exercise == 3:
                values["HR Active"] = [rng.randint(140, 160)]
            uid += 1
            when = (day + datetime.timedelta(days=offset)).strftime("%Y-%m-%d %H:%M")
            records.append({"id": uid, "log": {"exercise": exercise, "date": when, "sets": 1, "values": values}})
    return {"name": "Korvel Data", "type": "DATA", "creator": "KoRv",
            "categories": [{"name": "Unfiled", "id": 0}, {"name": "Log", "id": 1}, {"name": "Exercises", "id": 2}],
            "records": records}


SUMMARY_TABLES = ("Exercises", "Rep maxima", "Bests")


def summary_tables(sheet):
    """The Summary's tables, one under another, by name: (the header's row number, the
    header, the rows' values), and its notes as one text. A table is its name, a header
    that begins with "Exercise", and the rows down to an empty one."""
    rows = [list(r) for r in sheet.iter_rows(values_only=True)]
    tables, notes = {}, []
    k = 0
    while k < len(rows):
        first = rows[k][0] if rows[k] else None
        if first in SUMMARY_TABLES and k + 1 < len(rows) and rows[k + 1] and rows[k + 1][0] == "Exercise":
            header = list(rows[k + 1])
            while header and header[-1] is None:
                header.pop()
            at, k = k + 2, k + 2
            while k < len(rows) and any(v is not None for v in rows[k]):
                k += 1
            tables[first] = (at, header, [(r + [None] * len(header))[:len(header)] for r in rows[at:k]])
        elif first is not None:
            notes.append(str(first))
        k += 1
    return tables, " ".join(notes)
