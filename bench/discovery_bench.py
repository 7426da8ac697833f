#!/usr/bin/env python3
"""Benchmark of finding the game's installations (what the launcher does at
start-up when the configured game folder cannot be found).

Lays out a home in a temporary folder holding all the stores at once, with
the clutter of a player who owns many games:

  Steam     ~/.local/share/Steam with a second library, the game's manifest
            and prefix, 300 manifests of other games, 6 Protons (one custom
            in compatibilitytools.d), config.vdf with 300 tool mappings and
            the default for all titles (proton_9), and an app catalogue
            (appcache/appinfo.vdf) of 30000 apps
  Heroic    ~/.config/heroic: 200 installed GOG games, one of them ours
  Lutris    ~/.config/lutris/games: 200 game files, one of them ours, and
            ~/.local/share/lutris/pga.db listing them and 40 uninstalled games
  Bottles   ~/.local/share/bottles: 20 bottles, one holding the game
  Wine      ~/.wine with the game in C:\\DeusEx

Then runs `veltrane-saveopt --list` (discovery and a listing) and
`veltrane-saveopt --help` (the same program start without discovery) with
warm caches, --repeat times each, and prints the best and median wall times,
the CPU times, and the difference of the best wall times: the time discovery
takes. Goal: under 50 ms.

  bench/discovery_bench.py [--saveopt build/src/cli/veltrane-saveopt] [--repeat 30]
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_MS = 50.0


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def fake_prefix(prefix, user):
    os.makedirs(os.path.join(prefix, "drive_c", "users", user, "Documents"), exist_ok=True)
    os.makedirs(os.path.join(prefix, "dosdevices"), exist_ok=True)
    os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
    os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))


def game(folder):
    write(os.path.join(folder, "System", "DeusEx.exe"), "MZ")


def write_catalogue(path, tools, apps=30000):
    """Steam's appcache/appinfo.vdf, version 0x29 (SteamDatabase/SteamAppInfo
    SteamAppInfoParser/AppInfo.cs; Matoking/protontricks src/protontricks/steam.py):
    30000 apps of about 600 bytes each (some 20 MB, as a client that has been
    online for a while keeps), the tools' manifests app among the last."""
    import struct
    keys, index = [], {}

    def key(k):
        if k not in index:
            index[k] = len(keys)
            keys.append(k)
        return struct.pack("<I", index[k])

    def node(k, v):
        if isinstance(v, dict):
            return b"\x00" + key(k) + b"".join(node(a, b) for a, b in v.items()) + b"\x08"
        if isinstance(v, int):
            return b"\x02" + key(k) + struct.pack("<i", v)
        return b"\x01" + key(k) + v.encode() + b"\x00"

    def entry(appid, info):
        data = node("appinfo", info) + b"\x08"
        return (struct.pack("<II", appid, 60 + len(data)) + struct.pack("<IIQ", 2, 1733011200, 7)
                + b"\xab" * 20 + struct.pack("<I", 26512345) + b"\xcd" * 20 + data)

    body = []
    for i in range(apps):
        appid = 100000 + i * 10
        body.append(entry(appid, {"appid": appid, "common": {
            "name": "Game number %d" % i, "type": "Game", "oslist": "windows",
            "osarch": "", "icon": "%040x" % (i * 7919), "logo": "%040x" % (i * 104729),
            "clienttga": "%040x" % i, "metacritic_url": "pc/game%d" % i},
            "extended": {"developer": "Studio %d" % (i % 97), "gamedir": "game%d" % i,
                         "homepage": "https://example.invalid/%d" % i, "icon": "icon%d" % i},
            "config": {"installdir": "Game %d" % i, "launch": {"0": {
                "executable": "game%d.exe" % i, "type": "default",
                "config": {"oslist": "windows"}}}}}))
        if i == apps - 50:
            body.append(entry(891390, {"appid": 891390, "common": {
                "name": "SteamPlay 2.0 Manifests", "type": "Config"}, "extended": {
                "compat_tools": {("proton_%s" % n): {"appid": int(a), "from_oslist": "windows",
                                                     "to_oslist": "linux"}
                                 for a, n in [("1580130", "63"), ("1887720", "7"),
                                              ("2348590", "8"), ("2805730", "9"),
                                              ("1493710", "experimental")]}}}))
    body = b"".join(body) + struct.pack("<I", 0)
    header = struct.pack("<IIq", 0x07564429, 1, 16 + len(body))
    table = struct.pack("<I", len(keys)) + b"".join(k.encode() + b"\x00" for k in keys)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + body + table)


def make_home(home):
    steam = os.path.join(home, ".local/share/Steam")
    library = os.path.join(home, "disk2/SteamLibrary")
    write(os.path.join(steam, "steamapps/libraryfolders.vdf"),
          '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n'
          '\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' % (steam, library))
    for i in range(300):
        write(os.path.join(steam, "steamapps/appmanifest_%d.acf" % (10000 + i)),
              '"AppState"\n{\n\t"appid"\t\t"%d"\n\t"installdir"\t\t"Game %d"\n}\n' % (10000 + i, i))
    write(os.path.join(library, "steamapps/appmanifest_6910.acf"),
          '"AppState"\n{\n\t"appid"\t\t"6910"\n\t"installdir"\t\t"Deus Ex"\n}\n')
    game(os.path.join(library, "steamapps/common/Deus Ex"))
    fake_prefix(os.path.join(library, "steamapps/compatdata/6910/pfx"), "steamuser")
    tools = {"1580130": "Proton 6.3", "1887720": "Proton 7.0", "2348590": "Proton 8.0",
             "2805730": "Proton 9.0 (Beta)", "1493710": "Proton - Experimental"}
    for appid, name in tools.items():
        write(os.path.join(steam, "steamapps/common", name, "proton"), "#!/bin/sh\n")
        write(os.path.join(steam, "steamapps/appmanifest_%s.acf" % appid),
              '"AppState"\n{\n\t"appid"\t\t"%s"\n\t"name"\t\t"%s"\n\t"installdir"\t\t"%s"\n}\n'
              % (appid, name, name))
    custom = os.path.join(steam, "compatibilitytools.d/GE-Proton8-26")
    write(os.path.join(custom, "proton"), "#!/bin/sh\n")
    write(os.path.join(custom, "compatibilitytool.vdf"),
          '"compatibilitytools" { "compat_tools" { "GE-Proton8-26" { "install_path" "." '
          '"display_name" "GE-Proton8-26" } } }\n')
    mappings = "".join('\t\t\t\t\t"%d" { "name" "proton_8" "config" "" "priority" "250" }\n'
                       % (10000 + i) for i in range(300))
    # No entry of the game's own: Steam's default for all titles, one of its
    # own tools by its internal name, found through the app catalogue.
    write(os.path.join(steam, "config/config.vdf"),
          '"InstallConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n'
          '\t\t\t\t"CompatToolMapping"\n\t\t\t\t{\n' + mappings +
          '\t\t\t\t\t"0" { "name" "proton_9" }\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n')
    write_catalogue(os.path.join(steam, "appcache/appinfo.vdf"), tools)

    heroic = os.path.join(home, ".config/heroic")
    entries = []
    for i in range(200):
        folder = os.path.join(home, "Games/Heroic", "Game %d" % i if i else "Deus Ex")
        os.makedirs(folder, exist_ok=True)
        app = "1207658995" if i == 0 else str(1000000 + i)
        entries.append('{"platform": "windows", "appName": "%s", "install_path": "%s"}' % (app, folder))
        write(os.path.join(heroic, "GamesConfig", app + ".json"),
              '{"%s": {"winePrefix": "%s", "wineVersion": {"bin": "/usr/bin/wine", '
              '"name": "Wine - Wine-GE-Proton8-26", "type": "wine"}}}\n'
              % (app, os.path.join(home, "Games/Heroic/Prefixes", app)))
    game(os.path.join(home, "Games/Heroic/Deus Ex"))
    fake_prefix(os.path.join(home, "Games/Heroic/Prefixes/1207658995"), "player")
    write(os.path.join(heroic, "gog_store/installed.json"), '{"installed": [%s]}\n' % ", ".join(entries))

    lutris_prefix = os.path.join(home, "Games/deus-ex")
    fake_prefix(lutris_prefix, "player")
    game(os.path.join(lutris_prefix, "drive_c/GOG Games/Deus Ex"))
    for i in range(200):
        exe = (os.path.join(lutris_prefix, "drive_c/GOG Games/Deus Ex/System/DeusEx.exe") if i == 0
               else "/games/game%d/bin/game.exe" % i)
        write(os.path.join(home, ".config/lutris/games/game-%d.yml" % i),
              "game:\n  exe: %s\n  prefix: %s\nsystem:\n  env:\n    A: b\nwine:\n  version: lutris-7.2\n"
              % (exe, lutris_prefix))
    # Lutris's list of its games (lutris/lutris lutris/database/schema.py),
    # pointing at the game files above; 40 more it no longer has installed.
    import sqlite3
    os.makedirs(os.path.join(home, ".local/share/lutris"), exist_ok=True)
    db = sqlite3.connect(os.path.join(home, ".local/share/lutris/pga.db"))
    db.execute("CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, "
               "installer_slug TEXT, parent_slug TEXT, platform TEXT, runner TEXT, "
               "executable TEXT, directory TEXT, updated DATETIME, lastplayed INTEGER, "
               "installed INTEGER, installed_at INTEGER, year INTEGER, configpath TEXT, "
               "has_custom_banner INTEGER, has_custom_icon INTEGER, playtime REAL, "
               "hidden INTEGER, service TEXT, service_id TEXT, discord_id TEXT)")
    db.executemany("INSERT INTO games (name, slug, runner, directory, installed, configpath) "
                   "VALUES (?, ?, 'wine', ?, ?, ?)",
                   [("Game %d" % i, "game-%d" % i, "/games/game%d" % i, int(i < 200),
                     "game-%d" % i) for i in range(240)])
    db.commit()
    db.close()

    bottles = os.path.join(home, ".local/share/bottles/bottles")
    for i in range(20):
        bottle = os.path.join(bottles, "bottle%d" % i)
        fake_prefix(bottle, "player")
        write(os.path.join(bottle, "bottle.yml"), "Name: Bottle %d\nRunner: soda-7.0-9\n" % i)
    game(os.path.join(bottles, "bottle0/drive_c/GOG Games/Deus Ex"))

    fake_prefix(os.path.join(home, ".wine"), "player")
    game(os.path.join(home, ".wine/drive_c/DeusEx"))


def cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (usage.ru_utime + usage.ru_stime) * 1000


def timed(cmd, env, repeat):
    """Wall times and CPU times (user + system) of the runs, in ms."""
    times, cpu = [], []
    for _ in range(repeat + 1):  # the first run warms the caches
        start, start_cpu = time.perf_counter(), cpu_ms()
        out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        times.append((time.perf_counter() - start) * 1000)
        cpu.append(cpu_ms() - start_cpu)
    return times[1:], cpu[1:], out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--saveopt", default="build/src/cli/veltrane-saveopt")
    parser.add_argument("--repeat", type=int, default=30)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="veltrane-discovery-") as root:
        home = os.path.join(root, "home")
        make_home(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   WINEPREFIX="", XDG_DATA_HOME="")
        listing, listing_cpu, out = timed([args.saveopt, "--list"], env, args.repeat)
        if out.returncode != 0:
            sys.exit("veltrane-saveopt --list failed: " + out.stderr.decode())
        found = [line for line in out.stdout.decode().splitlines() if not line.startswith(" ")]
        start, start_cpu, _ = timed([args.saveopt, "--help"], env, args.repeat)

    print("installations found: %d" % len(found))
    for line in found:
        print("  " + line)
    print("program start alone (--help):   best %6.2f ms  median %6.2f ms"
          % (min(start), statistics.median(start)))
    print("discovery and listing (--list): best %6.2f ms  median %6.2f ms"
          % (min(listing), statistics.median(listing)))
    print("CPU time, --help / --list:       median %6.2f ms / %6.2f ms"
          % (statistics.median(start_cpu), statistics.median(listing_cpu)))
    # On a busy machine the wall time waits for the processor; the best run
    # is the one that waited least.
    discovery = min(listing) - min(start)
    print("discovery (best difference):    %6.2f ms  goal < %.0f ms: %s"
          % (discovery, GOAL_MS, "met" if discovery < GOAL_MS else "NOT met"))
    return 0 if discovery < GOAL_MS else 1


if __name__ == "__main__":
    sys.exit(main())
