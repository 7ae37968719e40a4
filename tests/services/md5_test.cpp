/*
 * Checks CMD5 against known digests and against OpenSSL, both fed whole and in pieces. It then
 * covers CMD5's hex round trip, XOR and equality, and the helpers HexStringToInt, BytesToHexString
 * and SwapBytePairs.
 */
#include "services/hex_text.h"
#include "services/md5.h"

#include "md5_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        const char *input, *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One CMD5 is reused for every case, so Compute must start afresh each time rather than carry
    // over the previous input.
    CMD5 md5;
    for (const Case &c : cases) {
        md5.Compute(c.input, std::strlen(c.input));
        EXPECT_EQ(c.digest, md5.ToHexString()) << '"' << c.input << '"';
    }
}

// Every length across the padding boundaries, fed whole, in three pieces and byte
// by byte, against OpenSSL.
TEST(Md5, AgreesWithOpenSslForSplitUpdates)
{
    // 300 bytes span several 64-byte blocks, crossing the lengths 55/56 and 63/64 where padding
    // needs a second block.
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    for (size_t len = 0; len <= data.size(); len++) {
        std::vector<uint8_t> piece(data.begin(), data.begin() + static_cast<long>(len));
        std::string expected = reference_md5_hex(piece.data(), piece.size());

        CMD5 whole;
        whole.Compute(piece.data(), len);
        ASSERT_EQ(expected, whole.ToHexString()) << "length " << len;

        CMD5 split;
        split.Init();
        // For length 10, a=3 and b=8, giving pieces of 3, 5 and 2 bytes; lengths under 3 make the
        // first piece empty, which tests zero-length updates.
        size_t a = len / 3, b = len - len / 5;
        split.Update(piece.data(), a);
        split.Update(piece.data() + a, b - a);
        split.Update(piece.data() + b, len - b);
        split.Final();
        ASSERT_EQ(expected, split.ToHexString()) << "length " << len << " in three pieces";

        CMD5 bytes;
        bytes.Init();
        for (size_t i = 0; i < len; i++)
            bytes.Update(piece.data() + i, 1);
        bytes.Final();
        ASSERT_EQ(expected, bytes.ToHexString()) << "length " << len << " byte by byte";
    }
}

TEST(Md5, HexTextXorAndEquality)
{
    CMD5 a, b;
    a.Compute("abc", 3);
    b.FromHexString(a.ToHexString());
    EXPECT_TRUE(a.Equals(b));
    // XOR with its own digest cancels every bit.
    b.Xor(a.digest);
    EXPECT_EQ("00000000000000000000000000000000", b.ToHexString());
    // An empty text zeroes the whole digest instead of leaving the previous value.
    b.FromHexString("");
    EXPECT_EQ("00000000000000000000000000000000", b.ToHexString());
    b.FromHexString("0f1");    // a short text: the rest stays zero
    EXPECT_EQ("0f010000000000000000000000000000", b.ToHexString());
    b.FromHexString("A0ff");   // a byte ends at the first character that is not 0-9, a-f
    EXPECT_EQ("00ff0000000000000000000000000000", b.ToHexString());
}

TEST(HexText, HexStringToInt)
{
    struct Case {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"0X1f", 0x1f}, {"1f", 0x1f}, {"0x1f", 0}, {"1F", 1}, {"", 0}, {"ffffffff", 0xffffffffu},
        {"123456789", 0x23456789}, // the high digits shift out
    };
    // The cases show that only an uppercase "0X" prefix is skipped; "0x1f" gives 0 and "1F" gives
    // 1, so parsing stops at the first character not taken, and nine digits keep only the last
    // eight.
    for (const Case &c : cases)
        EXPECT_EQ(c.value, HexStringToInt(c.text)) << c.text;
}

TEST(HexText, BytesToHexStringStopsAt2048Characters)
{
    SStringA text;
    const uint8_t three[] = {0x00, 0xab, 0xff};
    EXPECT_EQ(0, BytesToHexString(three, 3, text));
    // Uppercase, two characters per byte.
    EXPECT_EQ("00ABFF", text);

    std::vector<uint8_t> bytes(1025, 0x5a);
    // 1024 bytes give exactly 2048 characters; one byte more returns -1, and the text is still
    // 2048 characters long.
    EXPECT_EQ(0, BytesToHexString(bytes.data(), 1024, text));
    EXPECT_EQ(2048u, text.size());
    EXPECT_EQ(-1, BytesToHexString(bytes.data(), 1025, text));
    EXPECT_EQ(2048u, text.size());
}

TEST(HexText, SwapBytePairsStaysInsideTheLength)
{
    char even[] = "abcdef";
    SwapBytePairs(even, 6);
    EXPECT_STREQ("badcfe", even);
    char odd[] = "abcdeZ";
    // Only the first five characters are swapped in pairs; the unpaired 'e' and the 'Z' past the
    // length stay where they are.
    SwapBytePairs(odd, 5);
    EXPECT_STREQ("badceZ", odd);
}
