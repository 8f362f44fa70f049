/*
 * Checks the 6-bit decoder against Encode6Bit from the test support. The tests cover round trips,
 * "|" counting as 0, leftover characters, the zero-byte cut of short texts against long ones,
 * characters outside the range, and the buffer limit with its terminator.
 */
#include "EDcode.h"

#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EDcode, DecodesWhatTheCodingMade) {
    for (const std::string& Plain :
         {std::string("A"), std::string("AB"), std::string("ABC"), std::string("Hello, world!"),
          std::string("\xFF\xFE\x80\x7F\x01", 5)}) {
        EXPECT_EQ(DecodeString6Bit(Encode6Bit(Plain)), Plain);
    }
}

TEST(EDcode, BarCountsAsZero) {
    EXPECT_EQ(DecodeString6Bit("|||A"), DecodeString6Bit("<<<A"));
    EXPECT_EQ(DecodeString6Bit("{|||"), "\xFC"); // 63, 0, 0, 0
}

TEST(EDcode, OneLeftoverCharacterGivesNothing) {
    // The one extra character forms an incomplete group that yields no byte.
    EXPECT_EQ(DecodeString6Bit(Encode6Bit("ABC") + "M"), "ABC");
}

TEST(EDcode, ShortTextsEndAtTheFirstZeroByte) {
    EXPECT_EQ(DecodeString6Bit("<<<<"), "");
    // 13334 characters estimate to exactly 10000, so the short path cuts at the first byte, which
    // is 0.
    EXPECT_EQ(DecodeString6Bit(std::string(13334, '<')), "");
    EXPECT_EQ(DecodeString6Bit(Encode6Bit(std::string("ab\0cd", 5))), "ab");
}

TEST(EDcode, LongTextsKeepTheirZeroBytes) {
    // 13336 characters estimate to 10002, above 10000, so all 10002 zero bytes are kept.
    EXPECT_EQ(DecodeString6Bit(std::string(13336, '<')), std::string(10002, '\0'));
    const std::string Plain(std::string(7000, 'x') + std::string(1, '\0') + std::string(3000, 'y'));
    EXPECT_EQ(DecodeString6Bit(Encode6Bit(Plain)), Plain);
}

TEST(EDcode, CharacterOutsideTheRangeEmptiesTheResult) {
    for (const std::string& Bad : {std::string("AB C"), std::string("ABC}"), std::string("ABC;"),
                                   std::string("ABCD\x80"), Encode6Bit("long text here") + " "}) {
        EXPECT_EQ(DecodeString6Bit(Bad), "") << Bad;
    }
}

TEST(EDcode, BufferStopsAtItsLimitAndTerminates) {
    const std::string Text = Encode6Bit("0123456789");
    std::vector<unsigned char> Dest(4 + 1, 0xEE); // exactly DestLimit + 1
    // The second group's later bytes fall beyond the limit of 4, and the loop stops there.
    EXPECT_EQ(DecodeBuffer6Bit(Text.data(), Text.size(), Dest.data(), 4), 4u);
    EXPECT_EQ(std::string(Dest.begin(), Dest.begin() + 4), "0123");
    EXPECT_EQ(Dest[4], 0);
    std::vector<unsigned char> One(1, 0xEE);
    // With DestLimit 0 the loop reads no character at all, so only the terminator is written.
    EXPECT_EQ(DecodeBuffer6Bit(" ", 1, One.data(), 0), 0u);
    EXPECT_EQ(One[0], 0);
}

} // namespace
