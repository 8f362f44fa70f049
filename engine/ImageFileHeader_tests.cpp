#include "ImageFileHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A view of the Size bytes at Offset of a shared buffer of 0, 1, 2, ...
struct TBuffer {
    std::shared_ptr<Bytes> Data = std::make_shared<Bytes>(256);
    TBuffer() { std::iota(Data->begin(), Data->end(), uint8_t(0)); }
    TRecordBytes View(size_t Offset, size_t Size) const {
        return TRecordBytes(Data, Data->data() + Offset, Size);
    }
};

Bytes All(const TRecordBytes& R) {
    return Bytes(R.begin(), R.end());
}

TEST(RecordBytes, AReplacedHeadOverAViewCopiesNothingAndReadsAsOnePiece) {
    const TBuffer B;
    TRecordBytes R = B.View(100, 40);
    const TRecordBytes Other = R; // shares the bytes: must not change
    const uint8_t Head[16] = {200, 201, 202, 203, 204, 205, 206, 207,
                              208, 209, 210, 211, 212, 213, 214, 215};
    R.ReplaceHead(Head, 16);
    EXPECT_TRUE(R.IsView());
    EXPECT_EQ(R.size(), 40u);
    // The rest is still the viewed bytes, in place.
    EXPECT_EQ(R.Tail(16), B.Data->data() + 116);
    EXPECT_EQ(R[3], 203);
    EXPECT_EQ(R[16], 116);
    // Reads across the head's end.
    uint8_t Part[6];
    R.CopyTo(13, 6, Part);
    EXPECT_EQ(Bytes(Part, Part + 6), (Bytes{213, 214, 215, 116, 117, 118}));
    Bytes Want(Head, Head + 16);
    for (uint8_t v = 116; v < 140; ++v)
        Want.push_back(v);
    EXPECT_EQ(All(R), Want);
    EXPECT_EQ(R.Tail(4)[0], 204);
    // Neither the buffer nor another view of it changed; a copy keeps the new head.
    EXPECT_EQ((*B.Data)[100], 100);
    EXPECT_EQ(All(Other)[0], 100);
    const TRecordBytes Copy = R;
    EXPECT_EQ(All(Copy), Want);

    // A shorter second head keeps the rest of the first; a write makes the bytes its own,
    // head included.
    const uint8_t Short[2] = {1, 2};
    R.ReplaceHead(Short, 2);
    Want[0] = 1;
    Want[1] = 2;
    EXPECT_EQ(All(R), Want);
    R.data()[20] = 0;
    Want[20] = 0;
    EXPECT_FALSE(R.IsView());
    EXPECT_EQ(All(R), Want);
    EXPECT_EQ(All(Copy)[0], 200);
    EXPECT_EQ((*B.Data)[120], 120);
}

TEST(RecordBytes, AReplacedHeadOfOwnBytesChangesThemInPlace) {
    TRecordBytes R;
    R.assign(size_t(20), uint8_t(7));
    const uint8_t* Before = R.Tail(0);
    const uint8_t Head[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    R.ReplaceHead(Head, 12);
    EXPECT_EQ(R.Tail(0), Before);
    EXPECT_EQ(All(R)[11], 12);
    EXPECT_EQ(All(R)[12], 7);
    // Never more than the record holds, nor more than an image header.
    TRecordBytes Small = TBuffer().View(0, 4);
    const uint8_t Long[32] = {};
    Small.ReplaceHead(Long, 32);
    EXPECT_EQ(All(Small), (Bytes{0, 0, 0, 0}));
    TRecordBytes Big = TBuffer().View(0, 40);
    Big.ReplaceHead(Long, 32);
    EXPECT_EQ(All(Big)[15], 0);
    EXPECT_EQ(All(Big)[16], 16);
}

} // namespace
