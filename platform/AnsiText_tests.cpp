#include "AnsiText.h"

#include <gtest/gtest.h>

namespace {
std::vector<uint8_t> Bytes(std::string_view S) {
    return {S.begin(), S.end()};
}
} // namespace

TEST(AnsiText, ChineseRoundTripsThroughCp936) {
    std::optional<std::string> A = Utf8ToAnsi("提示信息 abc");
    ASSERT_TRUE(A);
    EXPECT_EQ(*A, "\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2 abc");
    EXPECT_EQ(AnsiToUtf8(*A), "提示信息 abc");
    // The euro sign is CP936's byte 0x80.
    EXPECT_EQ(Utf8ToAnsi("€"), std::string("\x80"));
}

TEST(AnsiText, UnrepresentableTextGivesNothing) {
    EXPECT_FALSE(Utf8ToAnsi("a\xF0\x9F\x98\x80")); // emoji
    EXPECT_FALSE(Utf8ToAnsi("a\xFF"
                            "b"));        // not UTF-8
    EXPECT_FALSE(Utf8ToAnsi("\xE6\x8F")); // truncated sequence
    EXPECT_EQ(Utf8ToAnsi(""), std::string());
    EXPECT_EQ(Utf8ToAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(AnsiText, InvalidCp936BytesAreReplaced) {
    struct Case {
        std::string In, Out;
    } Cases[] = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                    // 0xFF starts no character
        {"\xCC", "\xEF\xBF\xBD"}, // lead byte at the end
        {"\xCC"
         "1",
         "\xEF\xBF\xBD"
         "1"}, // lead byte before a byte that is no trail byte
        {"\xCC\xE1\xFF\xCA\xBE", "提\xEF\xBF\xBD示"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(AnsiToUtf8(C.In), C.Out) << C.In;
}

TEST(AnsiText, DecodeTextFileByMark) {
    struct Case {
        std::string Name, In, Out;
    } Cases[] = {
        {"cp936", "\xCC\xE1\xCA\xBE\r\n", "提示\r\n"},
        {"utf8 bom", "\xEF\xBB\xBF提示\n", "提示\n"},
        {"utf16le bom", std::string("\xFF\xFE\xD0\x63\x3A\x79\x0A\x00", 8), "提示\n"},
        {"utf16be bom", std::string("\xFE\xFF\x63\xD0\x79\x3A\x00\x0A", 8), "提示\n"},
        {"utf16le odd byte",
         std::string("\xFF\xFE"
                     "A\x00"
                     "B",
                     5),
         "A\xEF\xBF\xBD"},
        {"utf16le lone surrogate",
         std::string("\xFF\xFE\x00\xD8"
                     "A\x00",
                     6),
         "\xEF\xBF\xBD"
         "A"},
        {"utf8 bom bad byte",
         "\xEF\xBB\xBF"
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DecodeTextFile(Bytes(C.In)), C.Out) << C.Name;
}

TEST(AnsiText, EncodeTextFileFallsBackToUtf8WithMark) {
    EXPECT_EQ(EncodeTextFile("提示\r\n"), Bytes("\xCC\xE1\xCA\xBE\r\n"));
    std::string Emoji = "图\xF0\x9F\x98\x80\r\n";
    std::vector<uint8_t> E = EncodeTextFile(Emoji);
    EXPECT_EQ(E, Bytes("\xEF\xBB\xBF" + Emoji));
    EXPECT_EQ(DecodeTextFile(E), Emoji);
    // CP936 bytes that would look like a UTF-8 mark are written as UTF-8 instead.
    std::string LooksLikeBom = AnsiToUtf8("\xEF\xBB\xBF\xA1");
    EXPECT_EQ(DecodeTextFile(EncodeTextFile(LooksLikeBom)), LooksLikeBom);
}

// Lines read and written back: kept lines keep their bytes, a line written anew follows the
// file's encoding, and a file turned into UTF-8 converts only what converts without loss.
TEST(AnsiText, TextLinesKeepTheirBytes) {
    const std::string Gbk = *Utf8ToAnsi("界面");
    const struct {
        const char* Name;
        std::string In;
        const char* NewLine; // appended as a line written anew; null: none
        std::string Out;
    } Cases[] = {
        {"CP936 with a byte that is none, LF and CR", Gbk + "\xFF\nb\rc", "新",
         Gbk + "\xFF\nb\rc\r\n" + *Utf8ToAnsi("新") + "\r\n"},
        {"kept lines keep their line breaks, a last line its lack of one",
         Gbk + "\xFF\nb\r\rc\r\nd", nullptr, Gbk + "\xFF\nb\r\rc\r\nd"},
        {"a line CP936 cannot hold", Gbk + "\r\n\xFF\r\n", "한",
         "\xEF\xBB\xBF界面\r\n\xFF\r\n한\r\n"},
        {"UTF-8 keeps its mark", "\xEF\xBB\xBF\xFF\r\n", "新", "\xEF\xBB\xBF\xFF\r\n新\r\n"},
        {"UTF-16 is written anew", std::string("\xFF\xFE\x4C\x75\n\0", 6), nullptr,
         *Utf8ToAnsi("界") + "\r\n"},
        {"a CP936 file that would begin with a mark", "", "锘开", "\xEF\xBB\xBF锘开\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTextLines File = SplitTextLines(C.In);
        if (C.NewLine) File.Lines.push_back({C.NewLine, std::nullopt});
        const std::vector<uint8_t> Out = JoinTextLines(File);
        EXPECT_EQ(std::string(Out.begin(), Out.end()), C.Out);
    }
    // The text of a line is what DecodeTextFile reads.
    const TTextLines File = SplitTextLines(Gbk + "\xFF\r\n");
    ASSERT_EQ(File.Lines.size(), size_t(1));
    EXPECT_EQ(File.Lines[0].Text, DecodeTextFile(Gbk + "\xFF"));
}

// The "|" found in CP936 bytes is the one AnsiToUtf8 gives: never the second byte of a
// character, and after a lead byte that forms no character with it (A1-A7, FE, FF with "|").
TEST(AnsiText, FindAsciiInAnsiStepsAsTheDecoderReads) {
    const struct {
        std::string Bytes;
        size_t Bar;
    } Cases[] = {
        {"a.pak|pw", 5},
        {"\xF7|x|pw", 3},             // 鱸 is F7 7C
        {"\x81|\xF7||", 4},           // 亅 then 鱸, then the bar
        {"d:\\\xA1|pw", 4},           // A1 7C is no character
        {"\xA7|", 1},                 // nor A7 7C
        {"\xFE|", 1},                 // nor FE 7C
        {"\xFF\xF7||", 3},            // FF alone, then 鱸
        {"\x80|", 1},                 // the euro sign is one byte
        {"\xA8|", std::string::npos}, // A8 7C is a character
        {"abc", std::string::npos},
        {"\xA1", std::string::npos},
        {"", std::string::npos},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(FindAsciiInAnsi(C.Bytes, '|'), C.Bar) << C.Bytes;
        // Whatever it finds, the decoded text has its first bar after the same text.
        const std::string Text = AnsiToUtf8(C.Bytes);
        const size_t TextBar = Text.find('|');
        EXPECT_EQ(TextBar == std::string::npos, C.Bar == std::string::npos) << C.Bytes;
        if (C.Bar != std::string::npos && TextBar != std::string::npos) {
            EXPECT_EQ(AnsiToUtf8(C.Bytes.substr(0, C.Bar)), Text.substr(0, TextBar)) << C.Bytes;
        }
    }
}
