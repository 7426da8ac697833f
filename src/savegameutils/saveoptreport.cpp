/*
 * Turns the results of a save optimisation run into English text, one string per line, and leaves
 * printing to the caller. SaveOptReportLines gives the fixed summary and sends its three sizes
 * through FormatMegabytes, while SaveOptReportNotes adds sentences just for what the run came
 * across. The functions share no state and don't change the results, so they can be called in any
 * order.
 */
#include "saveoptreport.h"

namespace {

// A binary megabyte, 1048576 bytes. Its unsigned 64-bit type matches the magnitudes it divides.
constexpr std::uint64_t kMegabyte = 1024 * 1024;

} // namespace

// The sign is split off first and the magnitude taken by unsigned subtraction from 0, which is
// defined even for the lowest int64 value, where a plain negation would overflow.
std::string FormatMegabytes(std::int64_t bytes, std::string_view decimalSeparator) {
    // In whole integers, so that no binary fraction decides a rounding.
    std::uint64_t magnitude =
        bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    // Whole megabytes and the remainder are scaled apart, so the product can't overflow for any
    // size. Adding half a megabyte before the division rounds to nearest: 1572864 bytes give 100 +
    // 50, shown as 1.50. A remainder that rounds up to 100 carries over by itself: 1048575 bytes
    // give 1.00.
    std::uint64_t hundredths =
        magnitude / kMegabyte * 100 + (magnitude % kMegabyte * 100 + kMegabyte / 2) / kMegabyte;
    std::string digits = std::to_string(hundredths / 100);
    // One digit needs a leading zero: 105 hundredths split into 1 and 5, which must read 1.05, not
    // 1.5.
    std::string cents = std::to_string(hundredths % 100);
    if (cents.size() < 2)
        cents.insert(0, 1, '0');
    // A loss too small to show reads as nothing lost, not "-0.00".
    std::string out = bytes < 0 && hundredths != 0 ? "-" : "";
    out += digits;
    out += decimalSeparator;
    out += cents;
    return out;
}

// Always returns the same six lines in the same order, zeros included. The saved size is negative
// when the final size exceeds the initial one, and then shows a minus sign.
std::vector<std::string> SaveOptReportLines(const TSaveOptResults& results,
                                            std::string_view decimalSeparator) {
    // The difference is taken in 64 bits; with sizes from a real disk it
    // cannot overflow.
    const std::int64_t saved = results.InitialSize - results.FinalSize;
    // Both counts are widened before subtracting, so the difference is computed in 64 bits.
    const std::int64_t unique =
        std::int64_t{results.FileCount} - std::int64_t{results.DuplicateCount};
    return {
        "Original Size On Disk: " + FormatMegabytes(results.InitialSize, decimalSeparator) + " MB.",
        "Final Size On Disk: " + FormatMegabytes(results.FinalSize, decimalSeparator) + " MB.",
        "Saved Size On Disk: " + FormatMegabytes(saved, decimalSeparator) + " MB.",
        "Total Files Processed: " + std::to_string(results.FileCount),
        "Duplicate Files Replaced: " + std::to_string(results.DuplicateCount),
        "Unique Files: " + std::to_string(unique),
    };
}

// Notes come out in the order of the checks below, and the result is empty when none applies.
std::vector<std::string> SaveOptReportNotes(const TSaveOptResults& results) {
    std::vector<std::string> notes;
    // Adds nothing for a count of zero or less. Both texts start with a space because they are
    // joined straight onto the number.
    auto note = [&](std::int32_t count, const char* one, const char* many) {
        if (count > 0)
            notes.push_back(std::to_string(count) + (count == 1 ? one : many));
    };
    note(results.KeptApart,
         " save file equal to another was not linked to it: their owner, group or mode differ.",
         " save files equal to others were not linked to them: their owner, group or mode "
         "differ.");
    note(results.NotReplacedLocked,
         " save file equal to another could not be replaced by a link: the file is read-only "
         "or its folder may not be written.",
         " save files equal to others could not be replaced by links: the files are read-only "
         "or their folders may not be written.");
    note(results.NotReplacedReadOnly,
         " save file equal to another could not be replaced by a link: the volume is mounted "
         "read-only.",
         " save files equal to others could not be replaced by links: the volume is mounted "
         "read-only.");
    note(results.NotReplacedNoSpace,
         " save file equal to another could not be replaced by a link: the volume is full.",
         " save files equal to others could not be replaced by links: the volume is full.");
    note(results.NotReplacedFailed,
         " save file equal to another could not be replaced by a link: the file system "
         "failed (an I/O error).",
         " save files equal to others could not be replaced by links: the file system "
         "failed (an I/O error).");
    note(results.AlreadyLinked, " save file already was a hard link of an equal one.",
         " save files already were hard links of equal ones.");
    note(results.UnreadableFiles, " save file could not be read and was left as it was.",
         " save files could not be read and were left as they were.");
    note(results.UnreadableFolders, " folder could not be read; its save files were left out.",
         " folders could not be read; their save files were left out.");
    note(results.LeftoversRemoved,
         " temporary file left by an interrupted earlier run was removed.",
         " temporary files left by an interrupted earlier run were removed.");
    note(results.LeftoversRestored,
         " save file of an interrupted earlier run was put back under its name.",
         " save files of an interrupted earlier run were put back under their names.");
    // Built by hand rather than through note, since the entries themselves follow the count.
    if (!results.LeftoversKept.empty()) {
        std::string line = std::to_string(results.LeftoversKept.size()) +
                           (results.LeftoversKept.size() == 1
                                ? " file of an interrupted run was kept: "
                                : " files of an interrupted run were kept: ");
        // The separator goes before each entry but the first, so two entries a and b end the line
        // as "a, b".
        for (std::size_t i = 0; i < results.LeftoversKept.size(); ++i)
            line += (i ? ", " : "") + results.LeftoversKept[i];
        notes.push_back(line);
    }
    note(results.NotCompressed, " save file could not be compressed (the file system refused).",
         " save files could not be compressed (the file system refused).");
    note(results.SharedNotCompressed,
         " save file was not compressed: its data is shared with another file, and "
         "compressing it would take more space.",
         " save files were not compressed: their data is shared with other files, and "
         "compressing them would take more space.");
    // A flag rather than a count, so its sentence carries no number.
    if (results.CompressedSizeUnknown)
        notes.push_back("Compressed sizes could not be read (that needs administrator rights): "
                        "compressed files are counted at their uncompressed size.");
    return notes;
}
