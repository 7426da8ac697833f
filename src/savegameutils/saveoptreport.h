#pragma once

// The texts of the save game optimizer's front ends, shared by the Save Opt
// tab and veltrane-saveopt: the messages before a run and the six lines that
// report it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the Save Opt tab and veltrane-saveopt say before a run.
inline constexpr std::string_view kSaveOptVolumeError =
    "The selected drive is not NTFS compatible.";
inline constexpr std::string_view kSaveOptQuestion[2] = {
    "This will replace all the duplicate files in this folder and all subfolders with hard links.",
    "This operation will be permanent. Do you wish to continue?",
};

struct TSaveOptResults {
    std::int64_t InitialSize = 0; // bytes on disk before the run
    std::int64_t FinalSize = 0;   // bytes on disk after it
    std::int32_t FileCount = 0;   // save file names present after the run
    std::int32_t DuplicateCount = 0;

    // What the six lines do not say.
    std::int32_t KeptApart = 0;         // equal to a kept file but of another owner, group or mode
    std::int32_t UnreadableFiles = 0;   // save files left as they were: could not be read
    std::int32_t UnreadableFolders = 0; // folders that could not be listed
    std::int32_t LeftoversRemoved = 0;  // temporary files of an earlier, interrupted run
    std::int32_t NotCompressed = 0;     // kept files the file system would not compress
    std::int32_t SharedNotCompressed = 0; // left uncompressed: their data is shared
    bool CompressedSizeUnknown = false;   // some compressed sizes counted uncompressed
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
// apart because of their owner, group or mode, files and folders that could
// not be read, leftovers removed, compression not done, sizes counted
// uncompressed.
std::vector<std::string> SaveOptReportNotes(const TSaveOptResults& results);
