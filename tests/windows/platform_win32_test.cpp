// The Windows platform layer, checked behind its back with the wide Windows
// calls: names outside ASCII, long paths, atomic writes, listings, file
// identities and hard links, special folders, size on disk and compression.
// Under Wine some answers differ from Windows; those tests say so and check
// what Wine can show.

#include "support/readatcheck.h"
#include "support/testenv.h"
#include "system/dcommon.h"
#include "system/display.h"
#include "system/fileio.h"
#include "system/filelock.h"
#include "system/hostfs.h"
#include "system/platform.h"
#include "system/registry.h"
#include "win32test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using namespace platform;
using win32test::UnderWine;
using win32test::W;

// A set makes the comparisons independent of the order in which the file system returns entries.
std::set<std::string> Names(const std::vector<DirEntry>& entries) {
    std::set<std::string> names;
    for (const auto& e : entries)
        names.insert(e.name);
    return names;
}

class Win32Test : public ::testing::Test {
protected:
    // A Windows path below the temporary folder.
    std::string P(const std::string& rel) const { return m_root.path() + "\\" + rel; }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // and reports its later failures too.
    void Write(const std::string& rel, const std::string& data) {
        ASSERT_TRUE(WriteFileAtomic(P(rel), data)) << rel;
    }
    std::string Read(const std::string& rel) const {
        return ReadWholeFile(P(rel)).value_or("<none>");
    }

    // GoogleTest builds a new fixture for each test. The tests that compare the whole listing of
    // this folder rely on finding nothing there but their own files.
    testenv::TempDir m_root;
};

TEST_F(Win32Test, APathIsItself) {
    EXPECT_EQ(HostPathOf("C:\\DeusEx\\System\\DeusEx.ini"), "C:\\DeusEx\\System\\DeusEx.ini");
    EXPECT_EQ(HostPathOf("\\\\server\\share\\x"), "\\\\server\\share\\x");
    // What Qt's dialogs hand back, with forward slashes.
    EXPECT_EQ(WindowsPathOf("C:/Games/Deus Ex/"), "C:\\Games\\Deus Ex\\");
    EXPECT_EQ(HostPathOf(""), std::nullopt);
    // The explicit length 6 keeps the null character and the "b" after it. Without the length the
    // string would end at "C:\a", which is an ordinary path. A null inside a path must be refused,
    // since the Windows calls would stop reading there.
    EXPECT_EQ(WindowsPathOf(std::string("C:\\a\0b", 6)), std::nullopt);
}

TEST_F(Win32Test, NamesOutsideAsciiReachTheFileSystemAsTheyAre) {
    // Whatever the ANSI code page, these letters only survive the wide calls.
    const std::string folder = "Déus Ëx ß Ωμέγα 日本";
    ASSERT_TRUE(CreateFolder(P(folder)));
    Write(folder + "\\Sävé.ini", "[A]\r\nB=é\r\n");

    // Asking Windows directly catches a layer that garbles a name the same way when writing and
    // when reading, which its own FileExists could not show.
    const std::wstring wide = W(P(folder + "\\Sävé.ini"));
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(FileExists(P(folder + "\\Sävé.ini")));
    EXPECT_TRUE(FolderExists(P(folder)));
    EXPECT_EQ(Read(folder + "\\Sävé.ini"), "[A]\r\nB=é\r\n");
    EXPECT_EQ(Names(ListFolder(P(folder + "\\*.ini"))), std::set<std::string>{"Sävé.ini"});
    EXPECT_EQ(Names(ListFolder(P("Déus*"))), std::set<std::string>{folder});
    // Text that is not UTF-8 names no file.
    EXPECT_FALSE(FileExists(P("\xE9.ini")));
}

TEST_F(Win32Test, PathsLongerThanMaxPathWork) {
    std::string rel;
    for (int i = 0; i < 6; ++i) {
        // Six names of 50 letters and five backslashes make 305 characters, and "\DeusEx.ini" adds
        // 11, so the path passes MAX_PATH (260) even before the temporary folder is counted. Each
        // single name stays well below the file system's limit of 255. The folders are made one
        // level at a time, so creation is tried at growing lengths.
        rel += (rel.empty() ? "" : "\\") + std::string(50, static_cast<char>('a' + i));
        ASSERT_TRUE(CreateFolder(P(rel))) << rel.size();
    }
    const std::string file = P(rel + "\\DeusEx.ini");
    ASSERT_GT(file.size(), 300u);
    ASSERT_TRUE(WriteFileAtomic(file, "long"));
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(ReadWholeFile(file), "long");
    ASSERT_TRUE(CopyFileNoOverwrite(file, file + ".copy"));
    ASSERT_TRUE(MakeHardLink(file + ".link", file));
    EXPECT_EQ(GetFileIdentity(file + ".link")->links, 2u);
    // Starts at 7 so that the zero expected below must have been written by the call.
    std::uint32_t high = 7;
    EXPECT_EQ(GetFileSizeOnDisk(file, high), 4u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(ListFolder(P(rel + "\\*.*")).size(), 5u); // ".", "..", and three files
    EXPECT_TRUE(RemoveFile(file + ".copy"));
    EXPECT_FALSE(PathExists(file + ".copy"));
}

TEST_F(Win32Test, WriteFileAtomicReplacesAndKeepsAttributes) {
    Write("DeusEx.ini", "old");
    // Attributes belong to the file and not to its name. A new file renamed over the old one is
    // therefore hidden only if the writer carries the attribute over.
    ASSERT_TRUE(SetFileAttributesW(W(P("DeusEx.ini")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    Write("DeusEx.ini", "new content");
    EXPECT_EQ(Read("DeusEx.ini"), "new content");
    EXPECT_TRUE(GetFileAttributesW(W(P("DeusEx.ini")).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    // No temporary file stays behind.
    EXPECT_EQ(Names(ListFolder(P("*"))), (std::set<std::string>{".", "..", "DeusEx.ini"}));
}

// The file index tells the two ways of writing apart. A new file renamed over the name brings a
// new index, while writing into the existing file keeps it. Renaming over one of two hard links
// would split them, with the other name left on the old content.
TEST_F(Win32Test, WriteFileAtomicRenamesAPlainFileAndRewritesALinkedOneInPlace) {
    Write("DeusEx.ini", "old");
    const auto before = GetFileIdentity(P("DeusEx.ini"));
    Write("DeusEx.ini", "new content");
    // A plain file: a new file took the name in one rename.
    EXPECT_NE(GetFileIdentity(P("DeusEx.ini"))->index, before->index);

    // A file with a second name stays one file with both names.
    ASSERT_TRUE(CreateFolder(P("Links")));
    ASSERT_TRUE(MakeHardLink(P("Links\\User.ini"), P("DeusEx.ini")));
    const auto linked = GetFileIdentity(P("DeusEx.ini"));
    // The lengths go from 11 bytes to 15, 7 and 5000, so the file both grows and shrinks. At
    // "shorter" a rewrite that did not cut the file would leave 8 old bytes at its end, which the
    // read through the other name would show.
    for (const std::string& content :
         std::vector<std::string>{"[Engine]\r\nA=1\r\n", "shorter", std::string(5000, 'x')}) {
        Write("DeusEx.ini", content);
        const auto now = GetFileIdentity(P("DeusEx.ini"));
        EXPECT_EQ(now->index, linked->index);
        EXPECT_EQ(now->links, 2u);
        EXPECT_EQ(Read("Links\\User.ini"), content);
    }
    EXPECT_EQ(Names(ListFolder(P("*"))), (std::set<std::string>{".", "..", "DeusEx.ini", "Links"}));
}

// A temporary or redo file a killed writer left, as the writes name them.
std::string Leftover(const std::string& name, const char* ending) {
    // For example, "User.ini" with ".tmp" gives ".User.ini.veltrane-4000000-k1ll3d00.tmp". The
    // file's own name is part of it, which is how a leftover is matched to its file.
    return "." + name + ".veltrane-4000000-k1ll3d00" + ending;
}

// What a rewrite in place keeps before it begins: a header naming the file,
// its identity, then the old and the new content.
std::string RedoRecord(const std::string& path, const std::string& old, const std::string& data) {
    // An access of 0 asks for no right to read or write the data, which is enough to query the
    // file's information. The file must exist, since the record describes it as it is now.
    HANDLE file = CreateFileW(W(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    // The two halves form the 64-bit file index, and the volume's serial number is mixed into its
    // upper 32 bits. With index halves 0x00010000 and 0x0000002A and serial 0x12345678 the result
    // is 0x123556780000002A. The casts come before the shifts because shifting a 32-bit value by
    // 32 is undefined.
    const std::uint64_t identity =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
        (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 32);
    wchar_t full[MAX_PATH];
    GetFullPathNameW(W(path).c_str(), MAX_PATH, full, nullptr);
    // UTF-8 needs at most three bytes for each UTF-16 unit, so this buffer is large enough. The
    // length -1 makes the conversion include the terminating null in its count, and the 1 taken
    // off below drops it again.
    std::string fullPath(MAX_PATH * 3, '\0');
    fullPath.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, full, -1, fullPath.data(),
                            static_cast<int>(fullPath.size()), nullptr, nullptr) -
        1));
    // The two lengths let a reader split the contents, which follow each other with nothing
    // between them. For "old content" and "new" the third line ends in "11 3", and the 14 bytes
    // "old contentnew" come after it.
    return "veltrane redo 1\n" + fullPath + "\n" + std::to_string(identity) + " " +
           std::to_string(old.size()) + " " + std::to_string(data.size()) + "\n" + old + data;
}

TEST_F(Win32Test, TheNextAccessRemovesWhatKilledWritersLeftAndKeepsALiveWritersFiles) {
    Write("DeusEx.ini", "whole");
    Write(Leftover("DeusEx.ini", ".tmp"), "half a wri");
    Write(Leftover("deusex.ini", ".tmp"), "other case"); // the same file's
    Write(Leftover("User.ini", ".tmp"), "another file's");
    // A writer that still runs holds its file open, sharing only deletion.
    const std::string live = P(".DeusEx.ini.veltrane-4000001-alive000.tmp");
    // While this handle is open, Windows refuses other opens for reading or writing, since only
    // deletion is shared. That is what marks the writer as still running.
    HANDLE held = CreateFileW(W(live).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // This read is the access that clears the two leftovers of DeusEx.ini, so the listing has to
    // come after it. The leftover of User.ini stays, because its own file was not touched.
    EXPECT_EQ(Read("DeusEx.ini"), "whole");
    EXPECT_EQ(Names(ListFolder(P("*"))),
              (std::set<std::string>{".", "..", "DeusEx.ini", Leftover("User.ini", ".tmp"),
                                     ".DeusEx.ini.veltrane-4000001-alive000.tmp"}));
    // With the handle gone the file looks like any other leftover, and the write that follows
    // removes it.
    CloseHandle(held);
    Write("DeusEx.ini", "next"); // a write is a next access too
    EXPECT_EQ(Names(ListFolder(P("*"))),
              (std::set<std::string>{".", "..", "DeusEx.ini", Leftover("User.ini", ".tmp")}));
}

TEST_F(Win32Test, AnInterruptedRewriteIsFinishedOnlyWhileTheFileIsAsTheRewriteLeftIt) {
    // The old text has 37 bytes and the new one 18. Because the new one is shorter, a rewrite also
    // has to cut the file, and it can be interrupted between writing and cutting.
    const std::string old = "[Engine]\r\nOld=1\r\nLonger=old old old\r\n";
    const std::string data = "[Engine]\r\nNew=22\r\n";
    struct Row {
        const char* what;
        std::string now;      // the file's content when the next access comes
        std::string expected; // after it
    };
    // A rewrite leaves a beginning of the new content followed by the rest of the old. "Halfway"
    // takes 12 new bytes and then the old ones from offset 12, so its second line reads "Ned=1".
    // "Not yet cut" is the 18 new bytes plus the last 19 old ones. Content that fits no such stage
    // belongs to somebody else and must survive, and an emptied file must stay empty.
    const Row rows[] = {
        {"not begun", old, data},
        {"halfway", data.substr(0, 12) + old.substr(12), data},
        {"written, not yet cut", data + old.substr(data.size()), data},
        {"done", data, data},
        {"written by someone else since", "[Engine]\r\nTheirs=1\r\n", "[Engine]\r\nTheirs=1\r\n"},
        {"emptied by someone else since", "", ""},
    };
    for (const auto& row : rows) {
        Write("DeusEx.ini", old);
        // The record is made after the write above, because that write can give the name to a new
        // file and the record holds the identity of the current one. From here on the file is
        // changed with plain Windows calls: WriteFileAtomic would itself count as the next access
        // and settle the record too early.
        Write(Leftover("DeusEx.ini", ".redo"), RedoRecord(P("DeusEx.ini"), old, data));
        // Changed in place, as the rewrite (or another program) does.
        HANDLE file = CreateFileW(W(P("DeusEx.ini")).c_str(), GENERIC_WRITE, 0, nullptr,
                                  TRUNCATE_EXISTING, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, row.now.data(), static_cast<DWORD>(row.now.size()), &written, nullptr);
        // The file was opened without sharing, so it must be closed before the read below can open
        // it.
        CloseHandle(file);

        EXPECT_EQ(Read("DeusEx.ini"), row.expected) << row.what;
        // The record is gone in every row, also where it was not applied, so it cannot strike at a
        // later content of the file.
        EXPECT_EQ(Names(ListFolder(P("*"))), (std::set<std::string>{".", "..", "DeusEx.ini"}))
            << row.what;
    }
}

TEST_F(Win32Test, ARedoCopyInTheStateFolderIsAppliedToItsOwnFileOnly) {
    if (!win32test::ProfileMayBeLost())
        GTEST_SKIP() << "writes into the profile's Veltrane folder";
    const std::string state = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + "\\Veltrane\\State\\";
    // Either folder may be there already, so these results are not checked. The asserted writes
    // into the state folder fail if it is missing.
    CreateFolder(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + "\\Veltrane");
    CreateFolder(state);
    ASSERT_TRUE(CreateFolder(P("Other")));
    Write("DeusEx.ini", "old content");
    Write("Other\\DeusEx.ini", "old content");
    // Both records carry the name DeusEx.ini, so the file name alone cannot tell whose they are.
    // The full path and the identity inside them have to decide.
    const std::string mine = state + ".DeusEx.ini.veltrane-4000000-mine0000.redo";
    const std::string theirs = state + ".DeusEx.ini.veltrane-4000000-other000.redo";
    ASSERT_TRUE(WriteFileAtomic(mine, RedoRecord(P("DeusEx.ini"), "old content", "new")));
    ASSERT_TRUE(WriteFileAtomic(theirs, RedoRecord(P("Other\\DeusEx.ini"), "old content", "x")));

    // Reading the first file applies and removes its own record only. The other one waits until
    // its own file is read, three lines further down.
    EXPECT_EQ(Read("DeusEx.ini"), "new");
    EXPECT_FALSE(PathExists(mine));
    EXPECT_TRUE(PathExists(theirs));
    EXPECT_EQ(Read("Other\\DeusEx.ini"), "x");
    EXPECT_FALSE(PathExists(theirs));
}

TEST_F(Win32Test, WriteFileAtomicRefusalsLeaveEverythingAsItWas) {
    Write("ro.ini", "kept");
    ASSERT_TRUE(SetFileAttributesW(W(P("ro.ini")).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateFolder(P("Folder.ini")));
    struct Row {
        std::string path, reason;
    };
    const Row rows[] = {
        {P("ro.ini"), "the file is read-only"},
        {P("Folder.ini"), "the path names a folder"},
        {P("Folder.ini\\"), "the path names a folder"},
        {P("missing\\a.ini"), "the folder does not exist"},
    };
    // The reasons are compared word for word, so a change to their wording in the platform layer
    // has to be made here as well.
    for (const auto& row : rows) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomic(row.path, "x", &error)) << row.path;
        EXPECT_EQ(error, row.reason) << row.path;
    }
    EXPECT_EQ(Read("ro.ini"), "kept");
    EXPECT_FALSE(PathExists(P("missing")));
    // Windows does not delete a read-only file, so the attribute is taken off before the temporary
    // folder is cleaned up.
    SetFileAttributesW(W(P("ro.ini")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32Test, CopyNeverReplacesAndFolderTests) {
    Write("a.ini", "a");
    Write("b.ini", "b");
    EXPECT_FALSE(CopyFileNoOverwrite(P("a.ini"), P("b.ini")));
    EXPECT_EQ(Read("b.ini"), "b");
    EXPECT_FALSE(CreateFolder(P("a.ini")));
    // Reading a folder gives no value at all, which callers can tell from an empty file.
    EXPECT_FALSE(ReadWholeFile(m_root.path()).has_value());

    struct Row {
        std::string path;
        bool folder;
    };
    const Row rows[] = {
        {m_root.path(), true}, {m_root.path() + "\\", true},
        {P("a.ini"), false},   {P("missing"), false},
        {"", false},           {"C:\\", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FolderExists(row.path), row.folder) << row.path;
}

TEST_F(Win32Test, ListFolderUsesWindowsWildcardsAndAttributes) {
    ASSERT_TRUE(CreateFolder(P("Save")));
    Write("Save\\Quick.DXS", std::string(1000, 'q'));
    Write("Save\\a.dxs", "a");
    Write("Save\\a.dxs.bak", "b");
    Write("Save\\b.ini", "c");
    ASSERT_TRUE(CreateFolder(P("Save\\Sub")));
    ASSERT_TRUE(SetFileAttributesW(W(P("Save\\b.ini")).c_str(), FILE_ATTRIBUTE_READONLY));

    struct Row {
        const char* mask;
        std::set<std::string> names;
    };
    // Case plays no part in matching, and the mask has to cover the whole name: "*.dxs" finds
    // Quick.DXS but not a.dxs.bak. In "a.*" the star also spans a second dot. The mask "*" returns
    // "." and ".." too, so code that walks a tree must skip them.
    const Row rows[] = {
        {"*.dxs", {"Quick.DXS", "a.dxs"}},
        {"*.Dxs", {"Quick.DXS", "a.dxs"}},
        {"a.*", {"a.dxs", "a.dxs.bak"}},
        {"?.ini", {"b.ini"}},
        {"*", {".", "..", "Quick.DXS", "a.dxs", "a.dxs.bak", "b.ini", "Sub"}},
        {"nothing*", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Names(ListFolder(P("Save\\") + row.mask)), row.names) << row.mask;

    for (const auto& e : ListFolder(P("Save\\*"))) {
        if (e.name == "Quick.DXS") {
            EXPECT_EQ(e.size, 1000u);
        } else if (e.name == "Sub") {
            EXPECT_TRUE(e.attributes & kAttrDirectory);
            EXPECT_EQ(e.size, 0u);
        } else if (e.name == "b.ini") {
            EXPECT_TRUE(e.attributes & kAttrReadOnly);
        }
    }
    EXPECT_TRUE(ListFolder(P("missing\\*")).empty());
    SetFileAttributesW(W(P("Save\\b.ini")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Whether a folder can be listed is found without listing it, and is what
// the listing itself tells.
TEST_F(Win32Test, AFolderCanBeListedExactlyWhenItsListingSaysSo) {
    ASSERT_TRUE(CreateFolder(P("full")));
    ASSERT_TRUE(CreateFolder(P("empty")));
    Write("full\\a.dxs", "data");
    auto root = Resolve(m_root.path() + "\\");
    ASSERT_TRUE(root);
    const std::pair<ResolvedPath, bool> rows[] = {
        {*root, true},
        {root->Subfolder("full"), true},
        {root->Subfolder("empty"), true},
        {root->Subfolder("missing"), false},
        {root->Subfolder("full").Child("a.dxs"), false}, // a file
    };
    for (const auto& [path, canList] : rows) {
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // the check in every row.
        bool listed = !canList;
        ListFolderEntries(path, &listed);
        EXPECT_EQ(listed, canList) << path.path();
        EXPECT_EQ(FolderCanBeListed(path), canList) << path.path();
    }
}

// One holder at a time: a second lock of the file waits, then is refused,
// and takes it once the first lets go (as a process that ends does).
TEST_F(Win32Test, AFileLockHasOneHolderAtATime) {
    auto root = Resolve(m_root.path() + "\\");
    ASSERT_TRUE(root);
    const ResolvedPath file = root->Child("history.lock");
    FileLock first, second;
    ASSERT_EQ(first.Take(file, 0), FileLock::Result::Taken);
    EXPECT_TRUE(FileExists(P("history.lock")));
    // The lock also keeps two objects of one process apart, which lets this test play both
    // holders. Busy comes only after the wait given has run out, while a wait of 0 asks just once.
    EXPECT_EQ(second.Take(file, 100), FileLock::Result::Busy);
    EXPECT_FALSE(second);
    first.Release();
    EXPECT_EQ(second.Take(file, 0), FileLock::Result::Taken);
    std::string why;
    // A lock file that cannot be made gives Failed with a reason. That is kept apart from Busy,
    // where trying again later can help.
    EXPECT_EQ(first.Take(root->Subfolder("missing").Child("x.lock"), 0, &why),
              FileLock::Result::Failed);
    EXPECT_FALSE(why.empty());

    // A folder that cannot be made says why.
    Write("taken", "a file");
    why.clear();
    EXPECT_FALSE(CreateFolderAt(root->Subfolder("taken"), &why));
    EXPECT_EQ(why, "a file has its name");
    EXPECT_TRUE(CreateFolderAt(root->Subfolder("made"), &why));
    EXPECT_TRUE(CreateFolderAt(root->Subfolder("made"), &why)); // there already

    // A new file, never one that is there.
    EXPECT_TRUE(WriteNewFile(root->Subfolder("made").Child("record"), "one"));
    // Unlike WriteFileAtomic, this call never replaces a file: the second write is refused and the
    // first content stays.
    EXPECT_FALSE(WriteNewFile(root->Subfolder("made").Child("record"), "two", &why));
    EXPECT_EQ(why, "the name is taken");
    EXPECT_EQ(Read("made\\record"), "one");
}

TEST_F(Win32Test, HardLinksThroughCreateHardLink) {
    Write("a.dxs", "save");
    Write("b.dxs", "other");
    // The new name comes first and the existing file second, the same order as in CreateHardLinkW.
    ASSERT_TRUE(MakeHardLink(P("c.dxs"), P("a.dxs")));
    EXPECT_EQ(GetFileIdentity(P("c.dxs"))->index, GetFileIdentity(P("a.dxs"))->index);
    EXPECT_EQ(GetFileIdentity(P("a.dxs"))->links, 2u);
    // Never replaces a name.
    EXPECT_FALSE(MakeHardLink(P("b.dxs"), P("a.dxs")));
    EXPECT_EQ(Read("b.dxs"), "other");
    // Still 2: the refused link neither replaced b.dxs nor left another name behind.
    EXPECT_EQ(GetFileIdentity(P("a.dxs"))->links, 2u);
    EXPECT_FALSE(MakeHardLink(P("d.dxs"), P("missing.dxs")));

    // The tree listing gives every name of one file the same identity.
    auto root = Resolve(m_root.path() + "\\");
    ASSERT_TRUE(root);
    std::map<std::string, FileIdentity> ids;
    for (const auto& e : ListFolderEntries(*root))
        ids[e.name] = e.identity;
    // Checked first because the map's operator[] would insert an empty identity for a missing
    // name, and the comparisons below would then say nothing about real files.
    ASSERT_TRUE(ids.count("a.dxs") && ids.count("c.dxs") && ids.count("b.dxs"));
    EXPECT_TRUE(SameFile(ids["a.dxs"], ids["c.dxs"]));
    EXPECT_FALSE(SameFile(ids["a.dxs"], ids["b.dxs"]));
}

TEST_F(Win32Test, ReplaceWithHardLinkOnlyWhileBothAreAsCompared) {
    auto root = Resolve(m_root.path() + "\\");
    ASSERT_TRUE(root);
    const ResolvedPath kept = root->Child("a.dxs"), dup = root->Child("b.dxs");
    Write("a.dxs", "same");
    Write("b.dxs", "same");
    // A stamp records the state of a file at the time it was compared. The replacement gets both
    // stamps and goes ahead only if both files still match them, so a file saved in between is not
    // lost.
    auto keptStamp = StampOf(kept), dupStamp = StampOf(dup);
    ASSERT_TRUE(keptStamp && dupStamp);

    // Changed after it was compared: left alone.
    Write("b.dxs", "changed");
    EXPECT_FALSE(ReplaceWithHardLink(dup, *dupStamp, kept, *keptStamp));
    EXPECT_EQ(Read("b.dxs"), "changed");

    // Read-only: left alone.
    dupStamp = StampOf(dup);
    ASSERT_TRUE(SetFileAttributesW(W(P("b.dxs")).c_str(), FILE_ATTRIBUTE_READONLY));
    // Taken again after the attribute was set. The refusal therefore comes from the file being
    // read-only and not from an outdated stamp.
    auto readOnlyStamp = StampOf(dup);
    EXPECT_FALSE(ReplaceWithHardLink(dup, *readOnlyStamp, kept, *keptStamp));
    ASSERT_TRUE(SetFileAttributesW(W(P("b.dxs")).c_str(), FILE_ATTRIBUTE_NORMAL));

    // As compared: becomes a name of the kept file, and no temporary name stays.
    Write("b.dxs", "same");
    dupStamp = StampOf(dup);
    ASSERT_TRUE(ReplaceWithHardLink(dup, *dupStamp, kept, *keptStamp));
    EXPECT_TRUE(SameFile(StampOf(dup)->identity, StampOf(kept)->identity));
    EXPECT_EQ(GetFileIdentity(P("a.dxs"))->links, 2u);
    // An extra name in this listing would be a temporary one left over from the swap.
    EXPECT_EQ(Names(ListFolder(P("*"))), (std::set<std::string>{".", "..", "a.dxs", "b.dxs"}));
    // Already one file.
    EXPECT_TRUE(ReplaceWithHardLink(dup, *StampOf(dup), kept, *StampOf(kept)));

    // The reader sees the file as opened.
    FileReader reader(kept);
    ASSERT_TRUE(reader);
    char buffer[16];
    // The buffer takes 16 bytes and the file has 4, so the read returns the shorter count.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 4);
    EXPECT_FALSE(FileReader(root->Subfolder("missing")));
}

TEST_F(Win32Test, ReadAtLeavesReadWhereItWas) {
    Write("big.dxs", testenv::ReadAtContent());
    auto root = Resolve(m_root.path() + "\\");
    ASSERT_TRUE(root);
    FileReader reader(root->Child("big.dxs"));
    ASSERT_TRUE(reader);
    // Appends 13 bytes while the reader is open, so the check runs on a file that has grown since.
    // Opening it here works only if the reader lets others write.
    std::FILE* more = _wfopen(W(P("big.dxs")).c_str(), L"ab");
    ASSERT_TRUE(more);
    std::fputs("written later", more);
    std::fclose(more);
    testenv::CheckReadAt(reader);
}

TEST_F(Win32Test, SpecialFoldersHaveNoTrailingBackslashAndExist) {
    EXPECT_TRUE(IsWindowsNT());
    for (int csidl : {CSIDL_PERSONAL, CSIDL_LOCAL_APPDATA}) {
        const std::string path = GetSpecialFolderPath(csidl);
        // Fatal on failure, because back() on an empty string below would be undefined.
        ASSERT_GE(path.size(), 3u) << csidl;
        EXPECT_NE(path.back(), '\\') << path;
        EXPECT_TRUE(FolderExists(path)) << path;
    }
    EXPECT_EQ(GetSpecialFolderPath(-1), "");
    EXPECT_FALSE(CurrentUserName().empty());
}

TEST_F(Win32Test, SizeOnDiskHasAHighPartFromFourGigabytes) {
    // A sparse file of 4 GiB + 1 byte; Windows reports its allocated size,
    // which may be small, while Wine reports its length.
    {
        HANDLE f = CreateFileW(W(P("big.dxs")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        // One byte written at offset 4294967296 (2 to the power of 32) makes a length of
        // 4294967297, which splits into a high part of 1 and a low part of 1.
        at.QuadPart = 4294967296LL;
        DWORD written = 0;
        ASSERT_TRUE(SetFilePointerEx(f, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(WriteFile(f, "x", 1, &written, nullptr));
        CloseHandle(f);
    }
    std::uint32_t high = 0xDEAD;
    const std::uint32_t low = GetFileSizeOnDisk(P("big.dxs"), high);
    if (UnderWine()) {
        EXPECT_EQ(high, 1u);
        EXPECT_EQ(low, 1u);
    } else {
        // 0xFFFFFFFF is what the function returns on failure, as the missing file below shows.
        EXPECT_NE(low, 0xFFFFFFFFu);
    }
    auto resolved = Resolve(P("big.dxs"));
    // The high part is widened to 64 bits before the shift; a 32-bit value cannot be shifted by
    // 32. With 1 and 1 the sum is 4294967297.
    EXPECT_EQ(SizeOnDisk(*resolved), std::uint64_t{high} << 32 | low);
    RemoveFile(P("big.dxs"));

    high = 0xDEAD;
    EXPECT_EQ(GetFileSizeOnDisk(P("missing.dxs"), high), 0xFFFFFFFFu);
    // A failed call leaves the high part alone, so a caller has to look at the result before using
    // it.
    EXPECT_EQ(high, 0xDEADu);
}

TEST_F(Win32Test, CompressionAndTheVolumeTest) {
    // A long run of one letter compresses well, so the size on disk can fall clearly below the
    // 100000 bytes of content.
    Write("a.dxs", std::string(100000, 'a'));
    EXPECT_FALSE(SetNTFSCompression(P("missing.dxs"), true));
    const bool volumeCompresses = VolumeSupportsHardLinks(m_root.path());
    // Judged by the volume, also for a folder that does not exist yet.
    EXPECT_EQ(VolumeSupportsHardLinks(P("not\\yet\\")), volumeCompresses);
    EXPECT_FALSE(VolumeSupportsHardLinks("Q:\\"));
    if (UnderWine()) {
        // Wine names its volumes NTFS but offers no file compression, so the
        // optimizer's volume test refuses, and compression requests fail.
        EXPECT_FALSE(volumeCompresses);
        EXPECT_FALSE(SetNTFSCompression(P("a.dxs"), true));
        EXPECT_FALSE(SetNTFSCompression(P("a.dxs"), false));
        EXPECT_EQ(Read("a.dxs"), std::string(100000, 'a'));
        return;
    }
    if (!volumeCompresses)
        GTEST_SKIP() << "the temporary folder's volume has no file compression";
    ASSERT_TRUE(SetNTFSCompression(P("a.dxs"), true));
    EXPECT_TRUE(GetFileAttributesW(W(P("a.dxs")).c_str()) & FILE_ATTRIBUTE_COMPRESSED);
    std::uint32_t high = 0;
    // The attribute alone would not prove that the data was packed; the smaller size on disk does.
    EXPECT_LT(GetFileSizeOnDisk(P("a.dxs"), high), 100000u);
    ASSERT_TRUE(SetNTFSCompression(P("a.dxs"), false));
    EXPECT_FALSE(GetFileAttributesW(W(P("a.dxs")).c_str()) & FILE_ATTRIBUTE_COMPRESSED);
}

// The registry as the stores leave it: a key per game in the 64-bit and the
// 32-bit view of HKLM\SOFTWARE, text longer than MAX_PATH and outside ASCII,
// variables to expand. HKLM is written only where the prefix is thrown away.
TEST(Win32Registry, TextAndSubkeysInEachView) {
    if (!win32test::ProfileMayBeLost())
        GTEST_SKIP() << "set VELTRANE_TEST_THROWAWAY_PROFILE=1 where HKLM may be written";
    using registry::TRoot;
    using registry::TView;
    // The process number in the key keeps test runs at the same time apart, and the cleanup at the
    // end removes only this run's key.
    const std::wstring top = L"SOFTWARE\\Veltrane Test " + std::to_wstring(GetCurrentProcessId());
    const std::string key = win32test::Utf8(top) + "\\Games";
    struct Value {
        REGSAM view;
        const wchar_t* game;
        const wchar_t* name;
        DWORD type;
        std::wstring data;
    };
    const std::wstring longFolder =
        L"D:\\D\u00e9us Ex \u0416 " + std::wstring(300, L'x'); // longer than MAX_PATH
    // The REG_DWORD row leaves its text empty because the loop writes a number for it. Each game
    // is written to one view only, so a lookup that ignored the view would find the wrong game or
    // both.
    const Value values[] = {
        {KEY_WOW64_64KEY, L"1207658995", L"path", REG_SZ, longFolder},
        {KEY_WOW64_64KEY, L"1207658995", L"gameID", REG_DWORD, L""},
        {KEY_WOW64_32KEY, L"1207658996", L"path", REG_EXPAND_SZ, L"%SystemDrive%\\GOG Games"},
        {KEY_WOW64_32KEY, L"1207658996", L"empty", REG_SZ, L""},
    };
    for (const Value& value : values) {
        HKEY handle = nullptr;
        const std::wstring path = top + L"\\Games\\" + value.game;
        // RegCreateKeyExW also makes the missing keys above the last one. The view flag decides
        // which of the two separate SOFTWARE trees they land in.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                  KEY_WRITE | value.view, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        const DWORD number = 1207658995;
        const LSTATUS set =
            value.type == REG_DWORD
                ? RegSetValueExW(handle, value.name, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&number), sizeof number)
                : RegSetValueExW(handle, value.name, 0, value.type,
                                 reinterpret_cast<const BYTE*>(value.data.c_str()),
                                 static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
        // Closed before the result is checked, since a failing ASSERT returns from the test at
        // once.
        RegCloseKey(handle);
        ASSERT_EQ(set, ERROR_SUCCESS);
    }

    EXPECT_EQ(registry::SubkeyNames(TRoot::LocalMachine, key, TView::Bits64),
              std::vector<std::string>{"1207658995"});
    EXPECT_EQ(registry::SubkeyNames(TRoot::LocalMachine, key, TView::Bits32),
              std::vector<std::string>{"1207658996"});
    EXPECT_EQ(registry::ReadText(TRoot::LocalMachine, key + "\\1207658995", "path", TView::Bits64),
              win32test::Utf8(longFolder));
    EXPECT_EQ(registry::ReadText(TRoot::LocalMachine, key + "\\1207658996", "path", TView::Bits32),
              hostfs::Env("SystemDrive") + "\\GOG Games");
    // An empty text that exists is returned as "", unlike the missing values below, which give no
    // value.
    EXPECT_EQ(registry::ReadText(TRoot::LocalMachine, key + "\\1207658996", "empty", TView::Bits32),
              "");
    // What is not text, or not there, is nothing.
    EXPECT_FALSE(
        registry::ReadText(TRoot::LocalMachine, key + "\\1207658995", "gameID", TView::Bits64));
    EXPECT_FALSE(
        registry::ReadText(TRoot::LocalMachine, key + "\\1207658995", "path", TView::Bits32));
    EXPECT_FALSE(
        registry::ReadText(TRoot::LocalMachine, key + "\\1207658995", "exe", TView::Bits64));
    EXPECT_TRUE(registry::SubkeyNames(TRoot::LocalMachine, key + "\\None", TView::Bits64).empty());

    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        HKEY software = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) ==
            ERROR_SUCCESS) {
            // "SOFTWARE\" has 9 characters, so substr(9) leaves the name relative to the key just
            // opened. Each view needs its own deletion because the two trees are separate.
            RegDeleteTreeW(software, top.substr(9).c_str());
            RegCloseKey(software);
        }
    }
}

TEST(Win32Display, ModesComeFromEnumDisplaySettingsWithDefaultRatesAt60Hz) {
    const auto modes = SystemDisplayModes();
    ASSERT_FALSE(modes.empty());
    std::vector<DEVMODEW> reported;
    for (DWORD i = 0;; ++i) {
        DEVMODEW mode{};
        // EnumDisplaySettingsW needs the structure's size filled in before the call. The loop ends
        // when it reports no mode for the next index.
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsW(nullptr, i, &mode))
            break;
        reported.push_back(mode);
    }
    // Fatal on failure, because the loop below uses one index for both lists. It also means that
    // modes are neither filtered nor merged, and their order must match as well.
    ASSERT_EQ(modes.size(), reported.size());
    int defaultRates = 0;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const DEVMODEW& r = reported[i];
        EXPECT_EQ(modes[i].PelsWidth, r.dmPelsWidth) << i;
        EXPECT_EQ(modes[i].PelsHeight, r.dmPelsHeight) << i;
        EXPECT_EQ(modes[i].BitsPerPel, r.dmBitsPerPel) << i;
        // 0 and 1 mean the hardware's default rate: offered as 60 Hz.
        const bool hardwareDefault = r.dmDisplayFrequency <= 1;
        defaultRates += hardwareDefault;
        // Reported rates of 0 and 1 both come out as 60, while 75 stays 75.
        EXPECT_EQ(modes[i].DisplayFrequency, hardwareDefault ? 60u : r.dmDisplayFrequency) << i;
    }
    std::printf("%d of %zu modes report the hardware's default rate\n", defaultRates, modes.size());
    // Where the test command knows the display reports such modes (Wine on
    // Xvfb), they must have been met.
    if (std::getenv("VELTRANE_TEST_DEFAULT_RATES")) {
        EXPECT_GT(defaultRates, 0);
    }
}

} // namespace
