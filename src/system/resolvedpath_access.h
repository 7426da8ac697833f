#pragma once

// For the platform's own files: the host side of a ResolvedPath, which the
// rest of the program never sees.

#include "fileio.h"

#include <string>

namespace platform {

struct ResolvedPathAccess {
    static const std::string& Host(const ResolvedPath& path) { return path.m_host; }
    static ResolvedPath Make(std::string path, std::string host) {
        return ResolvedPath(std::move(path), std::move(host));
    }
};

inline const std::string& HostOf(const ResolvedPath& path) {
    return ResolvedPathAccess::Host(path);
}

} // namespace platform
