/*
 * Stores a record's bytes either as a view of bytes held alive by a shared owner or as a vector of
 * its own, and builds the built-in palette. Every writer calls Drop or MakeOwn first, so shared
 * viewed bytes are never written. ReplaceHead keeps a view and puts only the new head in FOwn;
 * CopyTo and operator[] then read the head from FOwn and the rest from the view. Joined merges
 * both into FOwn only when a caller needs the bytes in one piece.
 */
#include "ImageFileHeader.h"

#include <algorithm>
#include <cstring>

// Head and Body are cut to fit Size and zeros fill the rest. For example, Head 16, Body 100 and
// Size 64 copy 16 and 48 bytes, while Size 200 copies 16 and 100 and zeroes 84. The array has at
// least one byte, so Size 0 still gets a real pointer, and the aliasing shared_ptr keeps the array
// alive for every copy of the view.
TRecordBytes TRecordBytes::Block(const uint8_t* Head, size_t HeadSize, const uint8_t* Body,
                                 size_t BodySize, size_t Size) {
    HeadSize = std::min(HeadSize, Size);
    BodySize = std::min(BodySize, Size - HeadSize);
    std::shared_ptr<uint8_t[]> B(new uint8_t[std::max<size_t>(Size, 1)]);
    if (HeadSize) std::memcpy(B.get(), Head, HeadSize);
    if (BodySize) std::memcpy(B.get() + HeadSize, Body, BodySize);
    std::memset(B.get() + HeadSize + BodySize, 0, Size - HeadSize - BodySize);
    const uint8_t* P = B.get();
    return TRecordBytes(std::shared_ptr<const void>(std::move(B), P), P, Size);
}

void TRecordBytes::MakeOwn() {
    if (!FOwner) return;
    // Joined must run before Drop, which clears FView; afterwards FOwn holds every byte.
    Joined();
    Drop();
}

void TRecordBytes::Drop() {
    // FOwn is left as it is: MakeOwn keeps it, and the assign functions replace it.
    FOwner.reset();
    FView = nullptr;
    FViewSize = 0;
}

const uint8_t* TRecordBytes::Joined() const {
    // Copies only the viewed bytes past those already in FOwn, so once FOwn reaches FViewSize,
    // later calls copy nothing.
    if (FOwn.size() < FViewSize) FOwn.insert(FOwn.end(), FView + FOwn.size(), FView + FViewSize);
    return FOwn.data();
}

void TRecordBytes::CopyTo(size_t Offset, size_t Count, uint8_t* Out) const {
    if (Count == 0) return;
    // The record's own bytes first (all of them unless it is a view), then the viewed ones.
    const size_t Own = FOwner ? FOwn.size() : Offset + Count;
    size_t Done = 0;
    if (Offset < Own) {
        Done = std::min(Count, Own - Offset);
        std::memcpy(Out, FOwn.data() + Offset, Done);
    }
    if (Done < Count) std::memcpy(Out + Done, FView + Offset + Done, Count - Done);
}

void TRecordBytes::ReplaceHead(const uint8_t* Head, size_t Count) {
    Count = std::min({Count, MaxHead, size()});
    if (Count == 0) return;
    // A view's bytes after an earlier, longer replacement stay as they were.
    if (FOwner && FOwn.size() < Count) FOwn.insert(FOwn.end(), FView + FOwn.size(), FView + Count);
    std::memcpy(FOwn.data(), Head, Count);
}

void TRecordBytes::assign(size_t Count, uint8_t Value) {
    // Drop releases any view, so the new bytes belong to the record.
    Drop();
    FOwn.assign(Count, Value);
}

void TRecordBytes::Assign(const uint8_t* Head, size_t HeadSize, const uint8_t* Body,
                          size_t BodySize) {
    Drop();
    FOwn.clear();
    FOwn.reserve(HeadSize + BodySize);
    FOwn.insert(FOwn.end(), Head, Head + HeadSize);
    if (BodySize) FOwn.insert(FOwn.end(), Body, Body + BodySize);
}

void TRecordBytes::resize(size_t Count) {
    // Grown bytes are zero, appended after the view's bytes have been copied in.
    MakeOwn();
    FOwn.resize(Count);
}

namespace {
// The built-in palette as 0xRRGGBB, entry 0 first.
const uint32_t BuiltInPalette[256] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0x558097,
    0x9DB9C8, 0x7B7373, 0x2D2929, 0x5A5252, 0x635A5A, 0x423939, 0x1D1818, 0x181010, 0x291818,
    0x100808, 0xF27971, 0xE1675F, 0xFF5A5A, 0xFF3131, 0xD65A52, 0x941000, 0x942918, 0x390800,
    0x731000, 0xB51800, 0xBD6352, 0x421810, 0xFFAA99, 0x5A1000, 0x733929, 0xA54A31, 0x947B73,
    0xBD5231, 0x522110, 0x7B3118, 0x2D1810, 0x8C4A31, 0x942900, 0xBD3100, 0xC67352, 0x6B3118,
    0xC66B42, 0xCE4A00, 0xA56339, 0x5A3118, 0x2A1000, 0x150800, 0x3A1800, 0x080000, 0x290000,
    0x4A0000, 0x9D0000, 0xDC0000, 0xDE0000, 0xFB0000, 0x9C7352, 0x946B4A, 0x734A29, 0x523118,
    0x8C4A18, 0x884411, 0x4A2100, 0x211810, 0xD6945A, 0xC66B21, 0xEF6B00, 0xFF7700, 0xA59484,
    0x423121, 0x181008, 0x291808, 0x211000, 0x392918, 0x8C6339, 0x422910, 0x6B4218, 0x7B4A18,
    0x944A00, 0x8C847B, 0x6B635A, 0x4A4239, 0x292118, 0x463929, 0xB5A594, 0x7B6B5A, 0xCEB194,
    0xA58C73, 0x8C735A, 0xB59473, 0xD6A573, 0xEFA54A, 0xEFC68C, 0x7B6342, 0x6B5639, 0xBD945A,
    0x633900, 0xD6C6AD, 0x524229, 0x946318, 0xEFD6AD, 0xA58C63, 0x635A4A, 0xBDA57B, 0x5A4218,
    0xBD8C31, 0x353129, 0x948463, 0x7B6B4A, 0xA58C5A, 0x5A4A29, 0x9C7B39, 0x423110, 0xEFAD21,
    0x181000, 0x292100, 0x9C6B00, 0x94845A, 0x524218, 0x6B5A29, 0x7B6321, 0x9C7B21, 0xDEA500,
    0x5A5239, 0x312910, 0xCEBD7B, 0x635A39, 0x94844A, 0xC6A529, 0x109C18, 0x428C4A, 0x318C42,
    0x109429, 0x081810, 0x081818, 0x082910, 0x184229, 0xA5B5AD, 0x6B7373, 0x182929, 0x18424A,
    0x31424A, 0x63C6DE, 0x44DDFF, 0x8CD6EF, 0x736B39, 0xF7DE39, 0xF7EF8C, 0xF7E700, 0x6B6B5A,
    0x5A8CA5, 0x39B5EF, 0x4A9CCE, 0x3184B5, 0x31526B, 0xDEDED6, 0xBDBDB5, 0x8C8C84, 0xF7F7DE,
    0x000818, 0x081839, 0x081029, 0x081800, 0x082900, 0x0052A5, 0x007BDE, 0x10294A, 0x10396B,
    0x10528C, 0x215AA5, 0x10315A, 0x104284, 0x315284, 0x182131, 0x4A5A7B, 0x526BA5, 0x293963,
    0x104ADE, 0x292921, 0x4A4A39, 0x292918, 0x4A4A29, 0x7B7B42, 0x9C9C4A, 0x5A5A29, 0x424214,
    0x393900, 0x595900, 0xCA352C, 0x6B7321, 0x293100, 0x313910, 0x313918, 0x424A00, 0x526318,
    0x5A7329, 0x314A18, 0x182100, 0x183100, 0x183910, 0x63844A, 0x6BBD4A, 0x63B54A, 0x63BD4A,
    0x5A9C4A, 0x4A8C39, 0x63C64A, 0x63D64A, 0x52844A, 0x317329, 0x63C65A, 0x52BD4A, 0x10FF00,
    0x182918, 0x4A884A, 0x4AE74A, 0x005A00, 0x008800, 0x009400, 0x00DE00, 0x00EE00, 0x00FB00,
    0x4A5A94, 0x6373B5, 0x7B8CD6, 0x6B7BD6, 0x7788FF, 0xC6C6CE, 0x94949C, 0x9C94C6, 0x313139,
    0x291884, 0x180084, 0x4A4252, 0x52427B, 0x635A73, 0xCEB5F7, 0x8C7B9C, 0x7722CC, 0xDDAAFF,
    0xF0B42A, 0xDF009F, 0xE317B3, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

TColorTable MakeDefaultPalette() {
    TColorTable T{};
    for (int i = 0; i < 256; ++i) {
        // Splits each 0xRRGGBB entry into its three channels.
        T[i].rgbRed = uint8_t(BuiltInPalette[i] >> 16);
        T[i].rgbGreen = uint8_t(BuiltInPalette[i] >> 8);
        T[i].rgbBlue = uint8_t(BuiltInPalette[i]);
        T[i].rgbReserved = 0;
    }
    return T;
}
} // namespace

// Built once during static initialization and only read afterwards.
const TColorTable g_DefaultPalette = MakeDefaultPalette();
