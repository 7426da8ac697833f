#!/usr/bin/env python3
"""Benchmark of veltrane-saveopt against general duplicate-to-hard-link tools.

Builds the trees named by --trees, then runs on each, each time on a fresh
copy of the tree with a warm page cache:

  1gb, 3gb   Deus Ex-like save trees (about 1.1 GB and 3.3 GB) made with the
             shared generator ../shared/bench/make_save_tree.py (relative to
             the repository)
  200k       200,000 save files of one size (2 KB) in 2,000 folders: 100,000
             distinct ones and a copy of each, in another folder
  200kdistinct  200,000 distinct save files of one size (2 KB): nothing to link

After each run of veltrane-saveopt it runs once more on the tree it left (a
repeat run: nothing changed since), and prints that time beside the first.
veltrane-saveopt keeps its settings (and its CRC cache) in a scratch folder
of its own (XDG_CONFIG_HOME), never the user's.

The tools:

  veltrane   veltrane-saveopt TREE --yes           (the full tree)
  hardlink   hardlink -c TREE                      (util-linux; -c: content only)
  jdupes     jdupes -L -r TREE
  rdfind     rdfind -makehardlinks true TREE
  floor      reading once every file that shares its size with another file

The three tools get a copy that holds only the .dxs files outside "Current"
folders (they cannot tell those apart); the bytes they hold are the same.

For each it prints the wall time (best of --repeat runs), CPU time, peak
memory (/usr/bin/time -v), the bytes on disk reclaimed, and whether every
file still has its content (checked against the generator's manifest). Then
it checks the goals on each tree: veltrane at least as fast as the fastest
tool, within 2x of the floor, under 64 MB, at most 0.5x the time of jdupes on
the realistic trees and 0.8x on 200kdistinct, a repeat run at most 0.2x the
first, the same bytes reclaimed as hardlink and jdupes (rdfind reclaims less
when some copies of a content are hard links of each other already), nothing
lost. The load average of the machine is printed with each
tree: the machine may be shared. A run that has not ended after --timeout
seconds is killed, and its tool is left out of that tree's comparison.

Run as root on Debian 12 to let it install what is missing (jdupes, rdfind,
time); it builds veltrane-saveopt in build-bench/ unless --saveopt is given.

  bench/saveopt_bench.py [--trees 1gb,3gb,200k] [--repeat 3] [--timeout 600]
                         [--work /var/tmp/veltrane-bench]
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.normpath(os.path.join(REPO, "..", "shared", "bench", "make_save_tree.py"))
PACKAGES = {"jdupes": "jdupes", "rdfind": "rdfind", "/usr/bin/time": "time",
            "hardlink": "util-linux"}
MEMORY_GOAL = 64 * 1024 * 1024

# The floor: open each listed file, read it to its end in 256 KiB blocks (the
# block veltrane-saveopt compares in), close it. In C, so that nothing but the
# reading is measured.
FLOOR_SOURCE = r'''
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
int main(int argc, char** argv) {
    static char buffer[256 * 1024];
    FILE* list = fopen(argv[1], "rb");
    char* name = NULL;
    size_t capacity = 0;
    if (argc != 2 || !list)
        return 2;
    while (getdelim(&name, &capacity, '\0', list) > 0) {
        int fd = open(name, O_RDONLY);
        if (fd < 0) {
            perror(name);
            return 1;
        }
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
    return 0;
}
'''


def fail(message):
    print(f"saveopt_bench: {message}", file=sys.stderr)
    sys.exit(1)


def ensure_tools():
    missing = sorted({pkg for tool, pkg in PACKAGES.items() if not shutil.which(tool)})
    if not missing:
        return
    if os.geteuid() != 0:
        fail(f"missing packages {', '.join(missing)}; install them or run as root")
    print(f"installing {' '.join(missing)}", flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    if subprocess.run(["apt-get", "install", "-y", "-qq", *missing], env=env).returncode != 0:
        subprocess.run(["apt-get", "update", "-qq"], env=env, check=True)
        subprocess.run(["apt-get", "install", "-y", "-qq", *missing], env=env, check=True)
    for tool, pkg in PACKAGES.items():
        if not shutil.which(tool):
            fail(f"{tool} is still missing after installing {pkg}")


def build_saveopt():
    build = os.path.join(REPO, "build-bench")
    subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DVELTRANE_BUILD_GUI=OFF",
                    "-DVELTRANE_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "veltrane-saveopt"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "src", "cli", "veltrane-saveopt")


def generate(tree, manifest, saves, save_files_only):
    args = [sys.executable, GENERATOR, tree, "--saves", str(saves), "--seed", "1",
            "--manifest", manifest, "--summary-json", manifest + ".summary"]
    if save_files_only:
        args.append("--save-files-only")
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    with open(manifest + ".summary") as f:
        return json.load(f)


def generate_one_size(tree, manifest, distinct=100_000, size=2048, per_folder=100, copies=2):
    """Distinct files of one size and, with copies=2, a copy of each in another folder;
    returns the summary."""
    import random
    rng = random.Random(1)
    folders = max(1, copies * distinct // per_folder)
    with open(manifest, "w") as out:
        for i in range(distinct):
            data = rng.randbytes(size)
            digest = hashlib.sha256(data).hexdigest()
            for copy in range(copies):
                folder = (i // per_folder + copy * folders // 2) % folders
                rel = f"Save{folder:04d}/Slot{i % per_folder:03d}-{copy}.dxs"
                path = os.path.join(tree, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
                out.write(json.dumps({"path": rel, "sha256": digest}) + "\n")
    return {"files": copies * distinct, "bytes_apparent": copies * distinct * size,
            "save_files": copies * distinct, "expected_duplicate_count": (copies - 1) * distinct}


def all_files(tree):
    for folder, _, names in os.walk(os.fsencode(tree)):
        for name in names:
            yield os.path.join(folder, name)


def allocated_bytes(tree):
    """Bytes on disk of the files below tree, each file (inode) counted once."""
    seen = {}
    for path in all_files(tree):
        st = os.lstat(path)
        seen[(st.st_dev, st.st_ino)] = st.st_blocks * 512
    return sum(seen.values())


def warm(tree):
    for path in all_files(tree):
        with open(path, "rb", buffering=0) as f:
            while f.read(1 << 20):
                pass


def fresh_copy(master, target):
    if os.path.exists(target):
        shutil.rmtree(target)
    subprocess.run(["cp", "-a", master, target], check=True)  # keeps hard links
    subprocess.run(["sync", "-f", target], check=True)
    warm(target)


def content_intact(tree, manifest):
    bad = 0
    with open(manifest) as f:
        for line in f:
            entry = json.loads(line)
            path = os.path.join(os.fsencode(tree), os.fsencode(entry["path"]))
            digest = hashlib.sha256()
            try:
                with open(path, "rb") as g:
                    while chunk := g.read(1 << 20):
                        digest.update(chunk)
            except OSError:
                bad += 1
                continue
            bad += digest.hexdigest() != entry["sha256"]
    return bad


def floor_list(tree, listfile):
    """Every file whose size another file (inode) shares, one name per inode."""
    by_size = {}
    for path in all_files(tree):
        st = os.lstat(path)
        by_size.setdefault(st.st_size, {})[(st.st_dev, st.st_ino)] = path
    with open(listfile, "wb") as f:
        for inodes in by_size.values():
            if len(inodes) > 1:
                for path in inodes.values():
                    f.write(path + b"\0")


def timed(command, cwd, timeout):
    """Runs command under /usr/bin/time -v: (wall s, cpu s, peak RSS bytes). The wall
    time is taken here, to the microsecond; time(1) gives CPU time and memory. None
    when the command has not ended after timeout seconds (it is killed)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-v", "-o", report.name, *command], cwd=cwd,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                 start_new_session=True)
        try:
            _, stderr = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, 9)  # time(1) and the tool it runs
            child.communicate()
            return None
        wall = time.perf_counter() - start
        result = subprocess.CompletedProcess(command, child.returncode, None, stderr)
        if result.returncode != 0:
            fail(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()}")
        fields = {}
        for line in report.read().splitlines():
            key, _, value = line.strip().rpartition(": ")
            fields[key] = value
    cpu = float(fields["User time (seconds)"]) + float(fields["System time (seconds)"])
    return wall, cpu, int(fields["Maximum resident set size (kbytes)"]) * 1024


REALISTIC = {"1gb": 140, "3gb": 420}  # generator --saves


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def bench_tree(name, work, saveopt, repeat, only_tools, timeout):
    """Builds the tree, runs every tool on it; returns the goals and whether each was met."""
    full, only = os.path.join(work, "full"), os.path.join(work, "saves-only")
    print(f"\n== tree {name}: generating in {work} (load {load()})", flush=True)
    if name in REALISTIC:
        summary = generate(full, full + ".manifest", REALISTIC[name], False)
        generate(only, only + ".manifest", REALISTIC[name], True)
    elif name == "200kdistinct":
        summary = generate_one_size(full, full + ".manifest", distinct=200_000, copies=1)
        only = full
    else:
        summary = generate_one_size(full, full + ".manifest")
        only = full  # nothing but save files already
    print(f"tree {name}: {summary['files']} files, {summary['bytes_apparent']} bytes; "
          f"{summary['save_files']} save files, {summary['expected_duplicate_count']} "
          f"duplicates expected", flush=True)

    run = os.path.join(work, "run")
    listfile = os.path.join(work, "floor.list")
    floor = os.path.join(work, "floor")
    with open(floor + ".c", "w") as f:
        f.write(FLOOR_SOURCE)
    subprocess.run(["cc", "-O2", "-o", floor, floor + ".c"], check=True)
    tools = {
        "veltrane": (full, ["env", "XDG_CONFIG_HOME=" + os.path.join(work, "config"), saveopt,
                            run, "--yes"]),
        "hardlink": (only, ["hardlink", "-c", "-q", run]),
        "jdupes": (only, ["jdupes", "-L", "-r", "-q", run]),
        "rdfind": (only, ["rdfind", "-makehardlinks", "true", "-outputname",
                          os.path.join(work, "rdfind.txt"), run]),
        "floor": (only, [floor, listfile]),
    }
    tools = {tool: spec for tool, spec in tools.items() if tool in only_tools}
    results = {tool: {"wall": [], "cpu": [], "rss": [], "load": []} for tool in tools}
    for rep in range(repeat):
        for tool, (master, command) in tools.items():
            if results[tool].get("unfinished"):
                continue
            fresh_copy(master, run)
            if tool == "floor":
                floor_list(run, listfile)
            before = allocated_bytes(run)
            r = results[tool]
            r["load"].append(os.getloadavg()[0])
            measured = timed(command, work, timeout)
            if measured is None:
                print(f"run {rep + 1}/{repeat} {tool:9s} killed after {timeout} s "
                      f"(load {load()})", flush=True)
                r["unfinished"] = True
                continue
            wall, cpu, rss = measured
            r["wall"].append(wall)
            r["cpu"].append(cpu)
            r["rss"].append(rss)
            r["reclaimed"] = before - allocated_bytes(run)
            r["lost"] = content_intact(run, master + ".manifest")
            print(f"run {rep + 1}/{repeat} {tool:9s} {wall:7.3f} s  (load {load()})", flush=True)
            if tool == "veltrane":
                again = timed(command, work, timeout)
                if again is not None:
                    r.setdefault("repeat", []).append(again[0])
                    r["rss"].append(again[2])
                    print(f"run {rep + 1}/{repeat} {'repeat':9s} {again[0]:7.3f} s  "
                          f"(load {load()})", flush=True)

    print()
    print(f"tree {name}")
    print(f"{'':10s}{'best s':>8s}{'median s':>10s}{'cpu s':>8s}{'peak MB':>9s}"
          f"{'reclaimed bytes':>17s}{'load':>6s}  content")
    for tool, r in list(results.items()):
        if r.get("unfinished"):
            print(f"{tool:10s} did not end within {timeout} s")
            if tool == "veltrane":
                return [(f"{name}: veltrane ended within {timeout} s", False)]
            del results[tool]
            continue
        print(f"{tool:10s}{min(r['wall']):8.3f}{statistics.median(r['wall']):10.3f}"
              f"{min(r['cpu']):8.2f}{max(r['rss']) / 2**20:9.1f}{r['reclaimed']:17d}"
              f"{max(r['load']):6.1f}  "
              f"{'intact' if r['lost'] == 0 else str(r['lost']) + ' files wrong'}")

    ours = results["veltrane"]
    best = min(ours["wall"])
    goals = [
        (f"{name}: peak memory under 64 MB ({max(ours['rss']) / 2**20:.1f} MB)",
         max(ours["rss"]) < MEMORY_GOAL),
        (f"{name}: every file's content intact", all(r["lost"] == 0 for r in results.values())),
    ]
    others = [n for n in ("hardlink", "jdupes", "rdfind") if n in results]
    if others:
        fastest = min(others, key=lambda n: min(results[n]["wall"]))
        goals.append((f"{name}: as fast as the fastest tool ({fastest}; "
                      f"{best / min(results[fastest]['wall']):.2f}x)",
                      best <= min(results[fastest]["wall"])))
        # rdfind leaves a content partly unlinked when some of its names are
        # hard links of each other already, so it is shown but not the measure.
        goals.append((f"{name}: same bytes reclaimed as " + " and ".join(
            n for n in ("hardlink", "jdupes") if n in results),
            all(results[n]["reclaimed"] == ours["reclaimed"]
                for n in ("hardlink", "jdupes") if n in results)))
    if "floor" in results:
        floor_wall = min(results["floor"]["wall"])
        goals.append((f"{name}: within 2x of the floor ({best / floor_wall:.2f}x)",
                      best <= 2 * floor_wall))
    if "jdupes" in results and (name in REALISTIC or name == "200kdistinct"):
        jdupes = min(results["jdupes"]["wall"])
        limit = 0.5 if name in REALISTIC else 0.8
        goals.append((f"{name}: at most {limit}x the time of jdupes ({best / jdupes:.2f}x)",
                      best <= limit * jdupes))
    if ours.get("repeat"):
        again = min(ours["repeat"])
        print(f"veltrane repeat run on the tree it left: {again:.3f} s "
              f"({again / best:.2f}x the first)")
        goals.append((f"{name}: a repeat run at most 0.2x the first ({again / best:.2f}x)",
                      again <= 0.2 * best))
    return goals


def main():
    global GENERATOR
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--trees", default="1gb,3gb,200k",
                    help="comma-separated trees to run: 1gb, 3gb, 200k, 200kdistinct")
    ap.add_argument("--repeat", type=int, default=3, help="runs per tool; the best counts")
    ap.add_argument("--tools", default="veltrane,hardlink,jdupes,rdfind,floor",
                    help="comma-separated tools to run (veltrane always runs)")
    ap.add_argument("--work", default="/var/tmp/veltrane-bench", help="scratch folder")
    ap.add_argument("--saveopt", help="veltrane-saveopt to use instead of building one")
    ap.add_argument("--generator", default=GENERATOR,
                    help="make_save_tree.py, when the repository is not next to shared/")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    ap.add_argument("--timeout", type=float, default=600,
                    help="seconds after which a tool's run is killed and left out "
                         "(util-linux hardlink is quadratic on the 200k tree)")
    args = ap.parse_args()
    GENERATOR = os.path.abspath(args.generator)
    trees = [t.strip() for t in args.trees.split(",") if t.strip()]
    for tree in trees:
        if tree not in REALISTIC and tree not in ("200k", "200kdistinct"):
            fail(f"unknown tree {tree}; choose among 1gb, 3gb, 200k, 200kdistinct")

    if any(t in REALISTIC for t in trees) and not os.path.isfile(GENERATOR):
        fail(f"the tree generator is missing: {GENERATOR} (expected next to the repository, "
             "in ../shared/bench/; see --generator)")
    ensure_tools()
    saveopt = os.path.abspath(args.saveopt) if args.saveopt else build_saveopt()

    goals = []
    for tree in trees:
        work = os.path.join(os.path.abspath(args.work), tree)
        if os.path.exists(work):
            shutil.rmtree(work)
        os.makedirs(work)
        goals += bench_tree(tree, work, saveopt, args.repeat,
                            {"veltrane", *(t.strip() for t in args.tools.split(","))},
                            args.timeout)
        if not args.keep:
            shutil.rmtree(work)

    print()
    for text, met in goals:
        print(f"{'met    ' if met else 'MISSED '} {text}")
    return 0 if all(met for _, met in goals) else 1


if __name__ == "__main__":
    sys.exit(main())
