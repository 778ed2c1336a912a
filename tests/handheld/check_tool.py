"""korvel-handheld's own files and inputs from outside, run by CTest with /usr/bin/python3:

    check_tool.py CASE --tool PROGRAM --work DIR --sample DIR

Each case prints what it checked and exits non-zero on the first failure.
"""
import json
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from check_cases import case_arguments, check, run_case  # noqa: E402


def run(args, limit=None, timeout=60):
    """The tool with `args`; with `limit`, no file it writes may grow past `limit` bytes
    (as on a full disk: the write fails, and SIGXFSZ is ignored)."""
    def restrict():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([str(a) for a in args], capture_output=True, timeout=timeout,
                          preexec_fn=restrict if limit is not None else None)


def one_line(r, status, expect, what):
    err = r.stderr.decode(errors="replace")
    check(r.returncode == status, "%s: status %d, not %d (%r)" % (what, r.returncode, status, err))
    check(err.count("\n") == 1 and err.startswith("korvel-handheld: ") and expect in err,
          "%s: stderr %r lacks %r" % (what, err, expect))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def leftovers(directory):
    return [n for n in os.listdir(directory) if "korvel-tmp" in n]


def big_description(exercises):
    records = [{"id": 0x100 + n, "exercise": {"name": "Exercise %d" % n, "columns": ["Pos Weight", "Reps", "Notes"]}}
               for n in range(exercises)]
    records += [{"id": 0x10000 + n, "log": {"exercise": 0x100 + n, "date": "2024-03-04", "sets": 2,
                                            "values": {"Pos Weight": [60, 65], "Reps": [10, 8], "Notes": "x" * 200}}}
                for n in range(exercises)]
    return {"name": "Korvel Data", "type": "DATA", "creator": "KoRv", "records": records}


def case_replace(args):
    """A write that fails leaves the previous file; a refused output is never touched."""
    work = args.work
    sample = os.path.join(args.sample, "Korvel_Data.pdb")
    source = os.path.join(work, "big.json")
    write(source, json.dumps(big_description(300)))
    limit = 64 * 1024
    for what, command, target, previous in (
            ("build", ["build", source], "prev.pdb", read(sample)),
            ("dump", ["dump", os.path.join(work, "big.pdb")], "prev.json", b'{"the previous": "dump"}\n' * 200)):
        if what == "dump":
            r = run([args.tool, "build", source, os.path.join(work, "big.pdb")])
            check(r.returncode == 0 and os.path.getsize(os.path.join(work, "big.pdb")) > limit, "big.pdb: %r" % r)
        path = os.path.join(work, target)
        write(path, previous)
        r = run([args.tool] + command + [path], limit=limit)
        one_line(r, 1, "%s could not be written: File too large" % path, what + " past the file size limit")
        check(read(path) == previous, "%s: the previous %s was not kept whole" % (what, target))
        check(not leftovers(work), "%s: temporary files left: %r" % (what, leftovers(work)))
        r = run([args.tool] + command + [path])
        check(r.returncode == 0 and os.path.getsize(path) > limit, "%s without the limit: %r" % (what, r.stderr))
    check(run([args.tool, "check", os.path.join(work, "prev.pdb")]).returncode == 0, "the new prev.pdb does not serve")

    # Outputs that are the input, through any path, and outputs that are no regular file:
    # refused before anything is read, and left as they were.
    copy = os.path.join(work, "input.pdb")
    shutil.copy(sample, copy)
    os.symlink("input.pdb", os.path.join(work, "link.pdb"))
    os.link(copy, os.path.join(work, "hard.pdb"))
    os.makedirs(os.path.join(work, "sub"))
    dumped = os.path.join(work, "input.json")
    r = run([args.tool, "dump", copy, dumped])
    check(r.returncode == 0, "dump: %r" % r.stderr)
    os.symlink("input.json", os.path.join(work, "link.json"))
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    os.symlink("fifo", os.path.join(work, "to-fifo"))
    cases = []
    for name in (copy, os.path.join(work, "link.pdb"), os.path.join(work, "hard.pdb"),
                 os.path.join(work, "sub", "..", "input.pdb")):
        cases.append((["dump", copy, name], "is the input"))
        cases.append((["dump", name, copy], "is the input"))
    for name in (dumped, os.path.join(work, "link.json")):
        cases.append((["build", dumped, name], "is the input"))
    for name in (fifo, os.path.join(work, "to-fifo"), os.path.join(work, "sub")):
        cases.append((["dump", copy, name], "not a regular file"))
        cases.append((["build", dumped, name], "not a regular file"))
    before = {n: read(os.path.join(work, n)) for n in ("input.pdb", "input.json")}
    for arguments, expect in cases:
        r = run([args.tool] + arguments, timeout=20)
        one_line(r, 2, expect, " ".join(arguments))
        check(r.stdout == b"", "%r wrote to standard output" % arguments)
    check({n: read(os.path.join(work, n)) for n in before} == before, "a refused run changed its input")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode) and os.path.islink(os.path.join(work, "link.pdb")),
          "the FIFO or a link was replaced")
    check(not leftovers(work), "temporary files left: %r" % leftovers(work))
    print("replace: failed writes keep the previous build and dump; %d refused outputs" % len(cases))


def nested(levels):
    """`levels` lists, each the only item of the one around it."""
    return "[" * levels + "]" * levels


def case_input(args):
    """Descriptions that are not what they should be: one line, status 1 or 2, never a crash."""
    work = args.work
    base = '{"name": "Korvel Data", "records": [%s], "comment": %s}'
    texts = [
        ("1e400 in an ignored member", base % ("", "1e400"), 1, "number overflow"),
        ("-1e400 in an ignored member", base % ("", "-1e400"), 1, "number overflow"),
        ("a real past the range", base % ('{"id": 1, "log": {"exercise": 1, "values": {"Calories": [1e309]}}}', 0),
         1, "number overflow"),
        ("an ID past 2^64", base % ('{"id": 18446744073709551616, "hex": ""}', 0), 1,
         "records[0].id: 1.8446744073709552e+19 is not a whole number from 0 to 16777215"),
        ("an ID of 2^64 - 1", base % ('{"id": 18446744073709551615, "hex": ""}', 0), 1,
         "records[0].id: 18446744073709551615 is not a whole number from 0 to 16777215"),
        ("a negative ID", base % ('{"id": -1, "hex": ""}', 0), 1, "records[0].id: -1 is not a whole number from 0"),
        ("a fraction as ID", base % ('{"id": 1.5, "hex": ""}', 0), 1, "records[0].id: 1.5 is not a whole number"),
        ("an integer that would wrap", base % (
            '{"id": 1, "log": {"exercise": 1, "values": {"Seat Psn": 18446744073709551615}}}', 0),
         1, "takes whole numbers from -32768 to 32767"),
        ("unclosed lists", "[" * 100, 1,
         "case.json:1:100: the text ends inside a list, an object or a text: a closing ], } or \" is missing"),
        ("no JSON at all", "\x00\xff", 1,
         "case.json:1:1: not JSON: '\\x00' stands where a value, a comma, a colon or a bracket belongs"),
        ("a word where a value belongs", '{\n  "name": Korvel\n}', 1,
         "case.json:2:11: not JSON: 'K' stands where a value, a comma, a colon or a bracket belongs"),
        ("a real that is no number", base % ('{"id": 1, "log": {"exercise": 1, "values": {"Calories": ["0x12"]}}}', 0),
         1, "the bytes of a double as a hex text"),
    ]
    # Nesting past 256 levels, wherever it is, is refused before it is built: copying or
    # freeing such a value recurses once per level.
    texts += [
        ("deeply nested lists in an ignored member", base % ("", nested(100000)), 1,
         "case.json: comment[0][0][0]"),
        ("200,000 nested lists as the records", '{"name": "Korvel Data", "records": %s}' % nested(200000), 1,
         "case.json: records[0][0][0]"),
        ("200,000 nested lists under an unknown member", '{"name": "Korvel Data", "record": %s}' % nested(200000), 1,
         "case.json: record[0][0][0]"),
        ("nested objects in a text column", base % (
            '{"id": 1, "log": {"exercise": 1, "values": {"Notes": %s}}}' % ('{"a": ' * 300 + "1" + "}" * 300), 0),
         1, "case.json: records[0].log.values.Notes.a.a.a"),
        ("nested lists as the whole description", nested(300), 1, "case.json: [0][0][0]"),
        ("deeply nested and unclosed", "[" * 100000, 1, "case.json: [0][0][0]"),
        ("256 levels of lists and objects", base % ("", nested(255)), 0, None),
        ("257 levels of lists and objects", base % ("", nested(256)), 1,
         ": nests deeper than 256 levels of lists and objects"),
    ]
    # A record or block takes at most the 65,535 bytes of a handheld's 16-bit sizes.
    notes = {"id": 1, "exercise": {"name": "E", "columns": ["Notes"]}}
    over = "; a handheld holds at most 65535 in a record or block"
    for what, members, status, expect in [
        ("a note of 70,000 characters", {"records": [notes, {"id": 2, "log": {"exercise": 1, "values": {
            "Notes": "x" * 70000}}}]}, 1, "case.json: records[1]: the record takes 70045 bytes" + over),
        ("a record of 65,536 bytes", {"records": [{"id": 1, "hex": "00" * 65536}]}, 1,
         "records[0]: the record takes 65536 bytes" + over),
        ("an application block of 65,536 bytes", {"appInfo": "00" * 65536}, 1,
         "appInfo: the block takes 65536 bytes" + over),
        ("a sort block of 65,536 bytes", {"sortInfo": "00" * 65536}, 1, "sortInfo: the block takes 65536 bytes" + over),
        ("a category filler of 70,000 bytes", {"categories": [], "categoryFiller": "00" * 70000}, 1,
         "categoryFiller: makes the category block 70034 bytes" + over),
        ("a resource of 65,536 bytes", {"attributes": 1, "resources": [{"type": "code", "hex": "00" * 65536}]}, 1,
         "resources[0]: the resource takes 65536 bytes" + over),
        ("records and blocks of 65,535 bytes", {"appInfo": "00" * 65535, "sortInfo": "00" * 65535,
                                                "records": [{"id": 1, "hex": "00" * 65535}]}, 0, None),
    ]:
        texts.append((what, json.dumps(dict({"name": "Korvel Data"}, **members)), status, expect))
    for what, text, status, expect in texts:
        source = os.path.join(work, "case.json")
        with open(source, "w", encoding="latin-1") as f:
            f.write(text)
        out = os.path.join(work, "case.pdb")
        r = run([args.tool, "build", source, out])
        if status == 0:
            check(r.returncode == 0 and r.stderr.decode().startswith("Wrote %s: " % out), "%s: %r" % (what, r.stderr))
            os.remove(out)
        else:
            one_line(r, status, expect, what)
            check(not os.path.exists(out), "%s: an output was written" % what)
    r = run([args.tool, "build", work, os.path.join(work, "case.pdb")])
    one_line(r, 2, "a directory, not a JSON file", "a directory as the description")
    # Arguments that are empty: refused as such, not looked up as files.
    for arguments in (["dump", ""], ["dump", os.path.join(args.sample, "Korvel_Data.pdb"), ""], ["build", "", "x.pdb"],
                      ["build", "x.json", ""], ["check", ""]):
        r = run([args.tool] + arguments)
        one_line(r, 2, "an empty value is not allowed", repr(arguments))
    # What was written is said on standard error, and -q silences it.
    sample = os.path.join(args.sample, "Korvel_Data.pdb")
    dumped = os.path.join(work, "sample.json")
    built = os.path.join(work, "sample.pdb")
    for arguments, said in ((["dump", sample, dumped], "Wrote %s: 31 records\n" % dumped),
                            (["dump", sample], "Wrote standard output: 31 records\n"),
                            (["build", dumped, built], "Wrote %s: 31 records\n" % built),
                            (["dump", "-q", sample], ""), (["build", "--quiet", dumped, built], "")):
        r = run([args.tool] + arguments)
        check(r.returncode == 0 and r.stderr.decode() == said, "%r: %r" % (arguments, r.stderr))
    os.remove(dumped)
    os.remove(built)
    print("input: %d descriptions and 5 empty arguments refused in one line each" % len(texts))


def pdb_bytes(entries, gap=b"\0\0", app_info=None, sort_info=None, resource=False):
    """A database file of `entries` (record data, or (type, id, data) for resources), laid
    out by hand: header, entry list, `gap`, the blocks, the data."""
    entry_size = 10 if resource else 8
    offset = 78 + len(entries) * entry_size + len(gap)
    app_offset = offset if app_info is not None else 0
    offset += len(app_info or b"")
    sort_offset = offset if sort_info is not None else 0
    offset += len(sort_info or b"")
    header = b"Odd".ljust(32, b"\0") + struct.pack(">HHIIIIIIIIIIH", 1 if resource else 0, 0, 0, 0, 0, 0, app_offset,
                                                     sort_offset, 0x44415441, 0x4b6f5276, 0, 0, len(entries))
    listing = b""
    data = b""
    for n, entry in enumerate(entries):
        if resource:
            listing += struct.pack(">4sHI", entry[0], entry[1], offset)
            data += entry[2]
            offset += len(entry[2])
        else:
            listing += struct.pack(">IB3s", offset, 0, (0x1000 + n).to_bytes(3, "big"))
            data += entry
            offset += len(entry)
    return header + listing + gap + (app_info or b"") + (sort_info or b"") + data


def case_odd_files(args):
    """Files as odd as the format allows: every one dumps and builds back byte for byte."""
    work = args.work
    large = bytes(range(256)) * 300  # 76,800 bytes
    files = {
        "a gap that is not zero": pdb_bytes([b"abc"], gap=b"\x12\x34"),
        "no gap": pdb_bytes([b"abc", b"de"], gap=b""),
        "unreferenced bytes before the first record": pdb_bytes([b"abc"], gap=b"\x01" * 100),
        "no records, but data": pdb_bytes([], gap=b"\x07" * 25249),
        "empty records and blocks": pdb_bytes([b"", b"", b"z"], app_info=b"", sort_info=b""),
        "records and blocks of 65,535 bytes": pdb_bytes([large[:65535], b"x"], app_info=large[:65535],
                                                        sort_info=large[:65535]),
    }
    # Parts no handheld holds: dumped, so that one sees them, but not built again.
    too_large = {
        "a record over 65,535 bytes": (pdb_bytes([b"x", large]), "records[1]: the record takes 76800 bytes"),
        "an application block over 65,535 bytes": (pdb_bytes([b"x"], app_info=large),
                                                    "appInfo: the block takes 76800 bytes"),
        "a sort block over 65,535 bytes": (pdb_bytes([], sort_info=large, gap=b"\0\1\2"),
                                           "sortInfo: the block takes 76800 bytes"),
        "a resource over 65,535 bytes": (pdb_bytes([(b"code", 0, b""), (b"tAIB", 1000, large)], gap=b"\xff",
                                                   resource=True), "resources[1]: the resource takes 76800 bytes"),
    }
    for what, data in files.items():
        path = os.path.join(work, "odd.pdb")
        write(path, data)
        dump = os.path.join(work, "odd.json")
        again = os.path.join(work, "again.pdb")
        r = run([args.tool, "dump", path, dump])
        check(r.returncode == 0, "%s: dump: %r" % (what, r.stderr))
        r = run([args.tool, "build", dump, again])
        check(r.returncode == 0, "%s: build of the dump: %r" % (what, r.stderr))
        check(read(again) == data, "%s: built back as %d other bytes (of %d)" % (what, len(read(again)), len(data)))
        r = run([args.tool, "dump", again])
        check(r.stdout == read(dump), "%s: a second dump differs" % what)
    for what, (data, expect) in too_large.items():
        path = os.path.join(work, "odd.pdb")
        write(path, data)
        dump = os.path.join(work, "odd.json")
        r = run([args.tool, "dump", path, dump])
        check(r.returncode == 0, "%s: dump: %r" % (what, r.stderr))
        again = os.path.join(work, "again.pdb")
        if os.path.exists(again):
            os.remove(again)
        r = run([args.tool, "build", dump, again])
        one_line(r, 1, "odd.json: " + expect + "; a handheld holds at most 65535 in a record or block", what)
        check(not os.path.exists(again), "%s: an output was written" % what)
    print("odd files: %d built back byte for byte, %d too large for a handheld refused" % (len(files), len(too_large)))


CASES = {"replace": case_replace, "input": case_input, "odd-files": case_odd_files}


def main():
    args = case_arguments(CASES, {"tool": True, "sample": True})
    return run_case(CASES, args)


if __name__ == "__main__":
    sys.exit(main())
