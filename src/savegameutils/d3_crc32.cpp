#include "d3_crc32.h"

#include <array>

namespace {

// Slicing by eight: kTables[0] is the classic byte table; kTables[k][b] is
// the register change of byte b followed by k zero bytes, so eight bytes are
// folded in with eight independent lookups instead of eight dependent ones.
using Table = std::array<std::uint32_t, 256>;

constexpr std::array<Table, 8> MakeTables() {
    std::array<Table, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr std::array<Table, 8> kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096 && kTables[0][2] == 0xEE0E612C);

// Little-endian whatever the machine: compilers turn this into one load.
inline std::uint32_t Load32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

} // namespace

std::uint32_t UpdateCRC32(const void* Buffer, std::size_t Count, std::uint32_t Register) {
    const auto* p = static_cast<const unsigned char*>(Buffer);
    std::uint32_t r = Register;
    for (; Count >= 8; Count -= 8, p += 8) {
        std::uint32_t lo = Load32(p) ^ r;
        std::uint32_t hi = Load32(p + 4);
        r = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    }
    for (; Count > 0; --Count, ++p)
        r = kTables[0][(r ^ *p) & 0xFF] ^ (r >> 8);
    return r;
}
