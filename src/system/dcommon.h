#pragma once

// Small stateless wrappers over the operating system: the NT family test,
// special folders, the folder test, file compression, size on disk and hard
// links. Paths are Windows paths (see platform.h).

#include <cstdint>
#include <string>

inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_LOCAL_APPDATA = 28;

bool IsWindowsNT();

// The folder's path without a trailing backslash; empty when the lookup fails.
std::string GetSpecialFolderPath(int csidl);

bool FolderExists(const std::string& path);

// Asks the file system to compress (or stop compressing) one file. Raises
// std::runtime_error("A Windows NT based OS is required for this function.")
// when IsWindowsNT is false; every other failure is a false result.
bool SetNTFSCompression(const std::string& path, bool enable);

// The low 32 bits of the space the file takes on disk; the high 32 bits go to
// high. 0xFFFFFFFF when the size cannot be read (high unchanged then).
std::uint32_t GetFileSizeOnDisk(const std::string& path, std::uint32_t& high);

// Creates newName as another name of existingFile. Never replaces an existing
// name.
bool MakeHardLink(const std::string& newName, const std::string& existingFile);
