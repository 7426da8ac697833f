#!/usr/bin/env python3
"""Benchmark of wrapper mode (`veltrane -- COMMAND...`): the time from the
store's start of the command to Veltrane's window, and from "Run!" to the
game, beside the store's command run directly.

Lays out, in a temporary home, a game folder holding the test stand-in game
(fakegame.exe, which writes System/started.txt once it runs with its
priority and affinity set) and a store's Wine stand-in (`wine "$@"`, as
Heroic and Lutris run the game with their Wine). Then, --repeat times each:

  direct   the store's command alone: stand-in-wine DeusEx.exe, until
           started.txt appears
  window   veltrane -- stand-in-wine DeusEx.exe, until its window is mapped
           (xdotool search)
  run      a click on "Run!" in that window, until started.txt appears

and prints the best and median of each. Needs an X display (DISPLAY, e.g.
an Xvfb of your own), xdotool, Wine and a built tree.

  bench/wrapper_bench.py --build build [--prefix DIR] [--repeat 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def wait_for(check, timeout=120.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.005)
    return False


def window_of(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                          "--name", "Veltrane"], capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--prefix", help="an existing Wine prefix (else one is made)")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("wrapper_bench: needs an X display (DISPLAY)")
    veltrane = os.path.abspath(os.path.join(args.build, "src/app/veltrane"))
    fakegame = os.path.abspath(os.path.join(args.build, "tests/gameconfig/fakegame.exe"))
    for path in (veltrane, fakegame):
        if not os.path.exists(path):
            sys.exit("wrapper_bench: missing " + path + " (build the tree first)")

    root = tempfile.mkdtemp(prefix="veltrane-wrapbench-")
    try:
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=root + "/.config",
                   WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        prefix = args.prefix or root + "/prefix"
        env["WINEPREFIX"] = prefix
        if not args.prefix:
            subprocess.run(["wine", "wineboot", "-i"], env=env, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        game = root + "/Deus Ex"
        os.makedirs(game + "/System")
        shutil.copy(fakegame, game + "/System/DeusEx.exe")
        with open(game + "/System/DeusEx.ini", "w") as f:
            f.write("[Engine.Engine]\r\nGameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n")
        with open(game + "/System/User.ini", "w") as f:
            f.write("[Engine.PlayerPawn]\r\nDesiredFOV=75\r\n")
        with open(game + "/System/D3D9Drv.dll", "w") as f:
            f.write("MZ")
        store_wine = root + "/store-wine"
        with open(store_wine, "w") as f:
            f.write('#!/bin/sh\nexec wine "$@" </dev/null >/dev/null 2>&1\n')
        os.chmod(store_wine, 0o755)
        exe = game + "/System/DeusEx.exe"
        started = game + "/System/started.txt"
        # The stand-in game waits for its affinity to change, so the store's
        # command alone starts it as Veltrane does: through winrun.exe.
        winrun = os.path.join(os.path.dirname(veltrane), "winrun.exe")
        direct_command = [store_wine, winrun, "--wait",
                          '"Z:' + exe.replace("/", "\\") + '"']
        # Warm Wine's server and caches once.
        subprocess.run(direct_command, env=env)

        times = {"direct": [], "window": [], "run": []}
        for _ in range(args.repeat):
            if os.path.exists(started):
                os.remove(started)
            t0 = time.monotonic()
            direct = subprocess.Popen(direct_command, env=env)
            wait_for(lambda: os.path.exists(started))
            times["direct"].append(time.monotonic() - t0)
            direct.wait()
            os.remove(started)

            t0 = time.monotonic()
            program = subprocess.Popen([veltrane, "--", store_wine, exe], env=env,
                                       stderr=subprocess.DEVNULL)
            window = []
            if not wait_for(lambda: window.append(window_of(program.pid)) or window[-1]):
                program.kill()
                sys.exit("wrapper_bench: the window did not appear")
            times["window"].append(time.monotonic() - t0)
            win = window[-1]
            time.sleep(0.5)  # the window settles before the click
            # "Run!" (4, 287, 377x25 on the Main page) lies around (196, 326)
            # in the window, below the page tabs.
            subprocess.run(["xdotool", "mousemove", "--window", win, "196", "326"], check=True)
            t0 = time.monotonic()
            subprocess.run(["xdotool", "click", "1"], check=True)
            if not wait_for(lambda: os.path.exists(started)):
                program.kill()
                sys.exit("wrapper_bench: the game did not start after Run!")
            times["run"].append(time.monotonic() - t0)
            program.wait(timeout=120)

        for name, label in (("direct", "store's command alone, start to game"),
                            ("window", "veltrane -- command, start to window"),
                            ("run", "veltrane -- command, Run! to game")):
            values = [v * 1000 for v in times[name]]
            print(f"{label:42s} best {min(values):8.1f} ms  median "
                  f"{statistics.median(values):8.1f} ms")
    finally:
        if not args.prefix:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=root + "/prefix"),
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
