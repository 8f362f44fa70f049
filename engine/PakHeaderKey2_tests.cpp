/*
 * Checks DecryptText against a local encoder that runs the same steps backwards, the stored
 * home-page text, refusal of characters outside either alphabet, and which schemes IsWebAddress
 * accepts.
 */
#include "PakHeaderKey2.h"

#include "ArchiveTestSupport.h"
#include "UnitDes.h"

#include <gtest/gtest.h>

namespace {

// Standard Base64 with '=' padding: a last single byte gives two characters and "==", a last pair
// three characters and "=".
std::string Base64Encode(const std::string& In) {
    static const char* Alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Out;
    for (size_t i = 0; i < In.size(); i += 3) {
        unsigned V = unsigned((unsigned char)In[i]) << 16;
        if (i + 1 < In.size()) V |= unsigned((unsigned char)In[i + 1]) << 8;
        if (i + 2 < In.size()) V |= (unsigned char)In[i + 2];
        Out += Alphabet[V >> 18 & 63];
        Out += Alphabet[V >> 12 & 63];
        Out += i + 1 < In.size() ? Alphabet[V >> 6 & 63] : '=';
        Out += i + 2 < In.size() ? Alphabet[V & 63] : '=';
    }
    return Out;
}


// The stored form of a text: the three cipher steps backwards, then Base64 and the 6-bit coding.
std::string EncryptText(std::string Plain) {
    const int64_t N = int64_t(Plain.size());
    // Undoes DecryptText's steps in reverse order: its final decipher under g_nTextKey is matched
    // first.
    EncryptWithPassword(Plain.data(), Plain.data(), N, KeyWordText(g_nTextKey));
    DecryptWithPassword(Plain.data(), Plain.data(), N, KeyWordText(g_nPakHeaderKey2));
    EncryptWithPassword(Plain.data(), Plain.data(), N, KeyWordText(g_nTextKey));
    return Encode6Bit(Base64Encode(Plain));
}

TEST(DecryptText, GivesBackWhatTheEncoderMade) {
    const std::string Address = "https://saldrevik.example.org/";
    EXPECT_EQ(DecryptText(EncryptText(Address)), Address);
    // Lengths 1 to 45 cover every remainder modulo 3, so every Base64 padding case; characters run
    // from 0x21 to 0x7E.
    for (size_t N = 1; N <= 45; ++N) {
        std::string Plain;
        for (size_t i = 0; i < N; ++i)
            Plain += char(0x21 + (i * 7 + N) % 0x5E);
        EXPECT_EQ(DecryptText(EncryptText(Plain)), Plain) << N;
    }
}

TEST(DecryptText, StoredHomePageIsTheAddress) {
    const std::string Address = DecryptText(g_sHomePageText);
    EXPECT_EQ(Address, "https://saldrevik.example.org/");
    EXPECT_TRUE(IsWebAddress(Address));
}

TEST(DecryptText, InvalidCharactersGiveNothing) {
    const std::string Good = EncryptText("https://saldrevik.example.org/");
    EXPECT_EQ(DecryptText(""), "");
    // A space put after the eighth character lies outside the 6-bit alphabet.
    EXPECT_EQ(DecryptText(Good.substr(0, 8) + " " + Good.substr(8)), "");
    EXPECT_EQ(DecryptText(Good + "\x7F"), "");
    // Valid 6-bit text whose bytes are not Base64.
    EXPECT_EQ(DecryptText(Encode6Bit("QU!DRUZH")), "");
}

TEST(IsWebAddress, OnlyHttpAndHttps) {
    struct Case {
        const char* Address;
        bool Ok;
    };
    const Case Cases[] = {
        {"https://saldrevik.example.org/", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"https://", false},
        {"http:/example.org", false},
        {"ftp://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n", false},
        {"", false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(IsWebAddress(C.Address), C.Ok) << C.Address;
}

} // namespace
