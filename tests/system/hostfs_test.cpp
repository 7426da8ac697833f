// Reading parts of a host file by offset, as the stores' large files are
// read, on both systems.

#include "support/testenv.h"
#include "system/hostfs.h"

#include <gtest/gtest.h>

namespace {

TEST(HostFileReader, ReadsTheBytesAskedForAndFewerAtTheEnd) {
    testenv::TempDir dir;
    std::string data;
    for (int i = 0; i < 70000; ++i)
        data += static_cast<char>('a' + i % 23);
    data[5] = '\0'; // binary data goes through as it is
    testenv::WriteHostFile(dir / "catalogue.vdf", data);

    std::string why;
    const auto file = hostfs::FileReader::Open(dir / "catalogue.vdf", &why);
    ASSERT_TRUE(file) << why;
    EXPECT_EQ(file->Size(), data.size());
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        std::string expected;
    };
    const Case cases[] = {
        {0, 8, data.substr(0, 8)},
        {65530, 20, data.substr(65530, 20)}, // across the first 64 KiB
        {69990, 100, data.substr(69990)},    // the end comes first
        {70000, 4, ""},
        {1ull << 40, 4, ""}, // far past the end
        {0, data.size(), data},
    };
    std::string out = "left over";
    for (const Case& c : cases) {
        EXPECT_TRUE(file->ReadAt(c.offset, c.size, out)) << c.offset;
        EXPECT_EQ(out, c.expected) << c.offset;
    }
}

TEST(HostFileReader, RefusesWhatIsNotARegularFile) {
    testenv::TempDir dir;
    testenv::MakeHostDirs(dir / "folder");
    std::string why;
    EXPECT_FALSE(hostfs::FileReader::Open(dir / "missing.vdf", &why));
    EXPECT_EQ(why, "it is missing");
    why.clear();
    EXPECT_FALSE(hostfs::FileReader::Open(dir / "folder", &why));
    EXPECT_FALSE(why.empty());
}

} // namespace
