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

struct FolderEntry {
    std::string name;
    std::uint32_t attributes = 0; // kAttr* bits; a symbolic link has kAttrReparsePoint
    std::uint64_t size = 0;       // 0 for folders
    FileIdentity identity;        // of the entry itself, not of a link's target
};

// Every entry of the folder in the order the file system lists them, "." and
// ".." included. Empty when the folder cannot be listed, also when it has
// become a symbolic link since it was listed itself.
std::vector<FolderEntry> ListFolderEntries(const ResolvedPath& folder);

// The space the file takes on disk (compressed size where the file system
// compresses), or nothing when it cannot be read.
std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file);

// What tells whether a file is still the one that was read: writing to it,
// replacing it or renaming another file over it changes the stamp.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // last write, nanoseconds
    std::int64_t changed = 0;  // last change of data or attributes, nanoseconds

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
    // the file; -1 when reading fails.
    std::ptrdiff_t Read(void* buffer, std::size_t size);

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_handle = kClosed;
    FileStamp m_stamp;
};

// Makes duplicate another name of kept. The link is made under a temporary
// name in duplicate's folder and then renamed over duplicate, so the name
// leads to a content at every moment. Done only while both are as they were
// when compared: duplicate still has the stamp duplicateStamp and is not
// read-only, and the file linked has the content stamp keptStamp. Otherwise,
// or when the link cannot be made, returns false and duplicate stays as it
// was. True also when duplicate already is a name of kept.
bool ReplaceWithHardLink(const ResolvedPath& duplicate, const FileStamp& duplicateStamp,
                         const ResolvedPath& kept, const FileStamp& keptStamp);

// The process's standard output is a terminal (a console), not a file or pipe.
bool StandardOutputIsTerminal();

} // namespace platform
