#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads up to size bytes from offset of a file open on this system (a
// descriptor, or a HANDLE, held as std::intptr_t), without moving its
// position: fewer only at the end of the file; -1 when reading fails. Several
// threads may call it on one file at once. One definition per system; the
// file readers built on it are in filereaders.cpp.
std::ptrdiff_t ReadHandleAt(std::intptr_t file, std::uint64_t offset, void* buffer,
                            std::size_t size);

} // namespace platform
