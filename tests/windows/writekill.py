#!/usr/bin/env python3
"""Kill trials of the Windows writes under Wine.

writekill.exe writes an INI file again and again; it is killed with SIGKILL
(kill -9) at a random moment, and the next start of the program makes the
next access to the file and reports what it found. Once with a plain file,
once with a file that has a second name (a hard link), in a folder whose name
has letters outside ASCII. Every trial must leave the file present and whole
(old or new content), the link a name of the same file, and nothing else in
the folder after the next access.

    writekill.py WINE WRITEKILL_EXE WORK_FOLDER TRIALS

WINEPREFIX in the environment names the prefix. Prints one line per kind and
exits 1 when any trial failed.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import time


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start(wine, exe, args):
    return subprocess.Popen([wine, exe] + args, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)


def report(line):
    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
    return (fields.get("state", "?"), int(fields.get("found", "0")),
            int(fields.get("left", "-1")), fields.get("link", "?"))


def trials(wine, exe, folder, linked, count):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    ini = os.path.join(folder, "DeusEx.ini")
    args = [windows_path(ini)]
    subprocess.run([wine, exe, "--initial", args[0]], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if linked:
        link = os.path.join(folder, "DeusEx-link.ini")
        os.link(ini, link)
        args.append(windows_path(link))
    counts = {"missing": 0, "torn": 0, "left": 0, "broken": 0, "kills": 0, "other": 0,
              "found": 0}

    def tally(line):
        state, found, left, link = report(line)
        if found:
            counts["found"] += 1
        if state == "missing":
            counts["missing"] += 1
        elif state == "torn":
            counts["torn"] += 1
        elif state not in ("A", "B", "initial"):
            counts["other"] += 1
        if left != 0:
            counts["left"] += 1
        if linked and link != "ok":
            counts["broken"] += 1

    for i in range(count):
        writer = start(wine, exe, args + ["--write"])
        first = writer.stdout.readline()
        if i > 0:
            tally(first)
        second = writer.stdout.readline()
        if second.strip() != "writing":
            print("the writer did not start writing: " + first.strip() + " / " + second.strip())
            writer.kill()
            writer.wait()
            return None
        time.sleep(random.uniform(0.0, 0.3))
        os.kill(writer.pid, signal.SIGKILL)
        writer.wait()
        counts["kills"] += 1
    checker = start(wine, exe, args)
    tally(checker.stdout.readline())
    checker.wait()
    return counts


def main():
    wine, exe, work, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    failed = False
    for linked in (False, True):
        kind = "hard-linked" if linked else "plain"
        counts = trials(wine, exe, os.path.join(work, "Déus Ëx " + kind), linked, count)
        if counts is None:
            failed = True
            continue
        print("%s INI: %d kills during writes (%d left files of the writer for the next "
              "access), %d missing, %d torn, %d left something beside the file after the next "
              "access, %d broke the link, %d other" %
              (kind, counts["kills"], counts["found"], counts["missing"], counts["torn"],
               counts["left"], counts["broken"], counts["other"]))
        failed = failed or any(counts[k] for k in ("missing", "torn", "left", "broken", "other"))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
