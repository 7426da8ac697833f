/*
 * Answers questions about host paths and reads files through POSIX calls. The path tests, the
 * folder listing and the canonical path keep no state between calls, so an answer can be out of
 * date by the time it is used. Both file readers open first and then inspect the open descriptor,
 * so the checks and the reads concern the same file.
 */
#include "hostfs.h"

#include "posix_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace hostfs {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        // The password database may have no entry for the user; home then stays empty.
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    }
    // "/home/me//" becomes "/home/me", while "/" keeps its one character.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool NameExists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and fail on a dangling one.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Canonical(const std::string& path) {
    // Given nullptr, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        // Copied, as the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxSize,
                                         std::string* why) {
    const auto fail = [why](const char* reason) -> std::optional<std::string> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the type check below
    // could refuse it.
    const posix::Fd fd = posix::Open(path, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return fail(errno == ENOENT ? "it is missing" : "it cannot be read");
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxSize)
        return fail("not a configuration file");
    std::string text;
    // Read at once into room for the whole file: large files (Steam's app
    // catalogue) are not copied again and again as the text grows.
    text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n =
            posix::RetryOnEintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (n < 0)
            return fail("it cannot be read");
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked again because the file may grow after fstat: with maxSize 100, 80 bytes at open
        // pass, but 120 read are refused.
        if (text.size() > maxSize)
            return fail("not a configuration file");
    }
}

std::unique_ptr<FileReader> FileReader::Open(const std::string& path, std::string* why) {
    posix::Fd fd = posix::Open(path, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        if (why)
            *why = errno == ENOENT ? "it is missing" : "it cannot be read";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why)
            *why = "not a configuration file";
        return nullptr;
    }
    // The reader takes over the descriptor and closes it in its destructor; the constructor is
    // private, so make_unique cannot call it.
    return std::unique_ptr<FileReader>(
        new FileReader(fd.Release(), static_cast<std::uint64_t>(st.st_size)));
}

FileReader::~FileReader() {
    ::close(static_cast<int>(m_handle));
}

} // namespace hostfs
