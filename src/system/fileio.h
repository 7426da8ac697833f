#pragma once

// File operations for walking a folder tree and working on the files in it:
// listing with file identities, reading in blocks, size on disk, and putting
// a hard link in a file's place atomically. Paths are Windows paths (see
// platform.h); a tree walk resolves its root once and reaches every entry
// below it by name, without resolving the whole path again for each file.
//
// Symbolic links (junctions, other reparse points) met below the root are
// never followed. Failures are reported by the result; nothing throws.

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A Windows path together with the place it leads to on this machine.
class ResolvedPath {
public:
    // The Windows path; a folder's ends with a backslash.
    const std::string& path() const { return m_path; }

    // The file or folder of that name inside this folder, the name exactly as
    // a listing of this folder gave it.
    ResolvedPath Child(std::string_view name) const;
    ResolvedPath Subfolder(std::string_view name) const;

private:
    friend struct ResolvedPathAccess;
    ResolvedPath(std::string path, std::string host)
        : m_path(std::move(path)), m_host(std::move(host)) {}

    std::string m_path;
    std::string m_host; // where the path leads, in the operating system's terms
};

// Nothing when the path leads nowhere on this machine (an unmapped drive).
// The path need not exist. Links in the path itself are followed, once, here.
std::optional<ResolvedPath> Resolve(const std::string& path);

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

// Who may read and change a file: its owner, group and permission bits.
// Where the file system has no such thing (or keeps it elsewhere, as Windows'
// security descriptors) all stay 0, so every file has the same access.
struct FileAccess {
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0; // permission bits only, no file type
    bool operator==(const FileAccess&) const = default;
};

struct FolderEntry {
    std::string name;
    std::uint32_t attributes = 0; // kAttr* bits; a symbolic link has kAttrReparsePoint
    std::uint64_t size = 0;       // 0 for folders
    FileIdentity identity;        // of the entry itself, not of a link's target
    FileAccess access;
    std::int64_t modified = 0; // last write, nanoseconds, as FileStamp has it
    // The space a file takes on disk, where the listing tells it and it is
    // what SizeOnDisk would give (no compressed data to count); otherwise
    // nothing, and SizeOnDisk has to be asked.
    std::optional<std::uint64_t> allocated;
};

// Every entry of the folder in the order the file system lists them, "." and
// ".." included where the file system has them (the root of a FAT volume has
// not). Empty when the folder cannot be listed, also when it has become a
// symbolic link since it was listed itself; listed, when given, tells that
// case apart from an empty folder.
std::vector<FolderEntry> ListFolderEntries(const ResolvedPath& folder, bool* listed = nullptr);

// Whether the folder can be listed (ListFolderEntries would set listed),
// found without looking at any of its entries.
bool FolderCanBeListed(const ResolvedPath& folder);

// The space the file takes on disk (compressed size where the file system
// compresses), or nothing when it cannot be read.
std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file);

// The same; compressedUnknown is set when the file has compressed data whose
// compressed size this user cannot read (btrfs keeps it where only an
// administrator may look), and the size given counts that data uncompressed.
std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file, bool& compressedUnknown);

// What tells whether a file is still the one that was read: writing to it,
// replacing it or renaming another file over it changes the stamp.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // last write, nanoseconds
    std::int64_t changed = 0;  // last change of data or attributes, nanoseconds
    FileAccess access;

    // Also unchanged in its attributes and number of names.
    bool operator==(const FileStamp& other) const {
        return SameContent(other) && changed == other.changed;
    }
    // The same file with the same data; a new name of it does not count.
    bool SameContent(const FileStamp& other) const {
        return SameFile(identity, other.identity) && size == other.size &&
               modified == other.modified;
    }
};

// The stamp of an ordinary file, links not followed; nothing when there is none.
std::optional<FileStamp> StampOf(const ResolvedPath& file);

// An ordinary file opened for reading. Opening fails on folders, links,
// devices and pipes; reading never blocks on anything but the disk.
class FileReader {
public:
    explicit FileReader(const ResolvedPath& file);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    explicit operator bool() const { return m_handle != kClosed; }

    // The file as it was when opened.
    const FileStamp& stamp() const { return m_stamp; }

    // Reads the next bytes into buffer: size bytes, fewer only at the end of
    // the file; -1 when reading fails. The end is where the file ended when
    // opened: what is written beyond it later is not read (the stamp changes
    // with such a write).
    std::ptrdiff_t Read(void* buffer, std::size_t size);
    // Reads up to size bytes from offset, not beyond that end, without moving
    // where Read goes on: the count read, or -1. Threads may read one file
    // this way at once, each its own part.
    std::ptrdiff_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_handle = kClosed;
    FileStamp m_stamp;
    std::uint64_t m_left = 0; // bytes before that end
};

// Makes duplicate another name of kept. Done only while both are as they
// were when compared: duplicate still has the stamp duplicateStamp and is not
// read-only, the file linked has the content stamp keptStamp, and both have
// the same access. True also when duplicate already is a name of kept.
//
// No save is lost whatever happens meanwhile. Where the file system can
// exchange two names atomically, a link made under a temporary name takes
// duplicate's place in one step, and the file taken out is checked once more
// and put back when it is not the one compared (written, replaced or deleted
// meanwhile). Where it cannot (FUSE file systems such as ntfs-3g and bindfs),
// duplicate is first moved aside under a temporary name and checked there,
// and the link is then made under duplicate's name with a call that fails
// when the name has been taken meanwhile: what the player or the game put
// there stays. The temporary names carry duplicate's name, so that a run
// killed in between leaves a copy the next run can put back (see
// SaveNameOfTemporary). Otherwise, or when the link cannot be made, returns
// false and duplicate stays as it was.
bool ReplaceWithHardLink(const ResolvedPath& duplicate, const FileStamp& duplicateStamp,
                         const ResolvedPath& kept, const FileStamp& keptStamp);

// Removes files on a thread of its own, so that the caller need not wait for
// what freeing a file's data costs on some file systems (ext4 mounted with
// "discard" sends the disk a discard for every extent freed, and waits for
// it). A name is removed only while it is still a regular file with the
// identity given. Wait returns once every name given so far is gone; the
// destructor waits too. Where the system has nothing to gain, Remove removes
// at once.
class BackgroundRemover {
public:
    BackgroundRemover();
    ~BackgroundRemover();
    BackgroundRemover(const BackgroundRemover&) = delete;
    BackgroundRemover& operator=(const BackgroundRemover&) = delete;

    // path is the host path (as ResolvedPath keeps it). Removed only while
    // the file still has stamp's content (SameContent): a program that
    // wrote into it meanwhile keeps what it wrote.
    void Remove(std::string hostPath, const FileStamp& stamp);
    void Wait();
    // A temporary name left in the tree for the caller to decide (a file
    // moved aside that could not be put back, its name taken meanwhile).
    void Left(std::string hostPath);
    // The caller's mark for the names given from now on (the folder they are
    // in, say); NotRemoved gives it back with each.
    void SetTag(std::uint32_t tag);
    // The names given so far that were not removed (changed, or the system
    // refused) and those left: host paths with their tags; complete once
    // Wait has returned.
    std::vector<std::pair<std::string, std::uint32_t>> NotRemoved();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Why ReplaceWithHardLink returned false.
enum class LinkFailure {
    Unknown,          // the platform does not say
    DuplicateChanged, // duplicate is not the file compared any more, or is gone
    KeptChanged,      // kept is not the file compared any more, or has other access
    KeptRefused,      // no more links to kept can be made here: not permitted,
                      // too many links, another volume
    DuplicateRefused, // duplicate cannot be replaced: read-only, folder not writable
    ReadOnlyVolume,   // the volume is mounted read-only
    NoSpace,          // the volume is full (or the user's quota)
    IoError,          // the file system failed (an I/O error or another refusal)
};
// With remover, the file taken out of duplicate's place is removed by it,
// and the call returns without waiting for that.
bool ReplaceWithHardLink(const ResolvedPath& duplicate, const FileStamp& duplicateStamp,
                         const ResolvedPath& kept, const FileStamp& keptStamp, LinkFailure& why,
                         BackgroundRemover* remover = nullptr);

// The temporary names ReplaceWithHardLink uses: ".veltrane-" followed by ten
// lower-case letters or digits, then "." and the name of the save file it
// stands in for, and ".tmp" (".veltrane-k3j9x0a7qz.Save.dxs.tmp"); the name
// is left out when it would make the whole too long, and was by earlier
// versions (".veltrane-k3j9x0a7qz.tmp"). A run killed at the wrong moment can
// leave one behind.
bool IsTemporaryLinkName(std::string_view name);
// The save file name a temporary name stands in for; empty when it names none.
std::string SaveNameOfTemporary(std::string_view name);
// A temporary name for the save file name given (random; see above).
std::string MakeTemporaryLinkName(std::string_view saveName);

// Gives the file existing the further name name, in one call that fails when
// name is taken (never replaces anything).
bool LinkUnderFreeName(const ResolvedPath& existing, const ResolvedPath& name);

// Removes a temporary name left by an earlier run, only while it still is a
// regular file with the identity given and at least one other name, so that
// removing it takes no data from disk that a save name leads to.
bool RemoveLeftoverLink(const ResolvedPath& file, const FileIdentity& identity);

// Removes a temporary name left by an earlier run that holds a replaced
// duplicate, only while it still is the file with that stamp (compared and
// found equal to a save file that stays).
bool RemoveLeftoverCopy(const ResolvedPath& file, const FileStamp& stamp);

// The file's data is shared with another file (a reflinked copy, a
// snapshot), so that rewriting it would unshare it and take more space.
// False where the file system cannot tell or shares nothing.
bool DataIsShared(const ResolvedPath& file);

namespace testing {
// Called by ReplaceWithHardLink after its last check and before it puts the
// link in duplicate's place, with duplicate's Windows path; empty by default.
// Tests use it to change a file at that very moment.
void SetBeforeLinkSwapHook(std::function<void(const std::string& duplicate)> hook);
void RunBeforeLinkSwapHook(const std::string& duplicate);
} // namespace testing

// Which files the save game optimizer links together as far as their access
// goes, a line of help text ending in a newline; empty where every file
// counts as having the same access.
std::string_view LinkAccessRule();

// The process's standard output is a terminal (a console), not a file or pipe.
bool StandardOutputIsTerminal();

// --- save history: files shared between the save folder and its snapshots ---

enum class ShareResult {
    Failed,
    Cloned, // a file of its own whose data is source's, shared until either is written
    Linked, // another name of source
};

// Makes target, which must not exist yet, hold source's content without
// copying it: with tryClone, a clone where the file system can clone files
// (btrfs, xfs with reflinks), keeping source's permissions and modification
// time; otherwise, or where cloning is refused, a hard link. Nothing is left
// under target on failure; why then gets a short reason ("the volume cannot
// hold hard links", "the disk is full", ...). Clones are made on Linux only.
ShareResult ShareFile(const ResolvedPath& source, const ResolvedPath& target, bool tryClone,
                      std::string* why = nullptr);

// Creates one folder (its parent must exist); true also when it is there
// already. On failure why, when given, gets a short reason as ShareFile's.
bool CreateFolderAt(const ResolvedPath& folder, std::string* why = nullptr);

// Creates file, which must not exist yet, holding data; nothing is left under
// its name on failure, and why then gets a short reason. Not flushed to the
// disk: for a file in a folder that is itself only put in place afterwards.
bool WriteNewFile(const ResolvedPath& file, std::string_view data, std::string* why = nullptr);

// Removes one name of a file (or a symbolic link itself), never a folder.
bool RemoveFileAt(const ResolvedPath& file);

// Removes a folder that is empty.
bool RemoveFolderAt(const ResolvedPath& folder);

// Gives a file or folder a new name in the same volume; fails when the new
// name is taken.
bool RenameNoReplace(const ResolvedPath& from, const ResolvedPath& to);

} // namespace platform
