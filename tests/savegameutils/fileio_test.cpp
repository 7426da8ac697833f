/*
 * Tests on real files how one of two equal files is replaced by a hard link to the other, and how
 * files are removed, listed and read. FreshPair stamps both files, a test then changes something,
 * and ReplaceWithHardLink may act only while both are still the files that were stamped. CheckSwap
 * makes the change later, from a hook inside that call, and serves both the default file system
 * and mounted volumes that cannot exchange two names. The calls under test mostly get resolved
 * Windows paths, while the checks look at the same files through host paths and inodes.
 */
#include "system/fileio.h"

#include "support/readatcheck.h"
#include "support/testenv.h"
#include "system/loopvolume.h"

#include <fcntl.h>
#include <stdio.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

namespace {

class FileIoTest : public testenv::WineEnvTest {
protected:
    // Resolves at each call, so it follows whatever Save leads to by then; in NoExchangeTest that
    // is a link into a mounted volume.
    platform::ResolvedPath Folder() {
        auto folder = platform::Resolve("C:\\Save\\");
        EXPECT_TRUE(folder);
        return *folder;
    }
    std::string Host(const std::string& name) const { return m_driveC + "/Save/" + name; }
    // Uses lstat, so a symbolic link gives its own inode and not that of its target. A missing
    // name fails the test and gives 0.
    ino_t Inode(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(::lstat(Host(name).c_str(), &st), 0) << name;
        return st.st_ino;
    }
    // A fresh Save folder holding kept.dxs and dup.dxs, equal, with their stamps.
    struct Pair {
        platform::ResolvedPath kept, dup;
        // Taken before a test changes anything, so they stand for the moment the contents were
        // compared. Either may be empty, which callers must check before using them.
        std::optional<platform::FileStamp> keptStamp, dupStamp;
    };
    Pair FreshPair() {
        // The folder's content only: Save may be a link to a test volume.
        std::error_code ec;
        // With ec, a Save folder that does not exist yet gives an iterator already at its end
        // instead of an exception; writing the files below then creates the folder.
        for (const auto& entry : fs::directory_iterator(m_driveC + "/Save", ec))
            fs::remove_all(entry.path());
        WriteHostFile(Host("kept.dxs"), "same data");
        WriteHostFile(Host("dup.dxs"), "same data");
        platform::ResolvedPath folder = Folder();
        Pair pair{folder.Child("kept.dxs"), folder.Child("dup.dxs"), std::nullopt, std::nullopt};
        pair.keptStamp = platform::StampOf(pair.kept);
        pair.dupStamp = platform::StampOf(pair.dup);
        return pair;
    }
public:
    void CheckSwap();

protected:
    std::size_t EntriesIn(const std::string& hostFolder) const {
        // The iterator leaves out "." and ".." and does not descend, so a subfolder counts as one
        // entry.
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
             // The same bytes, but in another file. Equal content is not enough, because this file
             // is not the one that was stamped.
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
             // A further link changes the file's link count and change time, so neither may be
             // taken for a change of content.
             fs::create_hard_link(save + "/kept.dxs", save + "/third.dxs");
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto [kept, dup, keptStamp, dupStamp] = FreshPair();
        ASSERT_TRUE(keptStamp && dupStamp);
        const std::string dupBefore = ReadHostFile(Host("dup.dxs"));
        // The first row has no function, and calling an empty one would throw.
        if (row.meanwhile)
            row.meanwhile(m_driveC + "/Save");
        // Read after the change: a refused call must leave the duplicate as the change left it,
        // not as it was when stamped.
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

// The moment between the last check and putting the link in place: whatever
// happens to the duplicate then must survive, as if it came just after.
TEST_F(FileIoTest, ASaveChangedAtTheMomentOfTheSwapIsKept) {
    CheckSwap();
}

// File systems that cannot exchange two names in one step, as Linux players
// reach a Windows disk (ntfs-3g) or a folder mounted again (bindfs): the
// same moment must lose nothing either.
class NoExchangeTest : public FileIoTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The volumes are shared by the tests of this suite and released when the last of them is
    // done, not at the end of the program.
    static void TearDownTestSuite() { s_volumes.clear(); }
    void SetUp() override {
        FileIoTest::SetUp();
        // Looking up a new name adds an empty entry, so a volume is created once per parameter.
        // One that could not be mounted stays in the map with its reason and is not tried again;
        // the skip below then keeps the test body from running.
        auto& volume = s_volumes[GetParam()];
        if (!volume)
            volume = std::make_unique<LoopVolume>(GetParam(), 32);
        if (!volume->mounted())
            GTEST_SKIP() << GetParam() << " not tested: " << volume->reason();
        // A volume outlives a single test, so each gets a folder of its own, cleared first. The
        // name of a parameterized test has a slash before the parameter, which makes this two
        // folders deep.
        m_folder = volume->mountPoint() + "/" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::remove_all(m_driveC + "/Save");
        // From here on C:\Save leads into the volume, so the helpers of FileIoTest and CheckSwap
        // work there unchanged.
        fs::create_directory_symlink(m_folder, m_driveC + "/Save");
    }
    static inline std::map<std::string, std::unique_ptr<LoopVolume>> s_volumes;
    std::string m_folder;
};

TEST_P(NoExchangeTest, ASaveChangedAtTheMomentOfTheSwapIsKept) {
    // Really without an exchange, or the test would not be about it.
    WriteHostFile(m_folder + "/a", "a");
    WriteHostFile(m_folder + "/b", "b");
    // Both files exist, so the call cannot fail for a missing name.
    ASSERT_NE(::renameat2(AT_FDCWD, (m_folder + "/a").c_str(), AT_FDCWD,
                          (m_folder + "/b").c_str(), RENAME_EXCHANGE),
              0);
    fs::remove(m_folder + "/a");
    fs::remove(m_folder + "/b");
    CheckSwap();
}

INSTANTIATE_TEST_SUITE_P(Volumes, NoExchangeTest, ::testing::Values("bindfs", "ntfs-3g"),
                         [](const auto& info) {
                             // Test names may not hold a hyphen, so ntfs-3g loses its own. The
                             // parameter is a plain pointer, and comparing through std::string
                             // compares the text and not the addresses.
                             return std::string(info.param == std::string("bindfs") ? "bindfs"
                                                                                     : "ntfs3g");
                         });

// Makes each row's change from a hook inside ReplaceWithHardLink, where the stamps have already
// been found to match. It then checks that the kept file is untouched, that the duplicate's name
// holds what the change left, and that a refusal is reported as DuplicateChanged.
void FileIoTest::CheckSwap() {
    const struct {
        const char* what;
        std::function<void(const std::string& save)> meanwhile;
        bool replaced;
        const char* dupAfter; // nullptr: no such name
    } rows[] = {
        {"nothing", [](const std::string&) {}, true, "same data"},
        {"saved over in place",
         [](const std::string& save) {
             // Opening with in as well keeps the stream from emptying the file. SAME then
             // overwrites the first four bytes of "same data" and leaves the rest, giving "SAME
             // data" in the same inode.
             std::ofstream(save + "/dup.dxs", std::ios::binary | std::ios::in) << "SAME";
         },
         false, "SAME data"},
        {"replaced by a rename, as a careful game saves",
         [](const std::string& save) {
             // A new file takes over the name here, so the identity differs, where in the row
             // before only the content did.
             WriteHostFile(save + "/new.dxs", "a new save");
             fs::rename(save + "/new.dxs", save + "/dup.dxs");
         },
         false, "a new save"},
        {"deleted", [](const std::string& save) { fs::remove(save + "/dup.dxs"); }, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto [kept, dup, keptStamp, dupStamp] = FreshPair();
        ASSERT_TRUE(keptStamp && dupStamp);
        const ino_t keptInode = Inode("kept.dxs");
        int calls = 0;
        // Counting the calls shows that the change was really made, and only once; a hook that
        // never ran would leave the row testing nothing.
        platform::testing::SetBeforeLinkSwapHook([&](const std::string& path) {
            EXPECT_EQ(path, "C:\\Save\\dup.dxs");
            ++calls;
            row.meanwhile(m_driveC + "/Save");
        });
        platform::LinkFailure why = platform::LinkFailure::Unknown;
        const bool replaced = platform::ReplaceWithHardLink(dup, *dupStamp, kept, *keptStamp, why);
        // The hook refers to variables of this row, so it is taken out before they go.
        platform::testing::SetBeforeLinkSwapHook({});

        EXPECT_EQ(calls, 1);
        EXPECT_EQ(replaced, row.replaced);
        if (!replaced) {
            EXPECT_EQ(why, platform::LinkFailure::DuplicateChanged);
        }
        EXPECT_EQ(ReadHostFile(Host("kept.dxs")), "same data");
        EXPECT_EQ(Inode("kept.dxs"), keptInode);
        if (row.dupAfter) {
            EXPECT_EQ(ReadHostFile(Host("dup.dxs")), row.dupAfter);
            // Compares two answers: the inodes must be equal when the duplicate was replaced and
            // must differ when it was not.
            EXPECT_EQ(Inode("dup.dxs") == keptInode, row.replaced);
        } else {
            EXPECT_FALSE(fs::exists(Host("dup.dxs")));
        }
        // Only the fixture's names: no temporary name is left.
        EXPECT_EQ(EntriesIn(m_driveC + "/Save"), row.dupAfter ? 2u : 1u);
    }
}

// A link gives every name the access of the file linked to.
TEST_F(FileIoTest, FilesOfOtherAccessAreNeverLinked) {
    WriteHostFile(Host("kept.dxs"), "same data");
    WriteHostFile(Host("dup.dxs"), "same data");
    // If the two were linked, dup.dxs would go from 0600 to 0644 and become readable by other
    // users.
    fs::permissions(Host("kept.dxs"), fs::perms(0644));
    fs::permissions(Host("dup.dxs"), fs::perms(0600));
    platform::ResolvedPath folder = Folder();
    auto keptStamp = platform::StampOf(folder.Child("kept.dxs"));
    auto dupStamp = platform::StampOf(folder.Child("dup.dxs"));
    ASSERT_TRUE(keptStamp && dupStamp);
    EXPECT_NE(keptStamp->access, dupStamp->access);
    platform::LinkFailure why = platform::LinkFailure::Unknown;
    EXPECT_FALSE(platform::ReplaceWithHardLink(folder.Child("dup.dxs"), *dupStamp,
                                               folder.Child("kept.dxs"), *keptStamp, why));
    EXPECT_NE(Inode("dup.dxs"), Inode("kept.dxs"));
    EXPECT_EQ(fs::status(Host("dup.dxs")).permissions(), fs::perms(0600));
    EXPECT_EQ(EntriesIn(m_driveC + "/Save"), 2u);
}

// More names than the remover queues at once; a name that leads to another
// file by now, or was written since, stays and is named. Wait, and the
// destructor, return only when all are done.
TEST_F(FileIoTest, BackgroundRemovalTakesOnlyTheFilesGiven) {
    platform::ResolvedPath folder = Folder();
    std::vector<platform::FileStamp> stamps;
    for (int i = 0; i < 600; ++i) {
        WriteHostFile(Host(std::to_string(i)), "data");
        stamps.push_back(*platform::StampOf(folder.Child(std::to_string(i))));
    }
    WriteHostFile(Host("other"), "data");
    WriteHostFile(Host("written"), "data");
    WriteHostFile(Host("last"), "data");
    const platform::FileStamp written = *platform::StampOf(folder.Child("written"));
    const platform::FileStamp last = *platform::StampOf(folder.Child("last"));
    // Appending keeps the inode but makes the file grow from 4 to 13 bytes after its stamp was
    // taken.
    std::ofstream(Host("written"), std::ios::app) << " and more";
    {
        platform::BackgroundRemover remover;
        for (int i = 0; i < 600; ++i)
            remover.Remove(Host(std::to_string(i)), stamps[static_cast<std::size_t>(i)]);
        // The tag goes with the names queued after it and comes back from NotRemoved, so a caller
        // can tell which group a name left behind belongs to.
        remover.SetTag(7);
        // The stamp of file 0 is given for another file, as if the name had been taken over since
        // it was stamped.
        remover.Remove(Host("other"), stamps[0]);
        remover.Remove(Host("written"), written);
        remover.Wait();
        // The three are other, written and last, which has not been queued yet.
        EXPECT_EQ(EntriesIn(m_driveC + "/Save"), 3u);
        EXPECT_EQ(ReadHostFile(Host("other")), "data");
        EXPECT_EQ(ReadHostFile(Host("written")), "data and more");
        // Sorted so that the check does not depend on the order in which the names were reported.
        auto left = remover.NotRemoved();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::pair<std::string, std::uint32_t>>{
                            {Host("other"), 7}, {Host("written"), 7}}));
        // Queued without a Wait after it, so the end of the block must itself wait for the
        // removal. It also shows that the remover can be used again after a Wait.
        remover.Remove(Host("last"), last);
    }
    EXPECT_FALSE(fs::exists(Host("last")));
}

TEST_F(FileIoTest, LeftoverLinksGoOnlyWhileTheyAreWhatWasSeen) {
    WriteHostFile(Host("a.dxs"), "data");
    WriteHostFile(Host("other.dat"), "data");
    // Four candidates: a link of a.dxs, a link of another file, a file with no other name, and a
    // link of a.dxs whose name lacks the leading dot. Only the first may go when asked for with
    // the identity of a.dxs.
    fs::create_hard_link(Host("a.dxs"), Host(".veltrane-abcdefghij.tmp"));
    fs::create_hard_link(Host("other.dat"), Host(".veltrane-0123456789.tmp"));
    WriteHostFile(Host(".veltrane-zzzzzzzzzz.tmp"), "alone");
    fs::create_hard_link(Host("a.dxs"), Host("veltrane-abcdefghij.tmp"));
    platform::ResolvedPath folder = Folder();
    auto a = platform::StampOf(folder.Child("a.dxs"));
    auto alone = platform::StampOf(folder.Child(".veltrane-zzzzzzzzzz.tmp"));
    ASSERT_TRUE(a && alone);

    EXPECT_FALSE(platform::RemoveLeftoverLink(folder.Child(".veltrane-0123456789.tmp"),
                                              a->identity)); // a link of another file
    EXPECT_FALSE(platform::RemoveLeftoverLink(folder.Child(".veltrane-zzzzzzzzzz.tmp"),
                                              alone->identity)); // its only name
    EXPECT_FALSE(platform::RemoveLeftoverLink(folder.Child("veltrane-abcdefghij.tmp"),
                                              a->identity)); // not such a name
    EXPECT_TRUE(
        platform::RemoveLeftoverLink(folder.Child(".veltrane-abcdefghij.tmp"), a->identity));
    EXPECT_FALSE(fs::exists(Host(".veltrane-abcdefghij.tmp")));
    EXPECT_EQ(ReadHostFile(Host("a.dxs")), "data");
    // Six names were made and one was removed.
    EXPECT_EQ(EntriesIn(m_driveC + "/Save"), 5u);
}

TEST_F(FileIoTest, AlreadyOneFileIsNothingToDo) {
    WriteHostFile(Host("kept.dxs"), "data");
    fs::create_hard_link(Host("kept.dxs"), Host("dup.dxs"));
    platform::ResolvedPath folder = Folder();
    auto stamp = platform::StampOf(folder.Child("kept.dxs"));
    ASSERT_TRUE(stamp);
    // One stamp serves for both names, as they are one file. The wanted state is already there, so
    // the answer is true without any change.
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
        // A link to a folder carries both marks, so code that walks folders must look at the link
        // mark before going in.
        if (entry.name == "link" || entry.name == "real") {
            EXPECT_TRUE(entry.attributes & platform::kAttrDirectory) << entry.name;
        }
        if (entry.name == "b.dxs") {
            // The identity given is that of the link itself. If it were the target's, the link
            // would look like a further name of that file.
            EXPECT_NE(entry.identity.index, Inode("real/a.dxs"));
        }
    }
    EXPECT_TRUE(platform::ListFolderEntries(folder.Subfolder("link")).empty());
    // The folder holds one file; the other two entries are "." and "..", which the listing
    // includes. The empty result for the link above therefore means that it was not listed at all.
    EXPECT_EQ(platform::ListFolderEntries(folder.Subfolder("real")).size(), 3u);

    EXPECT_FALSE(platform::FileReader(folder.Child("b.dxs")));
    EXPECT_FALSE(platform::FileReader(folder.Child("pipe.dxs"))); // must not wait for a writer
    EXPECT_FALSE(platform::FileReader(folder.Child("real")));
    platform::FileReader reader(folder.Subfolder("real").Child("a.dxs"));
    ASSERT_TRUE(reader);
    char buffer[16];
    // Fewer bytes than the buffer holds are no failure, and 0 marks the end of the file.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 4);
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0);
}

// Whether a folder can be listed is found without listing it, and is what
// the listing itself tells.
TEST_F(FileIoTest, AFolderCanBeListedExactlyWhenItsListingSaysSo) {
    WriteHostFile(Host("full/a.dxs"), "data");
    fs::create_directories(Host("empty"));
    fs::create_directory_symlink(Host("full"), Host("link"));
    const platform::ResolvedPath folder = Folder();
    // The link is expected to be refused although the folder it leads to can be listed.
    const std::pair<platform::ResolvedPath, bool> rows[] = {
        {folder, true},
        {folder.Subfolder("full"), true},
        {folder.Subfolder("empty"), true},
        {folder.Subfolder("missing"), false},
        {folder.Subfolder("full").Child("a.dxs"), false}, // a file
        {folder.Subfolder("link"), false},
    };
    for (const auto& [path, canList] : rows) {
        // Starts as the opposite of what is expected, so a call that leaves it unset fails.
        bool listed = !canList;
        platform::ListFolderEntries(path, &listed);
        EXPECT_EQ(listed, canList) << path.path();
        EXPECT_EQ(platform::FolderCanBeListed(path), canList) << path.path();
    }
}

TEST_F(FileIoTest, ReadAtLeavesReadWhereItWas) {
    // Called for the emptied Save folder; the pair itself is not used.
    FreshPair();
    WriteHostFile(Host("big.dxs"), testenv::ReadAtContent());
    platform::FileReader reader(Folder().Child("big.dxs"));
    ASSERT_TRUE(reader);
    // The file grows while the reader has it open. The stream is closed at the end of this
    // statement, so the added bytes are in the file before the check begins.
    std::ofstream(Host("big.dxs"), std::ios::app) << "written later";
    testenv::CheckReadAt(reader);
}

} // namespace
