#include "system/filelock.h"
#include "system/platform.h"

#include "loopvolume.h"
#include "support/testenv.h"

#include <csignal>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;
using testenv::HostExists;
using testenv::MakeHostDirs;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

namespace {

class PlatformTest : public testenv::WineEnvTest {
protected:
    void SetUp() override {
        WineEnvTest::SetUp();
        m_c = fs::canonical(m_driveC).string();
    }

    std::string m_c; // canonical host path of drive C:
};

// Runs part of a test from another current folder.
class CurrentFolderGuard {
public:
    explicit CurrentFolderGuard(const std::string& folder) : m_old(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolderGuard() {
        std::error_code ec;
        fs::current_path(m_old, ec);
    }
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    fs::path m_old;
};

unsigned ModeOf(const std::string& hostPath) {
    struct stat st {};
    EXPECT_EQ(::stat(hostPath.c_str(), &st), 0) << hostPath;
    return st.st_mode & 07777;
}

// Every name below a host folder with the content of each file: what a
// refused write must leave exactly as it was.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string rel = fs::relative(entry.path(), folder).string();
        out[rel] = entry.is_regular_file() && !entry.is_symlink() ? ReadHostFile(entry.path())
                                                                  : "<not a file>";
    }
    return out;
}

std::vector<std::string> NamesOf(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

std::set<std::string> NameSet(const std::vector<DirEntry>& entries) {
    auto names = NamesOf(entries);
    return {names.begin(), names.end()};
}

// --- the path model -------------------------------------------------------

TEST_F(PlatformTest, HostPathOfMapsDrivesAndNormalisesLikeWindows) {
    MakeHostDirs(m_driveC + "/DeusEx/System");
    fs::create_directory_symlink("../missing", m_prefix + "/dosdevices/e:");
    const struct {
        const char* what;
        std::string path;
        std::optional<std::string> host;
    } rows[] = {
        {"drive root", "C:\\", m_c + "/"},
        {"drive letter in lower case", "c:\\DeusEx", m_c + "/DeusEx"},
        {"forward and mixed separators", "C:/DeusEx\\System/", m_c + "/DeusEx/System/"},
        {"doubled separators", "C:\\\\DeusEx\\\\System", m_c + "/DeusEx/System"},
        {"dot and dot-dot", "C:\\DeusEx\\.\\Help\\..\\System", m_c + "/DeusEx/System"},
        {"dot-dot stops at the drive root", "C:\\..\\..\\DeusEx", m_c + "/DeusEx"},
        {"drive-relative starts at the root", "C:DeusEx", m_c + "/DeusEx"},
        {"long-path prefix", "\\\\?\\C:\\DeusEx", m_c + "/DeusEx"},
        {"names below a missing one stay as written", "C:\\deusex\\NEW\\Sub\\f.INI",
         m_c + "/DeusEx/NEW/Sub/f.INI"},
        {"Z: is the root", "Z:\\usr\\..\\tmp", "/tmp"},
        {"rooted without a drive is on Z:", "\\tmp\\", "/tmp/"},
        {"unmapped drive", "D:\\DeusEx", std::nullopt},
        {"drive whose folder is missing", "E:\\DeusEx", std::nullopt},
        {"UNC path", "\\\\server\\share\\DeusEx", std::nullopt},
        {"long UNC path", "\\\\?\\UNC\\server\\share", std::nullopt},
        {"device path", "\\\\.\\C:\\DeusEx", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HostPathOf(row.path), row.host) << row.what << ": " << row.path;
}

TEST_F(PlatformTest, NamesFallBackToACaseInsensitiveMatch) {
    WriteHostFile(m_driveC + "/DeusEx/system/deusex.ini", "[Engine]");
    MakeHostDirs(m_driveC + "/Save");
    MakeHostDirs(m_driveC + "/save");
    MakeHostDirs(m_driveC + "/Übung");
    const struct {
        const char* what;
        std::string path;
        std::string host;
    } rows[] = {
        {"each name matched", "C:\\DEUSEX\\System\\DeusEx.ini", m_c + "/DeusEx/system/deusex.ini"},
        {"the exact name comes first", "C:\\save", m_c + "/save"},
        {"else the first match in byte order", "C:\\SAVE", m_c + "/Save"},
        {"non-ASCII bytes compared as they are", "C:\\ÜBUNG", m_c + "/Übung"},
        {"only ASCII letters fold", "C:\\üBUNG", m_c + "/üBUNG"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HostPathOf(row.path), row.host) << row.what;

    EXPECT_EQ(ReadWholeFile("c:\\deusex\\SYSTEM\\DEUSEX.INI"), "[Engine]");
    // A new file goes into the folder that exists, not a new one spelt differently.
    ASSERT_TRUE(WriteFileAtomic("C:\\DEUSEX\\SYSTEM\\User.ini", "x"));
    EXPECT_EQ(ReadHostFile(m_driveC + "/DeusEx/system/User.ini"), "x");
    EXPECT_FALSE(HostExists(m_driveC + "/DEUSEX"));
}

TEST_F(PlatformTest, PrefixIsWineprefixElseWineInHome) {
    setenv("WINEPREFIX", (m_root / "no-prefix").c_str(), 1);
    EXPECT_EQ(HostPathOf("C:\\"), std::nullopt);
    EXPECT_EQ(HostPathOf("Z:\\tmp\\"), "/tmp/");
    EXPECT_EQ(WindowsPathOf(m_c), ZPath(m_c));

    unsetenv("WINEPREFIX");
    MakeHostDirs(m_home + "/.wine/drive_c");
    MakeHostDirs(m_home + "/.wine/dosdevices");
    fs::create_directory_symlink("../drive_c", m_home + "/.wine/dosdevices/c:");
    std::string homeC = fs::canonical(m_home + "/.wine/drive_c").string();
    EXPECT_EQ(HostPathOf("C:\\DeusEx"), homeC + "/DeusEx");
    EXPECT_EQ(WindowsPathOf(homeC + "/DeusEx"), "C:\\DeusEx");
}

TEST_F(PlatformTest, RelativePathsStartFromTheCurrentFolder) {
    MakeHostDirs(m_driveC + "/DeusEx/System");
    CurrentFolderGuard here(m_driveC + "/DeusEx");
    EXPECT_EQ(HostPathOf("system"), m_c + "/DeusEx/System");
    EXPECT_EQ(HostPathOf("System\\..\\Maps\\a.dx"), m_c + "/DeusEx/Maps/a.dx");
    EXPECT_EQ(WindowsPathOf("System"), "C:\\DeusEx\\System");
    EXPECT_EQ(WindowsPathOf("../DeusEx/Maps/"), "C:\\DeusEx\\Maps\\");
}

TEST_F(PlatformTest, WindowsPathOfPrefersTheMostSpecificDrive) {
    MakeHostDirs(m_driveC + "/Games/DeusEx/System");
    MakeHostDirs(m_driveC + "/DeusEx");
    fs::create_directory_symlink("../drive_c/Games", m_prefix + "/dosdevices/d:");
    fs::create_directory_symlink(m_driveC + "/DeusEx", m_root / "shortcut");
    MakeHostDirs(m_root / "real/DeusEx/System");
    fs::create_directory_symlink(m_root / "real/DeusEx", m_driveC + "/Linked");
    std::string outside = fs::canonical(m_home).string();
    const struct {
        const char* what;
        std::string host;
        std::optional<std::string> windows;
    } rows[] = {
        {"drive root", m_driveC, "C:\\"},
        {"trailing slash", m_driveC + "/DeusEx/", "C:\\DeusEx\\"},
        {"second drive inside drive_c", m_driveC + "/Games/DeusEx/System", "D:\\DeusEx\\System"},
        {"second drive's root", m_driveC + "/Games", "D:\\"},
        {"a name that only starts like the drive", m_driveC + "/GamesOld", "C:\\GamesOld"},
        {"through a symbolic link", m_root / "shortcut/System.ini", "C:\\DeusEx\\System.ini"},
        // The place as it was reached, not where the link leads.
        {"below a drive's folder that links elsewhere", m_driveC + "/Linked/System",
         "C:\\Linked\\System"},
        {"missing names after dot-dot", m_driveC + "/New/../DeusEx/a.ini", "C:\\DeusEx\\a.ini"},
        {"outside every drive", outside + "/x", ZPath(outside + "/x")},
        {"the root", "/", "Z:\\"},
        {"backslash in a host name", m_driveC + "/a\\b", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WindowsPathOf(row.host), row.windows) << row.what << ": " << row.host;

    EXPECT_EQ(HostPathOf("D:\\DeusEx\\System"), m_c + "/Games/DeusEx/System");
}

// --- files and folders ----------------------------------------------------

TEST_F(PlatformTest, FileAndPathExistence) {
    WriteHostFile(m_driveC + "/DeusEx/System/DeusEx.exe", "MZ");
    fs::create_symlink("nowhere", m_driveC + "/dangling");
    const struct {
        std::string path;
        bool isFile;
        bool exists;
    } rows[] = {
        {"C:\\DeusEx\\System\\DeusEx.exe", true, true},
        {"c:\\deusex\\system\\deusex.EXE", true, true},
        {"C:\\DeusEx\\System", false, true},
        {"C:\\DeusEx\\System\\", false, true},
        {"C:\\", false, true},
        {"C:\\DeusEx\\System\\DeusEx.exe\\", false, false},
        {"C:\\DeusEx\\Missing.exe", false, false},
        {"C:\\dangling", false, false},
        {"D:\\DeusEx", false, false},
        {"", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FileExists(row.path), row.isFile) << row.path;
        EXPECT_EQ(PathExists(row.path), row.exists) << row.path;
    }
}

TEST_F(PlatformTest, CopyFileNoOverwriteKeepsModeAndNeverReplaces) {
    const std::string content("save\0data", 9);
    WriteHostFile(m_driveC + "/a.dxs", content);
    fs::permissions(m_driveC + "/a.dxs", fs::perms(0640));
    WriteHostFile(m_driveC + "/taken.dxs", "keep");

    ASSERT_TRUE(CopyFileNoOverwrite("C:\\A.DXS", "C:\\b.dxs"));
    EXPECT_EQ(ReadHostFile(m_driveC + "/b.dxs"), content);
    EXPECT_EQ(ModeOf(m_driveC + "/b.dxs"), 0640u);

    EXPECT_FALSE(CopyFileNoOverwrite("C:\\a.dxs", "C:\\taken.dxs"));
    EXPECT_EQ(ReadHostFile(m_driveC + "/taken.dxs"), "keep");
    EXPECT_FALSE(CopyFileNoOverwrite("C:\\missing.dxs", "C:\\c.dxs"));
    EXPECT_FALSE(CopyFileNoOverwrite("C:\\", "C:\\d.dxs"));
    EXPECT_FALSE(HostExists(m_driveC + "/c.dxs"));
    EXPECT_FALSE(HostExists(m_driveC + "/d.dxs"));
}

TEST_F(PlatformTest, CreateFolderReadAndRemove) {
    EXPECT_TRUE(CreateFolder("C:\\Save"));
    EXPECT_TRUE(fs::is_directory(m_driveC + "/Save"));
    EXPECT_FALSE(CreateFolder("C:\\save")) << "exists under another case";
    EXPECT_FALSE(CreateFolder("C:\\Missing\\Save"));

    // Larger than one read, with a NUL byte.
    std::string content(200 * 1024, 'x');
    content[100] = '\0';
    WriteHostFile(m_driveC + "/Save/big.dxs", content);
    EXPECT_EQ(ReadWholeFile("C:\\Save\\big.dxs"), content);
    EXPECT_EQ(ReadWholeFile("C:\\Save"), std::nullopt);
    EXPECT_EQ(ReadWholeFile("C:\\Save\\missing.dxs"), std::nullopt);

    EXPECT_FALSE(RemoveFile("C:\\Save")) << "a folder is not a file";
    EXPECT_TRUE(RemoveFile("C:\\SAVE\\BIG.DXS"));
    EXPECT_FALSE(HostExists(m_driveC + "/Save/big.dxs"));
    EXPECT_FALSE(RemoveFile("C:\\Save\\big.dxs"));
    EXPECT_TRUE(fs::is_directory(m_driveC + "/Save"));
}

// One holder at a time, in this process or another: a second lock of the
// file waits, then is refused, and takes it once the first lets go; a
// holder that is killed lets go with its end.
TEST_F(PlatformTest, AFileLockHasOneHolderAtATime) {
    const ResolvedPath file = *Resolve("C:\\history.lock");
    FileLock first, second;
    ASSERT_EQ(first.Take(file, 0), FileLock::Result::Taken);
    EXPECT_TRUE(HostExists(m_driveC + "/history.lock"));
    EXPECT_EQ(second.Take(file, 100), FileLock::Result::Busy);
    EXPECT_FALSE(second);
    first.Release();
    const pid_t holder = ::fork();
    if (holder == 0) {
        FileLock held;
        held.Take(file, 0);
        ::pause();
        ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(second.Take(file, 100), FileLock::Result::Busy);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(second.Take(file, 2000), FileLock::Result::Taken);
    std::string why;
    EXPECT_EQ(first.Take(*Resolve("C:\\Missing\\x.lock"), 0, &why), FileLock::Result::Failed);
    EXPECT_FALSE(why.empty());

    // A folder that cannot be made says why.
    WriteHostFile(m_driveC + "/taken", "a file");
    why.clear();
    EXPECT_FALSE(CreateFolderAt(*Resolve("C:\\taken\\"), &why));
    EXPECT_EQ(why, "a file has its name");
    EXPECT_TRUE(CreateFolderAt(*Resolve("C:\\made\\"), &why));
    EXPECT_TRUE(CreateFolderAt(*Resolve("C:\\made\\"), &why)); // there already

    // A new file, never one that is there.
    EXPECT_TRUE(WriteNewFile(*Resolve("C:\\made\\record"), "one"));
    EXPECT_FALSE(WriteNewFile(*Resolve("C:\\made\\record"), "two", &why));
    EXPECT_EQ(why, "the name is taken");
    EXPECT_EQ(ReadHostFile(m_driveC + "/made/record"), "one");
}

TEST_F(PlatformTest, WriteFileAtomicReplacesKeepingPermissions) {
    const std::string file = m_driveC + "/DeusEx.ini";
    WriteHostFile(file, "old");
    fs::permissions(file, fs::perms(0640));
    std::string error;
    ASSERT_TRUE(WriteFileAtomic("C:\\DeusEx.ini", "new", &error)) << error;
    EXPECT_EQ(ReadHostFile(file), "new");
    EXPECT_EQ(ModeOf(file), 0640u);

    // A new file is made as any other: the umask applies.
    mode_t oldMask = ::umask(027);
    bool created = WriteFileAtomic("C:\\User.ini", std::string("a\0b", 3));
    ::umask(oldMask);
    ASSERT_TRUE(created);
    EXPECT_EQ(ReadHostFile(m_driveC + "/User.ini"), std::string("a\0b", 3));
    EXPECT_EQ(ModeOf(m_driveC + "/User.ini"), 0640u);

    // No temporary file stays behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_driveC))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DeusEx.ini", "User.ini"}));
}

// A killed writer leaves its temporary file; the next write of the same file
// removes it, and leaves those of other files and of running writers alone.
TEST_F(PlatformTest, WriteFileAtomicRemovesStaleTemporaryFiles) {
    WriteHostFile(m_driveC + "/DeusEx.ini", "old");
    // Process ids above the kernel's limit (4194304) belong to no process.
    const std::string stale = ".DeusEx.ini.veltrane-99999999-abcdefgh.tmp";
    const std::string running = ".DeusEx.ini.veltrane-" + std::to_string(::getppid()) + "-x.tmp";
    const std::string other = ".User.ini.veltrane-99999999-abcdefgh.tmp";
    for (const std::string& name : {stale, running, other})
        WriteHostFile(m_driveC + "/" + name, "half");
    ASSERT_TRUE(WriteFileAtomic("C:\\DeusEx.ini", "new"));

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_driveC))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DeusEx.ini", running, other}));
}

// A write keeps the file itself when replacing it would lose something: its
// other names, an ACL, the group of a shared file, a folder the writer may
// not write to. Then it rewrites the file in place.
TEST_F(PlatformTest, WriteFileAtomicKeepsOtherNamesOfTheFile) {
    const std::string file = m_driveC + "/DeusEx.ini";
    WriteHostFile(file, "old");
    ASSERT_EQ(::link(file.c_str(), (m_driveC + "/Other.ini").c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic("C:\\DeusEx.ini", "new content", &error)) << error;
    EXPECT_EQ(ReadHostFile(m_driveC + "/Other.ini"), "new content");
    ASSERT_TRUE(WriteFileAtomic("C:\\Other.ini", "x", &error)) << error;
    EXPECT_EQ(ReadHostFile(file), "x");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_driveC))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DeusEx.ini", "Other.ini"}));
}

TEST_F(PlatformTest, WriteFileAtomicKeepsTheAcl) {
    const std::string file = m_driveC + "/DeusEx.ini";
    WriteHostFile(file, "old");
    if (std::system(("setfacl -m u:nobody:rw '" + file + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs setfacl (package acl) and a file system with POSIX ACLs";
    ASSERT_TRUE(WriteFileAtomic("C:\\DeusEx.ini", "new"));
    EXPECT_EQ(ReadHostFile(file), "new");
    EXPECT_EQ(std::system(("getfacl -p '" + file + "' | grep -q '^user:nobody:rw-'").c_str()), 0);
}

// Another member of the file's group writes a shared "root:games 0664" file in
// a folder only root may write to; the file stays root's and the group's.
TEST_F(PlatformTest, WriteFileAtomicByAnotherMemberOfTheGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to write as another user";
    const uid_t nobody = 65534;
    const gid_t games = 60;
    const std::string file = m_driveC + "/Shared.ini";
    WriteHostFile(file, "old");
    ASSERT_EQ(::chown(file.c_str(), 0, games), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    // The other user passes the test's own folders, but may not write there.
    const fs::path top = fs::path(m_root.path()).parent_path();
    for (fs::path p = m_driveC; p != top && p != p.root_path(); p = p.parent_path())
        ASSERT_EQ(::chmod(p.c_str(), 0755), 0) << p;
    // The other user's own state folder.
    const std::string state = m_root / "nobody-state";
    MakeHostDirs(state);
    ASSERT_EQ(::chown(state.c_str(), nobody, nobody), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        const gid_t groups[] = {games};
        const bool ok = ::setgroups(1, groups) == 0 && ::setgid(games) == 0 &&
                        ::setuid(nobody) == 0 && WriteFileAtomic("C:\\Shared.ini", "new");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadHostFile(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, games);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// --- writes killed at any moment ------------------------------------------

// The three ways a write goes: the file replaced by a rename; rewritten in
// place because it has a second name, with the redo record beside it; and
// rewritten in place by a user who may not write to its folder, with the
// record in Veltrane's state folder.
enum class Strategy { Rename, InPlaceBeside, InPlaceStateFolder };

const char* NameOf(Strategy s) {
    return s == Strategy::Rename          ? "replaced"
           : s == Strategy::InPlaceBeside ? "in place, record beside"
                                          : "in place, record in the state folder";
}

constexpr uid_t kNobody = 65534;

// Runs the rest of a forked child as the user nobody.
bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

class KilledWriteTest : public PlatformTest {
protected:
    // Puts the file C:\Game\DeusEx.ini in place for the strategy, with content.
    // Skips (false) where the machine cannot give the strategy.
    bool Prepare(Strategy strategy, const std::string& content, const std::string& game) {
        m_strategy = strategy;
        m_folder = game;
        m_file = m_folder + "/DeusEx.ini";
        fs::remove_all(m_folder);
        MakeHostDirs(m_folder);
        WriteHostFile(m_file, content);
        m_expected = {"DeusEx.ini"};
        if (strategy == Strategy::InPlaceBeside) {
            EXPECT_EQ(::link(m_file.c_str(), (m_folder + "/Link.ini").c_str()), 0);
            m_expected.insert("Link.ini");
        }
        if (strategy != Strategy::InPlaceStateFolder)
            return true;
        if (::geteuid() != 0)
            return false;
        // Another user, who owns the file and the state folder, may pass the
        // test's own folders but not write to the file's folder.
        const fs::path top = fs::path(m_root.path()).parent_path();
        for (fs::path p = m_folder; p != top && p != p.root_path(); p = p.parent_path())
            EXPECT_EQ(::chmod(p.c_str(), 0755), 0) << p;
        EXPECT_EQ(::chown(m_file.c_str(), kNobody, kNobody), 0);
        MakeHostDirs(StateHome());
        EXPECT_EQ(::chmod(m_home.c_str(), 0755), 0);
        EXPECT_EQ(::chmod((m_home + "/.local").c_str(), 0755), 0);
        EXPECT_EQ(::chown(StateHome().c_str(), kNobody, kNobody), 0);
        return true;
    }

    std::string StateHome() const { return m_home + "/.local/state"; }

    // A child that writes the file over and over, the two contents in turn,
    // as the strategy's user.
    // With once, it writes a once and exits with 1 when that was done, 0 when
    // it was refused.
    pid_t StartWriter(const std::string& windowsPath, const std::string& a, const std::string& b,
                      bool once = false) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (m_strategy == Strategy::InPlaceStateFolder && !BecomeNobody())
                ::_exit(3);
            if (once)
                ::_exit(WriteFileAtomic(windowsPath, a) ? 1 : 0);
            for (int i = 0;; ++i)
                WriteFileAtomic(windowsPath, i % 2 ? a : b);
        }
        return child;
    }

    // A writer as StartWriter makes it, given back once its first write is
    // done: a kill then lands in its round of writes, never in its start,
    // however slowly the machine starts it.
    pid_t StartSteadyWriter(const std::string& windowsPath, const std::string& a,
                            const std::string& b) {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            if (m_strategy == Strategy::InPlaceStateFolder && !BecomeNobody())
                ::_exit(3);
            WriteFileAtomic(windowsPath, b);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(4);
            ::close(ready[1]);
            for (int i = 0;; ++i)
                WriteFileAtomic(windowsPath, i % 2 ? b : a);
        }
        ::close(ready[1]);
        char byte = 0;
        while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        return child;
    }

    // How long one write of the two contents takes here, in microseconds,
    // measured on a writer as StartWriter makes it: kills are spread over it.
    long WriteDuration(const std::string& windowsPath, const std::string& a, const std::string& b) {
        constexpr int kWrites = 4;
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            if (m_strategy == Strategy::InPlaceStateFolder && !BecomeNobody())
                ::_exit(3);
            for (int i = 0; i < kWrites; ++i)
                WriteFileAtomic(windowsPath, i % 2 ? a : b);
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        return std::max<long>(1000, static_cast<long>(took.count()) / kWrites);
    }

    // The names in the file's folder and the redo records in the state folder.
    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> StateRecords() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(StateHome() + "/veltrane/redo", ec))
            names.insert(entry.path().filename().string());
        return names;
    }
    bool RecordLeft() const {
        for (const std::string& name : FolderNames())
            if (name.size() > 5 && name.substr(name.size() - 5) == ".redo")
                return true;
        return !StateRecords().empty();
    }

    Strategy m_strategy = Strategy::Rename;
    std::string m_folder, m_file;
    std::set<std::string> m_expected;
};

// How many writers each case kills; VELTRANE_KILL_TRIALS asks for more in a
// longer run by hand.
int KillTrials() {
    const char* v = std::getenv("VELTRANE_KILL_TRIALS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 20;
}

// Writers killed at any moment leave the file old or new, whole, for every
// strategy and for a small and a large file; the next access leaves no
// temporary file or redo record behind.
TEST_F(KilledWriteTest, KilledWritersLeaveTheFileOldOrNew) {
    const int trials = KillTrials();
    for (const Strategy strategy :
         {Strategy::Rename, Strategy::InPlaceBeside, Strategy::InPlaceStateFolder}) {
        for (const std::size_t size : {std::size_t{2048}, std::size_t{1} << 20}) {
            std::string oldText(size, 'o'), newText(size + size / 2, 'n');
            oldText.replace(0, 5, "[old]");
            newText.replace(0, 5, "[new]");
            if (!Prepare(strategy, oldText, m_driveC + "/Game")) {
                std::cout << "[  SKIPPED ] " << NameOf(strategy)
                          << ": needs root, to write as another user\n";
                continue;
            }
            const std::string what =
                std::string(NameOf(strategy)) + ", " + std::to_string(size) + " bytes, trial ";
            const long spread = 2 * WriteDuration("C:\\Game\\DeusEx.ini", oldText, newText);
            int recordsLeft = 0;
            for (int trial = 0; trial < trials; ++trial) {
                const pid_t child = StartWriter("C:\\Game\\DeusEx.ini", oldText, newText);
                ASSERT_GE(child, 0);
                ::usleep(static_cast<useconds_t>(500 + (trial * 7919L) % spread));
                ::kill(child, SIGKILL);
                int status = 0;
                ::waitpid(child, &status, 0);
                ASSERT_TRUE(WIFSIGNALED(status)) << what << trial << ": the writer did not run";
                recordsLeft += RecordLeft();
                const std::optional<std::string> now = ReadWholeFile("C:\\Game\\DeusEx.ini");
                ASSERT_TRUE(now == oldText || now == newText)
                    << what << trial << ": torn, " << (now ? now->size() : 0) << " bytes";
                ASSERT_EQ(FolderNames(), m_expected) << what << trial;
                ASSERT_EQ(StateRecords(), std::set<std::string>{}) << what << trial;
            }
            std::cout << "[   INFO   ] " << NameOf(strategy) << ", " << size
                      << " bytes: " << recordsLeft << " of " << trials
                      << " writers killed with a redo record left\n";
        }
    }
}

// A record whose writer was killed is applied only while the file is as
// that writer left it: once the game has written the file since, the game's
// content stays and the record goes.
TEST_F(KilledWriteTest, RedoRecordIsDroppedWhenTheFileWasWrittenSince) {
    const std::string oldText = "[old]" + std::string(1 << 20, 'o');
    const std::string newText = "[new]" + std::string(1 << 20, 'n');
    const std::string gameText = "[game]\r\nK=1\r\n";
    for (const Strategy strategy : {Strategy::InPlaceBeside, Strategy::InPlaceStateFolder}) {
        if (!Prepare(strategy, oldText, m_driveC + "/Game")) {
            std::cout << "[  SKIPPED ] " << NameOf(strategy)
                      << ": needs root, to write as another user\n";
            continue;
        }
        const long spread = 2 * WriteDuration("C:\\Game\\DeusEx.ini", oldText, newText);
        bool left = false;
        for (int trial = 0; trial < 1000 && !left; ++trial) {
            const pid_t child = StartSteadyWriter("C:\\Game\\DeusEx.ini", oldText, newText);
            ASSERT_GE(child, 0);
            ::usleep(static_cast<useconds_t>((trial * 7919L) % spread));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            left = RecordLeft();
        }
        ASSERT_TRUE(left) << NameOf(strategy) << ": no writer was killed during a rewrite";
        // The game rewrites the file in place, as it does its INI.
        {
            std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
            out << gameText;
        }
        EXPECT_EQ(ReadWholeFile("C:\\Game\\DeusEx.ini"), gameText) << NameOf(strategy);
        EXPECT_EQ(ReadHostFile(m_file), gameText) << NameOf(strategy);
        EXPECT_EQ(FolderNames(), m_expected) << NameOf(strategy);
        EXPECT_EQ(StateRecords(), std::set<std::string>{}) << NameOf(strategy);
    }
}

// A refused write on a full disk leaves the file byte for byte as it was,
// whichever way it would have been written, and nothing beside it: on ext4,
// and on FAT, which reserves space only without changing the file's length
// (files of the user nobody in folders only root may write to).
TEST_F(KilledWriteTest, FullDiskLeavesTheFileAsItWas) {
    const std::string oldText = "[old]\r\n" + std::string(64 * 1024, 'o');
    const std::string newText = "[new]\r\n" + std::string(3 << 20, 'n');
    for (const char* type : {"ext4", "vfat"}) {
        const bool fat = std::string(type) == "vfat";
        LoopVolume volume(type, 16, fat ? "uid=65534,gid=65534,dmask=0222,fmask=0022,quiet" : "");
        if (!volume.mounted()) {
            std::cout << "[  SKIPPED ] " << type << ": " << volume.reason() << "\n";
            continue;
        }
        const std::string mount = volume.mountPoint();
        fs::remove(m_prefix + "/dosdevices/e:");
        fs::create_directory_symlink(mount, m_prefix + "/dosdevices/e:");
        for (const Strategy strategy :
             {Strategy::Rename, Strategy::InPlaceBeside, Strategy::InPlaceStateFolder}) {
            if (fat && strategy == Strategy::InPlaceBeside)
                continue; // FAT has no second names
            const std::string what = std::string(type) + ", " + NameOf(strategy);
            fs::remove(mount + "/filler");
            if (!Prepare(strategy, oldText, mount + "/Game")) {
                std::cout << "[  SKIPPED ] " << what << ": needs root, to write as another user\n";
                continue;
            }
            // The disk filled up to 1 MB, less than the new content needs.
            struct statvfs vfs {};
            ASSERT_EQ(::statvfs(mount.c_str(), &vfs), 0);
            const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
            ASSERT_GT(free, 2u << 20) << what;
            WriteHostFile(mount + "/filler", std::string(free - (1u << 20), 'f'));
            const pid_t child = StartWriter("E:\\Game\\DeusEx.ini", newText, newText, true);
            ASSERT_GE(child, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << what << ": the write was not refused";
            const std::string content = ReadHostFile(m_file);
            EXPECT_TRUE(content == oldText)
                << what << ": " << content.size() << " bytes, was " << oldText.size();
            EXPECT_EQ(FolderNames(), m_expected) << what;
            EXPECT_EQ(StateRecords(), std::set<std::string>{}) << what;
        }
        fs::remove_all(mount + "/Game");
    }
}

TEST_F(PlatformTest, WriteFileAtomicWritesThroughASymbolicLink) {
    WriteHostFile(m_driveC + "/real/DeusEx.ini", "old");
    fs::create_symlink("real/DeusEx.ini", m_driveC + "/link.ini");
    fs::create_symlink("link.ini", m_driveC + "/link2.ini");
    ASSERT_TRUE(WriteFileAtomic("C:\\link2.ini", "new"));
    EXPECT_TRUE(fs::is_symlink(m_driveC + "/link.ini"));
    EXPECT_TRUE(fs::is_symlink(m_driveC + "/link2.ini"));
    EXPECT_EQ(ReadHostFile(m_driveC + "/real/DeusEx.ini"), "new");
}

TEST_F(PlatformTest, WriteFileAtomicRefusalsLeaveEverythingAsItWas) {
    WriteHostFile(m_driveC + "/ReadOnly.ini", "old");
    fs::permissions(m_driveC + "/ReadOnly.ini", fs::perms(0444));
    MakeHostDirs(m_driveC + "/Folder.ini");
    const auto before = Snapshot(m_driveC);
    const struct {
        const char* what;
        std::string path;
    } rows[] = {
        {"read-only file, refused even for root", "C:\\ReadOnly.ini"},
        {"folder", "C:\\folder.ini"},
        {"name written as a folder", "C:\\New.ini\\"},
        {"missing parent folder", "C:\\Missing\\New.ini"},
        {"unmapped drive", "D:\\New.ini"},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomic(row.path, "new", &error)) << row.what;
        EXPECT_FALSE(error.empty()) << row.what;
    }
    EXPECT_EQ(Snapshot(m_driveC), before);
}

// --- folder listings ------------------------------------------------------

class ListFolderTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        m_save = m_driveC + "/Save";
        WriteHostFile(m_save + "/Save001.DXS", "0123456789");
        WriteHostFile(m_save + "/save002.dxs", "");
        fs::permissions(m_save + "/save002.dxs", fs::perms(0444));
        WriteHostFile(m_save + "/.hidden.dxs", "");
        WriteHostFile(m_save + "/notes.txt", "n");
        WriteHostFile(m_save + "/Ümlaut.dxs", "");
        MakeHostDirs(m_save + "/Sub");
        fs::create_directory_symlink("Sub", m_save + "/LinkDir");
        fs::create_symlink("notes.txt", m_save + "/LinkFile");
        ASSERT_EQ(::mkfifo((m_save + "/pipe").c_str(), 0644), 0);
    }

    std::string m_save;
};

TEST_F(ListFolderTest, ListsInFileSystemOrderWithDotEntries) {
    std::vector<std::string> raw;
    DIR* dir = ::opendir(m_save.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = ::readdir(dir))
        raw.emplace_back(entry->d_name);
    ::closedir(dir);

    EXPECT_EQ(NamesOf(ListFolder("c:\\save\\*")), raw);
}

TEST_F(ListFolderTest, MatchesWindowsWildcards) {
    using Names = std::set<std::string>;
    const Names all = {".",           "..",        "Save001.DXS", "save002.dxs",
                       ".hidden.dxs", "notes.txt", "Ümlaut.dxs",  "Sub",
                       "LinkDir",     "LinkFile",  "pipe"};
    const struct {
        std::string pattern;
        Names names;
    } rows[] = {
        {"C:\\Save\\*", all},
        {"C:\\Save\\*.*", all},
        {"C:/Save/*.dxs", {"Save001.DXS", "save002.dxs", ".hidden.dxs", "Ümlaut.dxs"}},
        {"C:\\SAVE\\save00?.DXS", {"Save001.DXS", "save002.dxs"}},
        {"C:\\Save\\?mlaut.dxs", {"Ümlaut.dxs"}}, // "?" is one character, not one byte
        {"C:\\Save\\??mlaut.dxs", {}},
        {"C:\\Save\\s*", {"Save001.DXS", "save002.dxs", "Sub"}},
        {"C:\\Save\\*e*.*t", {"notes.txt"}},
        {"C:\\Save\\NOTES.TXT", {"notes.txt"}},
        {"C:\\Save\\*.ini", {}},
        {"C:\\Save\\", {}},
        {"C:\\Missing\\*", {}},
        {"D:\\*", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NameSet(ListFolder(row.pattern)), row.names) << row.pattern;
}

TEST_F(ListFolderTest, ReportsWindowsAttributesAndSizes) {
    struct Expected {
        std::uint32_t attributes;
        std::uint64_t size;
        bool operator==(const Expected&) const = default;
    };
    std::map<std::string, Expected> listed;
    for (const auto& entry : ListFolder("C:\\Save\\*"))
        listed[entry.name] = {entry.attributes, entry.size};

    const std::map<std::string, Expected> expected = {
        {".", {kAttrDirectory, 0}},
        {"..", {kAttrDirectory, 0}},
        {"Save001.DXS", {kAttrArchive, 10}},
        {"save002.dxs", {kAttrArchive | kAttrReadOnly, 0}},
        {".hidden.dxs", {kAttrArchive | kAttrHidden, 0}},
        {"notes.txt", {kAttrArchive, 1}},
        {"Ümlaut.dxs", {kAttrArchive, 0}},
        {"Sub", {kAttrDirectory, 0}},
        {"LinkDir", {kAttrReparsePoint | kAttrDirectory, 0}},
        {"LinkFile", {kAttrReparsePoint, 9}},
        {"pipe", {kAttrNormal, 0}},
    };
    for (const auto& [name, want] : expected) {
        ASSERT_TRUE(listed.count(name)) << name;
        EXPECT_EQ(listed[name].attributes, want.attributes) << name;
        EXPECT_EQ(listed[name].size, want.size) << name;
    }
    EXPECT_EQ(listed.size(), expected.size());
}

// --- volumes --------------------------------------------------------------

TEST_F(PlatformTest, VolumeTestJudgesTheNearestExistingFolder) {
    EXPECT_TRUE(VolumeSupportsHardLinks("C:\\"));
    EXPECT_TRUE(VolumeSupportsHardLinks("C:\\Not\\Yet\\There\\"));
    EXPECT_FALSE(VolumeSupportsHardLinks("D:\\Save\\"));
    EXPECT_FALSE(VolumeSupportsHardLinks(""));
    for (const auto& entry : fs::directory_iterator(m_driveC)) // the probe leaves nothing
        EXPECT_EQ(entry.path().filename().string().rfind(".veltrane", 0), std::string::npos);
}

// A file system only a trial link can judge (FUSE): trial files a killed
// test left behind go with the next test; those of a live process stay. A
// file system whose type tells is not written to at all.
TEST_F(PlatformTest, TrialFilesOfAKilledTestAreRemovedByTheNext) {
    LoopVolume volume("bindfs", 0);
    if (!volume.mounted())
        GTEST_SKIP() << "not tested: " << volume.reason();
    fs::remove(m_prefix + "/dosdevices/f:");
    fs::create_directory_symlink(volume.mountPoint(), m_prefix + "/dosdevices/f:");
    // A process id that is not running.
    pid_t dead = 0;
    if (pid_t child = ::fork(); child == 0) {
        ::_exit(0);
    } else {
        ::waitpid(child, nullptr, 0);
        dead = child;
    }
    const std::string stale = ".veltrane-probe-" + std::to_string(dead) + "-0.a";
    const std::string live = ".veltrane-probe-" + std::to_string(::getppid()) + "-3.b";
    testenv::WriteHostFile(volume.mountPoint() + "/" + stale, "");
    testenv::WriteHostFile(volume.mountPoint() + "/" + live, "");
    testenv::WriteHostFile(volume.mountPoint() + "/.veltrane-probe-x.a", "");

    EXPECT_EQ(VolumeHoldsHardLinksByType("F:\\"), std::nullopt);
    EXPECT_TRUE(VolumeSupportsHardLinks("F:\\"));
    EXPECT_FALSE(fs::exists(volume.mountPoint() + "/" + stale));
    EXPECT_TRUE(fs::exists(volume.mountPoint() + "/" + live));
    EXPECT_TRUE(fs::exists(volume.mountPoint() + "/.veltrane-probe-x.a"));
    EXPECT_EQ(std::distance(fs::directory_iterator(volume.mountPoint()), fs::directory_iterator()),
              2);

    EXPECT_EQ(VolumeHoldsHardLinksByType("C:\\"), std::optional<bool>(true));
    EXPECT_EQ(VolumeHoldsHardLinksByType("Q:\\"), std::optional<bool>(false));
}

// The file system is asked, not named: FAT through FUSE refuses links as the
// kernel's FAT does, whatever its name.
TEST_F(PlatformTest, FatHoldsNoHardLinksWhetherMountedByTheKernelOrThroughFuse) {
    int tested = 0;
    std::string skipped;
    for (const char* type : {"vfat", "fusefat"}) {
        SCOPED_TRACE(type);
        LoopVolume volume(type, 32);
        if (!volume.mounted()) {
            skipped += std::string(" ") + type + ": " + volume.reason() + ";";
            continue;
        }
        ++tested;
        fs::remove(m_prefix + "/dosdevices/f:");
        fs::create_directory_symlink(volume.mountPoint(), m_prefix + "/dosdevices/f:");
        EXPECT_FALSE(VolumeSupportsHardLinks("F:\\"));
        EXPECT_FALSE(VolumeSupportsHardLinks("F:\\Not\\Yet\\There\\"));
        EXPECT_TRUE(fs::is_empty(volume.mountPoint())); // the probe leaves nothing
    }
    if (!skipped.empty())
        std::cout << "not tested:" << skipped << "\n";
    if (tested == 0)
        GTEST_SKIP() << "no FAT volume to test on:" << skipped;
}

} // namespace
