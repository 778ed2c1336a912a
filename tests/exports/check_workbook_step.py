"""End-to-end checks of the HotSync's workbook step: the conduit runs the korvel-export
beside it on the backup it has just written. Run by CTest with Debian's /usr/bin/python3
for either host:

    check_workbook_step.py CASE --host PROGRAM --bin DIR --export NATIVE_EXPORT --work DIR
                           --sample DIR [--wine WINE_RUN] [--stand-in PROGRAM]

With --wine the host is korvel-host.exe, run through the build's wine wrapper under an
ANSI code page 1252 locale, and every path it is given is a Windows path. The workbooks
are read by openpyxl and compared cell by cell with what the native korvel-export
writes of the same backup.
"""
import datetime
import math
import os
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from check_cases import case_arguments, check, make_absolute, run_case  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korvel_images as ki  # noqa: E402

import openpyxl  # noqa: E402

CLOCK = "3793000000"
SUCCESS = "Korvel data exported successfully."
NOT_WRITTEN = "Korvel workbook not written: "


class Host:
    """korvel-hotsync, or korvel-host.exe under wine, from a bin directory."""

    def __init__(self, args, bin_dir=None):
        self.args = args
        self.wine = args.wine
        self.bin = bin_dir or args.bin
        self.program = os.path.join(self.bin, os.path.basename(args.host))
        self.exporter = os.path.join(self.bin, "korvel-export.exe" if self.wine else "korvel-export")

    def path(self, path):
        if not self.wine:
            return path
        return "Z:" + path.replace("/", "\\")

    def command(self, image, user, extra=(), env=None, trailing=False, temp=None):
        """The command line and environment of a HotSync; with `temp`, the temporary
        folder it is given (under wine through cmd, as wine sets TMP from its registry)."""
        user_arg = self.path(user) + (("\\" if self.wine else "/") if trailing else "")
        command = [self.program, "--handheld", self.path(image), "--user-dir", user_arg, "--clock", CLOCK] + list(extra)
        environment = dict(os.environ)
        environment.update({"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"})
        environment.pop("KORVEL_WORKBOOK", None)
        environment.update(env or {})
        if self.wine and temp:
            command = ["cmd", "/c", "set TMP=%s&& set TEMP=%s&& %s" % (
                self.path(temp), self.path(temp), subprocess.list2cmdline([self.path(command[0])] + command[1:]))]
        elif temp:
            environment["TMPDIR"] = temp
        if self.wine:
            command = [self.wine] + command
        return command, environment

    def sync(self, image, user, extra=(), env=None, trailing=False, pass_fds=(), temp=None):
        command, environment = self.command(image, user, extra, env, trailing, temp)
        r = subprocess.run(command, capture_output=True, env=environment, timeout=240, pass_fds=pass_fds)
        encoding = "cp1252" if self.wine else "utf-8"
        out, err = r.stdout.decode(encoding, "replace"), r.stderr.decode(encoding, "replace")
        return r.returncode, out.replace("\r\n", "\n"), err.replace("\r\n", "\n")

    @staticmethod
    def entries(out):
        return [line[len("HotSync log: "):] for line in out.splitlines() if line.startswith("HotSync log: ")]


def private_bin(args, work, with_exporter):
    """A copy of the host (and under wine the DLLs it loads) in a folder of its own."""
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    names = [os.path.basename(args.host)]
    if args.wine:
        names += ["KorvelConduit.dll", "sync20.dll", "hslog20.dll"]
    if with_exporter:
        names.append("korvel-export.exe" if args.wine else "korvel-export")
    for name in names:
        shutil.copy2(os.path.join(args.bin, name), os.path.join(bin_dir, name))
    return bin_dir


def read(path):
    with open(path, "rb") as f:
        return f.read()


def same_value(a, b):
    # The native library writes numbers to 16 significant digits, the cross build's the
    # shortest text that reads back exactly: the same number within a unit of the 16th
    # digit (a date within a microsecond).
    if isinstance(a, float) or isinstance(b, float):
        if not isinstance(a, (int, float)) or not isinstance(b, (int, float)):
            return False
        return a == b or math.isclose(a, b, rel_tol=1e-15, abs_tol=0.0)
    if isinstance(a, datetime.datetime) and isinstance(b, datetime.datetime):
        return abs(a - b) <= datetime.timedelta(microseconds=2)
    return a == b


def compare_workbooks(mine, theirs):
    a, b = openpyxl.load_workbook(mine), openpyxl.load_workbook(theirs)
    check(a.sheetnames == b.sheetnames, "sheets %r != %r" % (a.sheetnames[:5], b.sheetnames[:5]))
    cells = 0
    for name in a.sheetnames:
        rows_a = [[c.value for c in row] for row in a[name].iter_rows()]
        rows_b = [[c.value for c in row] for row in b[name].iter_rows()]
        check(len(rows_a) == len(rows_b), "%s: %d rows, %d" % (name, len(rows_a), len(rows_b)))
        for n, (x, y) in enumerate(zip(rows_a, rows_b), start=1):
            check(len(x) == len(y) and all(same_value(p, q) for p, q in zip(x, y)),
                  "%s row %d: %r != %r" % (name, n, x, y))
            cells += len(x)
    return cells


def direct_workbook(args, backup, work):
    """The native korvel-export's workbook of `backup`."""
    out = os.path.join(work, "direct.xlsx")
    r = subprocess.run([args.export, "--clock", CLOCK, "-o", out, backup], capture_output=True)
    check(r.returncode == 0, "korvel-export of the backup: %s" % r.stderr.decode())
    return out


def leftovers(user):
    return [n for n in os.listdir(user) if n.startswith("KorvelLog.") and n != "KorvelLog.xlsx"]


def case_writes(args):
    """Written after every HotSync that wrote the export and the backup, from that backup,
    into a HotSync directory with a space, a Windows-1252 letter and a trailing separator;
    the HotSync's own files and entries are those of a run without the step."""
    host = Host(args)
    images = [("sample", args.sample)]
    for seed in (3, 11):
        path = os.path.join(args.work, "seed-%d.pdb" % seed)
        ki.write(path, ki.random_image(seed))
        images.append(("seed %d" % seed, path))
    cells = 0
    for name, image in images:
        work = os.path.join(args.work, name.replace(" ", "-"))
        user = os.path.join(work, "J\u00fcrgen Ö", "Korvel")
        plain = os.path.join(work, "plain")
        rc, out, err = host.sync(image, user, trailing=True)
        workbook = os.path.join(user, "KorvelLog.xlsx")
        check(rc == 0 and err == "", "%s: %d %r" % (name, rc, err))
        check(Host.entries(out) == [SUCCESS], "%s: entries %r" % (name, Host.entries(out)))
        check(out.rstrip().splitlines()[-1].endswith("KorvelLog.xlsx"), "%s: no Wrote line: %r" % (name, out))
        check(not leftovers(user), "%s: left %r" % (name, leftovers(user)))
        cells += compare_workbooks(workbook, direct_workbook(args, os.path.join(user, "Backup", "Korvel_DB.pdb"), work))
        rc, out_plain, _ = host.sync(image, plain, env={"KORVEL_WORKBOOK": "skip"})
        check(rc == 0 and Host.entries(out_plain) == [SUCCESS], "%s without the step" % name)
        check(not os.path.exists(os.path.join(plain, "KorvelLog.xlsx")), "%s: a workbook despite skip" % name)
        for part in ("KorvelExport.xls", os.path.join("Backup", "Korvel_DB.pdb")):
            check(read(os.path.join(user, part)) == read(os.path.join(plain, part)), "%s: %s differs" % (name, part))
    print("written: %d images, %d cells equal to korvel-export's of the backup, files as without the step"
          % (len(images), cells))


def case_kept(args):
    """No workbook where the HotSync wrote no export or no backup, and no entry for it."""
    host = Host(args)
    foreign = os.path.join(args.work, "foreign.pdb")
    ki.write(foreign, ki.pdb([], creator=b"Othr"))
    cases = [("desktop overwrites", args.sample, ["--action", "desktop-overwrites"], None),
             ("do nothing", args.sample, ["--action", "nothing"], None),
             ("a foreign database", foreign, [], None),
             ("backup blocked", args.sample, [], "backup")]
    for name, image, extra, block in cases:
        user = os.path.join(args.work, name.replace(" ", "-"))
        os.makedirs(user)
        workbook = os.path.join(user, "KorvelLog.xlsx")
        with open(workbook, "wb") as f:
            f.write(b"the earlier workbook")
        if block:
            os.makedirs(os.path.join(user, "Backup", "Korvel_DB.pdb", "in-the-way"))
        rc, out, err = host.sync(image, user, extra)
        check(read(workbook) == b"the earlier workbook", "%s: the workbook was replaced" % name)
        check(not any(e.startswith(NOT_WRITTEN) for e in Host.entries(out)), "%s: %r" % (name, Host.entries(out)))
        check(not leftovers(user), "%s: left %r" % (name, leftovers(user)))
    print("kept: %d kinds of HotSync leave the earlier workbook and log nothing of it" % len(cases))


def case_faults(args):
    """A workbook that cannot be made: the HotSync's files and entries as without the
    step, then one entry of its own; exit 1; the earlier workbook and no scratch left."""
    work = args.work

    def expect(name, host, user, entry_is, env=None, prepare=None):
        os.makedirs(user, exist_ok=True)
        workbook = os.path.join(user, "KorvelLog.xlsx")
        if prepare:
            prepare(workbook)
        else:
            with open(workbook, "wb") as f:
                f.write(b"the earlier workbook")
        before = read(workbook) if os.path.isfile(workbook) else None
        started = time.monotonic()
        rc, out, err = host.sync(args.sample, user, env=env)
        took = time.monotonic() - started
        entries = Host.entries(out)
        check(rc == 1 and len(entries) == 2 and entries[0] == SUCCESS and entries[1].startswith(NOT_WRITTEN),
              "%s: %d %r %r" % (name, rc, entries, err))
        check(entries[1].endswith(". KorvelLog.xlsx was left as it was."), "%s: %r" % (name, entries[1]))
        cause = entries[1][len(NOT_WRITTEN):-len(". KorvelLog.xlsx was left as it was.")]
        check(entry_is(cause), "%s: the entry says %r" % (name, entries[1]))
        check(("%s\n" % entries[1]) in err, "%s: not on standard error: %r" % (name, err))
        if before is not None:
            check(read(workbook) == before, "%s: the earlier workbook changed" % name)
        check(not leftovers(user), "%s: left %r" % (name, leftovers(user)))
        for part in ("KorvelExport.xls", os.path.join("Backup", "Korvel_DB.pdb")):
            check(read(os.path.join(user, part)) == read(os.path.join(work, "plain", part)),
                  "%s: %s differs from a run without the step" % (name, part))
        return entries[1], took

    plain = Host(args)
    rc, out, _ = plain.sync(args.sample, os.path.join(work, "plain"), env={"KORVEL_WORKBOOK": "skip"})
    check(rc == 0, "the run without the step")

    missing = Host(args, private_bin(args, os.path.join(work, "missing"), with_exporter=False))
    expect("missing", missing, os.path.join(work, "missing", "user"),
           lambda cause: cause == missing.path(missing.exporter) + " is missing")

    real = Host(args)
    expect("fails", real, os.path.join(work, "fails", "user"),
           lambda cause: cause.startswith(real.path(os.path.join(work, "fails", "user", "KorvelLog.xlsx")) + ": "),
           prepare=lambda workbook: os.makedirs(os.path.join(workbook, "in-the-way")))

    stand_in_dir = os.path.join(work, "stand-in")
    stand_in = Host(args, private_bin(args, stand_in_dir, with_exporter=False))
    shutil.copy2(args.stand_in, stand_in.exporter)
    user = os.path.join(stand_in_dir, "a user", "with spaces")
    expect("stand-in", stand_in, user, lambda cause: cause == "the stand-in was asked to fail",
           env={"KORVEL_STAND_IN_EXPORTER": "report"})

    hang_dir = os.path.join(work, "hang")
    hang = Host(args, private_bin(args, hang_dir, with_exporter=False))
    shutil.copy2(args.stand_in, hang.exporter)
    entry, took = expect("past the limit", hang, os.path.join(hang_dir, "user"),
                         lambda cause: cause == hang.path(hang.exporter) + " did not finish within 2 seconds and was ended",
                         env={"KORVEL_STAND_IN_EXPORTER": "hang", "KORVEL_WORKBOOK_TIMEOUT": "2"})
    check(took < 60, "the run past the limit took %.1f s" % took)
    print("faults: missing, failing, a stand-in that fails, one past the limit (%.1f s): one entry each" % took)


def case_child(args):
    """What the child is given: its arguments as they were meant (quoted by the rules of
    the C runtime under Windows), the HotSync directory as its working directory, the
    scratch folder as TMP, and standard input at its end; its messages are read."""
    work = args.work
    host = Host(args, private_bin(args, work, with_exporter=False))
    shutil.copy2(args.stand_in, host.exporter)
    report = os.path.join(work, "report.txt")
    sep = "\\" if args.wine else "/"
    users = [os.path.join(work, "a user", "with spaces"), os.path.join(work, "ends with a separator")]
    if not args.wine:
        users.append(os.path.join(work, 'with "quotes"'))  # no Windows file name holds one
    for n, user in enumerate(users):
        trailing = n == 1
        os.makedirs(user, exist_ok=True)
        env = {"KORVEL_STAND_IN_EXPORTER": "report", "KORVEL_STAND_IN_REPORT": host.path(report)}
        # A descriptor the host holds without close-on-exec, as a host's own files may be.
        leaked = os.open(os.path.join(work, "held-by-the-host"), os.O_WRONLY | os.O_CREAT)
        try:
            rc, out, err = host.sync(args.sample, user, env=env, trailing=trailing, pass_fds=(leaked,))
        finally:
            os.close(leaked)
        entries = Host.entries(out)
        check(rc == 1 and entries[-1] == NOT_WRITTEN + "the stand-in was asked to fail. KorvelLog.xlsx was left as it was.",
              "%s: %d %r" % (user, rc, entries))
        with open(report, "rb") as f:
            lines = f.read().decode("cp1252" if args.wine else "utf-8").replace("\r\n", "\n").splitlines()
        os.remove(report)
        directory = host.path(user) + (sep if trailing else "")
        base = directory if trailing else directory + sep
        expected = ["argument 1: -q", "argument 2: --format", "argument 3: xlsx",
                    "argument 4: --output=" + base + "KorvelLog.xlsx", "argument 5: --",
                    "argument 6: " + base + "Backup" + sep + "Korvel_DB.pdb"]
        check(lines[:6] == expected, "%s: arguments %r, not %r" % (user, lines[:6], expected))
        check(lines[6].rstrip(sep) == "directory: " + host.path(user), "%s: %r" % (user, lines[6]))
        check(lines[7].startswith("TMP: " + base + "KorvelLog.") and lines[7].endswith(".tmp"), "%r" % lines[7])
        check(lines[8] == "input at its end: yes", "%s: %r" % (user, lines[8]))
        check(lines[9] == "descriptors beyond the three: 0", "%s: %r" % (user, lines[9]))
        check(not leftovers(user), "left %r" % leftovers(user))
    print("child: %d HotSync directories: arguments, working directory, TMP and input as meant" % len(users))


def case_snapshot(args):
    """The workbook is made from the backup this HotSync wrote: with the image replaced
    again and again during the runs, every run's workbook holds the database its export
    and backup hold."""
    work = args.work
    host = Host(args)
    small, large = os.path.join(work, "small.pdb"), os.path.join(work, "large.pdb")
    ki.write(small, ki.random_image(5, exercises=3, entries=20, plain_names=True))
    ki.write(large, ki.random_image(6, exercises=8, entries=400, plain_names=True))
    image = os.path.join(work, "handheld", "Korvel_Data.pdb")
    os.makedirs(os.path.dirname(image))
    shutil.copy2(small, image)
    stop = threading.Event()

    def rewrite():
        n = 0
        while not stop.is_set():
            n += 1
            temporary = image + ".new"
            shutil.copy2(large if n % 2 else small, temporary)
            os.replace(temporary, image)
            time.sleep(0.003)

    writer = threading.Thread(target=rewrite)
    writer.start()
    runs = 0
    try:
        for n in range(12 if not args.wine else 4):
            user = os.path.join(work, "user-%d" % n)
            rc, out, err = host.sync(os.path.dirname(image), user)
            if rc != 0:
                continue  # a run that saw a file being replaced may log a failure
            runs += 1
            backup = os.path.join(user, "Backup", "Korvel_DB.pdb")
            compare_workbooks(os.path.join(user, "KorvelLog.xlsx"), direct_workbook(args, backup, user))
            xls = os.path.join(user, "from-backup.xls")
            r = subprocess.run([args.export, "--format", "xls", "-o", xls, backup], capture_output=True)
            check(r.returncode == 0 and read(xls) == read(os.path.join(user, "KorvelExport.xls")),
                  "run %d: the export is not that of the backup" % n)
    finally:
        stop.set()
        writer.join()
    check(runs > 0, "no run succeeded")
    print("snapshot: %d runs with the image rewritten meanwhile: workbook, export and backup agree" % runs)


def run_exe(args, arguments, env=None):
    """korvel-export.exe under wine, in an ANSI code page 1252 locale."""
    environment = dict(os.environ)
    environment.update({"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"})
    environment.update(env or {})
    return subprocess.run([args.wine, os.path.join(args.bin, "korvel-export.exe")] + arguments, capture_output=True,
                          env=environment, timeout=240)


def case_exe_matches_native(args):
    """korvel-export.exe against the native tool on the sample and random images, in a
    folder named with a Windows-1252 letter: the CSV and the xls byte for byte, the
    workbook byte for byte but for the digits of numbers, and cell by cell."""
    check(args.wine, "for the windows build")
    folder = os.path.join(args.work, "\u00dcbungen")
    os.makedirs(folder)
    images = [("sample", os.path.join(args.sample, "Korvel_Data.pdb"))]
    for seed in range(1, 7):
        path = os.path.join(folder, "seed-%d.pdb" % seed)
        ki.write(path, ki.random_image(seed))
        images.append(("seed %d" % seed, path))
    cells = 0
    for name, image in images:
        stem = os.path.join(folder, name.replace(" ", "-"))
        for fmt in ("xlsx", "csv", "xls"):
            mine, theirs = "%s-exe.%s" % (stem, fmt), "%s-native.%s" % (stem, fmt)
            r = run_exe(args, ["-q", "--format", fmt, "--clock", CLOCK, "-o", "Z:" + mine.replace("/", "\\"),
                               "Z:" + image.replace("/", "\\")])
            check(r.returncode == 0 and r.stderr == b"", "%s %s: %d %r" % (name, fmt, r.returncode, r.stderr))
            r = subprocess.run([args.export, "-q", "--format", fmt, "--clock", CLOCK, "-o", theirs, image],
                               capture_output=True)
            check(r.returncode == 0, "native %s %s: %r" % (name, fmt, r.stderr))
            if fmt == "xlsx":
                cells += compare_workbooks(mine, theirs)
            else:
                check(read(mine) == read(theirs), "%s: the %s files differ" % (name, fmt))
    check(not [n for n in os.listdir(folder) if "korvel-tmp" in n], "temporary files left")
    # The exit statuses and messages of the native tool's refusals.
    for arguments in (["--format", "pdf", "x"], ["Z:\\no\\such\\image"], ["--clock", "soon", "x"]):
        r = run_exe(args, arguments)
        n = subprocess.run([args.export] + [a.replace("Z:\\no\\such\\image", "/no/such/image") for a in arguments],
                           capture_output=True)
        check(r.returncode == n.returncode, "%r: exit %d, natively %d" % (arguments, r.returncode, n.returncode))
        check(r.stderr.decode("cp1252").startswith("korvel-export: "), "%r: %r" % (arguments, r.stderr))
    print("korvel-export.exe: %d images in %s, csv and xls identical, %d workbook cells equal" % (len(images), folder, cells))


def case_exe_open_files(args):
    """1,000 exercises: a sheet for each, through msvcrt's raised stream limit."""
    check(args.wine, "for the windows build")
    image = os.path.join(args.work, "many.pdb")
    ki.write(image, ki.many_exercises(1000))
    path = os.path.join(args.work, "many.xlsx")
    r = run_exe(args, ["-o", "Z:" + path.replace("/", "\\"), "Z:" + image.replace("/", "\\")])
    check(r.returncode == 0, "1,000 exercises: %d %r" % (r.returncode, r.stderr))
    book = openpyxl.load_workbook(path, read_only=True)
    check(len(book.sheetnames) == 1002, "%d sheets" % len(book.sheetnames))
    print("korvel-export.exe: 1,000 exercises, 1,002 sheets")


def case_temporary_logs(args):
    """The HotSync log of a run without --log, in the temporary folder: held while its
    run lasts, so that no other run removes it, and removed when it ends; a log that a
    killed run left (no process holds it) is removed by the next run."""
    work = args.work
    temp = os.path.join(work, "tmp")
    os.makedirs(temp)
    others = ["korvel-hotsync-notes.log", "korvel-hotsync.txt"]  # names of another kind, which stay
    for name in others:
        with open(os.path.join(temp, name), "w") as f:
            f.write("not a run's\n")

    def logs():
        return sorted(n for n in os.listdir(temp) if n.startswith("korvel-hotsync-") and n not in others)

    # A run held at its workbook step by a stand-in korvel-export that waits.
    waiting = Host(args, private_bin(args, os.path.join(work, "waiting"), with_exporter=False))
    shutil.copy2(args.stand_in, waiting.exporter)
    release = os.path.join(work, "release")
    command, environment = waiting.command(args.sample, os.path.join(work, "waiting", "user"), temp=temp, env={
        "KORVEL_STAND_IN_EXPORTER": "wait", "KORVEL_STAND_IN_RELEASE": waiting.path(release)})
    held = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    host = Host(args)
    quick = {"KORVEL_WORKBOOK": "skip"}
    try:
        deadline = time.monotonic() + 120
        while not logs() and held.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        own = logs()
        check(len(own) == 1, "the waiting run's log: %r" % own)
        # As killed runs leave them.
        for name in ["korvel-hotsync-1-1.log", "korvel-hotsync-4194304-99.log"]:
            with open(os.path.join(temp, name), "w") as f:
                f.write("Korvel data exported successfully.\n")

        rc, _, err = host.sync(args.sample, os.path.join(work, "user"), env=quick, temp=temp)
        check(rc == 0, "a run meanwhile: %d %r" % (rc, err))
        check(logs() == own, "after a run meanwhile: %r (the waiting run's is %s)" % (logs(), own[0]))
        if not args.wine:
            # A run killed (SIGKILL) while it writes the export leaves its own.
            rc, _, _ = host.sync(args.sample, os.path.join(work, "killed"), temp=temp,
                                 env=dict(quick, KORVEL_FAULTS="abort=KorvelExport@10"))
            check(rc == -9 and len(logs()) == 2, "the killed run: %d, %r" % (rc, logs()))
            rc, _, err = host.sync(args.sample, os.path.join(work, "user"), env=quick, temp=temp)
            check(rc == 0 and logs() == own, "after the killed run: %d %r %r" % (rc, logs(), err))
        check(held.poll() is None, "the waiting run ended early: %r" % held.returncode)
    finally:
        with open(release, "w"):
            pass
        held.wait(timeout=180)
    check(held.returncode == 1, "the waiting run: %d" % held.returncode)
    check(sorted(os.listdir(temp)) == sorted(others), "at the end: %r" % sorted(os.listdir(temp)))
    print("temporary logs: a running run's kept, left ones removed by the next run, each run's own at its end")


CASES = {"writes": case_writes, "kept": case_kept, "faults": case_faults, "child": case_child,
         "snapshot": case_snapshot, "temporary-logs": case_temporary_logs, "exe-matches-native": case_exe_matches_native, "exe-open-files": case_exe_open_files}


def main():
    args = case_arguments(CASES, {"host": True, "bin": True, "export": True, "sample": True, "wine": False,
                                  "stand_in": False})
    make_absolute(args, "work")
    if not os.path.exists(args.export):
        print("SKIPPED: the native korvel-export %s is not built" % args.export)
        return 0
    return run_case(CASES, args)


if __name__ == "__main__":
    sys.exit(main())
