#pragma once

// A small file system of a given type (btrfs, vfat, ...) made in an image file
// and mounted through a loop device ("fusefat": FAT mounted through FUSE), for
// tests that need a file system the machine does not otherwise have. Needs root, the mkfs tool and
// loop devices; when any is missing, mounted() is false and reason() says why.

#include "support/testenv.h"

#include <string>

class LoopVolume {
public:
    // options: further mount options of a kernel file system ("uid=65534,quiet").
    LoopVolume(const std::string& type, int megabytes, const std::string& options = "");
    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    const std::string& mountPoint() const { return m_mountPoint; }

private:
    testenv::TempDir m_dir;
    std::string m_mountPoint;
    std::string m_reason;
    bool m_mounted = false;
};
