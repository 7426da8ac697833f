/*
 * Checks the launcher's embedded default files by name, size, SHA-256 digest and a few passages of
 * text. The digest function is itself checked against known vectors first, because the
 * byte-for-byte test rests on it. FindDefaultResource returns an optional view of the bytes, which
 * must be empty for a name that does not match exactly.
 */
#include "config/defaultfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// A plain SHA-256 (FIPS 180-4), so the test checks the embedded bytes against
// the digests of the released files rather than against a second copy of them.
std::string Sha256Hex(std::string_view data) {
    static constexpr std::array<std::uint32_t, 64> k = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // n must stay between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
    // 32-bit value. The calls below use 2 to 25.
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

    std::string msg(data);
    // Taken from the data before the padding makes msg longer; "abc" gives 24.
    const std::uint64_t bits = std::uint64_t(data.size()) * 8;
    msg.push_back(char(0x80));
    // Leaves 8 bytes of the last block for the length. "abc" has 4 bytes with its marker and gets
    // 52 zeros; a 56-byte text has 57, so it is filled up to 120 and ends as two blocks of 64.
    while (msg.size() % 64 != 56)
        msg.push_back('\0');
    // The length goes in with its most significant byte first, as the words are read below.
    for (int i = 7; i >= 0; --i)
        msg.push_back(char((bits >> (8 * i)) & 0xff));

    for (std::size_t off = 0; off < msg.size(); off += 64) {
        std::array<std::uint32_t, 64> w{};
        for (int i = 0; i < 16; ++i) {
            // Without the cast a byte of 0x80 or more could be sign-extended where char is signed
            // and overwrite the bytes already shifted in. The first word of "abc" becomes
            // 0x61626380.
            for (int j = 0; j < 4; ++j)
                w[i] = (w[i] << 8) | static_cast<unsigned char>(msg[off + 4 * i + j]);
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // Plain auto copies the state, so the rounds change only the copies and h still holds the
        // values they are added to afterwards.
        auto [a, b, c, d, e, f, g, hh] = h;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value before that
            // neighbour is overwritten, and t1 and t2 were computed from the old values too.
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Gathers the eight variables so that they can be added by index; the sums wrap modulo
        // 2^32, as the algorithm wants.
        const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, hh};
        for (int i = 0; i < 8; ++i)
            h[i] += add[i];
    }

    std::string hex;
    for (std::uint32_t v : h) {
        // Eight digits and the terminator. The zero padding in the format keeps leading zeros,
        // without which the digest would come out too short.
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v));
        hex += buf;
    }
    return hex;
}

TEST(DefaultFilesSha256, KnownVectors) {
    // Empty input, one block, and a message whose padding spills into a second block.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

struct ResourceCase {
    const char* name;
    std::size_t size;
    const char* sha256;
};

TEST(DefaultFiles, ResourcesHaveTheReleasedBytes) {
    const ResourceCase cases[] = {
        {"LOADER1", 250, "64a8a81aa2dc63fe90052da7d2fadced07399559b5562d97a4b734fa91926d05"},
        {"MODS1", 2623, "717b1f9ab3b8f52c6afce09dce7216b146811bd3d0616133b5d8d9a2fbaaa71e"},
        {"RENDERERS1", 5125, "6cb893d012206042424dbc058655abc95a7859c2cbef744658fa1634030829d2"},
    };
    for (const ResourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = FindDefaultResource(c.name);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->size(), c.size);
        EXPECT_EQ(Sha256Hex(*data), c.sha256);
    }
}

// Lookup is exact: another case, a missing digit, a trailing blank or the name of the file on disk
// must not match.
TEST(DefaultFiles, OtherNamesFindNothing) {
    for (const char* name :
         {"", "loader1", "Mods1", "LOADER", "LOADER1 ", "RENDERERS2", "Loader.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FindDefaultResource(name).has_value());
    }
}

TEST(DefaultFiles, ContentTheLauncherReliesOn) {
    const std::string_view loader = *FindDefaultResource("LOADER1");
    EXPECT_NE(loader.find("\r\nDeusExPath=C:\\DeusEx\\\r\n"), std::string_view::npos);
    // The tab before the line end belongs to the released bytes. The ini reader trims it, so it
    // does not reach the configured path.
    EXPECT_NE(loader.find("HDTPTexPath=..\\HDTP\\Textures\t\r\n"), std::string_view::npos);
    EXPECT_TRUE(loader.ends_with("\r\nShifterPath=\r\n"));

    const std::string_view mods = *FindDefaultResource("MODS1");
    EXPECT_TRUE(mods.starts_with("[Names]\r\nTNM.EXE=The Nameless Mod\r\n"));

    const std::string_view renderers = *FindDefaultResource("RENDERERS1");
    EXPECT_TRUE(renderers.starts_with("[Files]\r\n"));
    // The file ends without a line break, so a tool or editor that adds one would fail here.
    EXPECT_TRUE(renderers.ends_with("\r\nVSync=True"));
}

} // namespace
