/*
 * Runs the built command-line program as a child process and checks its exit code, its standard
 * output, its standard error and the files it leaves. A test builds save folders in a temporary
 * folder, on a mounted volume or on the fixture's Wine drive C:, calls Run, and reads back what
 * the program wrote. Start and Finish split Run in two so that runs can overlap; both must get the
 * same tag, since it names the files that carry the output. Whether duplicates became one file is
 * judged by inode numbers. Tests that need a FUSE volume are skipped when it cannot be mounted.
 */
#include "support/storefixture.h"
#include "support/testenv.h"
#include "system/filelock.h"
#include "system/loopvolume.h"
#include "unrealpackage_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Handed to posix_spawn below, so variables a test changes in its own process before a run are
// what the program sees.
extern char** environ;

namespace fs = std::filesystem;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

namespace {

// What one run left behind. The exit code stays -1 when the program could not be started or was
// ended by a signal; a normal exit gives 0 to 255, so a crash can never pass for an expected code.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Keeps the program's input and output files in m_io, apart from m_tree, so that they are not
// among the files a run counts and the figures of its report can be compared exactly.
class SaveOptCliTest : public testenv::WineEnvTest {
protected:
    // Runs veltrane-saveopt with the arguments and stdin text; its output goes
    // to files, so it is never on a terminal.
    Result Run(const std::vector<std::string>& args, const std::string& input = "") {
        return RunAs({}, args, input);
    }
    // The same, started through a command such as setpriv.
    Result RunAs(const std::vector<std::string>& through, const std::vector<std::string>& args,
                 const std::string& input = "") {
        // Blocks until the program has ended, so runs made this way follow one another and can
        // share the untagged files.
        return Finish(Start(through, args, input));
    }

    // Starts veltrane-saveopt without waiting for it; each start tagged
    // apart has files of its own for its input and output.
    pid_t Start(const std::vector<std::string>& through, const std::vector<std::string>& args,
                const std::string& input = "", const std::string& tag = "") {
        // An empty tag gives in, out and err; the tag "a" gives ina, outa and erra. Two runs at
        // once under one tag would truncate each other's output.
        const std::string in = m_io / ("in" + tag), out = m_io / ("out" + tag),
                          err = m_io / ("err" + tag);
        // Must exist before the spawn, as the child opens it without O_CREAT and the spawn would
        // fail. After the given text the program meets the end of the file, so a question it asks
        // cannot wait for a terminal.
        WriteHostFile(in, input);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens these itself as its descriptors 0, 1 and 2 before the program starts, so
        // the parent has no copies to close.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // With a prefix such as setpriv, the first word of the prefix is what gets spawned and the
        // program becomes one of its arguments; without one, the program itself is argv[0].
        // posix_spawn does not search the PATH, so a prefix must begin with a full path.
        std::vector<std::string> argv = through;
        argv.push_back(VELTRANE_SAVEOPT);
        argv.insert(argv.end(), args.begin(), args.end());
        // Holds pointers into the strings of argv, so argv must not change until the spawn has
        // returned. The null pointer at the end marks where the arguments stop.
        std::vector<char*> raw;
        for (auto& arg : argv)
            raw.push_back(arg.data());
        raw.push_back(nullptr);
        pid_t pid = 0;
        // The error number is the return value. EXPECT is used below because the fatal ASSERT form
        // cannot stand in a function that returns a value; a failed start goes on as -1, which
        // Finish does not wait for.
        int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return rc == 0 ? pid : -1;
    }

    // Waits for the run started with the same tag, then reads its files, which are complete only
    // once the program has ended. A pid of -1 must not reach waitpid, which takes it to mean any
    // child and could reap another run.
    Result Finish(pid_t pid, const std::string& tag = "") {
        Result result;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        result.out = ReadHostFile(m_io / ("out" + tag));
        result.err = ReadHostFile(m_io / ("err" + tag));
        return result;
    }

    // Three files, two of them equal, so a full run processes 3, replaces 1 and finds 2 unique.
    // The third differs in length too: 5 bytes against 12.
    void MakeTree() {
        WriteHostFile(m_tree / "Save0001/DX.dxs", "same content");
        WriteHostFile(m_tree / "Save0002/DX.dxs", "same content");
        WriteHostFile(m_tree / "Save0002/SaveInfo.dxs", "other");
    }
    // True when both names lead to one inode. The device is not compared, as both names lie in one
    // temporary folder. If either name is missing, stat fails and the answer is false.
    bool Linked() const {
        struct stat a {
        }, b{};
        return ::stat((m_tree / "Save0001/DX.dxs").c_str(), &a) == 0 &&
               ::stat((m_tree / "Save0002/DX.dxs").c_str(), &b) == 0 && a.st_ino == b.st_ino;
    }

    testenv::TempDir m_io;
    testenv::TempDir m_tree;
};

// The whole report for MakeTree where each file takes one block of 4096 bytes. With 1048576 bytes
// to the MB, three blocks are 12288 bytes or 0.0117, shown as 0.01; two are 8192 or 0.0078, also
// shown as 0.01; the one given back is 0.0039, shown as 0.00.
constexpr const char* kReport = "Original Size On Disk: 0.01 MB.\n"
                                "Final Size On Disk: 0.01 MB.\n"
                                "Saved Size On Disk: 0.00 MB.\n"
                                "Total Files Processed: 3\n"
                                "Duplicate Files Replaced: 1\n"
                                "Unique Files: 2\n";

// Covers no argument at all, an option without a folder, two folders, an unknown option and an
// empty folder name. The usage then goes to standard error and standard output stays empty, while
// --help, being asked for, answers on standard output with code 0.
TEST_F(SaveOptCliTest, BadArgumentsExitWithTwo) {
    const std::vector<std::vector<std::string>> rows = {
        {}, {"--yes"}, {"one", "two"}, {m_tree.path(), "--force"}, {""},
    };
    for (const auto& args : rows) {
        Result result = Run(args);
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(result.err.find("Usage: veltrane-saveopt FOLDER [--compress] [--yes]"),
                  std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    Result help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    // The match runs across line ends, so it fixes the layout too: the rule about owner, group and
    // mode has a line of its own, directly before --compress.
    EXPECT_NE(help.out.find("one copy.\nOnly files with the same owner, group and mode are "
                            "linked together.\n  --compress"),
              std::string::npos)
        << help.out;
}

// One tree is named in three ways: by its host path, by its Z: path with a backslash at the end,
// and by its host path with a slash at the end after "--". The option may stand before or after
// the folder.
TEST_F(SaveOptCliTest, OptimizesAHostOrWindowsFolderAndPrintsTheReport) {
    // Sizes on disk depend on the file system; what shows is whether the
    // duplicate's block was given back.
    struct stat st {};
    const std::vector<std::vector<std::string>> rows = {
        {m_tree.path(), "--yes"},
        {"--yes", ZPath(m_tree.path()) + "\\"},
        {"-y", "--", m_tree.path() + "/"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The run before left the two names as one file. If they were still linked here, Linked()
        // could be true without this run having done anything.
        fs::remove_all(m_tree.path() + "/Save0001");
        fs::remove_all(m_tree.path() + "/Save0002");
        MakeTree();
        ASSERT_EQ(::stat((m_tree / "Save0001/DX.dxs").c_str(), &st), 0);
        // st_blocks counts units of 512 bytes whatever the block size of the file system: a file
        // in one 4096-byte block reports 8, and 8 * 512 is 4096.
        const std::int64_t block = static_cast<std::int64_t>(st.st_blocks) * 512;

        Result result = Run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(Linked());
        // The sizes in kReport hold only for such blocks. On other file systems the counts,
        // checked below, are what can be relied on.
        if (block == 4096) {
            EXPECT_EQ(result.out, kReport);
        }
        EXPECT_NE(result.out.find("Total Files Processed: 3\nDuplicate Files Replaced: 1\n"
                                  "Unique Files: 2\n"),
                  std::string::npos)
            << result.out;
    }
}

// Sets up two installations, a Steam one that is listed as 1 and the game in the test's own Wine
// prefix, listed as 2. The numbers --list prints are the ones --installation takes.
TEST_F(SaveOptCliTest, ListsAndOptimizesTheInstallationsFound) {
    // A value set on the machine running the test could lead the search to installations that do
    // not belong to it.
    const testenv::EnvVar data("XDG_DATA_HOME", std::nullopt);
    const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_tree / "disk2");
    const std::string game = ZPath(steam.game) + "\\";
    storefixture::MakeGameFolder(m_driveC + "/DeusEx");

    // What "Run!" will use: the game folder both ways, the prefix, the program
    // that starts the game and the save folder.
    const testenv::EnvVar wine("WINE", std::nullopt);
    Result list = Run({"--list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // Compared whole, so a line too many fails as well. The Steam game is shown by a Z: path
    // because it lies outside its prefix, while the other lies on drive C: of its own. The words
    // "wine from the PATH" depend on WINE being unset above.
    EXPECT_EQ(list.out,
              "1  Steam, Proton 8.0\n   game folder: " + game + "\n   host folder: " + steam.game +
                  "/\n   prefix: " + steam.compatData + "/pfx\n   started by: " + steam.proton +
                  " (Proton, as \"proton run\")\n   save folder: " + game + "\n2  Wine prefix " +
                  m_prefix + "\n   game folder: C:\\DeusEx\\\n   host folder: " + m_driveC +
                  "/DeusEx/\n   prefix: " + m_prefix +
                  "\n   started by: wine from the PATH\n   save folder: C:\\DeusEx\\\n");

    // With the documents folder chosen, the saves are the prefix user's.
    WriteHostFile(m_config + "/Veltrane/Loader.ini", "[Configs]\r\nUseMyDocuments=True\r\n");
    list = Run({"--list"});
    EXPECT_NE(list.out.find("save folder: C:\\users\\steamuser\\Documents\\DeusEx\\\n"),
              std::string::npos)
        << list.out;

    // The folder just listed, by its host path. Drive C: there is the drive_c of the Steam prefix,
    // not that of the test's own prefix, so the run below finds these saves only if it works in
    // the prefix of installation 1.
    const std::string saves = steam.compatData + "/pfx/drive_c/users/steamuser/Documents/DeusEx";
    WriteHostFile(saves + "/Save/Save0001/DX.dxs", "same content");
    WriteHostFile(saves + "/Save/Save0002/DX.dxs", "same content");
    Result run = Run({"--installation", "1", "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Duplicate Files Replaced: 1\n"), std::string::npos) << run.out;
    // Linked() looks only inside m_tree, so the inodes are compared here directly.
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((saves + "/Save/Save0001/DX.dxs").c_str(), &a), 0);
    ASSERT_EQ(::stat((saves + "/Save/Save0002/DX.dxs").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);

    // Numbers start at 1 and two installations were found, so 3 is one past the end while 0 cannot
    // be a number from the list; the two get different messages. The last row names the folder to
    // work on in two ways at once.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* error;
    } wrong[] = {
        {{"--installation", "3"}, 2, "there is no installation 3 (2 found; see --list)"},
        {{"--installation", "0"}, 2, "--installation needs a number from --list"},
        {{"--installation"}, 2, "--installation needs a number from --list"},
        {{"--list", m_tree.path()}, 2, "give a folder, --list or --installation, not several"},
    };
    for (const auto& row : wrong) {
        Result result = Run(row.args);
        EXPECT_EQ(result.exitCode, row.exitCode) << testing::PrintToString(row.args);
        EXPECT_NE(result.err.find(row.error), std::string::npos) << result.err;
    }
}

TEST_F(SaveOptCliTest, AsksFirstUnlessTold) {
    // Case, blanks and a carriage return around the word do not matter: " Yes\r\n" counts as yes.
    // "y n" has two words and counts as no, and so does the empty row, where the input ends
    // without even a line break.
    const struct {
        const char* answer;
        int exitCode;
        bool linked;
    } rows[] = {
        {"", 6, false},     {"n\n", 6, false}, {"no\n", 6, false},    {"y\n", 0, true},
        {"yes\n", 0, true}, {"y \n", 0, true}, {" Yes\r\n", 0, true}, {"y n\n", 6, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.answer));
        fs::remove_all(m_tree.path() + "/Save0001");
        fs::remove_all(m_tree.path() + "/Save0002");
        MakeTree();
        Result result = Run({m_tree.path()}, row.answer);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_NE(result.err.find("This will replace all the duplicate files in this folder and "
                                  "all subfolders with hard links.\nThis operation will be "
                                  "permanent. Do you wish to continue?"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(Linked(), row.linked);
        // Standard output is for the report alone. The question goes to standard error, so a
        // refused run leaves standard output empty.
        EXPECT_EQ(result.out.empty(), !row.linked);
        if (!row.linked) {
            // The line break after the prompt comes from the program. The answer is read from a
            // file, so there is no typed Enter on a screen to end the line.
            EXPECT_TRUE(result.err.ends_with("[y/N] \nNothing was changed.\n")) << result.err;
        }
    }
}

// Each run that could not do what was asked says why on standard error and
// ends with its own exit code.
TEST_F(SaveOptCliTest, WhatCannotBeDoneIsSaidWithItsOwnExitCode) {
    MakeTree();
    WriteHostFile(m_tree / "file.dxs", "a file");
    fs::create_directory(m_tree / "closed");
    fs::permissions(m_tree / "closed", fs::perms::none);
    // Root reads everything; without these two powers it reads what a user can.
    const std::vector<std::string> asUser = {"/usr/bin/setpriv", "--bounding-set",
                                             "-dac_override,-dac_read_search"};
    // The rows share one tree and run in this order. Code 3 is for a path that is not there or is
    // no folder, 4 for a folder that may not be read, and 8 for compression that failed. Only the
    // last row gets as far as linking.
    const struct {
        const char* what;
        std::vector<std::string> through;
        std::vector<std::string> args;
        int exitCode;
        const char* error;
    } rows[] = {
        {"missing folder", {}, {m_tree / "missing", "--yes"}, 3, "does not exist"},
        {"a file given as the folder",
         {},
         {m_tree / "file.dxs", "--yes"},
         3,
         "is a file, not a folder"},
        {"unmapped drive", {}, {"Q:\\Save\\", "--yes"}, 3, "is not mapped"},
        {"unreadable folder", asUser, {m_tree / "closed", "--yes"}, 4, "cannot be read"},
        {"compression where the file system has none",
         {},
         {m_tree.path(), "--yes", "--compress"},
         8,
         "could not be compressed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty prefix starts the program directly. Where setpriv is used, it takes the two
        // capabilities out of the bounding set, and the exec that follows cuts root's powers to
        // that set; otherwise root would read the closed folder and the row would not end with 4.
        Result result = RunAs(row.through, row.args);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_TRUE(result.err.starts_with("veltrane-saveopt: ")) << result.err;
        // A path of this machine is echoed as given, not as a Windows path.
        if (row.args[0].starts_with("/") && row.exitCode != 8) {
            EXPECT_NE(result.err.find(row.args[0]), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("Z:\\"), std::string::npos) << result.err;
        }
        EXPECT_NE(result.err.find(row.error), std::string::npos) << result.err;
        EXPECT_TRUE(result.err.ends_with("\n"));
        // Code 8 means the links were made and only the compression failed, so the report is still
        // printed. The other rows stop before there is anything to report.
        if (row.exitCode == 8) {
            EXPECT_NE(result.out.find("Duplicate Files Replaced: 1\n"), std::string::npos);
        } else {
            EXPECT_EQ(result.out, "");
        }
    }
    // Opened for the write below and closed again after it, as an ordinary user could not create a
    // file in a folder without permissions.
    fs::permissions(m_tree / "closed", fs::perms::owner_all);

    // Save files it could not read are left and reported; the rest is done.
    WriteHostFile(m_tree / "closed/a.dxs", "same content");
    fs::permissions(m_tree / "closed", fs::perms::none);
    Result partly = RunAs(asUser, {m_tree.path(), "--yes"});
    // Opened again before the results are looked at, so that the temporary tree can be cleared
    // whatever they are.
    fs::permissions(m_tree / "closed", fs::perms::owner_all);
    EXPECT_EQ(partly.exitCode, 7) << partly.err;
    // The count is expected on both streams: in the report, and on standard error next to the code
    // that says the work was done only in part.
    EXPECT_NE(partly.err.find("1 folder could not be read"), std::string::npos) << partly.err;
    EXPECT_NE(partly.out.find("1 folder could not be read"), std::string::npos) << partly.out;
    // The two names were linked in the compression row already; a run that could read only part of
    // the tree must leave them so.
    EXPECT_TRUE(Linked());

    // Equal save files that cannot be replaced are counted apart, with why.
    WriteHostFile(m_tree / "locked/a.dxs", "locked content");
    WriteHostFile(m_tree / "locked/b.dxs", "locked content");
    // 0555 lets the folder be listed and its files read but takes away writing, and a link cannot
    // take over a name in a folder that may not be written. Both files are therefore found equal,
    // with 0 replaced and 1 counted as left.
    fs::permissions(m_tree / "locked", fs::perms(0555));
    Result locked = RunAs(asUser, {m_tree / "locked", "--yes"});
    fs::permissions(m_tree / "locked", fs::perms::owner_all);
    EXPECT_EQ(locked.exitCode, 7) << locked.err;
    EXPECT_NE(locked.out.find("Duplicate Files Replaced: 0\n"), std::string::npos) << locked.out;
    EXPECT_NE(locked.out.find("1 save file equal to another could not be replaced by a link: "
                              "the file is read-only or its folder may not be written.\n"),
              std::string::npos)
        << locked.out;
    EXPECT_NE(locked.err.find("1 save file equal to another was not replaced by a link"),
              std::string::npos)
        << locked.err;

    // Each code must begin a line of the help with two blanks on either side, so a digit that
    // happens to stand in other text does not satisfy the search.
    Result help = Run({"--help"});
    for (int code = 0; code <= 8; ++code)
        EXPECT_NE(help.out.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
}

TEST_F(SaveOptCliTest, AVolumeWithoutHardLinksIsRefused) {
    // Without FUSE or its FAT driver the test is skipped with the reason shown, so it does not
    // fail on machines that cannot mount the volume.
    LoopVolume fat("fusefat", 64);
    if (!fat.mounted())
        GTEST_SKIP() << "FAT through FUSE not tested: " << fat.reason();
    // The root of an empty FAT volume lists nothing, not even "." and "..":
    // it can be read, and is refused for what it is.
    Result empty = Run({fat.mountPoint(), "--yes"});
    EXPECT_EQ(empty.exitCode, 5) << empty.err;

    // Two equal files give the run something to link, so the refusal cannot be for want of work.
    WriteHostFile(fat.mountPoint() + "/Save/a.dxs", "same");
    WriteHostFile(fat.mountPoint() + "/Save/b.dxs", "same");
    Result result = Run({fat.mountPoint() + "/Save", "--yes"});
    EXPECT_EQ(result.exitCode, 5);
    // Nothing of NTFS on Linux: only the trial link tells a FUSE volume.
    EXPECT_EQ(result.err,
              "veltrane-saveopt: The file system of the selected folder cannot hold hard links.\n"
              "veltrane-saveopt: the volume of " +
                  fat.mountPoint() + "/Save cannot hold hard links\n");
    // No report is printed, as the run ended before any file was replaced.
    EXPECT_EQ(result.out, "");
}

// Follows one save through a full round: keep it, find nothing new to keep, overwrite it, list the
// history, restore it. The id cut from the list is what the restore needs.
TEST_F(SaveOptCliTest, HistoryCommandsKeepListAndRestoreSnapshots) {
    const std::string slot = m_driveC + "/DeusEx/Save/Save0001/SaveInfo.dxs";
    WriteHostFile(slot, "old");

    // The save folder of the game last started (the defaults: C:\DeusEx\Save\).
    Result made = Run({"--snapshot"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("Kept 1 save files of 1 slots as "), std::string::npos) << made.out;
    // Names the same folder outright. With nothing changed since the first snapshot, the run still
    // succeeds and only says so.
    Result again = Run({"--snapshot", "C:\\DeusEx\\Save"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("No save changed"), std::string::npos) << again.out;

    // Removing the file first makes the name lead to a new file instead of the old one with other
    // bytes; whatever else still links to the old file keeps its content.
    fs::remove(slot);
    WriteHostFile(slot, "new");
    Result listed = Run({"--history", m_driveC + "/DeusEx/Save"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The first line is a heading, and the id is the first 19 characters of the second. Without
    // the check for npos, npos + 1 would wrap to 0 and the heading would be cut up as the id. The
    // T at index 10 shows that the right piece was taken.
    const std::size_t line = listed.out.find('\n');
    ASSERT_NE(line, std::string::npos) << listed.out;
    const std::string id = listed.out.substr(line + 1, 19);
    EXPECT_EQ(id[10], 'T') << listed.out;
    EXPECT_NE(listed.out.find("Deus Ex  1 slot (Save0001)"), std::string::npos) << listed.out;

    Result restored = Run({"--restore", id});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(ReadHostFile(slot), "old");
    // The saves as they were, here "new", are kept as a snapshot of their own before the old ones
    // come back, so a restore can itself be undone.
    EXPECT_NE(restored.out.find("before restore"), std::string::npos) << restored.out;

    // An id that fits no snapshot gives 11, a missing value or two commands at once give 2, and a
    // folder that does not exist gives 3.
    const std::vector<std::pair<std::vector<std::string>, int>> refused = {
        {{"--restore", "1999-01-01"}, 11},
        {{"--restore"}, 2},
        {{"--snapshot", "--history"}, 2},
        {{"--history", "C:\\NoSuchGame\\Save"}, 3},
    };
    for (const auto& [args, code] : refused) {
        Result result = Run(args);
        EXPECT_EQ(result.exitCode, code) << testing::PrintToString(args) << result.err;
        EXPECT_FALSE(result.err.empty());
    }
    // The restored save is read once more, as none of the refused commands may have touched it.
    EXPECT_EQ(ReadHostFile(slot), "old");
}

// A volume only a trial link can judge (FUSE) is tried after the question:
// "n" leaves the folder exactly as it was.
TEST_F(SaveOptCliTest, TheTrialLinkComesAfterTheQuestion) {
    LoopVolume bind("bindfs", 0);
    if (!bind.mounted())
        GTEST_SKIP() << "bindfs not tested: " << bind.reason();
    // A folder inside the mount, so that its own modification time can be compared before and
    // after.
    const std::string tree = bind.mountPoint() + "/tree";
    WriteHostFile(tree + "/a.dxs", "same");
    WriteHostFile(tree + "/b.dxs", "same");
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(tree.c_str(), &before), 0);
    Result no = Run({tree}, "n\n");
    EXPECT_EQ(no.exitCode, 6) << no.err;
    ASSERT_EQ(::stat(tree.c_str(), &after), 0);
    // Making a link and removing it again changes the folder's modification time even though no
    // name is left. Equal times to the nanosecond therefore show that no trial was made, which
    // counting the entries could not.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(std::distance(fs::directory_iterator(tree), fs::directory_iterator()), 2);

    // bindfs can hold hard links, so after "y" the trial succeeds and the run goes on. The count
    // of 2 at the end shows that neither the trial nor the replacing left a name behind.
    Result yes = Run({tree}, "y\n");
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_NE(yes.out.find("Duplicate Files Replaced: 1\n"), std::string::npos) << yes.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(tree), fs::directory_iterator()), 2);
}

// No game folder is made here, neither in a Steam library nor in the prefix. Code 0 tells a caller
// that the search itself worked, so only the text says that nothing was found.
TEST_F(SaveOptCliTest, NoInstallationFoundIsAnAnswerNotAFailure) {
    const testenv::EnvVar data("XDG_DATA_HOME", std::nullopt);
    Result list = Run({"--list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "No installation of the game was found.\n");
}

} // namespace

namespace {

// A slot's SaveInfo.dxs as the game writes it: the save's name, place and
// time in a DeusExSaveInfo object (no picture).
std::string SaveInfoFile(const std::string& description, int minute) {
    upkg::TPackageWriter w;
    // Built from the outside in: the package has no outer object, hence 0, and the class is then
    // imported with the package's reference as its outer.
    const std::int32_t deusEx = w.Import("Core", "Package", 0, "DeusEx");
    const std::int32_t saveInfoClass = w.Import("Core", "Class", deusEx, "DeusExSaveInfo");
    upkg::TProperties p(w);
    p.Str("Description", description).Str("MissionLocation", "Liberty Island");
    // No second is written. The history test below expects 14:02:00 for minute 2, so a missing
    // number must be shown as 0.
    p.Int("Year", 2026).Int("Month", 12).Int("Day", 18).Int("Hour", 14).Int("Minute", minute);
    w.Export(saveInfoClass, "MyDeusExSaveInfo", p.End());
    return w.Build();
}

TEST_F(SaveOptCliTest, HistoryShowsEachSaveAsTheGameDoesAndPinsSnapshots) {
    const std::string saves = m_driveC + "/DeusEx/Save";
    WriteHostFile(saves + "/Save0001/SaveInfo.dxs", SaveInfoFile("Before the statue", 2));
    // Cannot be read as a package, so the list shows this slot by its folder name alone. It is
    // kept in the snapshot all the same.
    WriteHostFile(saves + "/Save0002/SaveInfo.dxs", "not a package");
    ASSERT_EQ(Run({"--snapshot"}).exitCode, 0);
    Result listed = Run({"--history"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("\n    Save0001: \"Before the statue\", Liberty Island, 2026-12-18 "
                              "14:02:00\n    Save0002\n"),
              std::string::npos)
        << listed.out;
    const std::string id = listed.out.substr(listed.out.find('\n') + 1, 19);

    // The pin is seen only through the list, at the end of the snapshot's line. The first search
    // includes the line break to fix that place; the one after --unpin leaves it out, so the mark
    // may not appear anywhere.
    Result pinned = Run({"--pin", id});
    EXPECT_EQ(pinned.exitCode, 0) << pinned.err;
    EXPECT_NE(Run({"--history"}).out.find(", pinned\n"), std::string::npos);
    EXPECT_EQ(Run({"--unpin", id}).exitCode, 0);
    EXPECT_EQ(Run({"--history"}).out.find(", pinned"), std::string::npos);
    EXPECT_EQ(Run({"--pin", "1999"}).exitCode, 11);

    // A snapshot missing a file is listed as such and never restored.
    fs::path snapshot;
    for (const auto& e : fs::directory_iterator(m_driveC + "/DeusEx/SaveHistory"))
        if (e.is_directory())
            snapshot = e.path();
    // One missing file is enough to refuse the whole snapshot: Save0001 is complete in it, yet its
    // newer content must stay.
    fs::remove(snapshot / "Save0002/SaveInfo.dxs");
    WriteHostFile(saves + "/Save0001/SaveInfo.dxs", "newer");
    EXPECT_NE(Run({"--history"}).out.find("NOT WHOLE"), std::string::npos);
    Result refused = Run({"--restore", id});
    // The snapshot was found but cannot be used, hence 1 and not the 11 of an unknown id.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("is not whole"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadHostFile(saves + "/Save0001/SaveInfo.dxs"), "newer");
}

// Two restores that overlap must both succeed and leave whole snapshots, and a run that finds the
// history locked must give up with code 12.
TEST_F(SaveOptCliTest, HistoryCommandsAtOnceTakeTurnsOrAreRefused) {
    const std::string saves = m_driveC + "/DeusEx/Save";
    auto write = [&](const std::string& content) {
        // 60 slots of 5 files make 300 files, in Save1000 to Save1059. So many give two processes
        // time to overlap, and the last one written, Save1059/F4.dxs, is the one read back below.
        for (int slot = 0; slot < 60; ++slot)
            for (int f = 0; f < 5; ++f) {
                const std::string file = saves + "/Save" + std::to_string(1000 + slot) + "/F" +
                                         std::to_string(f) + ".dxs";
                fs::remove(file); // the game's way: a new file
                WriteHostFile(file, content);
            }
    };
    std::string id;
    // How the two processes interleave is up to the system, so the round is repeated, each time
    // from an empty history so that the snapshots counted belong to it.
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        fs::remove_all(m_driveC + "/DeusEx/SaveHistory");
        write("old");
        ASSERT_EQ(Run({"--snapshot"}).exitCode, 0);
        const std::string listed = Run({"--history"}).out;
        id = listed.substr(listed.find('\n') + 1, 19);
        write("new");
        // Two restores of one snapshot at once: the saves as they were are
        // kept whole by the first, which the second then keeps again or finds
        // kept.
        const pid_t a = Start({}, {"--restore", id}, "", "a");
        // Started before the first is waited for, with a tag of its own so that neither writes
        // over the other's output.
        const pid_t b = Start({}, {"--restore", id}, "", "b");
        const Result ra = Finish(a, "a"), rb = Finish(b, "b");
        EXPECT_EQ(ra.exitCode, 0) << ra.err;
        EXPECT_EQ(rb.exitCode, 0) << rb.err;
        EXPECT_EQ(ReadHostFile(saves + "/Save1059/F4.dxs"), "old");
        int holdingNew = 0;
        for (const auto& e : fs::directory_iterator(m_driveC + "/DeusEx/SaveHistory")) {
            const std::string name = e.path().filename().string();
            // No folder that is still being filled or being removed may be left once both
            // processes have ended.
            EXPECT_FALSE(name.starts_with(".incomplete") || name.starts_with(".deleting")) << name;
            if (!e.is_directory() || name.starts_with("."))
                continue;
            // fresh counts the files holding the saves from just before the restores. A snapshot
            // of the old saves gives 300 and 0, one kept before a restore 300 and 300; only the
            // second kind is counted in holdingNew, and a mixture is not.
            int files = 0, fresh = 0;
            for (const auto& f : fs::recursive_directory_iterator(e.path()))
                if (f.is_regular_file() && f.path().extension() == ".dxs") {
                    ++files;
                    fresh += ReadHostFile(f.path()) == "new";
                }
            EXPECT_EQ(files, 300) << name; // every snapshot whole
            holdingNew += fresh == 300;
        }
        // The first restore must have kept the new saves before writing over them. More than one
        // such snapshot is allowed, as the second may have kept them too.
        EXPECT_GE(holdingNew, 1);
    }

    // While another holds the history: the second waits, then refuses with
    // its own code, and nothing changes; the optimizer's run too.
    platform::FileLock held;
    // Takes the lock in the test's own process, through the file in the history folder. It must
    // succeed, or the refusals below would prove nothing, and held lives to the end of the test,
    // so the lock is there during the three runs.
    ASSERT_EQ(held.Take(*platform::Resolve("C:\\DeusEx\\SaveHistory\\.veltrane-history.lock"), 0),
              platform::FileLock::Result::Taken);
    write("newest");
    // id comes from the last round, whose snapshot still exists, so the restore is refused for the
    // lock and not for an unknown id. The last row is a plain optimizing run, which must respect
    // the same lock.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--snapshot"}, {"--restore", id}, {"C:\\DeusEx\\", "--yes"}}) {
        Result busy = Run(args);
        EXPECT_EQ(busy.exitCode, 12) << testing::PrintToString(args) << busy.out << busy.err;
        EXPECT_NE(busy.err.find("another program is working on the save history"),
                  std::string::npos)
            << busy.err;
    }
    // A restore that had begun would have put "old" back here.
    EXPECT_EQ(ReadHostFile(saves + "/Save1059/F4.dxs"), "newest");
}

} // namespace
