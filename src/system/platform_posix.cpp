#include "platform.h"

#include "installations.h"
#include "posix_fd.h"

// Linux: a Windows path leads through the Wine prefix, as Wine itself resolves
// it. Drive letters come from <prefix>/dosdevices, Z: is the root of the file
// system, and names that do not exist as written are looked up without regard
// to letter case.
//
// Paths without a drive: the process's current folder counts as a folder on Z:
// (its host path), so "Save\a.dxs" lies below it and "\Save" is "/Save". A
// drive-relative path such as "C:Save" is taken from the drive's root, since a
// process here has no current folder per drive.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

namespace platform {
namespace {

// --- system calls ---------------------------------------------------------

using posix::Fd;
using posix::Open;
using posix::RetryOnEintr;

bool StatHost(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}
bool LstatHost(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = RetryOnEintr([&] { return ::write(fd, data.data(), data.size()); });
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> ReadAll(int fd, std::size_t sizeHint) {
    std::string out;
    out.reserve(sizeHint);
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

class DirStream {
public:
    explicit DirStream(const std::string& path) : m_dir(::opendir(path.c_str())) {}
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    ~DirStream() {
        if (m_dir)
            ::closedir(m_dir);
    }
    explicit operator bool() const { return m_dir != nullptr; }
    int fd() const { return ::dirfd(m_dir); }
    // The next entry, or nullptr at the end.
    const dirent* Next() { return ::readdir(m_dir); }

private:
    DIR* m_dir;
};

std::optional<std::string> RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> CurrentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd)
        return std::nullopt;
    return std::string(cwd.get());
}

struct UserEntry {
    std::string name;
    std::string home;
};

// The passwd entry of the user running the program; empty fields when there
// is none.
UserEntry CurrentUserEntry() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024, '\0');
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found)
            return {};
        return {found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
    }
}

std::string NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WinePrefix() {
    if (const TInstallation* chosen = ActiveInstallation(); chosen && !chosen->Prefix.empty())
        return chosen->Prefix;
    std::string prefix = NonEmptyEnv("WINEPREFIX");
    if (!prefix.empty())
        return prefix;
    std::string home = NonEmptyEnv("HOME");
    if (home.empty())
        home = CurrentUserEntry().home;
    return home + "/.wine";
}

// --- names ----------------------------------------------------------------

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

bool HasDrive(std::string_view path) {
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':';
}

using posix::JoinHost;

std::vector<std::string> SplitHost(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Applies one component as Windows normalises a path: "." is dropped, ".."
// takes away the last name but never goes above the root.
void PushName(std::vector<std::string>& names, std::string_view name) {
    if (name.empty() || name == ".")
        return;
    if (name == "..") {
        if (!names.empty())
            names.pop_back();
        return;
    }
    names.emplace_back(name);
}

// --- the path model -------------------------------------------------------

// The host folder a drive letter stands for, or nothing for an unmapped drive.
std::optional<std::string> DriveRoot(char letter) {
    letter = AsciiLower(letter);
    if (letter == 'z')
        return std::string("/");
    return RealPath(WinePrefix() + "/dosdevices/" + letter + ":");
}

// A Windows path taken apart: the host folder it starts from and the names
// below it, "." and ".." already applied.
struct Location {
    std::string root;
    std::vector<std::string> names;
    bool folder = false; // written with a trailing separator
};

std::optional<Location> ParseWindowsPath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    // "\\?\C:\..." only turns off Win32 name parsing on Windows.
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == '?' &&
        IsSeparator(path[3])) {
        path.remove_prefix(4);
        if (!HasDrive(path))
            return std::nullopt;
    }
    // UNC and device paths lead to no place here.
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return std::nullopt;

    Location loc;
    if (HasDrive(path)) {
        auto root = DriveRoot(path[0]);
        if (!root)
            return std::nullopt;
        loc.root = *root;
        path.remove_prefix(2);
    } else if (path.empty() || !IsSeparator(path[0])) {
        auto cwd = CurrentFolder();
        if (!cwd)
            return std::nullopt;
        loc.root = "/";
        for (const auto& name : SplitHost(*cwd))
            PushName(loc.names, name);
    } else {
        loc.root = "/";
    }

    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            PushName(loc.names, path.substr(start, i - start));
            start = i + 1;
        }
    }
    loc.folder = !path.empty() && IsSeparator(path.back());
    return loc;
}

// The entry of folder whose name equals name apart from ASCII letter case; of
// several, the first in byte order, so the choice does not depend on the
// order the file system lists them in.
std::optional<std::string> FindIgnoringCase(const std::string& folder, std::string_view name) {
    if (std::none_of(name.begin(), name.end(), IsAsciiLetter))
        return std::nullopt;
    DirStream dir(folder);
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = dir.Next()) {
        std::string_view candidate = entry->d_name;
        if (EqualsIgnoringCase(candidate, name) && (!best || candidate < *best))
            best = std::string(candidate);
    }
    return best;
}

std::string ResolveOnHost(const Location& loc) {
    std::string host = loc.root;
    bool searching = true;
    struct stat st;
    for (const auto& name : loc.names) {
        std::string next = JoinHost(host, name);
        if (searching && !LstatHost(next, st)) {
            if (auto match = FindIgnoringCase(host, name))
                next = JoinHost(host, *match);
            else
                searching = false; // below a missing name, nothing can exist
        }
        host = std::move(next);
    }
    if (loc.folder && host.back() != '/')
        host += '/';
    return host;
}

struct Drive {
    char letter;
    std::vector<std::string> root; // names of its canonical host folder
    // Names of its folder as the drive's link spells it, links above it kept
    // (~/.wine/drive_c when ~/.wine is itself a link).
    std::vector<std::string> spelledRoot;
};

// The host folder a dosdevices link names, without resolving the links on
// the way: a relative target is taken from the dosdevices folder.
std::vector<std::string> SpelledLinkTarget(const std::string& devices, std::string_view name) {
    std::string target(4096, '\0');
    const std::string link = JoinHost(devices, name);
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return {};
    target.resize(static_cast<std::size_t>(n));
    std::vector<std::string> names;
    if (target.front() != '/')
        for (const auto& part : SplitHost(devices))
            PushName(names, part);
    for (const auto& part : SplitHost(target))
        PushName(names, part);
    return names;
}

// The mapped drives in letter order, Z: last.
std::vector<Drive> MappedDrives() {
    std::vector<Drive> drives;
    std::string devices = WinePrefix() + "/dosdevices";
    DirStream dir(devices);
    while (const dirent* entry = dir ? dir.Next() : nullptr) {
        std::string_view name = entry->d_name;
        if (name.size() != 2 || name[1] != ':' || !IsAsciiLetter(name[0]))
            continue;
        char letter = AsciiLower(name[0]);
        if (letter == 'z')
            continue; // Z: is always the root
        if (auto root = RealPath(JoinHost(devices, name)))
            drives.push_back({letter, SplitHost(*root), SpelledLinkTarget(devices, name)});
    }
    std::sort(drives.begin(), drives.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    drives.push_back({'z', {}, {}});
    return drives;
}

// How many leading names of path a drive's folder takes, when path lies in it.
std::optional<std::size_t> DriveDepth(const Drive& drive, const std::vector<std::string>& path) {
    std::optional<std::size_t> depth;
    for (const auto* root : {&drive.root, &drive.spelledRoot}) {
        if (drive.letter != 'z' && root->empty())
            continue; // a link that could not be read
        bool inside =
            root->size() <= path.size() && std::equal(root->begin(), root->end(), path.begin());
        if (inside && (!depth || root->size() > *depth))
            depth = root->size();
    }
    return depth;
}

// The most specific drive that holds path: "D:" mapped inside drive_c beats
// "C:". Z: holds every path, so there always is one.
std::pair<const Drive*, std::size_t> DriveOf(const std::vector<Drive>& drives,
                                             const std::vector<std::string>& path) {
    const Drive* best = nullptr;
    std::size_t bestDepth = 0;
    for (const auto& drive : drives) {
        auto depth = DriveDepth(drive, path);
        if (depth && (!best || *depth > bestDepth)) {
            best = &drive;
            bestDepth = *depth;
        }
    }
    return {best, bestDepth};
}

std::optional<struct stat> StatWindowsPath(const std::string& path) {
    auto host = HostPathOf(path);
    struct stat st;
    if (!host || !StatHost(*host, st))
        return std::nullopt;
    return st;
}

using posix::Dirname;

std::string Basename(const std::string& hostPath) {
    std::size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// --- atomic writes --------------------------------------------------------

bool Refuse(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

std::string ErrnoReason(std::string_view what) {
    return std::string(what) + ": " + std::generic_category().message(errno);
}

// Where a write to hostPath lands: the end of its chain of symbolic links, so
// that a link stays a link.
std::optional<std::string> FollowLinks(std::string hostPath) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (!LstatHost(hostPath, st) || !S_ISLNK(st.st_mode))
            return hostPath;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = ::readlink(hostPath.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        hostPath =
            !target.empty() && target[0] == '/' ? target : JoinHost(Dirname(hostPath), target);
    }
    errno = ELOOP;
    return std::nullopt;
}

// The start of the names of a file's temporary files: ".DeusEx.ini.veltrane-"
// followed by the writer's process id, a random part and ".tmp" (".redo" for
// a redo record), so that a person recognises them and the next write finds
// those of killed writers.
std::string TempStem(const std::string& targetName) {
    // Long names leave no room for the suffix within NAME_MAX.
    return "." + targetName.substr(0, 128) + ".veltrane-";
}

// The start of the names of redo records kept in the state folder.
constexpr std::string_view kStateRedoStem = "redo-";

// Veltrane's own folder for what it keeps between runs and nobody edits:
// $XDG_STATE_HOME/veltrane, by default ~/.local/state/veltrane. Redo records
// of rewrites in place whose own folder cannot be written go to its "redo"
// folder.
std::string StateRedoFolder() {
    std::string base = NonEmptyEnv("XDG_STATE_HOME");
    if (base.empty() || base[0] != '/') {
        std::string home = NonEmptyEnv("HOME");
        if (home.empty())
            home = CurrentUserEntry().home;
        base = home + "/.local/state";
    }
    return base + "/veltrane/redo";
}

// What a rewrite in place is going to do, kept in a redo record before the
// rewrite begins: the file (its host path and identity), its stamp and
// content before, and its new content. A writer killed halfway leaves the
// record; the next read or write of a file finishes the rewrite, but only
// while the file is still as the killed writer left it.
struct RedoRecord {
    std::string target;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0; // the stamp before
    std::string before, after;
    std::uint32_t owner = 0; // of the record file, as read
};

bool ApplyRedoRecord(const RedoRecord& record);
std::optional<RedoRecord> ReadRedoRecord(const std::string& path);

// The process whose id a temporary name carries after stem has ended.
bool WriterHasEnded(std::string_view name, std::size_t stemLength) {
    const long pid = std::strtol(std::string(name.substr(stemLength)).c_str(), nullptr, 10);
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

bool EndsWith(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// Goes through the temporary files and redo records of killed writers in a
// folder whose names start with stem: temporary files go; a redo record is
// applied (or found no longer to apply) and then goes, or stays when it
// cannot be applied yet. A record names its own file, so one of another file
// whose name starts alike is dealt with rightly too. A record that cannot be
// read whole is no record (its writer was killed before it was complete).
void CleanUpAfterKilledWriters(const std::string& folder, const std::string& stem, bool beside) {
    DirStream dir(folder);
    while (const dirent* entry = dir ? dir.Next() : nullptr) {
        const std::string_view name = entry->d_name;
        const bool temp = EndsWith(name, ".tmp");
        const bool redo = EndsWith(name, ".redo");
        if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem ||
            (!temp && !redo) || !WriterHasEnded(name, stem.size()))
            continue;
        if (redo) {
            const std::optional<RedoRecord> record = ReadRedoRecord(JoinHost(folder, name));
            // One beside a file is only for a file of that folder whose name
            // it carries: a record cannot send a write anywhere else.
            struct stat recordFolder, targetFolder;
            if (record && beside &&
                (TempStem(Basename(record->target)) != stem ||
                 !StatHost(folder, recordFolder) ||
                 !StatHost(Dirname(record->target), targetFolder) ||
                 recordFolder.st_dev != targetFolder.st_dev ||
                 recordFolder.st_ino != targetFolder.st_ino))
                continue;
            if (record && !ApplyRedoRecord(*record))
                continue; // kept until it can be applied
        }
        ::unlinkat(dir.fd(), entry->d_name, 0);
    }
}

// Cleans up after the killed writers of the file and after those of any file
// whose records are in the state folder.
void RemoveStaleTemps(const std::string& folder, const std::string& target) {
    CleanUpAfterKilledWriters(folder, TempStem(Basename(target)), true);
    CleanUpAfterKilledWriters(StateRedoFolder(), std::string(kStateRedoStem), false);
}
// A new file in a folder, named stem followed by a random part and ".tmp",
// that is removed again unless Commit() gives it another name. Created with
// mode 0666 so that the umask and the folder's default permissions apply as
// to any new file.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& stem) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto ticks = static_cast<unsigned long long>(
                std::chrono::steady_clock::now().time_since_epoch().count());
            unsigned long long mix = ticks ^ (static_cast<unsigned long long>(::getpid()) << 20) ^
                                     (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
            std::string suffix;
            for (int i = 0; i < 8; ++i, mix /= 36)
                suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
            m_path = JoinHost(folder, stem + suffix + ".tmp");
            m_fd = Open(m_path, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (m_fd || errno != EEXIST)
                break;
        }
        if (!m_fd)
            m_path.clear();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { Discard(); }

    // Closes and removes the file now.
    void Discard() {
        m_fd.Close();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        m_path.clear();
    }

    explicit operator bool() const { return static_cast<bool>(m_fd); }
    int fd() const { return m_fd.get(); }
    const std::string& Path() const { return m_path; }
    bool Close() { return m_fd.Close(); }

    bool Commit(const std::string& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    Fd m_fd;
};

// Gives the new file the old one's owner and group, as far as we may: only
// root can give a file away, and otherwise the new file simply stays ours.
// Runs before fchmod, since chown clears the set-id bits.
void KeepOwner(int fd, const struct stat& old) {
    if (old.st_uid == ::geteuid() && old.st_gid == ::getegid())
        return;
    int rc = ::fchown(fd, old.st_uid, old.st_gid);
    static_cast<void>(rc);
}

// --- folder listings ------------------------------------------------------

// Moves past one UTF-8 character, so that "?" stands for a character rather
// than a byte.
std::size_t NextCharacter(std::string_view s, std::size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

// Windows wildcard rules: "*" is any run of characters, "?" one character,
// letter case is ignored and "*.*" matches every name, with or without a dot.
bool MatchesWildcard(std::string_view mask, std::string_view name) {
    if (mask == "*.*")
        return true;
    std::size_t m = 0, n = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            n = NextCharacter(name, n);
        } else if (m < mask.size() && AsciiLower(mask[m]) == AsciiLower(name[n])) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = starName = NextCharacter(name, starName);
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

using posix::AttributesOf;

} // namespace

std::optional<std::string> HostPathOf(const std::string& path) {
    auto loc = ParseWindowsPath(path);
    if (!loc)
        return std::nullopt;
    return ResolveOnHost(*loc);
}

std::optional<std::string> WindowsPathOf(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.find('\0') != std::string::npos)
        return std::nullopt;
    std::string absolute = hostPath;
    if (absolute.front() != '/') {
        auto cwd = CurrentFolder();
        if (!cwd)
            return std::nullopt;
        absolute = JoinHost(*cwd, absolute);
    }
    bool folder = absolute.back() == '/';
    std::vector<std::string> names = SplitHost(absolute);
    std::vector<Drive> drives = MappedDrives();

    // The path as the player reached it: "." and ".." applied, links kept.
    // A game folder that is a link (C:\DeusEx -> a folder elsewhere) then
    // keeps its drive and name, as Windows and Wine see it.
    std::vector<std::string> place;
    for (const auto& name : names)
        PushName(place, name);
    auto [best, depth] = DriveOf(drives, place);

    if (best->letter == 'z') {
        // Outside every drive as written: a link may still lead into one.
        // The canonical form of the longest part that exists; the names after
        // it are applied as written.
        std::size_t known = names.size();
        std::optional<std::string> base;
        for (;; --known) {
            std::string prefix = "/";
            for (std::size_t i = 0; i < known; ++i)
                prefix = JoinHost(prefix, names[i]);
            base = RealPath(prefix);
            if (base || known == 0)
                break;
        }
        if (!base)
            return std::nullopt;
        std::vector<std::string> canonical = SplitHost(*base);
        for (std::size_t i = known; i < names.size(); ++i)
            PushName(canonical, names[i]);
        auto [linked, linkedDepth] = DriveOf(drives, canonical);
        if (linked->letter != 'z') {
            best = linked;
            depth = linkedDepth;
            place = std::move(canonical);
        }
    }

    std::string out{static_cast<char>(best->letter - 'a' + 'A'), ':', '\\'};
    for (std::size_t i = depth; i < place.size(); ++i) {
        // A host name with a backslash in it has no Windows spelling.
        if (place[i].find('\\') != std::string::npos)
            return std::nullopt;
        if (i > depth)
            out += '\\';
        out += place[i];
    }
    if (folder && out.back() != '\\')
        out += '\\';
    return out;
}

bool FileExists(const std::string& path) {
    auto st = StatWindowsPath(path);
    return st && !S_ISDIR(st->st_mode);
}

bool PathExists(const std::string& path) {
    return StatWindowsPath(path).has_value();
}

bool RemoveFile(const std::string& path) {
    auto host = HostPathOf(path);
    return host && ::unlink(host->c_str()) == 0;
}

bool CopyFileNoOverwrite(const std::string& from, const std::string& to) {
    auto source = HostPathOf(from);
    auto target = HostPathOf(to);
    if (!source || !target)
        return false;
    Fd in = Open(*source, O_RDONLY | O_NONBLOCK); // a FIFO must not block the open
    struct stat st;
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    Fd out = Open(*target, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
    if (!out)
        return false;

    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = RetryOnEintr([&] { return ::read(in.get(), buffer, sizeof buffer); });
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    // Like CopyFile: the copy keeps the permissions (creation applied the
    // umask) and the time of last change.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::fchmod(out.get(), st.st_mode & 07777) == 0 && ::futimens(out.get(), times) == 0;
    ok = out.Close() && ok;
    if (!ok)
        ::unlink(target->c_str()); // O_EXCL made it ours
    return ok;
}

bool CreateFolder(const std::string& path) {
    auto host = HostPathOf(path);
    return host && ::mkdir(host->c_str(), 0777) == 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    auto host = HostPathOf(path);
    if (!host)
        return std::nullopt;
    // A rewrite in place that a killed writer left halfway is finished first.
    if (auto target = FollowLinks(*host); target && host->back() != '/')
        RemoveStaleTemps(Dirname(*target), *target);
    Fd fd = Open(*host, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return ReadAll(fd.get(), static_cast<std::size_t>(st.st_size));
}

namespace {

// The reason a write failed, in the words the error box shows.
std::string WriteFailure(std::string_view what) {
    switch (errno) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EROFS:
        return "the disk is read-only";
    case EACCES:
    case EPERM:
        return "access is denied";
    default:
        return ErrnoReason(what);
    }
}

// Gives fd every extended attribute of the file at path (POSIX ACL entries
// included). False when one cannot be given.
bool CopyExtendedAttributes(const std::string& path, int fd) {
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::llistxattr(path.c_str(), names.data(), names.size());
    if (size < 0)
        return false;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t length = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (length < 0)
            return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        if (::lgetxattr(path.c_str(), name, value.data(), value.size()) != length ||
            ::fsetxattr(fd, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// The redo record's file format: a first line, then the numbers of the
// record each on a line of its own (the lengths of the three texts first),
// then the target's host path and the content before and after.
constexpr std::string_view kRedoMagic = "veltrane redo 1\n";

std::string FormatRedoRecord(const RedoRecord& r) {
    std::string out(kRedoMagic);
    for (const std::uint64_t n :
         {static_cast<std::uint64_t>(r.target.size()), static_cast<std::uint64_t>(r.before.size()),
          static_cast<std::uint64_t>(r.after.size()), r.device, r.inode,
          static_cast<std::uint64_t>(r.size), static_cast<std::uint64_t>(r.modified),
          static_cast<std::uint64_t>(r.changed)})
        out += std::to_string(n) + "\n";
    return out + r.target + r.before + r.after;
}

std::optional<RedoRecord> ReadRedoRecord(const std::string& path) {
    Fd fd = Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const std::optional<std::string> text = ReadAll(fd.get(), static_cast<std::size_t>(st.st_size));
    if (!text || text->compare(0, kRedoMagic.size(), kRedoMagic) != 0)
        return std::nullopt;
    std::size_t at = kRedoMagic.size();
    std::uint64_t n[8];
    for (std::uint64_t& value : n) {
        const std::size_t end = text->find('\n', at);
        if (end == std::string::npos || end == at || end - at > 20)
            return std::nullopt;
        value = 0;
        for (std::size_t i = at; i < end; ++i) {
            const char c = (*text)[i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        at = end + 1;
    }
    if (n[0] > text->size() || n[1] > text->size() || n[2] > text->size() ||
        at + n[0] + n[1] + n[2] != text->size())
        return std::nullopt;
    RedoRecord r;
    r.target = text->substr(at, n[0]);
    r.before = text->substr(at + n[0], n[1]);
    r.after = text->substr(at + n[0] + n[1], n[2]);
    r.device = n[3];
    r.inode = n[4];
    r.size = static_cast<std::int64_t>(n[5]);
    r.modified = static_cast<std::int64_t>(n[6]);
    r.changed = static_cast<std::int64_t>(n[7]);
    r.owner = static_cast<std::uint32_t>(st.st_uid);
    if (r.target.empty() || r.target[0] != '/')
        return std::nullopt;
    return r;
}

std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether content is what a rewrite from before to after leaves at some
// moment: the start of after followed by the rest of before (the rewrite
// writes from the front and cuts the file to length last).
bool IsHalfwayRewrite(std::string_view content, std::string_view before, std::string_view after) {
    std::size_t done = 0;
    const std::size_t most = std::min(content.size(), after.size());
    while (done < most && content[done] == after[done])
        ++done;
    const std::string_view rest = done < before.size() ? before.substr(done) : std::string_view();
    return content.size() == done + rest.size() && content.substr(done) == rest;
}

bool RewriteInPlace(const std::string& target, std::string_view data, std::string* error,
                    bool keepRedo);

// Finishes the rewrite a record describes while the file is the same file,
// as its writer left it: halfway between the content before and after, or
// still untouched (the same content and stamp as before). True when the
// record is done with: applied, or no longer applying (the file was written
// since, replaced or removed); false when it should be tried again later.
bool ApplyRedoRecord(const RedoRecord& r) {
    Fd fd = Open(r.target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) {
        // Gone from a folder that is there; a folder that is not (a disk not
        // mounted now) may bring it back.
        struct stat folder;
        return (errno == ENOENT || errno == ELOOP) && StatHost(Dirname(r.target), folder);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != r.device ||
        static_cast<std::uint64_t>(st.st_ino) != r.inode)
        return true;
    // Written by this user or the file's owner, not planted by someone else.
    if (r.owner != ::geteuid() && r.owner != st.st_uid)
        return false;
    const std::optional<std::string> content =
        ReadAll(fd.get(), static_cast<std::size_t>(st.st_size));
    if (!content)
        return false;
    fd.Close();
    if (*content == r.after)
        return true;
    const bool untouched = st.st_size == r.size && Nanoseconds(st.st_mtim) == r.modified &&
                           Nanoseconds(st.st_ctim) == r.changed;
    // The old content with a new stamp: written since, if only with the
    // same bytes. Left as it is, whole.
    if (*content == r.before ? !untouched : !IsHalfwayRewrite(*content, r.before, r.after))
        return true;
    return RewriteInPlace(r.target, r.after, nullptr, false);
}

// Keeps a redo record in folder under a name that starts with stem, made
// whole under a temporary name first. The record's name, or nothing, with
// errno set, when it cannot be kept there.
std::optional<std::string> KeepRedoRecord(const std::string& folder, const std::string& stem,
                                          const RedoRecord& record) {
    TempFile temp(folder, stem + std::to_string(::getpid()) + "-");
    if (!temp)
        return std::nullopt;
    if (!WriteAll(temp.fd(), FormatRedoRecord(record)) ||
        RetryOnEintr([&] { return ::fsync(temp.fd()); }) != 0 || !temp.Close())
        return std::nullopt;
    const std::string redo = temp.Path().substr(0, temp.Path().size() - 4) + ".redo";
    if (!temp.Commit(redo))
        return std::nullopt;
    if (Fd dir = Open(folder, O_RDONLY | O_DIRECTORY))
        RetryOnEintr([&] { return ::fsync(dir.get()); });
    return redo;
}

// Makes a folder and the folders above it that are missing, for this user only.
bool MakeOwnFolders(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT || folder.size() <= 1)
        return false;
    std::string parent = Dirname(folder);
    return parent != folder && MakeOwnFolders(parent) &&
           (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
}

// Writes data over the file's own content, keeping the file itself: its
// other names, owner, group, permissions, ACL and attributes. With keepRedo
// the complete new content is first kept in a redo record, beside the file or,
// where that cannot be written, in the state folder, so that a writer killed
// halfway leaves what the next access needs to finish the rewrite; where
// neither can be written, the write is refused. The space is reserved next,
// without changing the file, so a full disk refuses the write before anything
// changes; a later failure puts the old content back.
bool RewriteInPlace(const std::string& target, std::string_view data, std::string* error,
                    bool keepRedo) {
    Fd fd = Open(target, O_RDWR);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return Refuse(error, WriteFailure("cannot open the file"));
    const std::optional<std::string> old = ReadAll(fd.get(), static_cast<std::size_t>(st.st_size));
    if (!old)
        return Refuse(error, ErrnoReason("cannot read the file"));

    std::optional<std::string> redo;
    if (keepRedo) {
        RedoRecord record{target,
                          static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::int64_t>(st.st_size),
                          Nanoseconds(st.st_mtim),
                          Nanoseconds(st.st_ctim),
                          *old,
                          std::string(data)};
        redo = KeepRedoRecord(Dirname(target), TempStem(Basename(target)), record);
        if (!redo) {
            const std::string state = StateRedoFolder();
            if (MakeOwnFolders(state))
                redo = KeepRedoRecord(state, std::string(kStateRedoStem), record);
        }
        if (!redo)
            return Refuse(error, WriteFailure("cannot keep a copy of the new content"));
    }
    struct RemoveRedo {
        const std::optional<std::string>& path;
        ~RemoveRedo() {
            if (path)
                ::unlink(path->c_str());
        }
    } removeRedo{redo};

    if (data.size() > old->size()) {
        // FALLOC_FL_KEEP_SIZE: the file keeps its length, so a reservation
        // that fails halfway adds nothing to it.
        if (RetryOnEintr([&] {
                return ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0,
                                   static_cast<off_t>(data.size()));
            }) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
            const std::string reason = WriteFailure("cannot reserve space");
            // Gives back what a partial reservation took beyond the end.
            static_cast<void>(::ftruncate(fd.get(), st.st_size));
            return Refuse(error, reason);
        }
    }
    auto put = [&](std::string_view bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = RetryOnEintr([&] {
                return ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(done));
            });
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 &&
               RetryOnEintr([&] { return ::fsync(fd.get()); }) == 0;
    };
    if (!put(data)) {
        const std::string reason = WriteFailure("cannot write");
        put(*old);
        return Refuse(error, reason);
    }
    return fd.Close() || Refuse(error, ErrnoReason("cannot close"));
}

} // namespace

bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error) {
    auto host = HostPathOf(path);
    if (!host)
        return Refuse(error, "the path leads to no folder on this machine");
    if (host->back() == '/')
        return Refuse(error, "the path names a folder");
    auto target = FollowLinks(*host);
    if (!target)
        return Refuse(error, ErrnoReason("cannot follow the link"));

    std::string folder = Dirname(*target);
    struct stat folderStat;
    if (!StatHost(folder, folderStat) || !S_ISDIR(folderStat.st_mode))
        return Refuse(error, "the folder does not exist");
    // Finished first, so that what a killed writer left is not taken for the
    // file's content below.
    RemoveStaleTemps(folder, *target);

    struct stat old;
    bool exists = LstatHost(*target, old);
    if (!exists && errno != ENOENT)
        return Refuse(error, ErrnoReason("cannot examine the file"));
    if (exists) {
        if (S_ISDIR(old.st_mode))
            return Refuse(error, "the path names a folder");
        if (!S_ISREG(old.st_mode))
            return Refuse(error, "the path names no ordinary file");
        // No write bit at all counts as read-only even for root, as the
        // read-only attribute does on Windows.
        if ((old.st_mode & 0222) == 0 || ::access(target->c_str(), W_OK) != 0)
            return Refuse(error, "the file is read-only");
    }

    TempFile temp(folder, TempStem(Basename(*target)) + std::to_string(::getpid()) + "-");
    if (!temp) {
        // A writable file in a folder the player may not write to: written in
        // place, as Windows and the game can.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return RewriteInPlace(*target, data, error, true);
        return Refuse(error, WriteFailure("cannot create a temporary file"));
    }
    // The rename replaces the file only when the new one is all the old one
    // was: its only name, the same owner and group, every attribute.
    if (exists) {
        KeepOwner(temp.fd(), old);
        if (::fchmod(temp.fd(), old.st_mode & 07777) != 0)
            return Refuse(error, ErrnoReason("cannot set permissions"));
        struct stat made;
        const bool replace = old.st_nlink == 1 && ::fstat(temp.fd(), &made) == 0 &&
                             made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
                             CopyExtendedAttributes(*target, temp.fd());
        if (!replace) {
            temp.Discard();
            return RewriteInPlace(*target, data, error, true);
        }
    }
    if (!WriteAll(temp.fd(), data))
        return Refuse(error, WriteFailure("cannot write"));
    if (RetryOnEintr([&] { return ::fsync(temp.fd()); }) != 0)
        return Refuse(error, WriteFailure("cannot flush"));
    if (!temp.Close())
        return Refuse(error, WriteFailure("cannot close"));
    if (!temp.Commit(*target))
        return Refuse(error, WriteFailure("cannot replace the file"));
    // Makes the new name durable; the data already is.
    if (Fd dir = Open(folder, O_RDONLY | O_DIRECTORY))
        RetryOnEintr([&] { return ::fsync(dir.get()); });
    return true;
}
std::vector<DirEntry> ListFolder(const std::string& pattern) {
    std::string folder, mask;
    std::size_t cut = pattern.find_last_of("\\/");
    if (cut != std::string::npos) {
        folder = pattern.substr(0, cut + 1);
        mask = pattern.substr(cut + 1);
    } else if (HasDrive(pattern)) {
        folder = pattern.substr(0, 2);
        mask = pattern.substr(2);
    } else {
        folder = ".";
        mask = pattern;
    }
    if (mask.empty())
        return {};
    auto host = HostPathOf(folder);
    if (!host)
        return {};
    DirStream dir(*host);
    if (!dir)
        return {};

    std::vector<DirEntry> entries;
    while (const dirent* entry = dir.Next()) {
        if (!MatchesWildcard(mask, entry->d_name))
            continue;
        struct statx sx;
        if (::statx(dir.fd(), entry->d_name, AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_MODE | STATX_SIZE, &sx) != 0)
            continue; // gone since it was listed
        DirEntry out;
        out.name = entry->d_name;
        out.attributes = AttributesOf(dir.fd(), entry->d_name, sx);
        out.size = out.attributes & kAttrDirectory ? 0 : sx.stx_size;
        entries.push_back(std::move(out));
    }
    return entries;
}

std::optional<FileIdentity> GetFileIdentity(const std::string& path) {
    auto st = StatWindowsPath(path);
    if (!st)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st->st_dev),
                        static_cast<std::uint64_t>(st->st_ino),
                        static_cast<std::uint32_t>(st->st_nlink)};
}

namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr std::string_view kProbePrefix = ".veltrane-probe-";

// The file system holding path, or the nearest folder above it that exists.
std::optional<std::pair<std::string, long>> NearestFileSystem(const std::string& path) {
    auto host = HostPathOf(path);
    if (!host)
        return std::nullopt;
    std::string probe = *host;
    struct statfs fs;
    while (::statfs(probe.c_str(), &fs) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || probe == "/")
            return std::nullopt;
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        probe = Dirname(probe);
    }
    return std::make_pair(probe, static_cast<long>(fs.f_type));
}

// Trial files of a test whose process is gone (killed): empty regular files
// named ".veltrane-probe-<process id>-<number>.a" or ".b".
void RemoveStaleProbes(const std::string& folder) {
    DirStream dir(folder);
    if (!dir)
        return;
    while (const dirent* entry = dir.Next()) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(kProbePrefix) || !(name.ends_with(".a") || name.ends_with(".b")))
            continue;
        std::string_view rest = name.substr(kProbePrefix.size(), name.size() - kProbePrefix.size() - 2);
        const std::size_t dash = rest.find('-');
        const std::string_view pid = rest.substr(0, dash);
        if (dash == std::string_view::npos || pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string_view::npos ||
            rest.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const pid_t owner = static_cast<pid_t>(std::stol(std::string(pid)));
        if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlinkat(dir.fd(), entry->d_name, 0);
    }
}

} // namespace

std::optional<bool> VolumeHoldsHardLinksByType(const std::string& path) {
    // File systems of the kernel that hold hard links; FUSE and network file
    // systems may refuse them whatever they are, and are asked by a trial.
    static constexpr unsigned long kWithLinks[] = {
        0xEF53,     // ext2, ext3, ext4
        0x9123683E, // btrfs
        0x58465342, // xfs
        0x01021994, // tmpfs
        0x858458F6, // ramfs
        0x794C7630, // overlayfs
        0xF2F52010, // f2fs
        0x2FC12FC1, // zfs
        0x7366746E, // ntfs3 (the kernel's NTFS)
        0x52654973, // reiserfs
        0x3153464A, // jfs
        0xCA451A4E, // bcachefs
    };
    const auto fs = NearestFileSystem(path);
    if (!fs)
        return false;
    const auto type = static_cast<unsigned long>(fs->second) & 0xFFFFFFFFul;
    if (type == kMsdosMagic || type == kExfatMagic)
        return false;
    for (unsigned long known : kWithLinks)
        if (type == known)
            return true;
    return std::nullopt;
}

bool VolumeSupportsHardLinks(const std::string& path) {
    if (std::optional<bool> known = VolumeHoldsHardLinksByType(path))
        return *known;
    const auto fs = NearestFileSystem(path);
    if (!fs)
        return false;
    const std::string& probe = fs->first;
    RemoveStaleProbes(probe);
    // Asked of the file system itself: a file made in the folder gets a second
    // name, and both go again. The name says nothing for a file system
    // reached through FUSE, which may refuse links whatever it is called.
    static std::atomic<unsigned> counter{0};
    const std::string base = JoinHost(probe, std::string(kProbePrefix) + std::to_string(::getpid()) +
                                                 "-" + std::to_string(counter++));
    posix::Fd file = posix::Open(base + ".a", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (file) {
        file.Close();
        const bool linked = ::link((base + ".a").c_str(), (base + ".b").c_str()) == 0;
        if (linked)
            ::unlink((base + ".b").c_str());
        ::unlink((base + ".a").c_str());
        return linked;
    }
    // A folder this user cannot write to: judged by the file system's type.
    return fs->second != kMsdosMagic && fs->second != kExfatMagic;
}

std::string VolumeRefusal(const std::string& path) {
    const auto fs = NearestFileSystem(path);
    const long type = fs ? fs->second : 0;
    if (type == kMsdosMagic)
        return "The selected folder is on a FAT file system, which cannot hold hard links.";
    if (type == kExfatMagic)
        return "The selected folder is on an exFAT file system, which cannot hold hard links.";
    if (!fs)
        return "The selected folder cannot be reached.";
    return "The file system of the selected folder cannot hold hard links.";
}

std::string SaveOptPageText() {
    return "This option will enable you to save some space on your disk by\n"
           "replacing your duplicate Deus Ex save files with hard links.  Optionally,\n"
           "it will compress your unique saved games where the file system can (btrfs).";
}

std::string SaveOptCompressHint() {
    return "Checked = unique files are compressed (on btrfs).";
}

std::string CurrentUserName() {
    std::string name = CurrentUserEntry().name;
    if (name.empty())
        name = NonEmptyEnv("USER");
    return name.empty() ? "user" : name;
}

} // namespace platform

namespace posix {

std::uint32_t AttributesOf(int dirFd, const char* name, const struct statx& sx) {
    std::uint32_t attributes = 0;
    std::string_view view = name;
    if (S_ISLNK(sx.stx_mode)) {
        attributes |= platform::kAttrReparsePoint;
        struct stat target;
        if (::fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            attributes |= platform::kAttrDirectory;
    } else if (S_ISDIR(sx.stx_mode)) {
        attributes |= platform::kAttrDirectory;
    } else if (S_ISREG(sx.stx_mode)) {
        attributes |= platform::kAttrArchive;
    }
    if (!S_ISLNK(sx.stx_mode) && (sx.stx_mode & 0222) == 0)
        attributes |= platform::kAttrReadOnly;
    if (!view.empty() && view[0] == '.' && view != "." && view != "..")
        attributes |= platform::kAttrHidden;
    if (sx.stx_attributes & STATX_ATTR_COMPRESSED)
        attributes |= platform::kAttrCompressed;
    return attributes ? attributes : platform::kAttrNormal;
}

} // namespace posix
