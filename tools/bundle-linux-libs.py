#!/usr/bin/env python3
"""Makes an installed folder of Veltrane run on a Linux system without Qt.

    tools/bundle-linux-libs.py FOLDER PLUGIN...

FOLDER holds the programs (every ELF executable at its top); each PLUGIN is a
Qt plugin file, copied to FOLDER/lib/plugins/<its folder's name>/. Every
library the programs and plugins need, found by following DT_NEEDED from
them (resolved where ldd finds it on this machine), is copied into FOLDER/lib,
except those in SYSTEM, which come from the player's system; what only those
need is not followed. Each file then gets a run path through $ORIGIN, and
FOLDER/lib/licenses/ the Debian copyright file of every package a bundled
library came from.

The run path is DT_RPATH, not DT_RUNPATH: it is searched before
LD_LIBRARY_PATH, which Steam sets to its own runtime's libraries when it
starts Veltrane as a game's wrapper, and it also covers the libraries a
bundled library loads. Needs patchelf, objdump and ldd."""

import os
import re
import shutil
import subprocess
import sys

# Sonames a player's system provides, by their start. glibc and the GCC
# runtime keep old programs working on newer systems (a bundled libstdc++
# would shadow the newer one a system's GL driver needs); the GL, X11 core
# and font libraries must match the system's drivers, X server and font
# configuration; zlib and libsystemd are in every glibc system's base.
# tools/check-linux-packages.sh installs exactly these into its test root.
SYSTEM = (
    "ld-linux", "libc.so", "libm.so", "libdl.so", "libpthread.so", "librt.so",
    "libresolv.so", "libutil.so", "libanl.so",
    "libstdc++.so", "libgcc_s.so",
    "libGL.so", "libEGL.so", "libGLX.so", "libGLdispatch.so", "libOpenGL.so",
    "libgbm.so", "libdrm.so",
    "libX11.so", "libxcb.so", "libXau.so", "libXdmcp.so",
    "libfontconfig.so", "libfreetype.so",
    "libz.so", "libsystemd.so", "libudev.so",
)


def is_system(soname):
    return soname.startswith(SYSTEM)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def needed(path):
    out = subprocess.run(["objdump", "-p", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)", out, re.M)


def resolved(path):
    """soname -> the file ldd finds for it, over path's whole closure."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    found = {}
    for name, where in re.findall(r"^\s*(\S+) => (\S+)", out, re.M):
        found[name] = where
    for line in out.splitlines():
        if "=> not found" in line:
            sys.exit(f"{path}: {line.strip()}")
    return found


def set_rpath(path, rpath):
    subprocess.run(["patchelf", "--force-rpath", "--set-rpath", rpath, path], check=True)


def package_of(path):
    """The Debian package that installed path (usrmerge: either spelling)."""
    real = os.path.realpath(path)
    for candidate in (path, real, re.sub(r"^/usr/lib/", "/lib/", real)):
        r = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if r.returncode == 0:
            return r.stdout.split(":", 1)[0]
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    lib = os.path.join(folder, "lib")
    os.makedirs(lib, exist_ok=True)

    programs = [os.path.join(folder, n) for n in sorted(os.listdir(folder))
                if os.path.isfile(os.path.join(folder, n)) and is_elf(os.path.join(folder, n))]
    if not programs:
        sys.exit(f"{folder}: no program to bundle for")
    plugins = []
    for plugin in sys.argv[2:]:
        target = os.path.join(lib, "plugins", os.path.basename(os.path.dirname(plugin)))
        os.makedirs(target, exist_ok=True)
        # What ldd finds for the original is what the copy needs.
        plugins.append((shutil.copy2(plugin, target), plugin))

    sources = {}  # soname -> where it came from
    queue = [(p, p) for p in programs] + plugins
    while queue:
        copy, original = queue.pop()
        where = resolved(original)
        for soname in needed(copy):
            if is_system(soname) or soname in sources:
                continue
            if soname not in where:
                sys.exit(f"{original}: {soname} not found")
            sources[soname] = where[soname]
            dest = os.path.join(lib, soname)
            shutil.copyfile(os.path.realpath(where[soname]), dest)
            os.chmod(dest, 0o644)
            queue.append((dest, where[soname]))

    for program in programs:
        set_rpath(program, "$ORIGIN/lib")
    for soname in sources:
        set_rpath(os.path.join(lib, soname), "$ORIGIN")
    for copy, _ in plugins:
        set_rpath(copy, "$ORIGIN/../..")

    licenses = os.path.join(lib, "licenses")
    os.makedirs(licenses, exist_ok=True)
    for source in sorted(set(sources.values()) | {original for _, original in plugins}):
        package = (package_of(source) or "").split(":")[0]
        notice = f"/usr/share/doc/{package}/copyright"
        if not package or not os.path.isfile(notice):
            sys.exit(f"{source}: no copyright file of its package ({package or 'none'})")
        shutil.copyfile(notice, os.path.join(licenses, package + ".copyright"))

    print(f"bundled {len(sources)} libraries and {len(plugins)} plugins into {lib}")


if __name__ == "__main__":
    main()
