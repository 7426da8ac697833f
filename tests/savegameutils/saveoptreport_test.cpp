/*
 * Checks the text made from the results of a save optimisation run: sizes in megabytes, the six
 * summary lines and the notes that follow only from certain results. Counted fills in the figures
 * the lines depend on, while the notes test sets its fields directly. The expected strings are
 * compared whole, so any change of wording, order or rounding shows here.
 */
#include "savegameutils/saveoptreport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(SaveOptReportTest, Megabytes) {
    // A megabyte is 1048576 bytes, so 0.005 MB is 5242.88 bytes: 5242 rounds down and 5243 up. The
    // two limits need care, since multiplying them by 100 or negating the smallest value would
    // overflow 64 bits; the largest, one byte short of 2^63, rounds up to the full figure.
    const struct {
        std::int64_t bytes;
        const char* text;
    } rows[] = {
        {0, "0.00"},
        {1048576, "1.00"},
        {1572864, "1.50"},
        {52428800, "50.00"},
        {131072, "0.13"}, // 0.125: a half goes away from zero
        {-131072, "-0.13"},
        {5242, "0.00"},
        {5243, "0.01"},
        {-10486, "-0.01"}, // a tree that grew during the run
        {-1, "0.00"},      // too little to show is no loss
        {1099511627776, "1048576.00"},
        {std::numeric_limits<std::int64_t>::max(), "8796093022208.00"},
        {std::numeric_limits<std::int64_t>::min(), "-8796093022208.00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FormatMegabytes(row.bytes), row.text) << row.bytes;
    // The second argument replaces the decimal point and leaves the digits alone.
    EXPECT_EQ(FormatMegabytes(1572864, ","), "1,50");
}

// The results the six lines tell of, the rest left at nothing.
TSaveOptResults Counted(std::int64_t initial, std::int64_t final, std::int32_t files,
                        std::int32_t duplicates) {
    TSaveOptResults results;
    results.InitialSize = initial;
    results.FinalSize = final;
    results.FileCount = files;
    results.DuplicateCount = duplicates;
    return results;
}

TEST(SaveOptReportTest, SixLinesInOrder) {
    // The last figures are derived: 50 - 20 = 30 MB saved, and 3 files less 2 duplicates leave 1
    // unique.
    EXPECT_EQ(SaveOptReportLines(Counted(52428800, 20971520, 3, 2)),
              (std::vector<std::string>{
                  "Original Size On Disk: 50.00 MB.",
                  "Final Size On Disk: 20.00 MB.",
                  "Saved Size On Disk: 30.00 MB.",
                  "Total Files Processed: 3",
                  "Duplicate Files Replaced: 2",
                  "Unique Files: 1",
              }));
    // Results with nothing in them still give all six lines.
    EXPECT_EQ(SaveOptReportLines({}), (std::vector<std::string>{
                                          "Original Size On Disk: 0.00 MB.",
                                          "Final Size On Disk: 0.00 MB.",
                                          "Saved Size On Disk: 0.00 MB.",
                                          "Total Files Processed: 0",
                                          "Duplicate Files Replaced: 0",
                                          "Unique Files: 0",
                                      }));
    // The tree grew by 10486 bytes, just over 0.01 MB, so the saved size is negative, and both
    // figures carry the comma.
    auto grown = SaveOptReportLines(Counted(1048576, 1048576 + 10486, 1, 0), ",");
    EXPECT_EQ(grown[1], "Final Size On Disk: 1,01 MB.");
    EXPECT_EQ(grown[2], "Saved Size On Disk: -0,01 MB.");
}

} // namespace

TEST(SaveOptReportTest, NotesOnlyForWhatHappened) {
    EXPECT_TRUE(SaveOptReportNotes(TSaveOptResults{}).empty());
    // A count of 1 has its own singular wording.
    TSaveOptResults one;
    one.KeptApart = 1;
    // All three notes at once, which also fixes their order.
    TSaveOptResults some;
    some.KeptApart = 3;
    some.UnreadableFolders = 2;
    some.CompressedSizeUnknown = true;
    EXPECT_EQ(SaveOptReportNotes(one),
              std::vector<std::string>{"1 save file equal to another was not linked to it: "
                                       "their owner, group or mode differ."});
    EXPECT_EQ(SaveOptReportNotes(some),
              (std::vector<std::string>{
                  "3 save files equal to others were not linked to them: their owner, group or "
                  "mode differ.",
                  "2 folders could not be read; their save files were left out.",
                  "Compressed sizes could not be read (that needs administrator rights): "
                  "compressed files are counted at their uncompressed size."}));
}
