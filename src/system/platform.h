#pragma once

// The platform layer. Every path given to or returned by these functions is a
// Windows path ("C:\DeusEx\System\DeusEx.ini"): the program's logic never sees
// anything else. Each operating system has its own implementation file
// (platform_posix.cpp, platform_win32.cpp) that decides where a path leads.
//
// Low-level calls report failure by their result; none of them throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Windows file attribute bits, as a folder listing reports them.
inline constexpr std::uint32_t kAttrReadOnly = 0x1;
inline constexpr std::uint32_t kAttrHidden = 0x2;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kAttrReparsePoint = 0x400;
inline constexpr std::uint32_t kAttrCompressed = 0x800;

// --- the path model -------------------------------------------------------

// Where on this machine the Windows path leads, or nothing when it cannot be
// mapped (an unmapped drive, a UNC path on Linux). On Windows the path itself.
std::optional<std::string> HostPathOf(const std::string& path);

// The Windows path of a place on this machine (a name chosen in a file
// dialog), or nothing when no drive reaches it. On Windows the path itself.
std::optional<std::string> WindowsPathOf(const std::string& hostPath);

// --- files and folders ----------------------------------------------------

// The path names an existing file that is not a folder.
bool FileExists(const std::string& path);

// The path names an existing file or folder.
bool PathExists(const std::string& path);

bool RemoveFile(const std::string& path);

// Copies a file; fails when the target exists.
bool CopyFileNoOverwrite(const std::string& from, const std::string& to);

// Creates one folder; its parent must exist.
bool CreateFolder(const std::string& path);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file's content with data, or creates the file, so that at
// every instant the file holds its old or its new content, whole. The data
// goes to a temporary file in the same folder which then takes the file's
// name, when that keeps all the file was (its only name, owner, group,
// permissions, ACL and extended attributes); otherwise, and when the folder
// may not be written, the file is rewritten in place. Temporary files are
// named ".<name>.veltrane-<process id>-<random>.tmp" (".redo" for the new
// content of a rewrite in place); the next read or write of the file finishes
// or removes those that killed writers left. A file that is read-only, a
// folder or a missing parent folder refuses the write and the old file stays
// as it was. On failure returns false and, when error is given, a short
// reason ("the file is read-only", "the disk is full", ...).
bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error = nullptr);

struct DirEntry {
    std::string name;
    std::uint32_t attributes = 0; // kAttr* bits
    std::uint64_t size = 0;
};

// The entries of a folder whose names match a pattern ("C:\Save\*.dxs",
// "C:\Game\System\*.exe", "C:\Save\*") with Windows wildcard rules ("*", "?",
// letter case ignored), in the order the file system lists them, "." and ".."
// included when the pattern matches them. Empty when the folder cannot be
// listed.
std::vector<DirEntry> ListFolder(const std::string& pattern);

// What makes a file itself: all names (hard links) of one file give the same
// volume and index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint32_t links = 0;
};
std::optional<FileIdentity> GetFileIdentity(const std::string& path);

// The volume test of the save game optimizer: true when the volume holding
// path can hold hard links (and, on Windows, is NTFS with file compression).
// A folder that does not exist yet is judged by the volume it would be on.
// Where the file system's type does not tell (FUSE, network shares) it is
// asked by a trial: a file made and linked in the folder, and removed again;
// trial files a killed test left behind are removed by the next one.
bool VolumeSupportsHardLinks(const std::string& path);

// The same where it can be told without writing anything (by the file
// system's type); nothing where only the trial of VolumeSupportsHardLinks can
// tell. Ask this before a question, the trial after it.
std::optional<bool> VolumeHoldsHardLinksByType(const std::string& path);

// Why the volume test refuses path, in the words of this system ("The
// selected drive is not NTFS compatible." on Windows).
std::string VolumeRefusal(const std::string& path);

// What the Save Opt page says of the optimizer and of its "Compress" box, in
// the words of this system.
std::string SaveOptPageText();
std::string SaveOptCompressHint();

// The login name of the user running the program.
std::string CurrentUserName();

} // namespace platform
