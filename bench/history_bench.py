#!/usr/bin/env python3
"""Benchmark of the save history: a snapshot of a realistic save tree.

Builds the 1 GB Deus Ex-like save tree of bench/saveopt_bench.py with the
shared generator ../shared/bench/make_save_tree.py (GAME/Save/SaveNNNN and
GAME/Save/Current), then measures, each the best of --repeat runs:

  snapshot     veltrane-saveopt --snapshot GAME/Save   (a new snapshot of every slot)
  unchanged    the same again with no save changed     (compares, keeps nothing)
  one slot     the same after the game rewrote one slot
  baseline     veltrane-saveopt --snapshot on an empty save folder: the cost of
               starting the program, taken off the figures above
  cp -al       cp -al of the slots (links, as the snapshot makes)
  cp -a        cp -a of the slots (a full copy)

and the disk space a snapshot adds (du -sk of GAME before and after; du counts
each file once). The time "Run!" waits before starting the game is the
snapshot's time less the baseline: "unchanged" for a start with no new save,
"one slot" for the usual start after playing. Goal: under 0.3 s for the tree,
and only directory entries added.

  bench/history_bench.py [--saves 140] [--repeat 3] [--work /var/tmp/veltrane-history-bench]
                         [--saveopt build/src/cli/veltrane-saveopt] [--generator FILE]
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from saveopt_bench import GENERATOR, build_saveopt  # the same tree and build as the optimizer's

GOAL_SECONDS = 0.3


def du_kib(path):
    out = subprocess.run(["du", "-sk", path], check=True, capture_output=True, text=True).stdout
    return int(out.split()[0])


def timed(command, env=None):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return elapsed, result.stdout.strip()


def slots(save):
    return sorted(n for n in os.listdir(save)
                  if (n.lower().startswith("save") or n.lower() == "quicksave")
                  and os.path.isdir(os.path.join(save, n)))


def sync():
    subprocess.run(["sync"], check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--saves", type=int, default=140, help="saves of the tree (140: about 1.1 GB)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--work", default="/var/tmp/veltrane-history-bench")
    ap.add_argument("--saveopt", help="veltrane-saveopt to use instead of building one")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    ap.add_argument("--generator", default=GENERATOR,
                    help="make_save_tree.py (default: ../shared/bench/ beside the repository)")
    args = ap.parse_args()

    saveopt = os.path.abspath(args.saveopt) if args.saveopt else build_saveopt()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    game = os.path.join(work, "game")
    save = os.path.join(game, "Save")
    history = os.path.join(game, "SaveHistory")
    empty = os.path.join(work, "empty", "Save")
    os.makedirs(empty)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               WINEPREFIX=os.path.join(work, "prefix"), HOME=os.path.join(work, "home"))
    os.makedirs(env["HOME"])

    print(f"Generating a tree of {args.saves} saves ...", flush=True)
    subprocess.run([sys.executable, args.generator, game, "--saves", str(args.saves), "--seed", "1"],
                   check=True, stdout=subprocess.DEVNULL)
    slot_names = slots(save)
    files = sum(len(os.listdir(os.path.join(save, s))) for s in slot_names)
    apparent = sum(os.lstat(os.path.join(save, s, f)).st_size
                   for s in slot_names for f in os.listdir(os.path.join(save, s)))
    print(f"Tree: {len(slot_names)} slots, {files} files, {apparent / 1e9:.2f} GB "
          f"(load average {os.getloadavg()[0]:.2f})")
    sync()

    def snapshot(folder):
        return timed([saveopt, "--snapshot", folder], env)

    baseline = min(snapshot(empty)[0] for _ in range(args.repeat))

    made, unchanged, one_slot = [], [], []
    added_kib = None
    for run in range(args.repeat):
        shutil.rmtree(history, ignore_errors=True)
        sync()
        before = du_kib(game)
        seconds, out = snapshot(save)
        made.append(seconds)
        if run == 0:
            print(f"  {out}")
            sync()
            added_kib = du_kib(game) - before
        unchanged.append(snapshot(save)[0])
        # The game saves over one slot: its folder emptied, new files written.
        slot = os.path.join(save, slot_names[run % len(slot_names)])
        kept = {n: open(os.path.join(slot, n), "rb").read() for n in os.listdir(slot)}
        for n in kept:
            os.unlink(os.path.join(slot, n))
        for n, data in kept.items():
            with open(os.path.join(slot, n), "wb") as f:
                f.write(data)
        sync()
        one_slot.append(snapshot(save)[0])

    def copy_time(flags):
        best = None
        for _ in range(args.repeat):
            target = os.path.join(work, "copy")
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            sync()
            start = time.perf_counter()
            subprocess.run(["cp", flags] + [os.path.join(save, s) for s in slot_names] + [target],
                           check=True)
            sync()
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        return best

    cp_al = copy_time("-al")
    cp_a = copy_time("-a")

    print(f"{'':28}{'seconds':>10}")
    print(f"{'program start (baseline)':28}{baseline:10.3f}")
    print(f"{'snapshot, all slots new':28}{min(made):10.3f}   less baseline {min(made) - baseline:.3f}")
    print(f"{'snapshot, nothing changed':28}{min(unchanged):10.3f}   less baseline "
          f"{min(unchanged) - baseline:.3f}")
    print(f"{'snapshot, one slot changed':28}{min(one_slot):10.3f}   less baseline "
          f"{min(one_slot) - baseline:.3f}")
    print(f"{'cp -al of the slots':28}{cp_al:10.3f}")
    print(f"{'cp -a of the slots':28}{cp_a:10.3f}")
    print(f"Disk space a snapshot added (du -sk before and after): {added_kib} KiB "
          f"for {files} files in {len(slot_names)} slots")
    worst = max(min(made), min(one_slot)) - baseline
    print(f"Goal: a snapshot under {GOAL_SECONDS} s: "
          f"{'met' if worst < GOAL_SECONDS else 'NOT met'} ({worst:.3f} s)")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
