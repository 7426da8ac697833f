#include "system/dcommon.h"

#include "loopvolume.h"
#include "support/testenv.h"
#include "system/platform.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using testenv::MakeHostDirs;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

namespace {

constexpr std::uint32_t kInvalidFileSize = 0xFFFFFFFF;

class DcommonTest : public testenv::WineEnvTest {};

std::uint32_t AttributesOf(const std::string& folderPattern, const std::string& name) {
    for (const auto& entry : platform::ListFolder(folderPattern))
        if (entry.name == name)
            return entry.attributes;
    ADD_FAILURE() << name << " not listed";
    return 0;
}

// A file of the given size whose blocks are reserved (fallocate) or left as a
// hole (ftruncate). Returns false when the file system cannot reserve them.
bool MakeFileOfSize(const std::string& hostPath, std::uint64_t size, bool allocate) {
    int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    off_t length = static_cast<off_t>(size);
    bool ok = allocate ? ::fallocate(fd, 0, 0, length) == 0 : ::ftruncate(fd, length) == 0;
    ::close(fd);
    return ok;
}

TEST_F(DcommonTest, SpecialFoldersAreTheGamesUnderWineAndTheConfigFolder) {
    EXPECT_TRUE(IsWindowsNT());

    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(platform::CurrentUserName(), user->pw_name);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL),
              std::string("C:\\users\\") + user->pw_name + "\\Documents");
    MakeHostDirs(m_driveC + "/users/" + user->pw_name + "/Documents");
    EXPECT_TRUE(FolderExists(GetSpecialFolderPath(CSIDL_PERSONAL)));

    const struct {
        const char* what;
        std::optional<std::string> xdgConfigHome; // nothing: unset
        std::string expected;
    } rows[] = {
        {"XDG_CONFIG_HOME", m_config, ZPath(m_config)},
        {"no trailing backslash", m_config + "/", ZPath(m_config)},
        {"unset: ~/.config", std::nullopt, ZPath(m_home + "/.config")},
        {"relative is ignored", "relative/config", ZPath(m_home + "/.config")},
    };
    for (const auto& row : rows) {
        if (row.xdgConfigHome)
            setenv("XDG_CONFIG_HOME", row.xdgConfigHome->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA), row.expected) << row.what;
    }
    EXPECT_TRUE(FolderExists(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA)));

    EXPECT_EQ(GetSpecialFolderPath(26 /* CSIDL_APPDATA */), "");
    EXPECT_EQ(GetSpecialFolderPath(0), "");
}

TEST_F(DcommonTest, FolderExists) {
    WriteHostFile(m_driveC + "/DeusEx/System/DeusEx.ini", "");
    const struct {
        std::string path;
        bool exists;
    } rows[] = {
        {"", false},
        {"C:\\", true},
        {"C:", true},
        {"Z:\\", true},
        {"C:\\DeusEx\\System\\", true},
        {"c:\\deusex\\SYSTEM", true},
        {"C:\\DeusEx\\System\\DeusEx.ini", false},
        {"C:\\DeusEx\\Missing", false},
        {"D:\\", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FolderExists(row.path), row.exists) << row.path;
}

TEST_F(DcommonTest, MakeHardLinkGivesTheFileASecondName) {
    WriteHostFile(m_driveC + "/Save/a.dxs", "save");
    ASSERT_TRUE(MakeHardLink("C:\\Save\\b.dxs", "C:\\SAVE\\A.DXS"));
    EXPECT_EQ(ReadHostFile(m_driveC + "/Save/b.dxs"), "save");

    auto a = platform::GetFileIdentity("C:\\Save\\a.dxs");
    auto b = platform::GetFileIdentity("C:\\Save\\b.dxs");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->volume, b->volume);
    EXPECT_EQ(a->index, b->index);
    EXPECT_EQ(a->links, 2u);
}

TEST_F(DcommonTest, MakeHardLinkNeverReplacesAName) {
    WriteHostFile(m_driveC + "/a.dxs", "one");
    WriteHostFile(m_driveC + "/b.dxs", "two");
    EXPECT_FALSE(MakeHardLink("C:\\b.dxs", "C:\\a.dxs"));
    EXPECT_EQ(ReadHostFile(m_driveC + "/a.dxs"), "one");
    EXPECT_EQ(ReadHostFile(m_driveC + "/b.dxs"), "two");
    auto a = platform::GetFileIdentity("C:\\a.dxs");
    auto b = platform::GetFileIdentity("C:\\b.dxs");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->index, b->index);
    EXPECT_EQ(a->links, 1u);

    EXPECT_FALSE(MakeHardLink("C:\\c.dxs", "C:\\missing.dxs"));
    EXPECT_FALSE(MakeHardLink("D:\\c.dxs", "C:\\a.dxs"));
    EXPECT_FALSE(platform::GetFileIdentity("C:\\missing.dxs"));
}

TEST_F(DcommonTest, SizeOnDiskIsTheAllocatedSize) {
    std::uint32_t high = 0xABCD;
    EXPECT_EQ(GetFileSizeOnDisk("C:\\missing.dxs", high), kInvalidFileSize);
    EXPECT_EQ(GetFileSizeOnDisk("D:\\a.dxs", high), kInvalidFileSize);
    EXPECT_EQ(high, 0xABCDu) << "left alone on failure";

    // Only allocated blocks count, however long the file says it is.
    ASSERT_TRUE(MakeFileOfSize(m_driveC + "/sparse.dxs", 5ull << 30, false));
    EXPECT_EQ(GetFileSizeOnDisk("C:\\sparse.dxs", high), 0u);
    EXPECT_EQ(high, 0u);

    WriteHostFile(m_driveC + "/small.dxs", "0123456789");
    high = 0xABCD;
    std::uint32_t low = GetFileSizeOnDisk("C:\\SMALL.DXS", high);
    EXPECT_EQ(high, 0u);
    EXPECT_GE(low, 10u);
    EXPECT_EQ(low % 512, 0u) << "whole blocks";
}

TEST_F(DcommonTest, SizeOnDiskOfFourGigabytesOrMoreHasAHighPart) {
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(m_root.path().c_str(), &vfs), 0);
    if (static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < (16ull << 30))
        GTEST_SKIP() << "less than 16 GiB free for a 4 GiB file";
    const std::string file = m_driveC + "/big.dxs";
    if (!MakeFileOfSize(file, (4ull << 30) + (1u << 20), true))
        GTEST_SKIP() << "the temporary folder's file system cannot reserve 4 GiB quickly";

    std::uint32_t high = 0;
    std::uint32_t low = GetFileSizeOnDisk("C:\\big.dxs", high);
    fs::remove(file);
    EXPECT_EQ(high, 1u);
    EXPECT_GE(low, 1u << 20);
}

TEST_F(DcommonTest, CompressionFailsOffBtrfs) {
    struct statfs fs {};
    ASSERT_EQ(::statfs(m_driveC.c_str(), &fs), 0);
    if (static_cast<unsigned long>(fs.f_type) == BTRFS_SUPER_MAGIC)
        GTEST_SKIP() << "the temporary folder is on btrfs";
    WriteHostFile(m_driveC + "/a.dxs", std::string(64 * 1024, 'a'));
    EXPECT_FALSE(SetNTFSCompression("C:\\a.dxs", true));
    EXPECT_FALSE(SetNTFSCompression("C:\\a.dxs", false));
    EXPECT_FALSE(SetNTFSCompression("C:\\", true));
    EXPECT_FALSE(SetNTFSCompression("C:\\missing.dxs", true));
    EXPECT_FALSE(SetNTFSCompression("D:\\a.dxs", true));
}

// Compression on a btrfs volume made for the tests and mapped as drive E:.
class BtrfsTest : public DcommonTest {
protected:
    static void SetUpTestSuite() { s_volume = std::make_unique<LoopVolume>("btrfs", 300); }
    static void TearDownTestSuite() { s_volume.reset(); }
    void SetUp() override {
        DcommonTest::SetUp();
        if (!s_volume->mounted())
            GTEST_SKIP() << "btrfs compression not tested: " << s_volume->reason();
        m_volume = s_volume->mountPoint() + "/" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        MakeHostDirs(m_volume);
        fs::create_directory_symlink(m_volume, m_prefix + "/dosdevices/e:");
    }

    static inline std::unique_ptr<LoopVolume> s_volume;
    std::string m_volume; // host folder of E:\, on btrfs
};

// Puts the data on disk first, so that compressing it has to rewrite it.
void SyncHostFile(const std::string& hostPath) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << hostPath;
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
}

std::string CompressibleData() {
    std::string data;
    for (int i = 0; data.size() < 1024 * 1024; ++i)
        data += "Deus Ex save game, line " + std::to_string(i % 100) + "\n";
    return data;
}

TEST_F(BtrfsTest, CompressionRewritesTheFileInPlace) {
    const std::string data = CompressibleData();
    WriteHostFile(m_volume + "/Save.dxs", data);
    SyncHostFile(m_volume + "/Save.dxs");
    // A second name shows that the file itself is rewritten, not replaced.
    fs::create_hard_link(m_volume + "/Save.dxs", m_volume + "/Other.dxs");
    auto before = platform::GetFileIdentity("E:\\Save.dxs");
    ASSERT_TRUE(before);
    std::uint32_t high = 0xABCD;
    EXPECT_GE(GetFileSizeOnDisk("E:\\Save.dxs", high), data.size());
    EXPECT_EQ(high, 0u);

    ASSERT_TRUE(SetNTFSCompression("E:\\Save.dxs", true));
    EXPECT_LT(GetFileSizeOnDisk("E:\\Save.dxs", high), data.size() / 2);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(AttributesOf("E:\\*", "Save.dxs") & platform::kAttrCompressed);
    auto after = platform::GetFileIdentity("E:\\Save.dxs");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->index, before->index);
    EXPECT_EQ(after->links, 2u);
    EXPECT_EQ(platform::ReadWholeFile("E:\\Other.dxs"), data);

    ASSERT_TRUE(SetNTFSCompression("E:\\Save.dxs", false));
    EXPECT_FALSE(AttributesOf("E:\\*", "Save.dxs") & platform::kAttrCompressed);
    EXPECT_EQ(platform::ReadWholeFile("E:\\Save.dxs"), data);
}

TEST_F(BtrfsTest, ACompressedFolderPassesCompressionToNewFiles) {
    MakeHostDirs(m_volume + "/Save");
    ASSERT_TRUE(SetNTFSCompression("E:\\Save", true));
    EXPECT_TRUE(AttributesOf("E:\\*", "Save") & platform::kAttrCompressed);
    ASSERT_TRUE(platform::WriteFileAtomic("E:\\Save\\New.dxs", "data"));
    EXPECT_TRUE(AttributesOf("E:\\Save\\*", "New.dxs") & platform::kAttrCompressed);

    ASSERT_TRUE(SetNTFSCompression("E:\\Save", false));
    EXPECT_FALSE(AttributesOf("E:\\*", "Save") & platform::kAttrCompressed);
    EXPECT_TRUE(platform::VolumeSupportsHardLinks("E:\\Save\\"));
}

} // namespace
