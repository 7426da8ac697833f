/*
 * Builds a temporary file system by running command line tools and takes it down again on
 * destruction. The constructor picks a path by type: bindfs mounts a folder again, while the
 * others format an image file and mount that, through FUSE or a loop device. Each failed step
 * stores a reason and returns early, so m_mounted becomes true only after a successful mount, and
 * the destructor relies on that flag.
 */
#include "loopvolume.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Goes through the shell, which is why "command -v" works as a test for a tool. Only exit status 0
// counts as success, and paths are put in single quotes by the callers.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

LoopVolume::LoopVolume(const std::string& type, int megabytes, const std::string& options) {
    // "fusefat": a FAT file system mounted through FUSE rather than the kernel.
    const bool fuse = type == "fusefat";
    const std::string mkfs = fuse ? "mkfs.vfat" : "mkfs." + type;
    // Checked before anything is created or any tool is run.
    if (::geteuid() != 0) {
        m_reason = "mounting a " + type + " test volume needs root";
        return;
    }
    m_mountPoint = m_dir / "mnt";
    // This type has no image, so megabytes and options play no part.
    if (type == "bindfs") {
        // A folder mounted again through FUSE: links, no exchange of names.
        std::filesystem::create_directory(m_mountPoint);
        std::filesystem::create_directory(std::string(m_dir / "source"));
        if (!Run("command -v bindfs")) {
            m_reason = "bindfs is not installed";
            return;
        }
        if (!Run("bindfs '" + std::string(m_dir / "source") + "' '" + m_mountPoint + "'")) {
            m_reason = "bindfs cannot mount (no FUSE here?)";
            return;
        }
        m_mounted = true;
        return;
    }
    if (type == "ntfs-3g") {
        // NTFS as Linux players mount a Windows disk: through ntfs-3g (FUSE).
        std::filesystem::create_directory(m_mountPoint);
        const std::string image = m_dir / "volume.img";
        testenv::WriteHostFile(image, "");
        // The shift turns megabytes into bytes: 16 becomes 16777216. resize_file needs an existing
        // file, hence the empty one written first.
        std::filesystem::resize_file(image, static_cast<std::uintmax_t>(megabytes) << 20);
        if (!Run("command -v mkntfs") || !Run("command -v ntfs-3g")) {
            m_reason = "ntfs-3g is not installed";
            return;
        }
        // -F is needed because the image is a regular file and not a block device; -Q skips
        // clearing the whole volume.
        if (!Run("mkntfs -F -Q -q '" + image + "'")) {
            m_reason = "mkntfs failed";
            return;
        }
        if (!Run("ntfs-3g '" + image + "' '" + m_mountPoint + "'")) {
            m_reason = "ntfs-3g cannot mount it (no FUSE here?)";
            return;
        }
        m_mounted = true;
        return;
    }
    if (!Run("command -v " + mkfs)) {
        m_reason = mkfs + " is not installed";
        return;
    }
    const std::string image = m_dir / "volume.img";
    m_mountPoint = m_dir / "mnt";
    std::filesystem::create_directory(m_mountPoint);
    testenv::WriteHostFile(image, "");
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(megabytes) << 20);
    if (!Run(mkfs + " '" + image + "'")) {
        m_reason = mkfs + " failed";
        return;
    }
    // The extra options reach only the kernel mount below. If that mount fails, /proc/filesystems
    // is read afterwards to tell an unknown file system from a failed loop mount.
    if (fuse) {
        if (!Run("command -v fusefat")) {
            m_reason = "fusefat is not installed";
            return;
        }
        // fusefat mounts for writing only when given rw+.
        if (!Run("fusefat -o rw+ '" + image + "' '" + m_mountPoint + "'")) {
            m_reason = "fusefat cannot mount it";
            return;
        }
    } else if (!Run("mount -o loop" + (options.empty() ? "" : "," + options) + " '" + image +
                    "' '" + m_mountPoint + "'")) {
        // The type may also come as a module that mount loads; judge after.
        m_reason = Run("grep -qw " + type + " /proc/filesystems")
                       ? "cannot mount it on a loop device"
                       : "this kernel has no " + type + " file system";
        return;
    }
    m_mounted = true;
}

// This body runs before m_dir is destroyed, so the volume is unmounted before its folder goes.
LoopVolume::~LoopVolume() {
    // A busy volume is detached lazily, so the image can still be removed.
    if (m_mounted && !Run("umount '" + m_mountPoint + "'"))
        Run("umount -l '" + m_mountPoint + "'");
}
