/*
 * Checks a CRC-32 taken in steps against known values, against a plain version that goes bit by
 * bit, and across different splits of the same data. The register starts as kCRC32Start, passes
 * through UpdateCRC32 once for each block in order, and becomes the result in FinishCRC32, called
 * once at the end.
 */
#include "savegameutils/d3_crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The definition, one bit at a time.
std::uint32_t BitwiseCRC32(const unsigned char* data, std::size_t count) {
    std::uint32_t reg = 0xFFFFFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        reg ^= data[i];
        // Works from the lowest bit up: when the bit shifted out is 1, the reversed polynomial is
        // mixed in. Empty input leaves all bits of the register set, and the complement returned
        // is then 0.
        for (int bit = 0; bit < 8; ++bit)
            reg = reg & 1 ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

std::uint32_t CRC32(const std::string& data) {
    return FinishCRC32(UpdateCRC32(data.data(), data.size(), kCRC32Start));
}

TEST(CRC32Test, KnownValues) {
    EXPECT_EQ(CRC32("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRC32(""), 0u);
    EXPECT_EQ(CRC32(std::string(1, '\0')), 0xD202EF8Du);
    EXPECT_EQ(CRC32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(CRC32Test, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::vector<unsigned char> data(200);
    for (auto& byte : data)
        byte = static_cast<unsigned char>(random());
    // Eight offsets cover each alignment within 8 bytes, and the lengths run from 0 to the end of
    // the data.
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t length = 0; offset + length <= data.size(); ++length) {
            std::uint32_t reg = UpdateCRC32(data.data() + offset, length, kCRC32Start);
            ASSERT_EQ(FinishCRC32(reg), BitwiseCRC32(data.data() + offset, length))
                << "offset " << offset << ", length " << length;
        }
    }
}

TEST(CRC32Test, BlocksOfAnySizeGiveTheCRCOfTheWhole) {
    std::mt19937 random(11);
    std::string data(100000, '\0');
    for (auto& c : data)
        c = static_cast<char>(random());
    for (std::size_t block : {1u, 3u, 7u, 8u, 4096u, 65536u}) {
        std::uint32_t reg = kCRC32Start;
        // The last block is cut to what is left: 100000 bytes in blocks of 65536 are 65536 and
        // then 34464.
        for (std::size_t pos = 0; pos < data.size(); pos += block)
            reg = UpdateCRC32(data.data() + pos, std::min(block, data.size() - pos), reg);
        EXPECT_EQ(FinishCRC32(reg), CRC32(data)) << "blocks of " << block;
    }
}

} // namespace
