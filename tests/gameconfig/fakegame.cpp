// A stand-in for the game in the Wine tests: records what it was started
// with in "started.txt" next to itself, as UTF-8, one item a line:
//   the command line, exactly as GetCommandLineW gives it
//   the priority class, in hexadecimal
//   the processor affinity mask, in hexadecimal
// The starter sets the priority class and then the affinity just after the
// start, so the record waits for the affinity to change (at most 60 seconds;
// on a single processor it cannot change). It is written under another name
// and renamed, so that a reader never sees half of it.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int main() {
    HANDLE self = GetCurrentProcess();
    DWORD_PTR mask = 0, system = 0;
    for (int i = 0; i < 600; ++i) {
        if (!GetProcessAffinityMask(self, &mask, &system) || mask != system || system == 1)
            break;
        Sleep(100);
    }
    Sleep(system == 1 ? 1000 : 100);
    GetProcessAffinityMask(self, &mask, &system);
    const DWORD priority = GetPriorityClass(self);

    wchar_t path[MAX_PATH + 16], temp[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\')
        --n;
    path[n] = L'\0';
    std::wcscpy(temp, path);
    std::wcscat(path, L"started.txt");
    std::wcscat(temp, L"started.tmp");

    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    char* utf8 = new char[size];
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, size, nullptr, nullptr);

    FILE* out = _wfopen(temp, L"wb");
    if (!out)
        return 1;
    std::fprintf(out, "%s\n%lx\n%llx\n", utf8, static_cast<unsigned long>(priority),
                 static_cast<unsigned long long>(mask));
    delete[] utf8;
    if (std::fclose(out) != 0)
        return 1;
    return MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
