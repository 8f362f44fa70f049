/*
 * Defines the version-2 header key word and the text key, turns stored texts back into plain text
 * with them, and checks addresses for the home-page button.
 */
#include "PakHeaderKey2.h"

#include "Base64.h"
#include "EDcode.h"
#include "UnitDes.h"

const uint32_t g_nPakHeaderKey2 = 3141592653u;
const uint32_t g_nTextKey = 1618033988u;

// An empty text returns an empty result before any decoding.
std::string DecryptText(const std::string& S) {
    if (S.empty()) return {};
    std::string Text = Base64DecodeString(DecodeString6Bit(S));
    const int64_t N = int64_t(Text.size());
    const std::string TextKey = KeyWordText(g_nTextKey);
    // The three steps work in place on the same buffer; TextKey is built once for both deciphering
    // steps.
    DecryptWithPassword(Text.data(), Text.data(), N, TextKey);
    EncryptWithPassword(Text.data(), Text.data(), N, KeyWordText(g_nPakHeaderKey2));
    DecryptWithPassword(Text.data(), Text.data(), N, TextKey);
    return Text;
}

// "https://saldrevik.example.org/"
const char* const g_sHomePageText = "RSQpR`LmOC=CIcEQZCIrM?A_OAEvXsaFYsLuTpEIYOY_I@MpPpmLX<";

bool IsWebAddress(const std::string& Address) {
    auto StartsWithScheme = [&](const char* Scheme) {
        size_t i = 0;
        for (; Scheme[i]; ++i) {
            if (i >= Address.size()) return false;
            char Ch = Address[i];
            if (Ch >= 'A' && Ch <= 'Z') Ch = char(Ch - 'A' + 'a');
            if (Ch != Scheme[i]) return false;
        }
        return Address.size() > i;
    };
    if (!StartsWithScheme("http://") && !StartsWithScheme("https://")) return false;
    // Bytes are read unsigned, so space, control characters and 0x7F are refused while bytes from
    // 0x80 up pass.
    for (unsigned char Ch : Address)
        if (Ch <= 0x20 || Ch == 0x7F) return false;
    return true;
}
