#!/usr/bin/env python3
"""Kills veltrane-saveopt with SIGKILL at random moments, then runs it again.

Each trial copies a tree of save files (distinct files of one size and a copy
of each, as the 200k tree of saveopt_bench.py, but smaller), starts
veltrane-saveopt on it, kills it after a random delay within the time a whole
run takes, and runs it once more to its end. It then checks that every save
file still has its content, that no ".veltrane-" temporary name is left, and
that every duplicate is a link of its copy. --work may be on a file system
without an exchange of names (a bindfs or ntfs-3g mount) to try that case.

  bench/saveopt_kill.py --saveopt build/src/cli/veltrane-saveopt [--trials 100]
"""

import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import saveopt_bench  # noqa: E402


def check(tree, manifest):
    lost = saveopt_bench.content_intact(tree, manifest)
    leftovers = [p for p in saveopt_bench.all_files(tree)
                 if os.path.basename(p).startswith(b".veltrane-")]
    inodes = {os.lstat(p).st_ino for p in saveopt_bench.all_files(tree)}
    return lost, leftovers, len(inodes)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--saveopt", required=True)
    ap.add_argument("--trials", type=int, default=100)
    ap.add_argument("--distinct", type=int, default=3000)
    ap.add_argument("--work", default="/var/tmp/veltrane-kill")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    saveopt = os.path.abspath(args.saveopt)
    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    master, run = os.path.join(args.work, "master"), os.path.join(args.work, "run")
    os.makedirs(master)
    # The optimizer's settings (its CRC cache) in the scratch folder, not the user's.
    os.environ["XDG_CONFIG_HOME"] = os.path.join(args.work, "config")
    summary = saveopt_bench.generate_one_size(master, master + ".manifest",
                                              distinct=args.distinct, per_folder=50)

    saveopt_bench.fresh_copy(master, run)
    start = time.perf_counter()
    subprocess.run([saveopt, run, "--yes"], check=True, stdout=subprocess.DEVNULL)
    whole = time.perf_counter() - start
    print(f"{summary['files']} files; a whole run takes {whole:.3f} s", flush=True)

    bad = 0
    killed_with_leftovers = 0
    for trial in range(args.trials):
        saveopt_bench.fresh_copy(master, run)
        delay = rng.uniform(0, whole)
        child = subprocess.Popen([saveopt, run, "--yes"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
        child.wait()
        _, left_by_kill, _ = check(run, master + ".manifest")
        killed_with_leftovers += bool(left_by_kill)
        result = subprocess.run([saveopt, run, "--yes"], stdout=subprocess.PIPE, text=True)
        lost, leftovers, inodes = check(run, master + ".manifest")
        ok = result.returncode == 0 and lost == 0 and not leftovers and inodes == args.distinct
        bad += not ok
        if not ok:
            print(f"trial {trial + 1}: killed after {delay:.3f} s: exit {result.returncode}, "
                  f"{lost} files wrong, {len(leftovers)} temporary names left, "
                  f"{inodes} files for {args.distinct} contents", flush=True)
    print(f"{args.trials} trials: {bad} failed; {killed_with_leftovers} kills left temporary "
          f"names that the next run had to remove")
    shutil.rmtree(args.work)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
