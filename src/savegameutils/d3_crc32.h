#pragma once

// CRC-32 as zlib, Ethernet and ISO-HDLC compute it: reflected polynomial
// 0xEDB88320, start value 0xFFFFFFFF, all bits inverted at the end. The check
// value (the CRC of "123456789") is 0xCBF43926; the CRC of no bytes is 0.
//
//     std::uint32_t reg = kCRC32Start;
//     reg = UpdateCRC32(block, count, reg);   // as often as there are blocks
//     std::uint32_t crc = FinishCRC32(reg);

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kCRC32Start = 0xFFFFFFFF;

// The register after Count more bytes of Buffer.
std::uint32_t UpdateCRC32(const void* Buffer, std::size_t Count, std::uint32_t Register);

inline constexpr std::uint32_t FinishCRC32(std::uint32_t Register) {
    return ~Register;
}
