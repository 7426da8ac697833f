#!/usr/bin/env python3
"""The functions the Windows programs of a folder import, checked against the
Windows version the README names.

Reads the import table and the delay-load import table of every .exe and
.dll below a folder (a small reader of the PE format of our own: DOS header,
PE header, section table, data directories 1 and 13) and fails when one of
them imports a function that Windows has only since a later version than the
one the READMEs name ("64-bit Windows 10 version 1703 or later").

    pe_imports.py FOLDER README...   check (exit 1 on a newer function)
    pe_imports.py --list FILE...     print each file's imports

MINIMUM_CLIENT holds, for the system functions that came with Windows 8 or
later, the version that Microsoft's API reference gives as "Minimum supported
client" on each function's page (learn.microsoft.com/windows/win32/api/).
It names the functions that the Qt DLLs and our programs import, and the
other DPI, thread and memory functions of recent versions.
"""
import os
import re
import struct
import sys

VERSIONS = ["Windows 7", "Windows 8", "Windows 8.1", "Windows 10", "Windows 10 version 1607",
            "Windows 10 version 1703", "Windows 10 version 1803", "Windows 10 version 1809",
            "Windows 10 version 1903", "Windows 11"]

MINIMUM_CLIENT = {
    # synchapi.h (kernel32, api-ms-win-core-synch-l1-2-0)
    "WaitOnAddress": "Windows 8",
    "WakeByAddressAll": "Windows 8",
    "WakeByAddressSingle": "Windows 8",
    # winuser.h: pointer input
    "GetPointerInfo": "Windows 8",
    "GetPointerType": "Windows 8",
    "GetPointerFrameTouchInfo": "Windows 8",
    "GetPointerFrameTouchInfoHistory": "Windows 8",
    "GetPointerPenInfo": "Windows 8",
    "GetPointerPenInfoHistory": "Windows 8",
    "SkipPointerFrameMessages": "Windows 8",
    # shellscalingapi.h (shcore)
    "GetDpiForMonitor": "Windows 8.1",
    "GetProcessDpiAwareness": "Windows 8.1",
    "SetProcessDpiAwareness": "Windows 8.1",
    # winuser.h: per-monitor DPI
    "GetDpiForWindow": "Windows 10 version 1607",
    "GetDpiForSystem": "Windows 10 version 1607",
    "GetSystemMetricsForDpi": "Windows 10 version 1607",
    "SystemParametersInfoForDpi": "Windows 10 version 1607",
    "AdjustWindowRectExForDpi": "Windows 10 version 1607",
    "EnableNonClientDpiScaling": "Windows 10 version 1607",
    "GetWindowDpiAwarenessContext": "Windows 10 version 1607",
    "GetThreadDpiAwarenessContext": "Windows 10 version 1607",
    "SetThreadDpiAwarenessContext": "Windows 10 version 1607",
    "GetAwarenessFromDpiAwarenessContext": "Windows 10 version 1607",
    "AreDpiAwarenessContextsEqual": "Windows 10 version 1607",
    "IsValidDpiAwarenessContext": "Windows 10 version 1607",
    "SetProcessDpiAwarenessContext": "Windows 10 version 1703",
    "SetDialogDpiChangeBehavior": "Windows 10 version 1703",
    "GetDialogDpiChangeBehavior": "Windows 10 version 1703",
    "SetDialogControlDpiChangeBehavior": "Windows 10 version 1703",
    "GetDialogControlDpiChangeBehavior": "Windows 10 version 1703",
    "GetDpiAwarenessContextForProcess": "Windows 10 version 1803",
    "GetDpiFromDpiAwarenessContext": "Windows 10 version 1803",
    "GetSystemDpiForProcess": "Windows 10 version 1803",
    "SetThreadDpiHostingBehavior": "Windows 10 version 1803",
    "GetThreadDpiHostingBehavior": "Windows 10 version 1803",
    "GetWindowDpiHostingBehavior": "Windows 10 version 1803",
    # processthreadsapi.h, memoryapi.h, consoleapi.h, fileapi.h
    "SetThreadDescription": "Windows 10 version 1607",
    "GetThreadDescription": "Windows 10 version 1607",
    "VirtualAlloc2": "Windows 10 version 1803",
    "MapViewOfFile3": "Windows 10 version 1803",
    "CreatePseudoConsole": "Windows 10 version 1809",
    "ResizePseudoConsole": "Windows 10 version 1809",
    "ClosePseudoConsole": "Windows 10 version 1809",
    "GetTempPath2W": "Windows 11",
    "GetTempPath2A": "Windows 11",
    "GetMachineTypeAttributes": "Windows 11",
}

# The DLLs whose functions the table describes; a function of the same name
# in another DLL (Qt's own) is not the system's.
SYSTEM_DLLS = ("kernel32.dll", "kernelbase.dll", "user32.dll", "shcore.dll", "api-ms-win-")


def readme_version(path):
    """The Windows version a README names: "64-bit Windows X or later"."""
    with open(path, encoding="utf-8") as f:
        text = " ".join(f.read().split())
    found = set(re.findall(r"64-bit Windows (\d[\w.]*(?: version \d{4})?) or later", text))
    if len(found) != 1:
        raise ValueError("%s names %s Windows versions" % (path, len(found) or "no"))
    version = "Windows " + found.pop()
    if version not in VERSIONS:
        raise ValueError("%s names %s, which this check does not know" % (path, version))
    return version


def read_imports(path):
    """{dll name (lower case): [function names]} of the import and delay-load
    import tables; ordinals as "#n"."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        raise ValueError(path + ": not a Windows program (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(path + ": no PE header")
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic == 0x20B:
        directories, thunk_size, ordinal_flag = optional + 112, 8, 1 << 63
    elif magic == 0x10B:
        directories, thunk_size, ordinal_flag = optional + 96, 4, 1 << 31
    else:
        raise ValueError(path + ": unknown optional header")
    sections = []
    table = optional + optional_size
    for i in range(sections_count):
        at = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", data, at + 8)
        sections.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def offset(rva):
        for address, size, raw in sections:
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError("%s: address 0x%x lies in no section" % (path, rva))

    def string(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii", "replace")

    def names(thunks_rva):
        out = []
        at = offset(thunks_rva)
        while True:
            value = struct.unpack_from("<Q" if thunk_size == 8 else "<I", data, at)[0]
            if value == 0:
                return out
            if value & ordinal_flag:
                out.append("#%d" % (value & 0xFFFF))
            else:
                out.append(string((value & 0x7FFFFFFF) + 2))  # after the hint
            at += thunk_size

    imports = {}
    import_rva = struct.unpack_from("<I", data, directories + 8 * 1)[0]
    if import_rva:
        at = offset(import_rva)
        while True:
            lookup, _, _, name_rva, first = struct.unpack_from("<IIIII", data, at)
            if name_rva == 0:
                break
            imports.setdefault(string(name_rva).lower(), []).extend(names(lookup or first))
            at += 20
    delay_rva = struct.unpack_from("<I", data, directories + 8 * 13)[0]
    if delay_rva:
        at = offset(delay_rva)
        while True:
            fields = struct.unpack_from("<8I", data, at)
            if fields[1] == 0:
                break
            imports.setdefault(string(fields[1]).lower(), []).extend(names(fields[4]))
            at += 32
    return imports


def programs(folder):
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if name.lower().endswith((".exe", ".dll")):
                yield os.path.join(root, name)


def check(folder, supported):
    """The imports below folder newer than the supported version, as lines."""
    found = list(programs(folder))
    if not found:
        return ["no .exe or .dll below " + folder], 0
    bad = []
    for path in found:
        for dll, functions in read_imports(path).items():
            if not dll.startswith(SYSTEM_DLLS):
                continue
            for function in functions:
                since = MINIMUM_CLIENT.get(function)
                if since and VERSIONS.index(since) > VERSIONS.index(supported):
                    bad.append("%s imports %s from %s (since %s)" % (
                        os.path.relpath(path, folder), function, dll, since))
    return bad, len(found)


def main(argv):
    if len(argv) >= 2 and argv[0] == "--list":
        for path in argv[1:]:
            for dll, functions in sorted(read_imports(path).items()):
                for function in functions:
                    print("%s\t%s\t%s" % (os.path.basename(path), dll, function))
        return 0
    if len(argv) < 2:
        print("usage: pe_imports.py FOLDER README... | --list FILE...", file=sys.stderr)
        return 2
    versions = {readme: readme_version(readme) for readme in argv[1:]}
    if len(set(versions.values())) != 1:
        for readme, version in versions.items():
            print("%s: %s" % (readme, version))
        print("the READMEs name different Windows versions")
        return 1
    supported = versions[argv[1]]
    bad, count = check(argv[0], supported)
    for line in bad:
        print(line)
    print("%d programs and DLLs checked against %s: %s" % (
        count, supported, "%d newer imports" % len(bad) if bad else "nothing newer"))
    return 1 if bad or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
