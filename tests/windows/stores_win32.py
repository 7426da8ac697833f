#!/usr/bin/env python3
"""The game where the stores put it on Windows, under Wine.

A fresh Wine prefix gets what Steam, GOG's installer and GOG Galaxy leave on a
Windows machine: registry keys (written with `wine reg add`, as an installer
writes them) and their folders, with the game in some of them. Then
veltrane-saveopt.exe --list must list exactly the installations that hold the
game, --installation N must reach the Nth's save folder, and the window's
first start must offer the ones that can start (the window test
Win32StoreOffer.* of window_win32_tests, run in this prefix).

    stores_win32.py WINE WORK_FOLDER SAVEOPT_EXE [WINDOW_TESTS_EXE]

Exits 1 when a check failed.

Where the fixture comes from (public sources):
- Steam: HKCU\\Software\\Valve\\Steam "SteamPath", which Steam writes with
  forward slashes in lower case ("c:/program files (x86)/steam"), read as in
  ajmadsen/replayanalyzer steam/steamfinder_windows.go; the libraries in
  steamapps\\libraryfolders.vdf (Windows paths with each backslash doubled,
  KeyValues' escape), games in <library>\\steamapps\\common\\<installdir> and
  libraries on other drives as hungarian-notation/steam-detect README.md
  shows them.
- GOG's installer and GOG Galaxy: HKLM\\SOFTWARE\\GOG.com\\Games\\<product id>
  with the values path, exe, exeFile, gameID, gameName, productID, workingDir;
  in the 32-bit view (WOW6432Node), which SpecialKO/SKIF
  src/stores/GOG/gog_library.cpp opens with KEY_WOW64_32KEY.
"""
import os
import shutil
import subprocess
import sys

GAME_INI = ("[Engine.Engine]\r\nGameRenderDevice=D3DDrv.D3DRenderDevice\r\n"
            "[WinDrv.WindowsClient]\r\nFullscreenViewportX=1024\r\nFullscreenViewportY=768\r\n"
            "[Core.System]\r\nPaths=..\\System\\*.u\r\n")
USER_INI = "[Engine.PlayerPawn]\r\nDesiredFOV=75\r\n"


def put(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def game(folder, renderer=True):
    """A game folder as the installers leave it: System\\DeusEx.exe, its INI
    files and (when the game can start) a renderer driver."""
    put(os.path.join(folder, "System", "DeusEx.exe"), "MZ")
    put(os.path.join(folder, "System", "DeusEx.ini"), GAME_INI)
    put(os.path.join(folder, "System", "User.ini"), USER_INI)
    if renderer:
        put(os.path.join(folder, "System", "D3DDrv.dll"), "MZ")


def main():
    wine, work, saveopt = sys.argv[1], sys.argv[2], sys.argv[3]
    window_tests = sys.argv[4] if len(sys.argv) > 4 else None
    wineserver = os.environ.get("WINESERVER", "wineserver")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, HOME=os.path.join(work, "home"),
               XDG_CONFIG_HOME=os.path.join(work, "home", ".config"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", VELTRANE_TEST_THROWAWAY_PROFILE="1")
    # The same fresh prefix as the other Wine tests get: WORK_FOLDER/prefix,
    # with WORK_FOLDER/home as HOME.
    make_prefix = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gameconfig",
                               "wineprefix.sh")
    subprocess.run(["sh", make_prefix, "create", work], env=dict(env, WINE=wine), check=True,
                   stdin=subprocess.DEVNULL)
    failures = []
    try:
        check(wine, env, work, prefix, saveopt, window_tests, failures)
    finally:
        subprocess.run([wineserver, "-k"], env=env, stderr=subprocess.DEVNULL)
    for failure in failures:
        print("FAILED:", failure)
    print("stores under Wine: %s" % ("failed" if failures else "passed"))
    shutil.rmtree(work, ignore_errors=True) if not failures else None
    return 1 if failures else 0


def check(wine, env, work, prefix, saveopt, window_tests, failures):
    drive_c = os.path.join(prefix, "drive_c")
    drive_d = os.path.join(work, "drive_d")
    os.makedirs(drive_d)
    os.symlink(drive_d, os.path.join(prefix, "dosdevices", "d:"))

    # Steam in its default folder with the game, a library on drive D: with
    # another game, a library whose drive is gone.
    steam = os.path.join(drive_c, "Program Files (x86)", "Steam")
    put(os.path.join(steam, "steamapps", "libraryfolders.vdf"),
        '"libraryfolders"\n{\n'
        '\t"0"\n\t{\n\t\t"path"\t\t"C:\\\\Program Files (x86)\\\\Steam"\n'
        '\t\t"label"\t\t""\n\t\t"apps"\n\t\t{\n\t\t\t"6910"\t\t"1234567"\n\t\t}\n\t}\n'
        '\t"1"\n\t{\n\t\t"path"\t\t"D:\\\\SteamLibrary"\n\t\t"label"\t\t""\n'
        '\t\t"apps"\n\t\t{\n\t\t\t"228980"\t\t"0"\n\t\t}\n\t}\n'
        '\t"2"\n\t{\n\t\t"path"\t\t"E:\\\\SteamLibrary"\n\t}\n}\n')
    put(os.path.join(steam, "steamapps", "appmanifest_6910.acf"),
        '"AppState"\n{\n\t"appid"\t\t"6910"\n\t"Universe"\t\t"1"\n'
        '\t"name"\t\t"Deus Ex: Game of the Year Edition"\n\t"StateFlags"\t\t"4"\n'
        '\t"installdir"\t\t"Deus Ex"\n}\n')
    game(os.path.join(steam, "steamapps", "common", "Deus Ex"))
    put(os.path.join(drive_d, "SteamLibrary", "steamapps", "appmanifest_228980.acf"),
        '"AppState"\n{\n\t"appid"\t\t"228980"\n'
        '\t"installdir"\t\t"Steamworks Shared"\n}\n')

    # GOG: the installer's key in the 32-bit view, a key in the 64-bit view
    # with only the program's path, a key of another Deus Ex, and Galaxy's
    # default folder with a game it has no key for.
    game(os.path.join(drive_d, "GOG Games", "Deus Ex GOTY"))
    game(os.path.join(drive_d, "GOG", "Deus Ex"))
    os.makedirs(os.path.join(drive_c, "GOG Games", "Deus Ex HR"))
    game(os.path.join(drive_c, "Program Files (x86)", "GOG Galaxy", "Games", "Deus Ex"))
    # The default folder, and a folder whose game lacks a renderer driver.
    game(os.path.join(drive_c, "DeusEx"))
    game(os.path.join(drive_c, "Program Files", "Deus Ex"), renderer=False)

    gog = "HKLM\\SOFTWARE\\GOG.com\\Games\\"
    keys = [
        ("HKCU\\Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam", "64"),
        (gog + "1207658995", "path", "D:\\GOG Games\\Deus Ex GOTY", "32"),
        (gog + "1207658995", "exe", "D:\\GOG Games\\Deus Ex GOTY\\System\\DeusEx.exe", "32"),
        (gog + "1207658995", "exeFile", "DeusEx.exe", "32"),
        (gog + "1207658995", "gameID", "1207658995", "32"),
        (gog + "1207658995", "gameName", "Deus Ex GOTY", "32"),
        (gog + "1207658995", "productID", "1207658995", "32"),
        (gog + "1207658995", "workingDir", "D:\\GOG Games\\Deus Ex GOTY\\System", "32"),
        (gog + "1207658996", "exe", "D:\\GOG\\Deus Ex\\System\\DeusEx.exe", "64"),
        (gog + "1207658996", "gameName", "Deus Ex", "64"),
        (gog + "1370227705", "path", "C:\\GOG Games\\Deus Ex HR", "32"),
        (gog + "1370227705", "gameName", "Deus Ex: Human Revolution - Director's Cut", "32"),
    ]
    for key, name, value, view in keys:
        subprocess.run([wine, "reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f",
                        "/reg:" + view], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    expected = [
        ("Steam", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Deus Ex\\"),
        ("GOG", "D:\\GOG\\Deus Ex\\"),
        ("GOG", "D:\\GOG Games\\Deus Ex GOTY\\"),
        ("C:\\DeusEx", "C:\\DeusEx\\"),
        ("C:\\Program Files\\Deus Ex", "C:\\Program Files\\Deus Ex\\"),
        ("GOG Galaxy", "C:\\Program Files (x86)\\GOG Galaxy\\Games\\Deus Ex\\"),
    ]

    def saveopt_run(*arguments):
        run = subprocess.run([wine, saveopt] + list(arguments), env=env, text=True,
                             stdin=subprocess.DEVNULL, capture_output=True)
        return run.returncode, run.stdout.replace("\r\n", "\n"), run.stderr.replace("\r\n", "\n")

    code, out, err = saveopt_run("--list")
    listed = [(line.split("  ", 1)[1], following.split(": ", 1)[1])
              for line, following in zip(out.splitlines(), out.splitlines()[1:])
              if line[:1].isdigit()]
    if code != 0 or listed != expected:
        failures.append("--list gave (exit %d):\n%s\nexpected %s\nstandard error:\n%s"
                        % (code, out, expected, err))
    for line in ["   prefix: (none)\n", "   started by: Windows itself\n",
                 "   save folder: C:\\DeusEx\\\n"]:
        if line not in out:
            failures.append("--list does not say %r:\n%s" % (line, out))
    for note in ["Skipped the Steam library E:\\SteamLibrary: it is not there",
                 "Skipped GOG's Deus Ex: Human Revolution - Director's Cut in "
                 "C:\\GOG Games\\Deus Ex HR: System\\DeusEx.exe is not there"]:
        if note not in err:
            failures.append("--list's standard error lacks %r:\n%s" % (note, err))

    # --installation N reaches the Nth's save folder (the game folder when
    # the player keeps no files in the documents folder): Wine offers no
    # volume that holds hard links as NTFS does, so the refusal names it.
    code, out, err = saveopt_run("--installation", "1", "--yes")
    folder = expected[0][1]
    if "the volume of " + folder + " cannot hold hard links" not in err:
        failures.append("--installation 1 did not reach %s (exit %d):\n%s%s"
                        % (folder, code, out, err))
    code, out, err = saveopt_run("--installation", str(len(expected) + 1))
    if code == 0 or "there is no installation %d (%d found" % (len(expected) + 1,
                                                                len(expected)) not in err:
        failures.append("--installation %d gave exit %d:\n%s" % (len(expected) + 1, code, err))

    if window_tests:
        # The window offers what can start: not the game without a renderer.
        offered = [label + ": " + folder for label, folder in expected
                   if "Program Files\\Deus Ex" not in folder]
        window_env = dict(env, VELTRANE_TEST_STORE_OFFER="|".join(offered))
        run = subprocess.run([wine, window_tests, "--gtest_filter=Win32StoreOffer.*"],
                             env=window_env, text=True, stdin=subprocess.DEVNULL,
                             capture_output=True)
        sys.stdout.write(run.stdout)
        if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
            failures.append("the window's offer (exit %d):\n%s" % (run.returncode, run.stderr))


if __name__ == "__main__":
    sys.exit(main())
