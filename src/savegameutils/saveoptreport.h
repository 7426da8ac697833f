#pragma once

// The texts of the save game optimizer's front ends, shared by the Save Opt
// tab and veltrane-saveopt: the messages before a run and the six lines that
// report it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the Save Opt tab and veltrane-saveopt say before a run. Why a volume
// is refused is the system's to say: platform::VolumeRefusal.
inline constexpr std::string_view kSaveOptQuestion[2] = {
    "This will replace all the duplicate files in this folder and all subfolders with hard links.",
    "This operation will be permanent. Do you wish to continue?",
};

struct TSaveOptResults {
    std::int64_t InitialSize = 0; // bytes on disk before the run
    std::int64_t FinalSize = 0;   // bytes on disk after it
    std::int32_t FileCount = 0;   // save file names present after the run
    std::int32_t DuplicateCount = 0; // names this run made links of an equal file

    // What the six lines do not say.
    std::int32_t KeptApart = 0;         // equal to a kept file but of another owner, group or mode
    std::int32_t UnreadableFiles = 0;   // save files left as they were: could not be read
    std::int32_t UnreadableFolders = 0; // folders that could not be listed
    std::int32_t LeftoversRemoved = 0;  // temporary files of an earlier, interrupted run
    std::int32_t NotCompressed = 0;     // kept files the file system would not compress
    std::int32_t SharedNotCompressed = 0; // left uncompressed: their data is shared
    bool CompressedSizeUnknown = false;   // some compressed sizes counted uncompressed
    std::int32_t AlreadyLinked = 0; // names already one file with their equal: nothing to do
    // Equal to a kept file but not replaced, by why.
    std::int32_t NotReplacedLocked = 0;   // the file is read-only or its folder may not be written
    std::int32_t NotReplacedReadOnly = 0; // the volume is mounted read-only
    std::int32_t NotReplacedNoSpace = 0;  // the volume is full
    std::int32_t NotReplacedFailed = 0;   // the file system failed (an I/O error)
    std::int32_t LeftoversRestored = 0;   // files of an interrupted run put back under their names
    std::vector<std::string> LeftoversKept; // files of an interrupted run kept (their paths)

    std::int32_t NotReplaced() const {
        return NotReplacedLocked + NotReplacedReadOnly + NotReplacedNoSpace + NotReplacedFailed;
    }
};

// bytes / 1048576 with exactly two decimals, halves rounded away from zero:
// "1.00" for 1048576 bytes, "-0.01" for -10486. No thousands separators.
std::string FormatMegabytes(std::int64_t bytes, std::string_view decimalSeparator = ".");

// "Original Size On Disk: 50.00 MB.", "Final Size On Disk: ...", "Saved Size
// On Disk: ...", "Total Files Processed: 3", "Duplicate Files Replaced: 2",
// "Unique Files: 1", in this order.
std::vector<std::string> SaveOptReportLines(const TSaveOptResults& results,
                                            std::string_view decimalSeparator = ".");

// Lines that say what else happened, only for what did: equal files kept
// apart because of their owner, group or mode, equal files that could not be
// replaced and why, names that already were links, files and folders that
// could not be read, files of interrupted runs removed, put back or kept,
// compression not done, sizes counted uncompressed.
std::vector<std::string> SaveOptReportNotes(const TSaveOptResults& results);
