"""The setup program, installed and removed silently in a fresh wine prefix as an
administrator would: made by cpack beside the ZIP; its files, the uninstall entry in the
32-bit view of the registry, a HotSync through the installed DLL from a host of its own,
an install over the same version, also by the folder's short name, a DLL held by a running
host refused without a change, an install into the HotSync manager's folder that touches
none of the manager's files (its INSTALL.txt too), a copy of the uninstaller in another
folder that removes nothing, and nothing of it left after removal but the users' HotSync
files.

    check_setup.py --build BUILD_DIR --work DIR --sample DIR --holder PROGRAM
"""
import argparse
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile

FILES = ["KorvelConduit-INSTALL.txt", "KorvelConduit-uninstall.exe", "KorvelConduit.dll", "korvel-export.exe"]
KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvelConduit"
UNINSTALL = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
DEFAULT = "C:\\Program Files\\Korvel Conduit"
MANAGER = "C:\\HotSync"  # the HotSync manager's folder: its host, libraries and help


def fail(message):
    print("FAILED: %s" % message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Prefix:
    def __init__(self, path):
        self.path = path
        self.env = dict(os.environ, WINEPREFIX=path, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8")
        r = subprocess.run(["wineboot", "-i"], env=self.env, capture_output=True, timeout=600)
        self.settle()
        check(r.returncode == 0 and os.path.exists(os.path.join(path, "system.reg")),
              "no fresh wine prefix: %s" % r.stderr.decode())

    def unix(self, windows):
        check(windows[1:3] == ":\\", "not a Windows path: %s" % windows)
        return os.path.join(self.path, "drive_" + windows[0].lower(), *windows[3:].split("\\"))

    def run(self, *command, timeout=300):
        r = subprocess.run(["wine"] + list(command), env=self.env, capture_output=True, timeout=timeout)
        return r.returncode, r.stdout.decode("cp1252").replace("\r\n", "\n"), r.stderr.decode("cp1252")

    def settle(self):
        """Waits for every process of the prefix (an uninstaller's copy of itself too)."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=600)

    def entry(self):
        """The uninstall entry's values in the 32-bit view (the only one of a 32-bit
        prefix; WOW6432Node under 64-bit Windows), or None."""
        rc, out, _ = self.run("reg", "query", KEY, "/reg:32")
        if rc != 0:
            return None
        values = {}
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def entries(self):
        """The names of the uninstall entries that are Korvel's."""
        rc, out, _ = self.run("reg", "query", UNINSTALL, "/reg:32")
        return sorted(line.strip().rsplit("\\", 1)[-1] for line in out.splitlines()
                      if line.startswith("HKEY_") and "korvel" in line.lower())

    def files(self):
        """Every file and folder under drive_c but the temporary folders, which wine and
        an uninstaller's copy of itself use."""
        root = os.path.join(self.path, "drive_c")
        found = set()
        for top, dirs, names in os.walk(root):
            relative = os.path.relpath(top, root)
            if "temp" in relative.lower().split(os.sep):
                continue
            found.update(os.path.join(relative, n) for n in dirs + names)
        return found


def main():
    parser = argparse.ArgumentParser()
    for name in ("build", "work", "sample", "holder"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    r = subprocess.run(["cpack", "-B", os.path.join(args.work, "cpack")], cwd=args.build, capture_output=True)
    check(r.returncode == 0, "cpack: %s" % (r.stdout + r.stderr).decode())
    setups = glob.glob(os.path.join(args.work, "cpack", "KorvelConduit-*-setup.exe"))
    zips = glob.glob(os.path.join(args.work, "cpack", "KorvelConduit-*-win32.zip"))
    check(len(setups) == 1 and len(zips) == 1, "cpack made %r" % os.listdir(os.path.join(args.work, "cpack")))
    version = os.path.basename(setups[0])[len("KorvelConduit-"):-len("-setup.exe")]
    with zipfile.ZipFile(zips[0]) as package:
        shipped = {name: hashlib.sha256(package.read(name)).hexdigest() for name in package.namelist()}

    prefix = Prefix(os.path.join(args.work, "prefix"))
    shutil.copy2(setups[0], prefix.unix("C:\\setup.exe"))
    manager = prefix.unix(MANAGER)
    os.makedirs(manager)
    for name in ("korvel-host.exe", "sync20.dll", "hslog20.dll"):
        shutil.copy2(os.path.join(args.build, "bin", name), manager)
    # The holder stands for the running HotSync manager: it loads the conduit from there.
    shutil.copy2(args.holder, manager)
    for name, text in (("hotsync.hlp", b"the HotSync manager's own help file"),
                       ("INSTALL.txt", b"the HotSync manager's own install text")):
        with open(os.path.join(manager, name), "wb") as f:
            f.write(text)
    managers = {name: digest(os.path.join(manager, name)) for name in os.listdir(manager)}
    before = prefix.files()

    def install(*options):
        rc, out, err = prefix.run("C:\\setup.exe", "/S", *options)
        prefix.settle()
        return rc

    def installed(folder, what):
        path = prefix.unix(folder)
        check(os.path.isdir(path), "%s: no %s" % (what, folder))
        names = sorted(os.listdir(path), key=str.lower)
        ours = [n for n in names if n not in managers]
        check(ours == sorted(FILES, key=str.lower), "%s: %s holds %r, not %r" % (what, folder, ours, FILES))
        for name, sha in shipped.items():
            check(digest(os.path.join(path, name)) == sha, "%s: %s is not the ZIP's" % (what, name))
        entry = prefix.entry()
        check(entry is not None, "%s: no uninstall entry %s in the 32-bit view" % (what, KEY))
        uninstaller = "%s\\KorvelConduit-uninstall.exe" % folder
        wanted = {"DisplayName": "Korvel Conduit", "DisplayVersion": version, "Publisher": "Korvel Conduit developers",
                  "InstallLocation": folder, "UninstallString": '"%s"' % uninstaller,
                  "QuietUninstallString": '"%s" /S' % uninstaller}
        for name, value in wanted.items():
            check(entry.get(name) == value, "%s: the entry's %s is %r, not %r" % (what, name, entry.get(name), value))
        size = int(entry.get("EstimatedSize", "0"), 16)
        files_kb = sum(os.path.getsize(os.path.join(path, n)) for n in shipped) // 1024
        check(files_kb <= size <= files_kb + 8, "%s: EstimatedSize %d KB for %d KB of files" % (what, size, files_kb))
        check(prefix.entries() == ["KorvelConduit"], "%s: uninstall entries %r" % (what, prefix.entries()))
        check({n: digest(os.path.join(manager, n)) for n in managers} == managers,
              "%s: a file of the HotSync manager's changed" % what)

    # The default folder, then a HotSync through the installed DLL from the manager's host.
    check(install() == 0, "the silent install failed")
    installed(DEFAULT, "installed")
    conduit = DEFAULT + "\\KorvelConduit.dll"
    user = "C:\\users\\J\u00fcrgen\\Korvel"
    rc, out, err = prefix.run(MANAGER + "\\korvel-host.exe", "--conduit", conduit,
                              "--handheld", "Z:" + args.sample.replace("/", "\\"), "--user-dir", user)
    written = [p for p in ("KorvelExport.xls", "Backup\\Korvel_DB.pdb", "KorvelLog.xlsx")
               if os.path.isfile(prefix.unix(user + "\\" + p))]
    check(rc == 0 and len(written) == 3, "a HotSync through the installed DLL: %d, wrote %r\n%s%s" % (rc, written, out, err))
    users = {p: digest(prefix.unix(user + "\\" + p)) for p in written}

    # Over the same version: the same files, one entry; also with the folder spelt by its
    # short name, which is the same folder, not an earlier one to remove.
    check(install() == 0, "the install over the same version failed")
    installed(DEFAULT, "installed again")
    # (Wine's cmd shortens every part of a file's path, not a folder's own last part; /D=
    # takes no quotes, so the short name must hold no space.)
    with open(prefix.unix("C:\\short.bat"), "w") as f:
        f.write('@for %%%%I in ("%s\\KorvelConduit.dll") do @echo %%%%~sI\r\n' % DEFAULT)
    rc, short, _ = prefix.run("cmd", "/c", "C:\\short.bat")
    os.remove(prefix.unix("C:\\short.bat"))
    short = short.strip().rsplit("\\", 1)[0]
    check(rc == 0 and "~" in short.rsplit("\\", 1)[-1] and " " not in short, "no short name for %s: %r" % (DEFAULT, short))
    check(install("/D=" + short) == 0, "the install by the short name %s failed" % short)
    installed(DEFAULT, "installed again by the short name %s" % short)

    # Into the manager's folder (/D=), which moves the earlier install: one copy, one entry.
    check(install("/D=" + MANAGER) == 0, "the install into the HotSync manager's folder failed")
    installed(MANAGER, "in the manager's folder")
    check(not os.path.exists(prefix.unix(DEFAULT)), "the earlier install in %s was left" % DEFAULT)
    rc, out, err = prefix.run(MANAGER + "\\korvel-host.exe", "--conduit", MANAGER + "\\KorvelConduit.dll",
                              "--identity")
    check(rc == 0 and "Korvel Conduit" in out, "the DLL in the manager's folder does not load: %s%s" % (out, err))

    # A running HotSync manager holds the DLL: the setup and the uninstaller refuse and
    # change nothing. (In its place, _?=, the uninstaller's exit status is its own, not that
    # of its copy; wine would quote a folder with a space in it, which _?= does not take.)
    conduit = MANAGER + "\\KorvelConduit.dll"
    dll = prefix.unix(conduit)
    stamp = os.stat(dll).st_mtime_ns
    holder = subprocess.Popen(["wine", MANAGER + "\\korvel-file-holder.exe", "--load", conduit], env=prefix.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    said = holder.stdout.readline()
    if said.strip() != b"held":
        holder.kill()
        fail("the holder did not load the DLL: %r %r" % (said, holder.stderr.read()))
    rc_install, _, _ = prefix.run("C:\\setup.exe", "/S")
    rc_remove, _, _ = prefix.run(MANAGER + "\\KorvelConduit-uninstall.exe", "/S", "_?=" + MANAGER)
    holder.stdin.close()
    holder.wait(timeout=60)
    check(rc_install == 2, "the setup with the DLL in use: exit %d, not 2" % rc_install)
    check(rc_remove == 2, "the uninstaller with the DLL in use: exit %d, not 2" % rc_remove)
    check(os.stat(dll).st_mtime_ns == stamp, "the DLL in use was replaced")
    installed(MANAGER, "with the DLL in use")

    # A copy of the uninstaller in another folder, beside files of the same names (the
    # ZIP's, unpacked there): it removes nothing there, and the install stays whole.
    elsewhere = prefix.unix("C:\\Elsewhere")
    os.makedirs(elsewhere)
    with zipfile.ZipFile(zips[0]) as package:
        package.extractall(elsewhere)
    shutil.copy2(prefix.unix(MANAGER + "\\KorvelConduit-uninstall.exe"), elsewhere)
    with open(os.path.join(elsewhere, "INSTALL.txt"), "wb") as f:
        f.write(b"another program's")
    theirs = {n: digest(os.path.join(elsewhere, n)) for n in os.listdir(elsewhere)}
    rc, _, _ = prefix.run("C:\\Elsewhere\\KorvelConduit-uninstall.exe", "/S", "_?=C:\\Elsewhere")
    prefix.settle()
    check(rc == 2, "the uninstaller's copy in another folder: exit %d, not 2" % rc)
    check({n: digest(os.path.join(elsewhere, n)) for n in os.listdir(elsewhere)} == theirs,
          "the uninstaller's copy changed %s: %r" % (elsewhere, sorted(os.listdir(elsewhere))))
    installed(MANAGER, "after a copy of the uninstaller ran elsewhere")
    shutil.rmtree(elsewhere)

    # Removed: exactly what the setup wrote; the manager's files and the users' stay.
    rc, _, _ = prefix.run(MANAGER + "\\KorvelConduit-uninstall.exe", "/S")
    prefix.settle()
    check(rc == 0, "the silent uninstall failed: %d" % rc)
    check(prefix.entry() is None and prefix.entries() == [], "the uninstall entry was left: %r" % prefix.entries())
    check(sorted(os.listdir(manager)) == sorted(managers), "the manager's folder holds %r" % os.listdir(manager))
    check({n: digest(os.path.join(manager, n)) for n in managers} == managers, "a file of the manager's changed")
    check({p: digest(prefix.unix(user + "\\" + p)) for p in written} == users, "a user's HotSync file changed")
    users_folder = os.path.relpath(prefix.unix(user), os.path.join(prefix.path, "drive_c"))
    left = sorted(p for p in prefix.files() - before
                  if not (p + os.sep).startswith(users_folder + os.sep) and not users_folder.startswith(p + os.sep))
    check(not left, "left after removal: %r" % left[:20])
    prefix.settle()  # the registry is on disk once the prefix's server has ended
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix.path, hive), encoding="utf-8", errors="replace") as f:
            lines = [line.strip() for line in f if "korvel" in line.lower()]
        check(not lines, "left in the registry's %s: %r" % (hive, lines[:5]))
    print("setup: %s installs %s silently, its entry in the 32-bit view, a HotSync through it, again over "
          "itself, refused with the DLL in use, into the HotSync manager's folder without touching its files, "
          "and is removed with nothing left but the users' files" % (os.path.basename(setups[0]), ", ".join(FILES)))


if __name__ == "__main__":
    main()
