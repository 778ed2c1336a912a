"""The ZIP a Windows user installs, tested as a user would: made by cpack, unpacked into
a fresh wine prefix under "C:\\Program Files\\Korvel Conduit", and used from there:
korvel-host.exe in a HotSync host's folder of its own (with the emulated sync20.dll and
hslog20.dll, which the package must never hold) loads the DLL from the package's
folder and a HotSync writes all three files; korvel-export.exe runs from there.

    check_package.py --build BUILD_DIR --work DIR --sample DIR
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import zipfile

EXPECTED = ["KorvelConduit-INSTALL.txt", "KorvelConduit.dll", "korvel-export.exe"]


def fail(message):
    print("FAILED: %s" % message)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    r = subprocess.run(["cpack", "-B", os.path.join(args.work, "cpack")], cwd=args.build, capture_output=True)
    if r.returncode != 0:
        fail("cpack: %s" % (r.stdout + r.stderr).decode())
    packages = glob.glob(os.path.join(args.work, "cpack", "KorvelConduit-*-win32.zip"))
    if len(packages) != 1:
        fail("cpack made %r" % os.listdir(os.path.join(args.work, "cpack")))
    with zipfile.ZipFile(packages[0]) as package:
        names = sorted(package.namelist(), key=str.lower)
        if names != sorted(EXPECTED, key=str.lower):
            fail("the package holds %r, not %r" % (names, EXPECTED))
        text = package.read("KorvelConduit-INSTALL.txt").decode("ascii")
        for needed in ("KoRv", "KorvelConduit.dll", "korvel-export.exe", "KorvelExport.xls", "hotsync.hlp",
                       "sync20.dll", "hslog20.dll", "\r\n", "32-bit", '"Korvel Data"', "restart the HotSync manager",
                       "Close KorvelLog.xlsx", "-setup.exe", "-win32.zip", "KorvelConduit-uninstall.exe",
                       "Unregister the conduit first"):
            if needed not in text:
                fail("KorvelConduit-INSTALL.txt does not mention %r" % needed)
        # Steps, in the order a user takes them.
        steps = [text.find("\r\n%d. %s" % (n, step)) for n, step in
                 enumerate(("Install", "Register", "Use", "Remove"), start=1)]
        if -1 in steps or steps != sorted(steps):
            fail("KorvelConduit-INSTALL.txt's steps are not install, register, use, remove: %r" % steps)
        long_lines = [line for line in text.split("\r\n") if len(line) > 80]
        if long_lines:
            fail("KorvelConduit-INSTALL.txt has lines longer than 80 characters: %r" % long_lines[:3])
        prefix = os.path.join(args.work, "prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=", LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8")
        r = subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=600)
        subprocess.run(["wineserver", "-w"], env=env, timeout=600)
        if r.returncode != 0 or not os.path.exists(os.path.join(prefix, "system.reg")):
            fail("no fresh wine prefix: %s" % r.stderr.decode())
        installed = os.path.join(prefix, "drive_c", "Program Files", "Korvel Conduit")
        package.extractall(installed)

    host = os.path.join(prefix, "drive_c", "HotSync")
    os.makedirs(host)
    for name in ("korvel-host.exe", "sync20.dll", "hslog20.dll"):
        shutil.copy2(os.path.join(args.build, "bin", name), host)

    def wine(*command):
        r = subprocess.run(["wine"] + list(command), env=env, capture_output=True, timeout=300)
        return r.returncode, r.stdout.decode("cp1252").replace("\r\n", "\n"), r.stderr.decode("cp1252")

    conduit = "C:\\Program Files\\Korvel Conduit\\KorvelConduit.dll"
    rc, out, err = wine("C:\\HotSync\\korvel-host.exe", "--conduit", conduit, "--identity")
    if rc != 0 or "Conduit name: Korvel Conduit" not in out:
        fail("the installed DLL does not load: %d %s %s" % (rc, out, err))
    sample = "Z:" + args.sample.replace("/", "\\")
    rc, out, err = wine("C:\\HotSync\\korvel-host.exe", "--conduit", conduit, "--handheld", sample,
                        "--user-dir", "C:\\users\\J\u00fcrgen\\Korvel", "--clock", "3793000000")
    user = os.path.join(prefix, "drive_c", "users", "J\u00fcrgen", "Korvel")
    written = [p for p in ("KorvelExport.xls", os.path.join("Backup", "Korvel_DB.pdb"), "KorvelLog.xlsx")
               if os.path.isfile(os.path.join(user, p))]
    if rc != 0 or len(written) != 3:
        fail("a HotSync through the installed DLL: %d, wrote %r\n%s%s" % (rc, written, out, err))
    leftovers = sorted(set(os.listdir(user)) - {"KorvelExport.xls", "Backup", "KorvelLog.xlsx"})
    if leftovers:
        fail("left beside the files: %r" % leftovers)
    rc, out, err = wine("C:\\Program Files\\Korvel Conduit\\korvel-export.exe", "--format", "csv", "-o",
                        "C:\\users\\J\u00fcrgen\\Korvel\\KorvelLog.csv", "C:\\users\\J\u00fcrgen\\Korvel\\Backup\\Korvel_DB.pdb")
    if rc != 0 or not os.path.isfile(os.path.join(user, "KorvelLog.csv")):
        fail("the installed korvel-export.exe: %d %s" % (rc, err))
    subprocess.run(["wineserver", "-k"], env=env, timeout=60)
    print("package: %s holds %s; from a fresh prefix the DLL loads, a HotSync writes all three files, "
          "korvel-export.exe runs" % (os.path.basename(packages[0]), ", ".join(names)))


if __name__ == "__main__":
    main()
