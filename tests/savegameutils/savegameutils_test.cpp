#include "savegameutils/savegameutils.h"

#include "savegameutils/d3_crc32.h"
#include "support/testenv.h"
#include "system/loopvolume.h"
#include "system/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testenv::MakeHostDirs;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

namespace {

std::string Content(unsigned seed, std::size_t size) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (auto& c : data)
        c = static_cast<char>(random());
    return data;
}

std::uint32_t CRC32(const std::string& data) {
    return FinishCRC32(UpdateCRC32(data.data(), data.size(), kCRC32Start));
}

struct stat Lstat(const std::string& hostPath) {
    struct stat st {};
    EXPECT_EQ(::lstat(hostPath.c_str(), &st), 0) << hostPath;
    return st;
}

// Takes away root's power to ignore file permissions from the threads started
// while it lives (capabilities belong to each thread and pass to new ones),
// so that unreadable files and unwritable folders are so for the optimizer.
class WithoutPermissionOverride {
public:
    explicit WithoutPermissionOverride(std::vector<int> caps = {CAP_DAC_OVERRIDE,
                                                                CAP_DAC_READ_SEARCH}) {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        for (int cap : caps)
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

struct RunLog {
    std::vector<std::pair<int, int>> progress;
    int completed = 0;
    TSaveOptResults results;
};

class SaveGameOptTest : public testenv::WineEnvTest {
protected:
    void SetUp() override {
        WineEnvTest::SetUp();
        m_save = m_driveC + "/Save";
        MakeHostDirs(m_save);
    }

    std::string Host(const std::string& rel) const { return m_save + "/" + rel; }
    void Write(const std::string& rel, const std::string& data) { WriteHostFile(Host(rel), data); }
    std::string Read(const std::string& rel) const { return ReadHostFile(Host(rel)); }
    ino_t Inode(const std::string& rel) const { return Lstat(Host(rel)).st_ino; }
    std::int64_t Allocated(const std::string& rel) const {
        return static_cast<std::int64_t>(Lstat(Host(rel)).st_blocks) * 512;
    }

    // Runs the optimizer to its end and checks what every run must hold: the
    // events run on this thread, progress counts up by one towards the first
    // count of save files, completion comes once, and no temporary name is
    // left in the tree.
    RunLog Optimize(const std::string& folder = "C:\\Save\\", bool compress = false,
                    const std::function<void(int processed)>& onProgress = {}) {
        RunLog log;
        QueueDispatcher dispatcher;
        {
            TDXSaveGameOpt optimizer(dispatcher);
            const std::thread::id owner = std::this_thread::get_id();
            optimizer.OnProgress = [&](TDXSaveGameOpt& sender, std::int32_t processed,
                                       std::int32_t total) {
                EXPECT_EQ(&sender, &optimizer);
                EXPECT_EQ(std::this_thread::get_id(), owner);
                EXPECT_EQ(processed, static_cast<int>(log.progress.size()) + 1);
                if (!log.progress.empty()) {
                    EXPECT_EQ(total, log.progress.front().second);
                }
                log.progress.emplace_back(processed, total);
                if (onProgress)
                    onProgress(processed);
            };
            optimizer.OnCompleted = [&](TDXSaveGameOpt& sender) {
                EXPECT_EQ(std::this_thread::get_id(), owner);
                EXPECT_FALSE(sender.Running());
                ++log.completed;
                log.results = sender.Results();
            };
            optimizer.OptimizeFolder(folder, compress);
            EXPECT_TRUE(optimizer.Running());
            EXPECT_TRUE(dispatcher.RunUntil([&] { return log.completed > 0; }));
        }
        EXPECT_EQ(dispatcher.RunPending(), 0);
        EXPECT_EQ(log.completed, 1);
        EXPECT_EQ(TemporaryNamesIn(m_save), m_expectedTemporaries);
        return log;
    }

    static std::vector<std::string> TemporaryNamesIn(const std::string& hostFolder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(hostFolder, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            if (it->path().filename().string().rfind(".veltrane-", 0) == 0)
                found.push_back(it->path().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The names in the folder in the file system's listing order.
    static std::vector<std::string> ListedNames(const std::string& hostFolder) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(hostFolder.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                names.emplace_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    // The save files below Save in the order the optimizer meets them: depth
    // first in the file system's listing order, "Current" and links left out.
    std::vector<std::string> WalkOrder(const std::string& rel = "") const {
        std::vector<std::string> order;
        DIR* dir = ::opendir((rel.empty() ? m_save : Host(rel)).c_str());
        if (!dir)
            return order;
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            std::string child = rel.empty() ? name : rel + "/" + name;
            struct stat st = Lstat(Host(child));
            if (S_ISDIR(st.st_mode)) {
                if (name != "." && name != ".." && name != "Current") {
                    auto inner = WalkOrder(child);
                    order.insert(order.end(), inner.begin(), inner.end());
                }
            } else if (!S_ISLNK(st.st_mode) && IsSaveFileName(name)) {
                order.push_back(child);
            }
        }
        ::closedir(dir);
        return order;
    }

    std::string m_save;                             // host folder of C:\Save
    std::vector<std::string> m_expectedTemporaries; // that a run must leave
};

TEST(SaveFileNameTest, OnlyTheExactExtensionCounts) {
    const struct {
        const char* name;
        bool save;
    } rows[] = {
        {"slot1.dxs", true},      {"a.b.dxs", true},
        {".dxs", true},           {"name with blanks.dxs", true},
        {"slot1.DXS", false},     {"slot1.Dxs", false},
        {"slot1.dxs.bak", false}, {"slot1", false},
        {"slot1dxs", false},      {"a.dxs:stream", false},
        {"a:b.dxs", true},        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsSaveFileName(row.name), row.save) << row.name;
}

TEST_F(SaveGameOptTest, ThreeEqualFilesKeepTheFirstMetAndLinkTheOthers) {
    const std::string data = Content(1, 100000);
    for (const char* name : {"A.dxs", "B.dxs", "C.dxs"})
        Write(name, data);
    const auto order = WalkOrder();
    ASSERT_EQ(order.size(), 3u);
    const ino_t kept = Inode(order[0]);
    const std::int64_t one = Allocated("A.dxs");

    RunLog log = Optimize();
    EXPECT_EQ(log.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(log.results.DuplicateCount, 2);
    EXPECT_EQ(log.results.FileCount, 3);
    EXPECT_EQ(log.results.InitialSize, 3 * one);
    EXPECT_EQ(log.results.FinalSize, one);
    for (const auto& name : order) {
        EXPECT_EQ(Inode(name), kept) << name;
        EXPECT_EQ(Read(name), data) << name;
    }
    EXPECT_EQ(Lstat(Host("A.dxs")).st_nlink, 3u);
}

TEST_F(SaveGameOptTest, TheFileMetFirstInTheDepthFirstWalkIsKeptWhateverItsFolder) {
    const std::string data = Content(2, 20000);
    const std::vector<std::string> names = {
        "top.dxs",
        "Save0001/DX.dxs",
        "Save0002/Backup/Deeper/DX.dxs",
        "Save 9005 – Paris é/東京 セーブ.dxs",
        "Save0003/Sauvegarde \xe9t\xe9.dxs", // a name that is not UTF-8
    };
    for (const auto& name : names)
        Write(name, data);
    Write("Save0001/other.dxs", Content(3, 20000));
    const auto order = WalkOrder();
    ASSERT_EQ(order.size(), names.size() + 1);
    const std::string first = *std::find_if(
        order.begin(), order.end(), [](const std::string& n) { return n != "Save0001/other.dxs"; });
    const ino_t kept = Inode(first);
    const ino_t other = Inode("Save0001/other.dxs");

    RunLog log = Optimize();
    EXPECT_EQ(log.results.FileCount, 6);
    EXPECT_EQ(log.results.DuplicateCount, 4);
    for (const auto& name : names) {
        EXPECT_EQ(Inode(name), kept) << name;
        EXPECT_EQ(Read(name), data) << name;
    }
    EXPECT_EQ(Inode("Save0001/other.dxs"), other);
}

// Folders are listed ahead of the walk on other threads; the walk still
// meets names in its own depth-first order. Each of three contents has a copy
// in every folder of a tree three levels deep: the first met of each is kept,
// and progress counts every name once.
TEST_F(SaveGameOptTest, ATreeListedAheadIsStillWalkedDepthFirst) {
    const std::string contents[3] = {Content(11, 3000), Content(12, 3000), Content(13, 3000)};
    std::vector<std::string> folders = {""};
    for (int a = 0; a < 6; ++a) {
        folders.push_back("A" + std::to_string(a) + "/");
        for (int b = 0; b < 6; ++b) {
            folders.push_back("A" + std::to_string(a) + "/B" + std::to_string(b) + "/");
            for (int c = 0; c < 3; ++c)
                folders.push_back("A" + std::to_string(a) + "/B" + std::to_string(b) + "/C" +
                                  std::to_string(c) + "/");
        }
    }
    std::map<std::string, int> contentOf;
    for (std::size_t f = 0; f < folders.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            // Names of their own in each folder; which content has which
            // name changes from folder to folder.
            const std::string name = folders[f] + "s" + std::to_string((k + f) % 3) + "-" +
                                     std::to_string(f) + ".dxs";
            Write(name, contents[k]);
            contentOf[name] = k;
        }
    std::map<int, ino_t> firstMet;
    for (const std::string& name : WalkOrder())
        firstMet.try_emplace(contentOf.at(name), Inode(name));
    ASSERT_EQ(firstMet.size(), 3u);

    RunLog log = Optimize();
    const int names = static_cast<int>(contentOf.size());
    EXPECT_EQ(log.results.FileCount, names);
    EXPECT_EQ(log.results.DuplicateCount, names - 3);
    EXPECT_EQ(static_cast<int>(log.progress.size()), names);
    for (const auto& [name, k] : contentOf)
        EXPECT_EQ(Inode(name), firstMet.at(k)) << name;
}

TEST_F(SaveGameOptTest, CurrentFoldersAndOtherNamesAreNeitherMeasuredNorChanged) {
    const std::string data = Content(4, 30000);
    const std::vector<std::string> saves = {"Save0001/a.dxs", "Save0001/current/b.dxs",
                                            "Save0001/a.b.dxs", "Save0001/.dxs",
                                            "folder.dxs/c.dxs"};
    const std::vector<std::string> leftAlone = {
        "Current/a.dxs",      "Save0001/Current/a.dxs", "Save0001/x/y/Current/z/a.dxs",
        "Save0001/slot.DXS",  "Save0001/slot.dxs.bak",  "Save0001/slot",
        "Save0001/notes.txt",
    };
    for (const auto& name : saves)
        Write(name, data);
    std::vector<ino_t> before;
    for (const auto& name : leftAlone) {
        Write(name, data);
        before.push_back(Inode(name));
    }
    const std::int64_t one = Allocated(saves[0]);

    RunLog log = Optimize();
    EXPECT_EQ(log.progress.back(), std::make_pair(5, 5));
    EXPECT_EQ(log.results.FileCount, 5);
    EXPECT_EQ(log.results.DuplicateCount, 4);
    EXPECT_EQ(log.results.InitialSize, 5 * one);
    EXPECT_EQ(log.results.FinalSize, one);
    for (const auto& name : saves)
        EXPECT_EQ(Inode(name), Inode(saves[0])) << name;
    for (std::size_t i = 0; i < leftAlone.size(); ++i) {
        EXPECT_EQ(Inode(leftAlone[i]), before[i]) << leftAlone[i];
        EXPECT_EQ(Lstat(Host(leftAlone[i])).st_nlink, 1u) << leftAlone[i];
    }
}

TEST_F(SaveGameOptTest, NamesOfOneFileCountEachButTheirSizeOnceAndAreReplacedAgain) {
    const std::string data = Content(5, 50000);
    Write("a.dxs", data);
    fs::create_hard_link(Host("a.dxs"), Host("b.dxs"));
    Write("c.dxs", data);
    Write("u.dxs", Content(6, 50000));
    const std::int64_t one = Allocated("a.dxs");

    std::map<std::string, ino_t> before;
    for (const char* name : {"a.dxs", "b.dxs", "c.dxs", "u.dxs"})
        before[name] = Inode(name);

    RunLog first = Optimize();
    EXPECT_EQ(first.results.FileCount, 4);
    EXPECT_EQ(first.results.InitialSize, 3 * one);
    EXPECT_EQ(first.results.FinalSize, 2 * one);
    // What this run changed: a kept c.dxs takes both names of the other file.
    int changed = 0;
    for (const auto& [name, inode] : before)
        changed += Inode(name) != inode;
    EXPECT_EQ(first.results.DuplicateCount, changed);
    EXPECT_EQ(first.results.DuplicateCount + first.results.AlreadyLinked, 2);
    EXPECT_EQ(Inode("c.dxs"), Inode("a.dxs"));
    EXPECT_EQ(Inode("b.dxs"), Inode("a.dxs"));

    // Names linked already are not replaced again, nor reported so.
    RunLog second = Optimize();
    EXPECT_EQ(second.results.FileCount, 4);
    EXPECT_EQ(second.results.DuplicateCount, 0);
    EXPECT_EQ(second.results.AlreadyLinked, 2);
    EXPECT_EQ(second.results.InitialSize, 2 * one);
    EXPECT_EQ(second.results.FinalSize, 2 * one);
    EXPECT_EQ(second.progress.size(), 4u);
}

TEST_F(SaveGameOptTest, EmptyFilesAreDuplicatesOfEachOther) {
    Write("e1.dxs", "");
    Write("e2.dxs", "");
    Write("sub/e3.dxs", "");
    Write("one.dxs", "x");

    RunLog log = Optimize();
    EXPECT_EQ(log.results.DuplicateCount, 2);
    EXPECT_EQ(Inode("e1.dxs"), Inode("e2.dxs"));
    EXPECT_EQ(Inode("e1.dxs"), Inode("sub/e3.dxs"));
    EXPECT_EQ(Read("e1.dxs"), "");
}

TEST_F(SaveGameOptTest, AFolderWithoutSaveFilesGivesOnlyCompletion) {
    Write("Current/a.dxs", "a");
    Write("Current/b.dxs", "a");
    Write("readme.txt", "a");
    for (const char* folder : {"C:\\Save\\", "C:\\Missing\\", "Q:\\Unmapped\\", ""}) {
        RunLog log = Optimize(folder);
        EXPECT_EQ(log.progress.size(), 0u) << folder;
        EXPECT_EQ(log.results.FileCount, 0) << folder;
        EXPECT_EQ(log.results.DuplicateCount, 0) << folder;
        EXPECT_EQ(log.results.InitialSize, 0) << folder;
        EXPECT_EQ(log.results.FinalSize, 0) << folder;
    }
    EXPECT_NE(Inode("Current/a.dxs"), Inode("Current/b.dxs"));
}

TEST_F(SaveGameOptTest, ContentsWithTheSameCRCAreKeptApart) {
    // Adding the generator polynomial (x^32 + ...) anywhere in a message
    // leaves its CRC-32 as it was: y differs from x but has its size, its
    // first block and its CRC. z differs from both behind the first block.
    const std::string x = Content(7, 20000);
    std::string y = x;
    const unsigned char polynomial[5] = {0x41, 0x06, 0x71, 0xDB, 0x01};
    for (int i = 0; i < 5; ++i)
        y[10000 + i] = static_cast<char>(y[10000 + i] ^ polynomial[i]);
    std::string z = x;
    z[15000] = static_cast<char>(~z[15000]);
    ASSERT_NE(x, y);
    ASSERT_EQ(CRC32(x), CRC32(y));
    ASSERT_NE(CRC32(x), CRC32(z));

    Write("x.dxs", x);
    Write("y.dxs", y);
    Write("z.dxs", z);
    Write("copies/x copy.dxs", x);
    Write("copies/y copy.dxs", y);

    RunLog log = Optimize();
    EXPECT_EQ(log.results.DuplicateCount, 2);
    EXPECT_EQ(Inode("x.dxs"), Inode("copies/x copy.dxs"));
    EXPECT_EQ(Inode("y.dxs"), Inode("copies/y copy.dxs"));
    EXPECT_NE(Inode("x.dxs"), Inode("y.dxs"));
    EXPECT_NE(Inode("x.dxs"), Inode("z.dxs"));
    EXPECT_NE(Inode("y.dxs"), Inode("z.dxs"));
    EXPECT_EQ(Read("copies/x copy.dxs"), x);
    EXPECT_EQ(Read("copies/y copy.dxs"), y);
    EXPECT_EQ(Read("z.dxs"), z);
}

// Many distinct files of one size, some of them with the same first block or
// the same CRC-32, and copies of some, met in a scrambled order: each copy
// ends up a name of the first met of its content, and nothing else is linked.
TEST_F(SaveGameOptTest, AmongManyFilesOfOneSizeEachCopyFindsItsOriginal) {
    constexpr std::size_t kSize = 6000; // beyond the first block
    std::vector<std::string> contents;
    for (unsigned i = 0; i < 40; ++i)
        contents.push_back(Content(100 + i, kSize));
    for (unsigned i = 0; i < 10; ++i) { // the first block of content 0, a tail of their own
        std::string same = contents[0];
        same[kSize - 1 - i] = static_cast<char>(~same[kSize - 1 - i]);
        contents.push_back(same);
    }
    std::string collision = contents[1]; // same size, first block and CRC-32 as content 1
    const unsigned char polynomial[5] = {0x41, 0x06, 0x71, 0xDB, 0x01};
    for (int i = 0; i < 5; ++i)
        collision[5000 + i] = static_cast<char>(collision[5000 + i] ^ polynomial[i]);
    ASSERT_EQ(CRC32(collision), CRC32(contents[1]));
    contents.push_back(collision);

    std::vector<std::pair<std::string, std::size_t>> files; // name, content
    for (std::size_t c = 0; c < contents.size(); ++c)
        for (std::size_t copy = 0; copy < 1 + c % 3; ++copy)
            files.emplace_back("f" + std::to_string(files.size()) + ".dxs", c);
    std::shuffle(files.begin(), files.end(), std::mt19937(5));
    for (const auto& [name, c] : files)
        Write("Many/" + name, contents[c]);
    std::map<std::string, std::size_t> contentOf;
    for (const auto& [name, c] : files)
        contentOf["Many/" + name] = c;

    std::map<std::size_t, ino_t> firstMet;
    for (const std::string& name : WalkOrder())
        firstMet.try_emplace(contentOf.at(name), Inode(name));
    RunLog log = Optimize();
    EXPECT_EQ(log.results.DuplicateCount, static_cast<int>(files.size() - contents.size()));
    for (const auto& [name, c] : contentOf) {
        EXPECT_EQ(Inode(name), firstMet.at(c)) << name;
        EXPECT_EQ(Read(name), contents[c]) << name;
    }
}

// Large files are compared in parts, one thread each. Each variant differs
// from the original only where adding the CRC's polynomial leaves size, first
// block and CRC-32 as they were, so only the comparison tells them apart: at
// either side of where parts meet, or across it, in the middle, at the end.
TEST_F(SaveGameOptTest, LargeFilesDifferingAnywhereAreKeptApart) {
    const std::string original = Content(3, 3 * 1024 * 1024 + 5);
    const std::size_t block = 256 * 1024, meet = 6 * block; // 13 blocks: parts of 6 and 7
    const std::size_t where[] = {meet - 5, meet - 2, meet, 9 * block + 7, original.size() - 5};
    const unsigned char polynomial[5] = {0x41, 0x06, 0x71, 0xDB, 0x01};
    Write("big/a.dxs", original);
    Write("big/copy.dxs", original);
    for (std::size_t i = 0; i < std::size(where); ++i) {
        std::string variant = original;
        for (int k = 0; k < 5; ++k)
            variant[where[i] + k] = static_cast<char>(variant[where[i] + k] ^ polynomial[k]);
        ASSERT_EQ(CRC32(variant), CRC32(original));
        Write("big/v" + std::to_string(i) + ".dxs", variant);
    }

    RunLog log = Optimize();
    EXPECT_EQ(log.results.DuplicateCount, 1);
    EXPECT_EQ(Inode("big/copy.dxs"), Inode("big/a.dxs"));
    EXPECT_TRUE(Read("big/copy.dxs") == original);
    for (std::size_t i = 0; i < std::size(where); ++i) {
        const std::string name = "big/v" + std::to_string(i) + ".dxs";
        EXPECT_EQ(Lstat(Host(name)).st_nlink, 1u) << "differs at " << where[i];
        EXPECT_TRUE(Read(name) != original) << name;
    }
}

// A link gives every name the owner, group and mode of the file linked to, so
// only files alike in all three are linked; equal files kept apart are counted.
TEST_F(SaveGameOptTest, OnlyFilesOfOneOwnerGroupAndModeAreLinked) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not tested: giving a file to another owner needs root";
    const std::string data = Content(20, 5000);
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
        int copies;
    } classes[] = {
        {0, 0, 0644, 2},
        {0, 0, 0600, 2},         // a private save stays private
        {65534, 65534, 0600, 2}, // and readable by its owner
        {0, 65534, 0644, 1},
    };
    std::vector<std::vector<std::string>> names(std::size(classes));
    for (std::size_t c = 0; c < std::size(classes); ++c) {
        for (int i = 0; i < classes[c].copies; ++i) {
            names[c].push_back(std::to_string(c) + "/" + std::to_string(i) + ".dxs");
            Write(names[c].back(), data);
            ASSERT_EQ(::chown(Host(names[c].back()).c_str(), classes[c].owner, classes[c].group),
                      0);
            ASSERT_EQ(::chmod(Host(names[c].back()).c_str(), classes[c].mode), 0);
        }
    }

    RunLog log = Optimize();
    EXPECT_EQ(log.results.DuplicateCount, 3);
    EXPECT_EQ(log.results.KeptApart, 3); // one kept file of each class but the first met
    std::set<ino_t> inodes;
    for (std::size_t c = 0; c < std::size(classes); ++c) {
        for (const auto& name : names[c]) {
            struct stat st = Lstat(Host(name));
            EXPECT_EQ(st.st_uid, classes[c].owner) << name;
            EXPECT_EQ(st.st_gid, classes[c].group) << name;
            EXPECT_EQ(st.st_mode & 07777, classes[c].mode) << name;
            EXPECT_EQ(st.st_ino, Inode(names[c][0])) << name;
            EXPECT_EQ(Read(name), data);
        }
        inodes.insert(Inode(names[c][0]));
    }
    EXPECT_EQ(inodes.size(), std::size(classes));
}

// An immutable file takes no new names; the next copy becomes the kept one.
TEST_F(SaveGameOptTest, WhenTheFirstCopyTakesNoLinksTheNextOneIsKept) {
    const std::string data = Content(21, 7000);
    for (const char* name : {"1/a.dxs", "2/b.dxs", "3/c.dxs", "4/d.dxs"})
        Write(name, data);
    const auto order = WalkOrder();
    struct Immutable {
        std::string path;
        bool set = false;
        void Flag(bool on) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
                set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && on;
            }
            if (fd >= 0)
                ::close(fd);
        }
        ~Immutable() {
            if (set)
                Flag(false);
        }
    } first{Host(order[0])};
    first.Flag(true);
    if (!first.set)
        GTEST_SKIP() << "not tested: cannot make a file immutable here (needs root and a "
                        "file system that has the flag)";

    RunLog log = Optimize();
    EXPECT_EQ(log.results.DuplicateCount, 2);
    EXPECT_EQ(Lstat(Host(order[0])).st_nlink, 1u);
    EXPECT_EQ(Inode(order[2]), Inode(order[1]));
    EXPECT_EQ(Inode(order[3]), Inode(order[1]));
    for (const auto& name : order)
        EXPECT_EQ(Read(name), data) << name;
}

// A run killed at the wrong moment leaves temporary names: links of save
// files, or replaced duplicates not yet removed. The next run removes those
// that are links of save files in the tree or copies of one, and only those.
TEST_F(SaveGameOptTest, LeftoversOfSaveFilesInTheTreeAreRemoved) {
    Write("Save0001/DX.dxs", "a save");
    fs::create_hard_link(Host("Save0001/DX.dxs"), Host("Save0001/.veltrane-k3j9x0a7qz.tmp"));
    fs::create_hard_link(Host("Save0001/DX.dxs"), Host(".veltrane-00000aaaaa.tmp"));
    Write("Save0002/.veltrane-dddddddddd.tmp", "a save"); // a replaced duplicate
    Write("Save0002/.veltrane-eeeeeeeeee.tmp", "a save");
    fs::permissions(Host("Save0002/.veltrane-eeeeeeeeee.tmp"), fs::perms(0600));
    Write("notes.txt", "not a save");
    fs::create_hard_link(Host("notes.txt"), Host(".veltrane-bbbbbbbbbb.tmp"));
    Write(".veltrane-cccccccccc.tmp", "its only name");
    Write("Save0002/.veltrane-ffffffffff.tmp", "a save, changed");
    m_expectedTemporaries = {Host(".veltrane-bbbbbbbbbb.tmp"), Host(".veltrane-cccccccccc.tmp"),
                             Host("Save0002/.veltrane-eeeeeeeeee.tmp"),
                             Host("Save0002/.veltrane-ffffffffff.tmp")};

    RunLog log = Optimize(); // leaves only these four
    EXPECT_EQ(log.results.LeftoversRemoved, 3);
    EXPECT_EQ(log.results.FileCount, 1);
    EXPECT_EQ(log.results.UnreadableFiles, 0);
    EXPECT_EQ(Lstat(Host("Save0001/DX.dxs")).st_nlink, 1u);
    EXPECT_EQ(Read("Save0001/DX.dxs"), "a save");
    EXPECT_EQ(Read(".veltrane-cccccccccc.tmp"), "its only name");
    EXPECT_EQ(Read("Save0002/.veltrane-eeeeeeeeee.tmp"), "a save"); // another mode: kept apart
    EXPECT_EQ(Read("Save0002/.veltrane-ffffffffff.tmp"), "a save, changed");
}

// What a killed run can leave: a save moved aside with its own name gone, a
// link in the save's place with the newer save under the temporary name, a
// copy older than its save holding content no save has, and a copy of a
// save. The next run leaves each save name with its newest content, removes
// what a save holds and keeps and names the rest; a further run finds
// nothing new to do.
TEST_F(SaveGameOptTest, TheHiddenCopiesOfAKilledRunAreDecided) {
    const std::string x = Content(30, 20000), y = Content(31, 20000), z = Content(32, 20000),
                      w = Content(33, 20000), v = Content(34, 20000);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const auto newer = fs::file_time_type::clock::now() - std::chrono::hours(1);
    Write("Slot0/DX.dxs", x);
    // Moved aside, killed before the link took the name.
    Write("Slot1/.veltrane-aaaaaaaaaa.DX.dxs.tmp", x);
    // Exchanged, killed before the newer save taken out was put back.
    Write("Slot2/.veltrane-bbbbbbbbbb.DX.dxs.tmp", y);
    fs::create_hard_link(Host("Slot0/DX.dxs"), Host("Slot2/DX.dxs"));
    fs::last_write_time(Host("Slot0/DX.dxs"), old);
    fs::last_write_time(Host("Slot2/.veltrane-bbbbbbbbbb.DX.dxs.tmp"), newer);
    // Saved again by the player since: the copy is older and no save has it.
    Write("Slot3/.veltrane-cccccccccc.DX.dxs.tmp", w);
    Write("Slot3/DX.dxs", z);
    fs::last_write_time(Host("Slot3/.veltrane-cccccccccc.DX.dxs.tmp"), old);
    // A copy of its save.
    Write("Slot4/DX.dxs", v);
    Write("Slot4/.veltrane-dddddddddd.DX.dxs.tmp", v);
    m_expectedTemporaries = {Host("Slot3/.veltrane-cccccccccc.DX.dxs.tmp")};

    RunLog log = Optimize();
    EXPECT_EQ(Read("Slot1/DX.dxs"), x);
    EXPECT_EQ(Read("Slot2/DX.dxs"), y);
    EXPECT_EQ(Read("Slot3/DX.dxs"), z);
    EXPECT_EQ(Read("Slot3/.veltrane-cccccccccc.DX.dxs.tmp"), w);
    EXPECT_EQ(Read("Slot4/DX.dxs"), v);
    EXPECT_EQ(Read("Slot0/DX.dxs"), x);
    EXPECT_EQ(Inode("Slot1/DX.dxs"), Inode("Slot0/DX.dxs"));
    EXPECT_EQ(log.results.LeftoversRestored, 2);
    EXPECT_EQ(log.results.LeftoversRemoved, 1);
    EXPECT_EQ(log.results.LeftoversKept,
              std::vector<std::string>{"C:\\Save\\Slot3\\.veltrane-cccccccccc.DX.dxs.tmp"});
    EXPECT_EQ(log.results.FileCount, 5);
    const auto notes = SaveOptReportNotes(log.results);
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "1 file of an interrupted run was kept: "
                        "C:\\Save\\Slot3\\.veltrane-cccccccccc.DX.dxs.tmp"),
              notes.end());

    RunLog again = Optimize();
    EXPECT_EQ(again.results.LeftoversRestored, 0);
    EXPECT_EQ(again.results.LeftoversRemoved, 0);
    EXPECT_EQ(again.results.LeftoversKept, log.results.LeftoversKept);
    EXPECT_EQ(Read("Slot2/DX.dxs"), y);
}

// Names that already are one file are one: the run's own removals change
// the file's change time, which must not fail the names still to come.
TEST_F(SaveGameOptTest, AllNamesOfAFileAreLinkedInOneRun) {
    const std::string data = Content(35, 30000);
    Write("a/first.dxs", data);
    Write("b/0.dxs", data);
    for (int i = 1; i < 300; ++i) {
        fs::create_hard_link(Host("a/first.dxs"), Host("a/" + std::to_string(i) + ".dxs"));
        fs::create_hard_link(Host("b/0.dxs"), Host("b/" + std::to_string(i) + ".dxs"));
    }
    RunLog log = Optimize();
    std::set<ino_t> inodes;
    for (const std::string& name : WalkOrder())
        inodes.insert(Inode(name));
    EXPECT_EQ(inodes.size(), 1u);
    EXPECT_EQ(log.results.DuplicateCount, 300);
    EXPECT_EQ(log.results.AlreadyLinked, 299);
    EXPECT_EQ(log.results.FileCount, 600);
    EXPECT_EQ(log.results.FinalSize * 2, log.results.InitialSize);
}

// A run that finds nothing changed reads no unchanged file again: the CRCs
// of the last run tell same-sized saves apart. Here one of them cannot even
// be read any more, and nothing misses it.
TEST_F(SaveGameOptTest, ARepeatRunReadsNoUnchangedFile) {
    for (int i = 0; i < 4; ++i)
        Write("s" + std::to_string(i) + ".dxs", Content(40 + static_cast<unsigned>(i), 70000));
    Write("copy.dxs", Content(40, 70000));
    RunLog first = Optimize();
    EXPECT_EQ(first.results.DuplicateCount, 1);
    ASSERT_TRUE(fs::exists(m_config + "/Veltrane/SaveOptCache.bin"));

    fs::permissions(Host("s2.dxs"), fs::perms::none);
    RunLog second;
    {
        WithoutPermissionOverride asAnyUser;
        second = Optimize();
    }
    fs::permissions(Host("s2.dxs"), fs::perms(0644));
    EXPECT_EQ(second.results.UnreadableFiles, 0);
    EXPECT_EQ(second.results.DuplicateCount, 0);
    EXPECT_EQ(second.results.FileCount, 5);
}

// A run after a run passes over the saves its CRCs tell apart from every
// other. What changed since is still compared with them: a new save, a save
// rewritten in place and a copy an interrupted run left, each holding the
// content of an unchanged save. With fewer than three saves of a size left,
// the first blocks of the changed ones are not read ahead of the pass.
TEST_F(SaveGameOptTest, WhatChangedSinceTheLastRunIsComparedWithTheUnchangedSaves) {
    const std::string kept = Content(60, 9000);
    struct Change {
        std::string what;
        std::function<void()> make;
        std::string linked; // the name now a name of s0.dxs, if any
        int removed;        // copies of an interrupted run removed
    };
    const std::vector<Change> changes = {
        {"a new save, the others of its size deleted",
         [&] {
             fs::remove(Host("s1.dxs"));
             fs::remove(Host("s2.dxs"));
             Write("new.dxs", kept);
         },
         "new.dxs", 0},
        {"a save rewritten in place, another deleted",
         [&] {
             fs::remove(Host("s2.dxs"));
             std::ofstream(Host("s1.dxs"), std::ios::binary | std::ios::trunc) << kept;
             fs::last_write_time(Host("s1.dxs"), fs::file_time_type::clock::now() + 1h);
         },
         "s1.dxs", 0},
        {"a copy of an interrupted run", [&] { Write("Save0002/.veltrane-dddddddddd.tmp", kept); },
         "", 1},
    };
    for (const Change& change : changes) {
        fs::remove_all(m_save);
        fs::remove(m_config + "/Veltrane/SaveOptCache.bin");
        for (unsigned i = 0; i < 3; ++i)
            Write("s" + std::to_string(i) + ".dxs", i == 0 ? kept : Content(60 + i, 9000));
        ASSERT_EQ(Optimize().results.DuplicateCount, 0) << change.what;
        ASSERT_TRUE(fs::exists(m_config + "/Veltrane/SaveOptCache.bin"));

        change.make();
        RunLog log = Optimize();
        EXPECT_EQ(log.results.DuplicateCount, change.linked.empty() ? 0 : 1) << change.what;
        EXPECT_EQ(log.results.LeftoversRemoved, change.removed) << change.what;
        if (!change.linked.empty()) {
            EXPECT_EQ(Inode(change.linked), Inode("s0.dxs")) << change.what;
            EXPECT_EQ(Read(change.linked), kept) << change.what;
        }
        EXPECT_EQ(Read("s0.dxs"), kept) << change.what;
    }
}

// The cache only finds candidates: one that says two different saves are
// equal (damaged, or written by hand) links nothing, and one that does not
// check out is not read at all.
TEST_F(SaveGameOptTest, TheCRCCacheIsNeverTrustedForALink) {
    for (int i = 0; i < 3; ++i)
        Write("s" + std::to_string(i) + ".dxs", Content(50 + static_cast<unsigned>(i), 9000));
    Optimize();
    const std::string cache = m_config + "/Veltrane/SaveOptCache.bin";
    std::string data = ReadHostFile(cache);
    ASSERT_GT(data.size(), 16u);
    const std::size_t count = static_cast<unsigned char>(data[8]) |
                              static_cast<std::size_t>(static_cast<unsigned char>(data[9])) << 8;
    ASSERT_EQ(data.size(), 12 + count * 44 + 4);
    ASSERT_GE(count, 2u);
    for (std::size_t i = 0; i < count; ++i) {
        char* record = data.data() + 12 + i * 44;
        std::memset(record + 32, 0x5A, 8); // every head and whole CRC alike
        record[40] = 3;
    }
    const std::uint32_t crc = CRC32(data.substr(0, data.size() - 4));
    for (int i = 0; i < 4; ++i)
        data[data.size() - 4 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
    WriteHostFile(cache, data);

    RunLog log = Optimize();
    EXPECT_EQ(log.results.DuplicateCount, 0);
    std::set<ino_t> inodes = {Inode("s0.dxs"), Inode("s1.dxs"), Inode("s2.dxs")};
    EXPECT_EQ(inodes.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read("s" + std::to_string(i) + ".dxs"),
                  Content(50 + static_cast<unsigned>(i), 9000));

    WriteHostFile(cache, "VELTCRC1 damaged");
    EXPECT_EQ(Optimize().results.DuplicateCount, 0);
}

TEST_F(SaveGameOptTest, FilesThatCannotBeReplacedAreLeftAndTheRunGoesOn) {
    // A folder where no link can be made, two read-only copies, and three
    // copies of which one cannot be read; each folder has its own content.
    const std::string locked = Content(8, 9000);
    const std::string readOnly = Content(9, 9000);
    const std::string unreadable = Content(10, 9000);
    Write("locked/1.dxs", locked);
    Write("locked/2.dxs", locked);
    Write("readonly/1.dxs", readOnly);
    Write("readonly/2.dxs", readOnly);
    for (const char* name : {"unreadable/1.dxs", "unreadable/2.dxs", "unreadable/3.dxs"})
        Write(name, unreadable);
    fs::permissions(Host("readonly/1.dxs"), fs::perms(0444));
    fs::permissions(Host("readonly/2.dxs"), fs::perms(0444));
    fs::permissions(Host("unreadable/2.dxs"), fs::perms::owner_write);
    fs::permissions(Host("locked"), fs::perms(0555));
    const ino_t blocked = Inode("unreadable/2.dxs");

    RunLog log;
    {
        WithoutPermissionOverride asAnyUser;
        log = Optimize();
    }
    fs::permissions(Host("locked"), fs::perms(0755));
    fs::permissions(Host("unreadable/2.dxs"), fs::perms(0644));

    EXPECT_EQ(log.results.FileCount, 7);
    EXPECT_EQ(log.results.DuplicateCount, 1);
    EXPECT_EQ(log.results.UnreadableFiles, 1);
    // Counted apart from the unique files, with why.
    EXPECT_EQ(log.results.NotReplacedLocked, 2);
    EXPECT_EQ(log.results.NotReplaced(), 2);
    EXPECT_EQ(log.progress.size(), 7u);
    EXPECT_NE(Inode("locked/1.dxs"), Inode("locked/2.dxs"));
    EXPECT_NE(Inode("readonly/1.dxs"), Inode("readonly/2.dxs"));
    EXPECT_EQ(Inode("unreadable/1.dxs"), Inode("unreadable/3.dxs"));
    EXPECT_EQ(Inode("unreadable/2.dxs"), blocked);
    for (const char* name : {"locked/1.dxs", "locked/2.dxs"})
        EXPECT_EQ(Read(name), locked) << name;
    for (const char* name : {"readonly/1.dxs", "readonly/2.dxs"})
        EXPECT_EQ(Read(name), readOnly) << name;
    for (const char* name : {"unreadable/1.dxs", "unreadable/2.dxs", "unreadable/3.dxs"})
        EXPECT_EQ(Read(name), unreadable) << name;
}

TEST_F(SaveGameOptTest, TheSizeAfterIsWhatTheDiskHoldsWhenCopiesCannotBeReplaced) {
    // What du counts: the blocks of every file a save name leads to, once.
    auto onDisk = [this] {
        std::map<std::pair<dev_t, ino_t>, std::int64_t> files;
        for (const std::string& rel : WalkOrder()) {
            const struct stat st = Lstat(Host(rel));
            files[{st.st_dev, st.st_ino}] = static_cast<std::int64_t>(st.st_blocks) * 512;
        }
        std::int64_t total = 0;
        for (const auto& [file, blocks] : files)
            total += blocks;
        return total;
    };
    // Three contents, each in a folder met first and in one met later that
    // takes no links; the last content's copy there has a second name in a
    // third folder, so replacing that name frees nothing. A read-only copy
    // stays too.
    for (const char* folder : {"p", "q", "r"})
        MakeHostDirs(Host(folder));
    std::vector<std::string> folders; // in the order the walk meets them
    for (const std::string& name : ListedNames(m_save))
        if (name == "p" || name == "q" || name == "r")
            folders.push_back(name);
    ASSERT_EQ(folders.size(), 3u);
    const std::string first = folders[0], locked = folders[1], other = folders[2];
    const std::string one = Content(21, 30000), two = Content(22, 70000), three = Content(23, 5000);
    for (const std::string& folder : {first, locked}) {
        Write(folder + "/1.dxs", one);
        Write(folder + "/2.dxs", two);
        Write(folder + "/3.dxs", three);
    }
    fs::create_hard_link(Host(locked + "/3.dxs"), Host(other + "/3.dxs"));
    Write(other + "/4.dxs", two);
    fs::permissions(Host(other + "/4.dxs"), fs::perms(0444));
    fs::permissions(Host(locked), fs::perms(0555));
    const std::int64_t before = onDisk();

    RunLog log;
    {
        WithoutPermissionOverride asAnyUser;
        log = Optimize();
    }
    fs::permissions(Host(locked), fs::perms(0755));

    EXPECT_EQ(log.results.FileCount, 8);
    EXPECT_EQ(log.results.NotReplacedLocked, 3);
    EXPECT_EQ(log.results.DuplicateCount, 1); // the third folder's name of the locked copy
    EXPECT_EQ(Inode(other + "/3.dxs"), Inode(first + "/3.dxs"));
    EXPECT_NE(Inode(locked + "/3.dxs"), Inode(first + "/3.dxs"));
    EXPECT_EQ(log.results.InitialSize, before);
    // Nothing was freed: every copy replaced still has a name.
    EXPECT_EQ(log.results.FinalSize, onDisk());
    EXPECT_EQ(log.results.FinalSize, log.results.InitialSize);
    for (const std::string& folder : {first, locked}) {
        EXPECT_EQ(Read(folder + "/1.dxs"), one) << folder;
        EXPECT_EQ(Read(folder + "/2.dxs"), two) << folder;
        EXPECT_EQ(Read(folder + "/3.dxs"), three) << folder;
    }
    EXPECT_EQ(Read(other + "/3.dxs"), three);
    EXPECT_EQ(Read(other + "/4.dxs"), two);
}

TEST_F(SaveGameOptTest, AFileThatVanishesOrChangesDuringTheRunIsLeftAlone) {
    const std::string data = Content(11, 40000);
    for (const char* name : {"a.dxs", "b.dxs", "c.dxs", "d.dxs"})
        Write(name, data);
    const auto order = WalkOrder();
    ASSERT_EQ(order.size(), 4u);
    const std::string changed = data + "one more turn";

    // Between the first and the second file: one of those still to come goes,
    // another one is saved over.
    RunLog log = Optimize("C:\\Save\\", false, [&](int processed) {
        if (processed == 1) {
            fs::remove(Host(order[2]));
            Write(order[3], changed);
        }
    });
    EXPECT_EQ(log.progress.size(), 4u);
    EXPECT_EQ(log.progress.back(), std::make_pair(4, 4));
    EXPECT_EQ(log.results.DuplicateCount, 1);
    EXPECT_EQ(log.results.FileCount, 3);
    EXPECT_EQ(Inode(order[1]), Inode(order[0]));
    EXPECT_NE(Inode(order[3]), Inode(order[0]));
    EXPECT_EQ(Read(order[3]), changed);
    EXPECT_FALSE(fs::exists(Host(order[2])));
}

TEST_F(SaveGameOptTest, LinksAreNeitherFollowedNorReplaced) {
    const std::string data = Content(12, 10000);
    Write("a.dxs", data);
    Write("b.dxs", data);
    testenv::TempDir outside;
    WriteHostFile(outside / "Other/c.dxs", data);
    fs::create_directory_symlink(outside / "Other", Host("Other"));
    fs::create_symlink(outside / "Other/c.dxs", Host("link.dxs"));
    const ino_t outsideFile = Lstat(outside / "Other/c.dxs").st_ino;

    RunLog log = Optimize();
    EXPECT_EQ(log.results.FileCount, 2);
    EXPECT_EQ(log.results.DuplicateCount, 1);
    EXPECT_TRUE(fs::is_symlink(Host("link.dxs")));
    EXPECT_TRUE(fs::is_symlink(Host("Other")));
    EXPECT_EQ(Lstat(outside / "Other/c.dxs").st_ino, outsideFile);
    EXPECT_EQ(Lstat(outside / "Other/c.dxs").st_nlink, 1u);
}

TEST_F(SaveGameOptTest, ARunCanStartFromOnCompletedButNotWhileOneIsGoing) {
    Write("a.dxs", "same");
    Write("b.dxs", "same");
    QueueDispatcher dispatcher;
    TDXSaveGameOpt optimizer(dispatcher);
    std::vector<std::int32_t> duplicates;
    optimizer.OnCompleted = [&](TDXSaveGameOpt& sender) {
        duplicates.push_back(sender.DuplicateCount());
        if (duplicates.size() == 1)
            sender.OptimizeFolder("C:\\Save\\", false);
    };
    optimizer.OptimizeFolder("C:\\Save\\", false);
    EXPECT_THROW(optimizer.OptimizeFolder("C:\\Save\\", false), std::logic_error);
    EXPECT_TRUE(dispatcher.RunUntil([&] { return duplicates.size() == 2; }));
    EXPECT_EQ(duplicates, (std::vector<std::int32_t>{1, 0})); // the second finds them linked
    EXPECT_FALSE(optimizer.Running());
}

TEST_F(SaveGameOptTest, DestroyingTheOptimizerDuringARunStopsItBetweenTwoFiles) {
    const std::string data = Content(13, 70000);
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i)
        Write("copy" + std::to_string(i) + ".dxs", data);

    QueueDispatcher dispatcher;
    auto optimizer = std::make_unique<TDXSaveGameOpt>(dispatcher);
    int progress = 0;
    bool completed = false;
    optimizer->OnProgress = [&](TDXSaveGameOpt&, std::int32_t, std::int32_t) { ++progress; };
    optimizer->OnCompleted = [&](TDXSaveGameOpt&) { completed = true; };
    optimizer->OptimizeFolder("C:\\Save\\", false);
    ASSERT_TRUE(dispatcher.RunUntil([&] { return progress == 3; }));
    // The window closes while the worker goes on: it may be reading, linking
    // or waiting for its next event to be handled.
    std::this_thread::sleep_for(2ms);
    optimizer.reset();

    dispatcher.RunPending();
    EXPECT_EQ(progress, 3);
    EXPECT_FALSE(completed);
    EXPECT_EQ(TemporaryNamesIn(m_save), std::vector<std::string>{});
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(Read("copy" + std::to_string(i) + ".dxs"), data) << i;
}

TEST_F(SaveGameOptTest, TheTabsFolderIsTheDocumentsDeusExFolderOrTheGameFolder) {
    EXPECT_EQ(SaveOptFolder(false, "C:\\DeusEx\\"), "C:\\DeusEx\\");
    EXPECT_EQ(SaveOptFolder(true, "C:\\DeusEx\\"),
              "C:\\users\\" + platform::CurrentUserName() + "\\Documents\\DeusEx\\");
}

TEST_F(SaveGameOptTest, TheVolumeTestTakesAFolderThatDoesNotExistYet) {
    EXPECT_TRUE(TDXSaveGameOpt::SupportsNTFSCompression("C:\\Save\\"));
    EXPECT_TRUE(TDXSaveGameOpt::SupportsNTFSCompression("C:\\users\\me\\Documents\\DeusEx\\"));
    EXPECT_FALSE(TDXSaveGameOpt::SupportsNTFSCompression("Q:\\Unmapped\\"));
}

// Volumes made for the tests and mapped as drive E:.
class VolumeTest : public SaveGameOptTest {
protected:
    void MapDriveE(LoopVolume& volume) {
        if (!volume.mounted())
            GTEST_SKIP() << "not tested: " << volume.reason();
        m_volume = volume.mountPoint() + "/" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        MakeHostDirs(m_volume);
        fs::create_directory_symlink(m_volume, m_prefix + "/dosdevices/e:");
    }
    bool Compressed(const std::string& rel) {
        for (const auto& entry : platform::ListFolder("E:\\*"))
            if (entry.name == rel)
                return entry.attributes & platform::kAttrCompressed;
        ADD_FAILURE() << rel << " not listed";
        return false;
    }
    std::string m_volume; // the host folder that drive E: leads to
};

class BtrfsVolumeTest : public VolumeTest {
protected:
    static void SetUpTestSuite() { s_volume = std::make_unique<LoopVolume>("btrfs", 300); }
    static void TearDownTestSuite() { s_volume.reset(); }
    void SetUp() override {
        VolumeTest::SetUp();
        MapDriveE(*s_volume);
    }
    static inline std::unique_ptr<LoopVolume> s_volume;
};

std::string CompressibleData(int variant) {
    std::string data;
    for (int i = 0; data.size() < 512 * 1024; ++i)
        data += "Save " + std::to_string(variant) + ", line " + std::to_string(i % 100) + "\n";
    return data;
}

TEST_F(BtrfsVolumeTest, CompressionIsAskedForTheKeptFilesOnlyWhenWanted) {
    EXPECT_TRUE(TDXSaveGameOpt::SupportsNTFSCompression("E:\\"));
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compress" : "do not compress");
        fs::remove_all(m_volume);
        MakeHostDirs(m_volume);
        // On disk uncompressed first, so that compressing has to rewrite them.
        for (const char* name : {"a.dxs", "b.dxs", "c.dxs"}) {
            WriteHostFile(m_volume + "/" + name, CompressibleData(name[0] == 'c' ? 2 : 1));
            int fd = ::open((m_volume + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::fsync(fd), 0);
            ::close(fd);
        }

        RunLog log = Optimize("E:\\", compress);
        EXPECT_EQ(log.results.DuplicateCount, 1);
        EXPECT_EQ(Lstat(m_volume + "/a.dxs").st_ino, Lstat(m_volume + "/b.dxs").st_ino);
        for (const char* name : {"a.dxs", "b.dxs", "c.dxs"})
            EXPECT_EQ(Compressed(name), compress) << name;
        EXPECT_EQ(ReadHostFile(m_volume + "/b.dxs"), CompressibleData(1));
        EXPECT_EQ(ReadHostFile(m_volume + "/c.dxs"), CompressibleData(2));
        if (compress) {
            EXPECT_LT(log.results.FinalSize, log.results.InitialSize / 4);
        } else {
            EXPECT_GT(log.results.FinalSize, log.results.InitialSize / 2);
        }
    }
}

// Data shared with a reflinked copy stays shared: compressing it would
// rewrite it apart from the copy and take more space, not less.
TEST_F(BtrfsVolumeTest, DataSharedWithAnotherFileIsNotRecompressed) {
    WriteHostFile(m_volume + "/shared.dxs", CompressibleData(3));
    WriteHostFile(m_volume + "/alone.dxs", CompressibleData(4));
    for (const char* name : {"shared.dxs", "alone.dxs"}) {
        int fd = ::open((m_volume + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::fsync(fd), 0);
        ::close(fd);
    }
    {
        int from = ::open((m_volume + "/shared.dxs").c_str(), O_RDONLY | O_CLOEXEC);
        int to = ::open((m_volume + "/copy.dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        ASSERT_EQ(::ioctl(to, FICLONE, from), 0) << std::strerror(errno);
        ::close(from);
        ::close(to);
    }

    RunLog log = Optimize("E:\\", true);
    EXPECT_EQ(log.results.SharedNotCompressed, 1);
    EXPECT_EQ(log.results.NotCompressed, 0);
    EXPECT_FALSE(Compressed("shared.dxs"));
    EXPECT_TRUE(Compressed("alone.dxs"));
    EXPECT_EQ(ReadHostFile(m_volume + "/shared.dxs"), CompressibleData(3));
}

// Compressed sizes are read from btrfs's own records, which only an
// administrator may read. Without that right the report counts compressed
// files at their full size and says so.
TEST_F(BtrfsVolumeTest, WithoutTheRightToReadCompressedSizesTheReportSaysSo) {
    WriteHostFile(m_volume + "/a.dxs", CompressibleData(5));
    WriteHostFile(m_volume + "/b.dxs", CompressibleData(6));
    RunLog compressed = Optimize("E:\\", true);
    ASSERT_TRUE(Compressed("a.dxs"));
    EXPECT_FALSE(compressed.results.CompressedSizeUnknown);

    RunLog log;
    {
        WithoutPermissionOverride asAnyUser({CAP_SYS_ADMIN});
        log = Optimize("E:\\", false);
    }
    EXPECT_TRUE(log.results.CompressedSizeUnknown);
    EXPECT_GT(log.results.InitialSize, compressed.results.FinalSize); // counted in full
    const auto notes = SaveOptReportNotes(log.results);
    EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                           [](const std::string& line) {
                               return line.starts_with("Compressed sizes could not be read");
                           }),
              notes.end());
}

class VfatVolumeTest : public VolumeTest {
protected:
    static void SetUpTestSuite() { s_volume = std::make_unique<LoopVolume>("vfat", 64); }
    static void TearDownTestSuite() { s_volume.reset(); }
    void SetUp() override {
        VolumeTest::SetUp();
        MapDriveE(*s_volume);
    }
    static inline std::unique_ptr<LoopVolume> s_volume;
};

TEST_F(VfatVolumeTest, AVolumeWithoutHardLinksFailsTheTest) {
    EXPECT_FALSE(TDXSaveGameOpt::SupportsNTFSCompression("E:\\"));
    EXPECT_FALSE(TDXSaveGameOpt::SupportsNTFSCompression("E:\\DeusEx\\Save\\"));
}

} // namespace
