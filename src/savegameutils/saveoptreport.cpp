#include "saveoptreport.h"

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

} // namespace

std::string FormatMegabytes(std::int64_t bytes, std::string_view decimalSeparator) {
    // In whole integers, so that no binary fraction decides a rounding.
    std::uint64_t magnitude =
        bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    std::uint64_t hundredths =
        magnitude / kMegabyte * 100 + (magnitude % kMegabyte * 100 + kMegabyte / 2) / kMegabyte;
    std::string digits = std::to_string(hundredths / 100);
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

std::vector<std::string> SaveOptReportLines(const TSaveOptResults& results,
                                            std::string_view decimalSeparator) {
    // The difference is taken in 64 bits; with sizes from a real disk it
    // cannot overflow.
    const std::int64_t saved = results.InitialSize - results.FinalSize;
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
