"""End-to-end checks of the HotSync's workbook step: the conduit runs the korvel-export
beside it on the backup it has just written. Run by CTest with Debian's /usr/bin/python3
for either host:

    check_workbook_step.py CASE --host PROGRAM --bin DIR --export NATIVE_EXPORT --work DIR
                           --sample DIR [--wine WINE_RUN] [--stand-in PROGRAM]

With --wine the host is korvel-host.exe, run through the build's wine wrapper under an
ANSI code page 1252 locale, and every path it is given is a Windows path. The workbooks
are compared member by member, byte for byte, with what the native korvel-export writes
of the same backup, and read by openpyxl.
"""
import fcntl
import glob
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from check_cases import Skipped, case_arguments, check, make_absolute, run_case  # noqa: E402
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

    def start(self, image, user, env=None):
        """The HotSync as a process of its own, for a test that ends it."""
        command, environment = self.command(image, user, env=env)
        return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)

    def sync(self, image, user, extra=(), env=None, trailing=False, pass_fds=(), preexec=None, timeout=240,
             temp=None, cwd=None):
        command, environment = self.command(image, user, extra, env, trailing, temp)
        r = subprocess.run(command, capture_output=True, env=environment, timeout=timeout, pass_fds=pass_fds,
                           preexec_fn=preexec, cwd=cwd)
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


def compare_workbooks(mine, theirs):
    """The two workbooks' members byte for byte, but for the time of writing in their
    properties (docProps/core.xml): the native and the Windows build's library write the
    same XML, numbers in the same digits. The cells openpyxl reads in them, counted."""
    with zipfile.ZipFile(mine) as a, zipfile.ZipFile(theirs) as b:
        check(a.namelist() == b.namelist(), "members %r != %r" % (a.namelist()[:5], b.namelist()[:5]))
        differ = [n for n in a.namelist() if n != "docProps/core.xml" and a.read(n) != b.read(n)]
        check(not differ, "%d members differ, first %r" % (len(differ), differ[:3]))
    book = openpyxl.load_workbook(mine)
    return sum(len(row) for name in book.sheetnames for row in book[name].iter_rows())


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


def case_units(args):
    """The units its user declared in Korvel.ini in the HotSync folder reach the HotSync's
    workbook, with no command line; a line the file cannot use is an entry of the HotSync
    log beside the success, in the exporter's words (the host shows it, and exits 0), and
    the workbook is written without that unit."""
    host = Host(args)
    user = os.path.join(args.work, "user", "Korvel")
    os.makedirs(user)
    with open(os.path.join(user, "Korvel.ini"), "w") as f:
        f.write("[units]\nweight=kg\ndistance=km\ntime=min\n")
    rc, out, err = host.sync(args.sample, user)
    check(rc == 0 and err == "" and Host.entries(out) == [SUCCESS], "units: %d %r %r" % (rc, Host.entries(out), err))
    book = openpyxl.load_workbook(os.path.join(user, "KorvelLog.xlsx"))
    header = [c.value for c in book["Treadmill Run"][1]]
    check("Distance (km)" in header and "Pace (min/km)" in header, "the HotSync's workbook: %r" % header)
    check(book["Treadmill Run"].cell(row=2, column=header.index("Time") + 1).number_format == "[h]:mm:ss",
          "the HotSync's times are no durations")
    with open(os.path.join(user, "Korvel.ini"), "w") as f:
        f.write("[units]\nweight=kg\ndistance=furlong\n")
    rc, out, err = host.sync(args.sample, user)
    entries = Host.entries(out)
    check(rc == 0 and entries[0] == SUCCESS and len(entries) == 2 and
          entries[1].startswith("Korvel workbook: ") and "Korvel.ini line 3: \"furlong\" is not a unit of distance"
          in entries[1] and err.count("\n") == 1 and entries[1] in err, "a bad unit: %d %r %r" % (rc, entries, err))
    header = [c.value for c in openpyxl.load_workbook(os.path.join(user, "KorvelLog.xlsx"))["Treadmill Run"][1]]
    check("Distance" in header and "Pace" in header and "Volume (kg)" not in header,
          "written without the bad unit: %r" % header)
    print("units: Korvel.ini's units in the HotSync's workbook; a bad line an entry beside the success")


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
        expected = ["argument 1: -q", "argument 2: --format", "argument 3: xlsx", "argument 4: --replace-link",
                    "argument 5: --output=" + base + "KorvelLog.xlsx", "argument 6: --",
                    "argument 7: " + base + "Backup" + sep + "Korvel_DB.pdb"]
        check(lines[:7] == expected, "%s: arguments %r, not %r" % (user, lines[:7], expected))
        check(lines[7].rstrip(sep) == "directory: " + host.path(user), "%s: %r" % (user, lines[7]))
        check(lines[8].startswith("TMP: " + base + "KorvelLog.") and lines[8].endswith(".tmp"), "%r" % lines[8])
        check(lines[9] == "input at its end: yes", "%s: %r" % (user, lines[9]))
        check(lines[10] == "descriptors beyond the three: 0", "%s: %r" % (user, lines[10]))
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


def stand_in_host(args, work):
    """A host whose korvel-export is the stand-in."""
    host = Host(args, private_bin(args, work, with_exporter=False))
    shutil.copy2(args.stand_in, host.exporter)
    return host


def cause_of(host, args, user, env=None, preexec=None, timeout=240):
    """A HotSync of the sample that logs the workbook's failure: its cause."""
    os.makedirs(user, exist_ok=True)
    rc, out, err = host.sync(args.sample, user, env=env, preexec=preexec, timeout=timeout)
    entries = Host.entries(out)
    check(rc == 1 and len(entries) == 2 and entries[0] == SUCCESS and entries[1].startswith(NOT_WRITTEN)
          and entries[1].endswith(". KorvelLog.xlsx was left as it was."), "%s: %d %r %r" % (user, rc, entries, err))
    return entries[1][len(NOT_WRITTEN):-len(". KorvelLog.xlsx was left as it was.")]


def ignore_sigchld():
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)


def case_sigchld(args):
    """A host that ignores SIGCHLD, a setting inherited across exec: the step still knows
    how korvel-export ended, a failure as a failure, a success as a success."""
    host = Host(args)
    failing = os.path.join(args.work, "failing")
    target = os.path.join(failing, "KorvelLog.xlsx")
    os.makedirs(os.path.join(target, "in-the-way"))
    cause = cause_of(host, args, failing, preexec=ignore_sigchld)
    check(cause.startswith(host.path(target) + ": "), "the failure's entry says %r" % cause)
    check(not leftovers(failing), "left %r" % leftovers(failing))
    succeeding = os.path.join(args.work, "succeeding")
    rc, out, err = host.sync(args.sample, succeeding, preexec=ignore_sigchld)
    check(rc == 0 and Host.entries(out) == [SUCCESS] and err == "", "the success: %d %r %r" % (rc, out, err))
    cells = compare_workbooks(os.path.join(succeeding, "KorvelLog.xlsx"),
                              direct_workbook(args, os.path.join(succeeding, "Backup", "Korvel_DB.pdb"), args.work))
    print("SIGCHLD ignored: the failure logged, the success written (%d cells)" % cells)


def scratch_folders(user):
    return sorted(n for n in os.listdir(user) if n.startswith("KorvelLog.") and n.endswith(".tmp"))


def wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        check(time.monotonic() < deadline, "%s: not within %d s" % (what, seconds))
        time.sleep(0.05)


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))


def case_scratch(args):
    """The scratch folder goes with all in it, korvel-export's own folder too, however the
    child ends; one whose HotSync was killed goes at the next HotSync there, once its
    lock is free, while one whose owner still runs stays."""
    work = args.work
    stand_in = stand_in_host(args, os.path.join(work, "stand-in"))
    real = Host(args)
    endings = [("the time limit", stand_in, {"KORVEL_STAND_IN_EXPORTER": "hang", "KORVEL_WORKBOOK_TIMEOUT": "2"}, None),
               ("a crash", stand_in, {"KORVEL_STAND_IN_EXPORTER": "crash"}, None)]
    if not args.wine:
        # The injected faults are the native file store's.
        endings += [("an injected abort", real, {"KORVEL_FAULTS": "abort=KorvelLog.xlsx@2000"}, None),
                    ("a file-size limit", real, {}, limit_file_size)]
    for name, host, env, preexec in endings:
        user = os.path.join(work, name.replace(" ", "-"))
        cause_of(host, args, user, env=env, preexec=preexec)
        # (An aborted replacement's own temporary file is the next writer's to remove.)
        check(not scratch_folders(user), "%s: left %r" % (name, scratch_folders(user)))

    # Two HotSyncs in one folder: the first is held at its limit, then killed.
    user = os.path.join(work, "shared")
    os.makedirs(user)
    first = stand_in.start(args.sample, user, env={"KORVEL_STAND_IN_EXPORTER": "hang", "KORVEL_WORKBOOK_TIMEOUT": "100"})
    try:
        wait_for(lambda: glob.glob(os.path.join(user, "KorvelLog.*.tmp", "korvel-export-stand-in", "sheet1.xml")),
                 "the first HotSync's child")
        held = scratch_folders(user)
        rc, out, _ = real.sync(args.sample, user)
        check(rc == 0 and Host.entries(out) == [SUCCESS], "beside a running HotSync: %d %r" % (rc, out))
        check(scratch_folders(user) == held, "the running HotSync's folder: %r, not %r" % (scratch_folders(user), held))
    finally:
        first.kill()
        first.wait()
    check(scratch_folders(user) == held, "the killed HotSync left %r" % scratch_folders(user))
    # Folders of other hands: with their lock free whatever their process ID says; one
    # without a lock (an earlier version's, or anyone's) is no proof of a HotSync's own
    # and stays, its process gone or not.
    kept = ["KorvelLog.4999999.tmp"]
    free = os.path.join(user, "KorvelLog.%d.tmp" % os.getpid())
    os.makedirs(os.path.join(free, "korvel-export-Ab12Cd", ".hidden"))
    for path in ("KorvelLog.lock", ".hidden-file", os.path.join("korvel-export-Ab12Cd", "sheet2.xml")):
        with open(os.path.join(free, path), "wb") as f:
            f.write(b"x")
    os.makedirs(os.path.join(user, "KorvelLog.4999999.tmp", "korvel-export-Ef34Gh"))
    lock = None
    if not args.wine:
        locked = os.path.join(user, "KorvelLog.4999998.tmp")
        os.makedirs(locked)
        lock = open(os.path.join(locked, "KorvelLog.lock"), "wb")
        fcntl.flock(lock, fcntl.LOCK_EX)
        os.makedirs(os.path.join(user, "KorvelLog.%d.tmp" % os.getppid()))
        kept = sorted(kept + ["KorvelLog.4999998.tmp", "KorvelLog.%d.tmp" % os.getppid()])
    try:
        rc, out, _ = real.sync(args.sample, user)
        check(rc == 0 and Host.entries(out) == [SUCCESS], "the next HotSync: %d %r" % (rc, out))
        check(scratch_folders(user) == kept, "after the next HotSync: %r, not %r" % (scratch_folders(user), kept))
    finally:
        if lock:
            lock.close()
    print("scratch: gone after %d kinds of end; a killed HotSync's at the next, a running one's and one without a lock kept"
          % len(endings))


def case_temporary_files(args):
    """The real korvel-export's temporary files under a HotSync (seen through strace): each
    an unnamed file in the step's scratch folder, and no file it makes outside the HotSync
    directory (the C library's tmpfile() would make them in /tmp)."""
    check(not args.wine, "for the native build")
    strace = shutil.which("strace")
    if strace is None:
        raise Skipped("strace is not installed")
    user = os.path.join(args.work, "user")
    trace = os.path.join(args.work, "trace")
    command, environment = Host(args).command(args.sample, user)
    # LeakSanitizer (the sanitizers' build) cannot run under ptrace.
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    r = subprocess.run([strace, "-f", "-qq", "-e", "trace=execve,open,openat,creat", "-o", trace] + command,
                       capture_output=True, env=environment, timeout=240)
    check(r.returncode == 0 and os.path.isfile(os.path.join(user, "KorvelLog.xlsx")), "the HotSync: %r" % r.stderr)
    opened = re.compile(r'^([0-9]+) +(?:open|openat|creat)\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+)')
    unnamed, outside, exporter = [], [], set()
    with open(trace) as f:
        for line in f:
            if re.match(r'[0-9]+ +execve\("[^"]*/korvel-export"', line):
                exporter.add(line.split()[0])
            m = opened.match(line)
            if not m or m.group(1) not in exporter:
                continue
            path, flags = m.group(2), m.group(3)
            if "O_TMPFILE" in flags:
                unnamed.append(path)
            elif "O_CREAT" in flags and not path.startswith(("/dev/", user + os.sep)):
                outside.append(path)
    scratch = re.compile(re.escape(user + os.sep) + r"KorvelLog\.[0-9]+\.tmp$")
    check(len(unnamed) > 20 and all(scratch.match(p) for p in unnamed),
          "unnamed files in %r" % sorted(set(unnamed))[:3])
    check(not outside, "files made outside the HotSync directory: %r" % outside[:3])
    print("temporary files: %d, each an unnamed one in the scratch folder" % len(unnamed))


def case_link(args):
    """A link named KorvelLog.xlsx becomes a file of the HotSync's own, as the export's
    and the backup's do; what it led to is not touched."""
    host = Host(args)
    outside = os.path.join(args.work, "outside")
    os.makedirs(outside)
    cases = [("a file outside", os.path.join(outside, "theirs.xlsx"), b"someone else's"),
             ("no file", os.path.join(outside, "nothing.xlsx"), None)]
    if not args.wine:
        # korvel-export.exe sees no link under wine: one to the image is refused as the image.
        cases.append(("the backup", os.path.join("Backup", "Korvel_DB.pdb"), None))
    for name, led_to, content in cases:
        user = os.path.join(args.work, name.replace(" ", "-"))
        os.makedirs(user)
        if content is not None:
            with open(led_to, "wb") as f:
                f.write(content)
        workbook = os.path.join(user, "KorvelLog.xlsx")
        os.symlink(led_to, workbook)
        rc, out, err = host.sync(args.sample, user)
        check(rc == 0 and Host.entries(out) == [SUCCESS], "%s: %d %r %r" % (name, rc, Host.entries(out), err))
        check(not os.path.islink(workbook) and os.path.isfile(workbook), "%s: still a link" % name)
        backup = os.path.join(user, "Backup", "Korvel_DB.pdb")
        compare_workbooks(workbook, direct_workbook(args, backup, user))
        if content is not None:
            check(read(led_to) == content, "%s: written through" % name)
        elif os.path.isabs(led_to):
            check(not os.path.exists(led_to), "%s: written through" % name)
        check(read(backup)[:32].rstrip(b"\0") == b"Korvel Data", "%s: the backup was written over" % name)
    print("link: %d links replaced by the workbook, nothing written through" % len(cases))


def case_group(args):
    """What korvel-export starts ends with the step, and with a host that is killed: no
    workbook is written after the host has returned."""
    host = stand_in_host(args, args.work)
    user = os.path.join(args.work, "lingers")
    os.makedirs(user)
    rc, out, err = host.sync(args.sample, user, env={"KORVEL_STAND_IN_EXPORTER": "linger", "KORVEL_STAND_IN_DELAY": "800"})
    check(rc == 0 and Host.entries(out) == [SUCCESS], "a child that leaves one behind: %d %r %r" % (rc, out, err))
    time.sleep(2)
    check(not os.path.exists(os.path.join(user, "KorvelLog.xlsx")), "written after the host returned")

    user = os.path.join(args.work, "killed")
    os.makedirs(user)
    report = os.path.join(args.work, "started")
    env = {"KORVEL_STAND_IN_EXPORTER": "slow", "KORVEL_STAND_IN_DELAY": "1500", "KORVEL_STAND_IN_REPORT": host.path(report)}
    hotsync = host.start(args.sample, user, env=env)
    try:
        wait_for(lambda: os.path.exists(report) and os.path.getsize(report) > 0, "the child's start")
    finally:
        hotsync.kill()
        hotsync.wait()
    time.sleep(3)
    check(not os.path.exists(os.path.join(user, "KorvelLog.xlsx")), "written after the host was killed")
    if not args.wine:
        pid = int(read(report))
        check(not os.path.exists("/proc/%d" % pid) or b") Z" in read("/proc/%d/stat" % pid),
              "the child %d runs on after the host was killed" % pid)
    print("group: a grandchild ended with the step, the child and its own with a killed host")


def case_not_a_program(args):
    """An exporter that is no program file (a FIFO, which an open would wait on for
    ever, a folder, natively a file without execute permission) is one entry, at once."""
    cases = [("a FIFO", os.mkfifo), ("a folder", os.mkdir)]
    if not args.wine:
        cases.append(("not executable", lambda path: open(path, "wb").close()))
    for name, make in cases:
        work = os.path.join(args.work, name.replace(" ", "-"))
        host = Host(args, private_bin(args, work, with_exporter=False))
        make(host.exporter)
        started = time.monotonic()
        cause = cause_of(host, args, os.path.join(work, "user"), timeout=60)
        check(cause == host.path(host.exporter) + " is not a program file", "%s: the entry says %r" % (name, cause))
        check(time.monotonic() - started < 30, "%s: took %.1f s" % (name, time.monotonic() - started))
    print("not a program: %d kinds, each an entry at once" % len(cases))


def case_messages(args):
    """korvel-export's last line reaches the entry on a disk where no file grows, whole
    when long, after much output, its control characters shown as \\xHH."""
    host = stand_in_host(args, args.work)
    target = "C:\\Users\\Jo\\KorvelLog.xlsx" if args.wine else "/home/jo/KorvelLog.xlsx"
    long_name = "d" * 5000
    much = b"".join(b"progress %d\n" % n for n in range(100000))
    cases = [("a full disk", b"korvel-export: " + target.encode() + b" could not be written: No space left on device\n",
              {"KORVEL_STAND_IN_FULL_DISK": "1"}, target + " could not be written: No space left on device"),
             ("a line of 5,000 bytes", b"korvel-export: " + long_name.encode() + b": File name too long\n", {},
              long_name + ": File name too long"),
             ("control characters", b"korvel-export: half\rway \x1b[2J\tdone\r\n\n", {},
              "half\\x0Dway \\x1B[2J\\x09done"),
             ("much output first", much + b"korvel-export: the last word\n", {"KORVEL_WORKBOOK_TIMEOUT": "30"},
              "the last word")]
    for name, said, env, expected in cases:
        messages = os.path.join(args.work, "messages.txt")
        with open(messages, "wb") as f:
            f.write(said)
        environment = {"KORVEL_STAND_IN_EXPORTER": "say", "KORVEL_STAND_IN_MESSAGES": host.path(messages)}
        environment.update(env)
        cause = cause_of(host, args, os.path.join(args.work, name.replace(" ", "-").replace(",", "")), env=environment)
        check(cause == expected, "%s: the entry says %r" % (name, cause[:200]))
    print("messages: %d kinds of last line reach the entry as meant" % len(cases))


def tree(root):
    """Every path under `root` and what it is: a link's target, a file's bytes, a FIFO,
    a folder; links are not followed."""
    found = {}
    for top, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(top, name)
            mode = os.lstat(path).st_mode
            found[os.path.relpath(path, root)] = (
                ("link", os.readlink(path)) if stat.S_ISLNK(mode) else ("fifo",) if stat.S_ISFIFO(mode)
                else ("folder",) if stat.S_ISDIR(mode) else ("file", read(path)))
    return found


def victim_folder(work):
    """A folder of the user's outside the HotSync directory: what no link may lead a
    removal into."""
    victim = os.path.join(work, "victim")
    os.makedirs(os.path.join(victim, "deep", "er"))
    for name in ("letter.txt", os.path.join("deep", "er", "photo.jpg")):
        with open(os.path.join(victim, name), "wb") as f:
            f.write(b"the user's own " + name.encode())
    return victim, tree(victim)


def case_foreign(args):
    """What bears a scratch folder's name but is no scratch folder of an ended HotSync
    is left as it is, and what it leads to is never touched: a link to a folder of the
    user's, a folder without a lock (the user's own, its process gone), a lock that is a
    FIFO (which an open for writing waits on for ever) or a link; an abandoned folder
    goes, but not through the links in it. Links at the names of a killed writer's
    temporary files stay too, and what they lead to."""
    work = args.work
    victim, victim_before = victim_folder(work)
    user = os.path.join(work, "user")
    os.makedirs(user)
    os.symlink("../victim", os.path.join(user, "KorvelLog.77777.tmp"))
    own = os.path.join(user, "KorvelLog.4999999.tmp")
    os.makedirs(os.path.join(own, "deep"))
    for name in ("notes.txt", os.path.join("deep", "one.txt")):
        with open(os.path.join(own, name), "wb") as f:
            f.write(b"kept")
    fifo = os.path.join(user, "KorvelLog.4999997.tmp")
    os.makedirs(fifo)
    os.mkfifo(os.path.join(fifo, "KorvelLog.lock"))
    linked_lock = os.path.join(user, "KorvelLog.4999996.tmp")
    os.makedirs(linked_lock)
    os.symlink("../../victim/letter.txt", os.path.join(linked_lock, "KorvelLog.lock"))
    abandoned = os.path.join(user, "KorvelLog.4999995.tmp")
    os.makedirs(abandoned)
    for name in ("KorvelLog.lock", "sheet1.xml"):
        with open(os.path.join(abandoned, name), "wb") as f:
            f.write(b"x")
    os.symlink("../../victim", os.path.join(abandoned, "to-a-folder"))
    os.symlink("../../victim/letter.txt", os.path.join(abandoned, "to-a-file"))
    # At the names of a killed writer's temporary files: links, which are no such file.
    os.makedirs(os.path.join(user, "Backup"))
    for name in ("KorvelExport.xls.77777-0.korvel-tmp", os.path.join("Backup", "Korvel_DB.pdb.77777-1.korvel-tmp"),
                 "KorvelLog.xlsx.77777-2.korvel-tmp"):
        os.symlink(os.path.join(victim, "letter.txt"), os.path.join(user, name))
    before = tree(user)
    rc, out, err = Host(args).sync(args.sample, user, timeout=120)
    check(rc == 0 and Host.entries(out) == [SUCCESS], "the HotSync: %d %r %r" % (rc, Host.entries(out), err))
    check(tree(victim) == victim_before, "the user's folder changed: %r" % tree(victim))
    after = tree(user)
    foreign = {path: what for path, what in before.items() if not path.startswith("KorvelLog.4999995.tmp")}
    check(all(after.get(path) == what for path, what in foreign.items()),
          "changed: %r" % sorted(p for p, w in foreign.items() if after.get(p) != w))
    # Under wine a link is opened as what it leads to, which a removal would remove: the
    # links stay, and with them the folder.
    left = sorted(p for p in after if p.startswith("KorvelLog.4999995.tmp"))
    expected = [] if not args.wine else ["KorvelLog.4999995.tmp", os.path.join("KorvelLog.4999995.tmp", "to-a-file"),
                                         os.path.join("KorvelLog.4999995.tmp", "to-a-folder")]
    check(left == expected, "of the abandoned folder %r are left, not %r" % (left, expected))
    print("foreign: %d things of scratch folders' names left as they were, the folder they lead to untouched"
          % len([p for p in foreign if os.sep not in p]))


def case_own_name(args):
    """Something already at this run's own scratch name (a link to a folder of the user's,
    or a folder) is neither taken nor emptied: the entry names it. The process ID is the
    one the program gets, as exec keeps it."""
    check(not args.wine, "natively: a Windows process ID cannot be chosen")
    victim, victim_before = victim_folder(args.work)

    def a_folder(path):
        os.mkdir(path)
        with open(os.path.join(path, "notes.txt"), "wb") as f:
            f.write(b"the user's")

    host = Host(args)
    for name, plant in (("a link", lambda path: os.symlink(victim, path)), ("a folder", a_folder)):
        user = os.path.join(args.work, name.replace(" ", "-"))
        os.makedirs(user)
        cause = cause_of(host, args, user, preexec=lambda: plant(os.path.join(user, "KorvelLog.%d.tmp" % os.getpid())))
        planted = scratch_folders(user)
        check(len(planted) == 1, "%s: %r" % (name, planted))
        path = os.path.join(user, planted[0])
        check(cause == path + ", which this HotSync did not make, is in the way", "%s: the entry says %r" % (name, cause))
        check(tree(victim) == victim_before, "%s: the user's folder changed: %r" % (name, tree(victim)))
        check(os.path.islink(path) if name == "a link" else tree(path) == {"notes.txt": ("file", b"the user's")},
              "%s: %r was changed" % (name, path))
    print("own name: a link and a folder at the run's own scratch name left as they were, named in the entry")


def case_race(args):
    """The lock is made held: a HotSync that starts its step while another makes its
    scratch folder never takes that folder for an abandoned one. The first HotSync's
    locks are slowed by strace, so that the moment between a lock's making and its
    taking, if there is one, is long; its stand-in korvel-export then waits, so that the
    first HotSync is still running when the second has ended."""
    check(not args.wine, "natively: the Windows lock is made held by the call that makes it")
    strace = shutil.which("strace")
    if strace is None or subprocess.run([strace, "-o", os.devnull, "true"]).returncode != 0:
        raise Skipped("strace cannot trace here")
    user = os.path.join(args.work, "user")
    os.makedirs(user)
    release = os.path.join(args.work, "release")
    first = stand_in_host(args, os.path.join(args.work, "first"))
    command, environment = first.command(args.sample, user, env={"KORVEL_STAND_IN_EXPORTER": "wait",
                                                                 "KORVEL_STAND_IN_RELEASE": release})
    # Only the host is traced: its locks are the ones that matter. (LeakSanitizer cannot
    # work under a tracer.)
    environment["ASAN_OPTIONS"] = ":".join(o for o in (environment.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
    slowed = subprocess.Popen([strace, "-qq", "-o", os.devnull, "-e", "trace=flock",
                               "-e", "inject=flock:delay_enter=3000000"] + command,
                              env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_for(lambda: glob.glob(os.path.join(user, "KorvelLog.*.tmp", "KorvelLog.lock")), "the first lock", 120)
        held = scratch_folders(user)
        rc, out, err = Host(args).sync(args.sample, user)
        check(rc == 0 and Host.entries(out) == [SUCCESS], "the second HotSync: %d %r %r" % (rc, out, err))
        check(slowed.poll() is None, "the first HotSync ended early: %r" % slowed.returncode)
        check(scratch_folders(user) == held, "the running HotSync's folder %r was taken: %r" % (held, scratch_folders(user)))
    finally:
        with open(release, "w"):
            pass
        try:
            out, err = slowed.communicate(timeout=240)
        finally:
            if slowed.poll() is None:
                slowed.kill()
                slowed.wait()
    entries = Host.entries(out.decode())
    check(entries == [SUCCESS, NOT_WRITTEN + "the stand-in was asked to fail. KorvelLog.xlsx was left as it was."],
          "the first HotSync, its stand-in released: %r %r" % (entries, err.decode()[-500:]))
    check(not scratch_folders(user), "left %r" % scratch_folders(user))
    print("race: a HotSync beside one whose lock was slowed left that one's scratch folder alone")


def case_guard(args):
    """korvel-export ends with a killed host even when the guard of its process group was
    killed or stopped first: no workbook is written after the HotSync has ended. (What
    it started is the guard's to end: with the guard killed first it is out of reach,
    as korvel-export starts nothing.)"""
    check(not args.wine, "natively: the guard is the native build's")
    host = stand_in_host(args, args.work)
    for how in (signal.SIGKILL, signal.SIGSTOP):
        user = os.path.join(args.work, "guard-%d" % how)
        os.makedirs(user)
        report = os.path.join(args.work, "started-%d" % how)
        hotsync = host.start(args.sample, user, env={"KORVEL_STAND_IN_EXPORTER": "alone", "KORVEL_STAND_IN_DELAY": "2000",
                                                     "KORVEL_STAND_IN_REPORT": report})
        guard = None
        try:
            wait_for(lambda: os.path.exists(report) and os.path.getsize(report) > 0, "the child's start")
            child = int(read(report))
            guard = os.getpgid(child)
            check(guard not in (child, hotsync.pid, os.getpgid(0)), "the child %d is in no group of its own" % child)
            os.kill(guard, how)
        finally:
            hotsync.kill()
            hotsync.wait()
        time.sleep(3)
        ended = not os.path.exists("/proc/%d" % child) or b") Z" in read("/proc/%d/stat" % child)
        if guard is not None and os.path.exists("/proc/%d" % guard):
            os.kill(guard, signal.SIGKILL)  # a stopped guard the test made so
        check(ended, "the child %d runs on after its guard got signal %d and the host was killed" % (child, how))
        check(not os.path.exists(os.path.join(user, "KorvelLog.xlsx")), "written after the host was killed")
    print("guard: the child ended with a killed host after its guard was killed, and after it was stopped")


def wine_processes(prefix, name):
    """The Unix process IDs of the wine processes of `prefix` whose command line names
    `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            command = read("/proc/%s/cmdline" % entry)
            environment = read("/proc/%s/environ" % entry).split(b"\0")
        except OSError:
            continue
        if name.encode() in command and ("WINEPREFIX=" + prefix).encode() in environment:
            found.append(int(entry))
    return found


def case_killed_at_start(args):
    """A host killed the moment korvel-export appears leaves no korvel-export behind: the
    child is in the job from its first instant."""
    check(args.wine, "under wine: the job is Windows'")
    prefix = subprocess.run(["sh", "-c", "sed -n 's/^export WINEPREFIX=\"\\(.*\\)\"$/\\1/p' " + args.wine],
                            capture_output=True).stdout.decode().strip()
    check(prefix, "no prefix in %s" % args.wine)
    host = stand_in_host(args, args.work)
    rounds = 6
    for n in range(rounds):
        user = os.path.join(args.work, "user-%d" % n)
        os.makedirs(user)
        hotsync = host.start(args.sample, user, env={"KORVEL_STAND_IN_EXPORTER": "hang"})
        children = []
        try:
            deadline = time.monotonic() + 120
            while not children and hotsync.poll() is None and time.monotonic() < deadline:
                children = wine_processes(prefix, "korvel-stand-in") or wine_processes(prefix, "korvel-export")
        finally:
            hotsync.kill()
            hotsync.wait()
        check(children, "round %d: no korvel-export was seen" % n)
        deadline = time.monotonic() + 20
        while any(os.path.exists("/proc/%d" % c) for c in children) and time.monotonic() < deadline:
            time.sleep(0.1)
        left = [c for c in children if os.path.exists("/proc/%d" % c)]
        for c in left:
            os.kill(c, signal.SIGKILL)  # what the test's own host left
        check(not left, "round %d: korvel-export %r outlived the killed host" % (n, left))
    print("killed at the start: %d hosts killed as korvel-export appeared, none left behind" % rounds)


def run_exe(args, arguments, env=None):
    """korvel-export.exe under wine, in an ANSI code page 1252 locale."""
    environment = dict(os.environ)
    environment.update({"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"})
    environment.update(env or {})
    return subprocess.run([args.wine, os.path.join(args.bin, "korvel-export.exe")] + arguments, capture_output=True,
                          env=environment, timeout=240)


def case_exe_matches_native(args):
    """korvel-export.exe against the native tool on the sample, random images and awkward
    numbers, in a folder named with a Windows-1252 letter: both CSVs, the xls and the
    workbook's members byte for byte; the awkward numbers read back as themselves."""
    check(args.wine, "for the windows build")
    folder = os.path.join(args.work, "\u00dcbungen")
    os.makedirs(folder)
    images = [("sample", os.path.join(args.sample, "Korvel_Data.pdb"))]
    for seed in range(1, 7):
        path = os.path.join(folder, "seed-%d.pdb" % seed)
        ki.write(path, ki.random_image(seed))
        images.append(("seed %d" % seed, path))
    awkward = os.path.join(folder, "awkward.pdb")
    awkward_numbers_image(awkward)
    images.append(("awkward", awkward))
    cells = 0
    for name, image in images:
        stem = os.path.join(folder, name.replace(" ", "-"))
        for fmt in ("xlsx", "csv", "measures", "xls"):
            mine, theirs = "%s-exe.%s" % (stem, fmt), "%s-native.%s" % (stem, fmt)
            r = run_exe(args, ["-q", "--format", fmt, "--clock", CLOCK, "-o", "Z:" + mine.replace("/", "\\"),
                               "Z:" + image.replace("/", "\\")])
            check(r.returncode == 0 and r.stderr == b"", "%s %s: %d %r" % (name, fmt, r.returncode, r.stderr))
            r = subprocess.run([args.export, "-q", "--format", fmt, "--clock", CLOCK, "-o", theirs, image],
                               capture_output=True)
            check(r.returncode == 0, "native %s %s: %r" % (name, fmt, r.stderr))
            if fmt == "xlsx":
                cells += compare_workbooks(mine, theirs)
                if name == "awkward":
                    for workbook in (mine, theirs):
                        check_awkward_numbers(workbook)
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
    print("korvel-export.exe: %d images in %s, csv, measures and xls identical, %d workbook cells equal, "
          "%d awkward numbers read back as themselves" % (len(images), folder, cells, len(AWKWARD_NUMBERS)))


# Doubles whose text is easily a digit off: the largest (which 16 digits round up past
# it, to infinity), the smallest normal and subnormal ones, 2 to the 53rd plus one (a
# double apart), powers of ten where the text turns to an exponent, and fractions
# without an exact decimal.
AWKWARD_NUMBERS = [1.7976931348623157e308, -1.7976931348623157e308, 2.2250738585072014e-308,
                   2.225073858507201e-308, 5e-324, 0.1, 0.30000000000000004, 1 / 3, 2 / 3, 4.35,
                   9007199254740993.0, 1e16, 1e17, 1e21, 1e22, 1e-7, 123456789012345680.0, 0.0]


def awkward_numbers_image(path):
    records = [(2, 0x100, ki.exercise(b"Awkward", ["Distance"])),
               (1, 0x1000, ki.entry(0x100, 3793000000, len(AWKWARD_NUMBERS), {"Distance": AWKWARD_NUMBERS}))]
    ki.write(path, ki.pdb(records))


def check_awkward_numbers(workbook):
    log = openpyxl.load_workbook(workbook)["Log"]
    header = [c.value for c in log[1]]
    values = [row[header.index("Distance")] for row in log.iter_rows(min_row=2, values_only=True)]
    check(values == AWKWARD_NUMBERS, "%s: the numbers read back as %r" % (workbook, values))


def case_exe_open_files(args):
    """1,000 exercises: a sheet for each (beside the Summary, the Weeks, the strength
    exercises' weeks and the Log), through msvcrt's raised stream limit."""
    check(args.wine, "for the windows build")
    image = os.path.join(args.work, "many.pdb")
    ki.write(image, ki.many_exercises(1000))
    path = os.path.join(args.work, "many.xlsx")
    r = run_exe(args, ["-o", "Z:" + path.replace("/", "\\"), "Z:" + image.replace("/", "\\")])
    check(r.returncode == 0, "1,000 exercises: %d %r" % (r.returncode, r.stderr))
    book = openpyxl.load_workbook(path, read_only=True)
    check(len(book.sheetnames) == 1004, "%d sheets" % len(book.sheetnames))
    print("korvel-export.exe: 1,000 exercises, 1,004 sheets")


def case_exe_names_outside_the_code_page(args):
    """A name that code page 1252 cannot hold reaches a Windows program as "?"s: each
    program refuses it naming it as it was typed (UTF-8), before anything is made."""
    check(args.wine, "for the windows build")
    folder = os.path.join(args.work, "\u0416\u0438\u043c")  # Cyrillic, outside 1252
    host = Host(args)
    environment = dict(os.environ, LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8")
    runs = [
        ("korvel-host", [args.wine, host.program, "--handheld", host.path(args.sample), "--user-dir",
                         host.path(folder), "--clock", CLOCK]),
        ("korvel-export", [args.wine, host.exporter, "-o", host.path(os.path.join(folder, "x.xlsx")),
                           host.path(args.sample)]),
        ("korvel-export", [args.wine, host.exporter, host.path(os.path.join(folder, "Korvel_DB.pdb"))]),
    ]
    for program, command in runs:
        r = subprocess.run(command, capture_output=True, env=environment, timeout=240)
        err = r.stderr.replace(b"\r\n", b"\n")
        check(r.returncode == 2, "%s: status %d (%r)" % (program, r.returncode, err))
        check(err.count(b"\n") == 1 and err.startswith(program.encode() + b": ")
              and "\u0416\u0438\u043c".encode() in err and b"code page 1252" in err,
              "%s: stderr %r" % (program, err))
        check(not os.path.exists(folder), "%s made %s" % (program, folder))
    print("names outside code page 1252: %d runs refused, each naming the name as typed" % len(runs))


def case_temporary_logs(args):
    """The HotSync log of a run without --log, in a folder of the run's own in the
    temporary folder: held while its run lasts, so that no other run removes it, and
    removed when it ends; a folder that a killed run left (its lock free) is removed by
    the next run. Nothing else is: a file of a log's old name (a --log given there),
    another user's folder, anything in the working directory when TMPDIR is missing."""
    work = args.work
    temp = os.path.join(work, "tmp")
    os.makedirs(temp)
    others = ["korvel-hotsync-notes.log", "korvel-hotsync.txt", "korvel-hotsync-2027-1.log"]
    for name in others:
        with open(os.path.join(temp, name), "w") as f:
            f.write("not a run's\n")
    host = Host(args)
    quick = {"KORVEL_WORKBOOK": "skip"}
    # A log asked for under a name that earlier versions gave their own.
    rc, _, err = host.sync(args.sample, os.path.join(work, "user"), env=quick, temp=temp,
                           extra=["--log", host.path(os.path.join(temp, "korvel-hotsync-2027-1.log"))])
    check(rc == 0, "the run with --log: %d %r" % (rc, err))
    others_before = {name: read(os.path.join(temp, name)) for name in others}
    if not args.wine and os.geteuid() == 0:
        # Another user's, its lock free.
        theirs = os.path.join(temp, "korvel-hotsync-9-9")
        os.makedirs(theirs)
        for name in ("korvel-hotsync.lock", "HotSync.log"):
            with open(os.path.join(theirs, name), "w"):
                pass
            os.chown(os.path.join(theirs, name), 65534, 65534)
        os.chown(theirs, 65534, 65534)
        others.append("korvel-hotsync-9-9")

    def logs():
        return sorted(n for n in os.listdir(temp) if n.startswith("korvel-hotsync-") and n not in others)

    # A run held at its workbook step by a stand-in korvel-export that waits.
    waiting = Host(args, private_bin(args, os.path.join(work, "waiting"), with_exporter=False))
    shutil.copy2(args.stand_in, waiting.exporter)
    release = os.path.join(work, "release")
    command, environment = waiting.command(args.sample, os.path.join(work, "waiting", "user"), temp=temp, env={
        "KORVEL_STAND_IN_EXPORTER": "wait", "KORVEL_STAND_IN_RELEASE": waiting.path(release)})
    held = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while not logs() and held.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        own = logs()
        check(len(own) == 1 and os.path.isdir(os.path.join(temp, own[0])), "the waiting run's log: %r" % own)
        # As killed runs leave them.
        for name in ["korvel-hotsync-1-0", "korvel-hotsync-4194304-3"]:
            os.makedirs(os.path.join(temp, name))
            for inside, text in (("korvel-hotsync.lock", ""), ("HotSync.log", "Korvel data exported successfully.\n")):
                with open(os.path.join(temp, name, inside), "w") as f:
                    f.write(text)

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
    check({name: read(os.path.join(temp, name)) for name in others_before} == others_before, "a file of another's changed")

    # A temporary folder that is missing: the log never goes to the working directory.
    here = os.path.join(work, "working")
    os.makedirs(here)
    with open(os.path.join(here, "korvel-hotsync-7-7.log"), "w") as f:
        f.write("the user's own\n")
    rc, _, err = host.sync(args.sample, os.path.join(work, "user"), env=quick, temp=os.path.join(work, "missing"), cwd=here)
    check(os.listdir(here) == ["korvel-hotsync-7-7.log"] and read(os.path.join(here, "korvel-hotsync-7-7.log"))
          == b"the user's own\n", "the working directory holds %r" % os.listdir(here))
    check(rc == 0 if not args.wine else rc == 2, "with the temporary folder missing: %d %r" % (rc, err))
    print("temporary logs: a running run's kept, left ones removed by the next run, each run's own at its end, "
          "%d of other hands kept" % len(others))


def case_exe_exit_status(args):
    """korvel-export.exe and korvel-host.exe follow the one table of exit statuses as the
    native programs do: a missing input, a mistyped option, a damaged file, a failed write."""
    check(args.wine, "for the windows build")
    host = Host(args)
    work = args.work
    damaged = os.path.join(work, "damaged.pdb")
    ki.write(damaged, b"Korvel Data".ljust(50, b"\0"))
    with open(os.path.join(work, "plain"), "w") as f:
        f.write("a file, not a folder")
    missing, blocked = os.path.join(work, "missing"), os.path.join(work, "plain", "out.xlsx")
    user = os.path.join(work, "user")
    os.makedirs(os.path.join(user, "KorvelExport.xls"))  # a folder in its place: the export fails
    p = host.path
    exporter, hotsync = ["korvel-export", host.exporter], ["korvel-host", host.program]
    cases = [
        (exporter, [p(missing)], 2, "no such file or directory"),
        (exporter, ["--fromat", "csv", p(args.sample)], 2, "unknown option --fromat"),
        (exporter, [p(damaged)], 1, "not a Palm database file"),
        (exporter, ["-o", p(blocked), p(args.sample)], 1, "could not be written"),
        (hotsync, ["--handheld", p(missing), "--user-dir", p(user)], 2, "no such file or directory"),
        (hotsync, ["--handheld", p(args.sample), "--usr-dir", p(user)], 2, "unknown option --usr-dir"),
        (hotsync, ["--handheld", p(damaged), "--user-dir", p(user)], 1, "not a Palm database file"),
        (hotsync, ["--handheld", p(args.sample), "--user-dir", p(user), "--clock", CLOCK], 1, "KorvelExport.xls"),
    ]
    environment = dict(os.environ, LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8", KORVEL_WORKBOOK="skip")
    for (name, program), arguments, status, expect in cases:
        r = subprocess.run([args.wine, program] + arguments, capture_output=True, env=environment, timeout=240)
        lines = r.stderr.decode("cp1252", "replace").replace("\r\n", "\n").splitlines()
        what = "%s %r: %d %r" % (name, arguments, r.returncode, lines)
        check(r.returncode == status, what)
        check(lines and lines[-1].startswith(name + ": ") and expect in lines[-1], "%s lacks %r" % (what, expect))
    print("exit statuses of the Windows programs: %d cases by the one table" % len(cases))


CASES = {"writes": case_writes, "units": case_units, "kept": case_kept, "faults": case_faults, "child": case_child,
         "snapshot": case_snapshot, "sigchld": case_sigchld, "scratch": case_scratch,
         "temporary-files": case_temporary_files, "link": case_link,
         "group": case_group, "not-a-program": case_not_a_program, "messages": case_messages,
         "temporary-logs": case_temporary_logs, "foreign": case_foreign, "own-name": case_own_name,
         "race": case_race, "guard": case_guard, "killed-at-start": case_killed_at_start,
         "exe-matches-native": case_exe_matches_native, "exe-open-files": case_exe_open_files,
         "exe-names-outside-the-code-page": case_exe_names_outside_the_code_page,
         "exe-exit-status": case_exe_exit_status}


def main():
    # --wine may name a program on the PATH: it is not made absolute.
    args = case_arguments(CASES, {"host": True, "bin": True, "export": True, "sample": True, "stand_in": False},
                          lambda parser: parser.add_argument("--wine"))
    make_absolute(args, "work")
    if not os.path.exists(args.export):
        print("SKIPPED: the native korvel-export %s is not built" % args.export)
        return 0
    return run_case(CASES, args)


if __name__ == "__main__":
    sys.exit(main())
