#include "system/fileio.h"

#include "support/testenv.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

namespace {

class FileIoTest : public testenv::WineEnvTest {
protected:
    platform::ResolvedPath Folder() {
        auto folder = platform::Resolve("C:\\Save\\");
        EXPECT_TRUE(folder);
        return *folder;
    }
    std::string Host(const std::string& name) const { return m_driveC + "/Save/" + name; }
    ino_t Inode(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(::lstat(Host(name).c_str(), &st), 0) << name;
        return st.st_ino;
    }
    std::size_t EntriesIn(const std::string& hostFolder) const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(hostFolder), fs::directory_iterator()));
    }
};

TEST_F(FileIoTest, ReplaceWithHardLinkOnlyWhileBothFilesAreAsCompared) {
    const struct {
        const char* what;
        std::function<void(const std::string& save)> meanwhile; // between reading and replacing
        bool replaced;
    } rows[] = {
        {"nothing changed", {}, true},
        {"duplicate saved over",
         [](const std::string& save) { WriteHostFile(save + "/dup.dxs", "other save"); }, false},
        {"duplicate replaced by another file",
         [](const std::string& save) {
             WriteHostFile(save + "/new.dxs", "same data");
             fs::rename(save + "/new.dxs", save + "/dup.dxs");
         },
         false},
        {"kept file replaced by another file",
         [](const std::string& save) {
             WriteHostFile(save + "/new.dxs", "new content");
             fs::rename(save + "/new.dxs", save + "/kept.dxs");
         },
         false},
        {"duplicate made read-only",
         [](const std::string& save) { fs::permissions(save + "/dup.dxs", fs::perms(0444)); },
         false},
        {"kept file gained a name", // its content is still the one compared
         [](const std::string& save) {
             fs::create_hard_link(save + "/kept.dxs", save + "/third.dxs");
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(m_driveC + "/Save");
        WriteHostFile(Host("kept.dxs"), "same data");
        WriteHostFile(Host("dup.dxs"), "same data");
        platform::ResolvedPath folder = Folder();
        platform::ResolvedPath kept = folder.Child("kept.dxs");
        platform::ResolvedPath dup = folder.Child("dup.dxs");
        auto keptStamp = platform::StampOf(kept);
        auto dupStamp = platform::StampOf(dup);
        ASSERT_TRUE(keptStamp && dupStamp);
        const std::string dupBefore = ReadHostFile(Host("dup.dxs"));
        if (row.meanwhile)
            row.meanwhile(m_driveC + "/Save");
        const std::string dupContent = ReadHostFile(Host("dup.dxs"));
        const ino_t dupInode = Inode("dup.dxs");

        EXPECT_EQ(platform::ReplaceWithHardLink(dup, *dupStamp, kept, *keptStamp), row.replaced);
        if (row.replaced) {
            EXPECT_EQ(Inode("dup.dxs"), Inode("kept.dxs"));
            EXPECT_EQ(ReadHostFile(Host("dup.dxs")), dupBefore);
        } else {
            EXPECT_EQ(Inode("dup.dxs"), dupInode);
            EXPECT_EQ(ReadHostFile(Host("dup.dxs")), dupContent);
        }
        // Only the fixture's names: no temporary name is left.
        EXPECT_EQ(EntriesIn(m_driveC + "/Save"), fs::exists(Host("third.dxs")) ? 3u : 2u);
    }
}

TEST_F(FileIoTest, AlreadyOneFileIsNothingToDo) {
    WriteHostFile(Host("kept.dxs"), "data");
    fs::create_hard_link(Host("kept.dxs"), Host("dup.dxs"));
    platform::ResolvedPath folder = Folder();
    auto stamp = platform::StampOf(folder.Child("kept.dxs"));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(platform::ReplaceWithHardLink(folder.Child("dup.dxs"), *stamp,
                                              folder.Child("kept.dxs"), *stamp));
    EXPECT_EQ(Inode("dup.dxs"), Inode("kept.dxs"));
    EXPECT_EQ(EntriesIn(m_driveC + "/Save"), 2u);
}

TEST_F(FileIoTest, LinksArePassedOverAndNeverOpened) {
    WriteHostFile(Host("real/a.dxs"), "data");
    fs::create_directory_symlink(Host("real"), Host("link"));
    fs::create_symlink(Host("real/a.dxs"), Host("b.dxs"));
    ASSERT_EQ(::mkfifo(Host("pipe.dxs").c_str(), 0644), 0);
    platform::ResolvedPath folder = Folder();

    for (const auto& entry : platform::ListFolderEntries(folder)) {
        const bool link = entry.name == "link" || entry.name == "b.dxs";
        EXPECT_EQ((entry.attributes & platform::kAttrReparsePoint) != 0, link) << entry.name;
        if (entry.name == "link" || entry.name == "real") {
            EXPECT_TRUE(entry.attributes & platform::kAttrDirectory) << entry.name;
        }
        if (entry.name == "b.dxs") {
            EXPECT_NE(entry.identity.index, Inode("real/a.dxs"));
        }
    }
    EXPECT_TRUE(platform::ListFolderEntries(folder.Subfolder("link")).empty());
    EXPECT_EQ(platform::ListFolderEntries(folder.Subfolder("real")).size(), 3u);

    EXPECT_FALSE(platform::FileReader(folder.Child("b.dxs")));
    EXPECT_FALSE(platform::FileReader(folder.Child("pipe.dxs"))); // must not wait for a writer
    EXPECT_FALSE(platform::FileReader(folder.Child("real")));
    platform::FileReader reader(folder.Subfolder("real").Child("a.dxs"));
    ASSERT_TRUE(reader);
    char buffer[16];
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 4);
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0);
}

} // namespace
