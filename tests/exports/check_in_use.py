"""A file that another program holds open, as a spreadsheet program holds the file it
shows: the HotSync's three files through the conduit, and korvel-export's outputs. Run
by CTest with Debian's /usr/bin/python3 for either host:

    check_in_use.py CASE --host PROGRAM --bin DIR --work DIR --sample DIR
                    [--wine WINE_RUN --holder PROGRAM]

Under wine the holder is korvel-file-holder.exe, which opens the file with the sharing
asked (never its deletion). Natively it is an exclusive flock, which the native stand-in
of the Windows file calls takes for a file opened without sharing.
"""
import fcntl
import glob
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from check_cases import case_arguments, check, make_absolute, run_case  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korvel_images as ki  # noqa: E402
from check_workbook_step import CLOCK, SUCCESS, Host, read  # noqa: E402

IN_USE = "It is open in another program: close it there and HotSync again."
EXPORT_IN_USE = "could not be written: it is open in another program. Close it there and run the command again."
WORKBOOK, EXPORT, BACKUP = "KorvelLog.xlsx", "KorvelExport.xls", os.path.join("Backup", "Korvel_DB.pdb")
FILES = (WORKBOOK, EXPORT, BACKUP)


class Holder:
    """The files at `paths` held open until the block ends."""

    def __init__(self, args, paths, share="none"):
        self.args, self.paths, self.share = args, paths, share
        self.process, self.files = None, []

    def __enter__(self):
        if self.args.wine:
            host = Host(self.args)
            self.process = subprocess.Popen(
                [self.args.wine, self.args.holder, "--share", self.share] + [host.path(p) for p in self.paths],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            said = self.process.stdout.readline()
            if said.strip() != b"held":
                self.process.kill()
                check(False, "the holder did not hold %r: %r %r" % (self.paths, said, self.process.stderr.read()))
        else:
            for path in self.paths:
                f = open(path, "rb")
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                self.files.append(f)
        return self

    def __exit__(self, *unused):
        if self.process:
            self.process.stdin.close()
            self.process.wait(timeout=60)
        for f in self.files:
            f.close()


def leftovers(user):
    return sorted(os.path.relpath(p, user) for p in glob.glob(os.path.join(user, "**", "*"), recursive=True)
                  if p.endswith(".korvel-tmp") or os.path.basename(p).startswith("KorvelLog.") and p.endswith(".tmp"))


def contents(user):
    return {name: read(os.path.join(user, name)) for name in FILES}


def case_hotsync(args):
    """Each of the HotSync's three files held: the run's entry for it says so and what to
    do, the file stays as it was, the others are written as ever; once let go, the next
    HotSync writes all three."""
    host = Host(args)
    work = args.work
    earlier = os.path.join(work, "earlier.pdb")
    ki.write(earlier, ki.random_image(3))
    reference = os.path.join(work, "reference")
    rc, out, err = host.sync(args.sample, reference)
    check(rc == 0 and Host.entries(out) == [SUCCESS], "the reference run: %d %r %s" % (rc, Host.entries(out), err))
    wanted = contents(reference)

    def shown(user, name):
        return host.path(os.path.join(user, name))

    def expected(user, name):
        if name == WORKBOOK:
            return [SUCCESS, "Korvel workbook not written: %s could not be written. KorvelLog.xlsx was left as it "
                             "was. %s" % (shown(user, WORKBOOK), IN_USE)]
        if name == EXPORT:
            return ["Korvel data export failed: %s could not be written. %s" % (shown(user, EXPORT), IN_USE)]
        return [SUCCESS, "Korvel backup failed: %s was left as it was. %s" % (shown(user, BACKUP), IN_USE)]

    # What each run that holds a file changes: the export and the backup are written
    # unless held; the workbook only after both were.
    def changed(name):
        if name == WORKBOOK:
            return {EXPORT, BACKUP}
        return {EXPORT, BACKUP} - {name}

    shares = ["none", "read", "read-write"] if args.wine else ["none"]
    cases = [(name, share) for name in FILES for share in (shares if name == WORKBOOK else ["none"])]
    for name, share in cases:
        what = "%s held (sharing %s)" % (name, share)
        user = os.path.join(work, "user-%s-%s" % (os.path.basename(name).split(".")[0], share))
        rc, out, err = host.sync(earlier, user)
        check(rc == 0, "%s: the earlier run: %d %s" % (what, rc, err))
        before = contents(user)
        check(all(before[n] != wanted[n] for n in (EXPORT, BACKUP)), "the earlier image writes the same files")
        with Holder(args, [os.path.join(user, name)], share):
            rc, out, err = host.sync(args.sample, user)
        entries = Host.entries(out)
        check(rc == 1 and entries == expected(user, name), "%s: %d %r, not %r" % (what, rc, entries,
                                                                                   expected(user, name)))
        after = contents(user)
        for n in FILES:
            check(after[n] == (wanted[n] if n in changed(name) else before[n]),
                  "%s: %s %s" % (what, n, "was not written" if n in changed(name) else "changed"))
        check(not leftovers(user), "%s: left %r" % (what, leftovers(user)))
        rc, out, err = host.sync(args.sample, user)
        check(rc == 0 and Host.entries(out) == [SUCCESS], "%s, let go: %d %r" % (what, rc, Host.entries(out)))
        check(contents(user)[WORKBOOK] == wanted[WORKBOOK], "%s, let go: the workbook" % what)

    # Refused for another reason (a folder in its place), a file is not said to be open.
    user = os.path.join(work, "user-not-in-use")
    rc, out, err = host.sync(earlier, user)
    check(rc == 0, "the earlier run: %s" % err)
    os.remove(os.path.join(user, EXPORT))
    os.makedirs(os.path.join(user, EXPORT))
    rc, out, err = host.sync(args.sample, user)
    check(rc == 1 and Host.entries(out) == ["Korvel data export failed: %s could not be written." % shown(user, EXPORT)],
          "a folder in the export's place: %r" % Host.entries(out))
    print("hotsync: %d files held (%s), each told as open in another program and kept; the others written"
          % (len(cases), ", ".join("%s %s" % (os.path.basename(n), s) for n, s in cases)))


def case_export(args):
    """korvel-export's output held, in each format: its message says so and what to do,
    exit 1, the file stays as it was; once let go it is written."""
    host = Host(args)
    work = args.work
    earlier = os.path.join(work, "earlier.pdb")
    ki.write(earlier, ki.random_image(5))
    sample = os.path.join(args.sample, "Korvel_Data.pdb")
    environment = dict(os.environ, LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8")

    def export(fmt, out, image):
        command = [host.exporter, "--format", fmt, "--clock", CLOCK, "-o", host.path(out), host.path(image)]
        if args.wine:
            command = [args.wine] + command
        r = subprocess.run(command, capture_output=True, env=environment, timeout=240)
        return r.returncode, r.stderr.decode("cp1252" if args.wine else "utf-8", "replace").replace("\r\n", "\n")

    formats = ["xlsx", "xls", "csv"]
    for fmt in formats:
        out = os.path.join(work, "held.%s" % fmt)
        rc, err = export(fmt, out, earlier)
        check(rc == 0, "%s: the earlier export: %s" % (fmt, err))
        before = read(out)
        with Holder(args, [out]):
            rc, err = export(fmt, out, sample)
        lines = err.splitlines()
        said = "korvel-export: %s %s" % (host.path(out), EXPORT_IN_USE)
        check(rc == 1 and lines and lines[-1] == said, "%s held: %d %r, not %r" % (fmt, rc, lines, said))
        check(read(out) == before, "%s held: the file changed" % fmt)
        check(not leftovers(work), "%s held: left %r" % (fmt, leftovers(work)))
        rc, err = export(fmt, out, sample)
        check(rc == 0 and read(out) != before, "%s let go: %d %s" % (fmt, rc, err))
    print("export: the output held in %s, each told as open in another program and kept" % ", ".join(formats))


CASES = {"hotsync": case_hotsync, "export": case_export}


def main():
    args = case_arguments(CASES, {"host": True, "bin": True, "sample": True, "holder": False},
                          lambda parser: parser.add_argument("--wine"))
    make_absolute(args, "work")
    if args.wine and not args.holder:
        print("FAILED: --wine needs --holder")
        return 1
    return run_case(CASES, args)


if __name__ == "__main__":
    sys.exit(main())
