/*
 * Tests the packing of pixel blocks by kind and the buffer-based zlib routines. Blocks come from
 * Noise, a seeded generator, or from PictureRows. Pack sizes its output for the largest need of
 * any kind. Unpack decompresses into a block followed by 32 guard bytes that must survive both
 * success and failure. ErrorText turns a raised error into its message so tests can compare zlib's
 * wording.
 */
#include "CompressUnit.h"

#include "RLEUnit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A linear congruential sequence from Seed; only the top byte of each state is kept, and equal
// seeds give equal blocks.
Bytes Noise(size_t N, uint32_t Seed) {
    Bytes V(N);
    for (auto& B : V) {
        Seed = Seed * 1664525u + 1013904223u;
        B = uint8_t(Seed >> 24);
    }
    return V;
}

Bytes Pack(int32_t Kind, const Bytes& Block, int32_t W, int32_t H, int32_t B) {
    // Room for the largest need of any kind: 2 x n for run-length rows, ZCompressEstimate(n) for
    // zlib. For n = 60 that is max(120, 256) = 256.
    Bytes Out(std::max(2 * Block.size(), ZCompressEstimate(Block.size())));
    Out.resize(CompressData(Kind, Block.data(), Out.data(), W, H, B));
    return Out;
}

// Unpacks from an exact copy of the packed bytes into a buffer of n bytes followed by guard
// bytes; the guard must stay untouched whatever happens.
struct Unpacked {
    Bytes Data;
    bool GuardIntact = true;
};
Unpacked Unpack(int32_t Kind, const Bytes& Packed, int32_t W, int32_t H, int32_t B) {
    const size_t N = size_t(W) * H * B;
    auto In = std::make_unique<uint8_t[]>(Packed.size() + 1);
    std::copy(Packed.begin(), Packed.end(), In.get());
    // The 32 bytes past n start as 0xEE; any change there means a write past the block.
    Bytes Out(N + 32, 0xEE);
    Unpacked R;
    try {
        DecompressData(Kind, In.get(), Out.data(), W, H, B, Packed.size());
    } catch (...) {
        // The guard is checked even when unpacking raises, then the error is passed on so the test
        // still sees it.
        for (size_t i = N; i < Out.size(); ++i)
            R.GuardIntact &= Out[i] == 0xEE;
        if (!R.GuardIntact) ADD_FAILURE() << "written past the block";
        throw;
    }
    for (size_t i = N; i < Out.size(); ++i)
        R.GuardIntact &= Out[i] == 0xEE;
    Out.resize(N);
    R.Data = Out;
    return R;
}

std::string ErrorText(const std::function<void()>& F) {
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    // A call that raises nothing yields "(none)", so a test expecting a message fails visibly
    // instead of matching.
    return "(none)";
}

TEST(CompressUnit, OtherKindsCopyTheBlock) {
    const Bytes Block = Noise(4 * 5 * 3, 1);
    // Kinds other than 1 and 2 all copy the n bytes as they are.
    for (int32_t Kind : {0, 3, 7, 255}) {
        EXPECT_EQ(Pack(Kind, Block, 4, 5, 3), Block) << Kind;
        auto R = Unpack(Kind, Block, 4, 5, 3);
        EXPECT_EQ(R.Data, Block) << Kind;
        EXPECT_TRUE(R.GuardIntact);
    }
    // A raw payload shorter than the block is damaged, not half a picture.
    Bytes Short(Block.begin(), Block.end() - 1);
    // A raw payload one byte short of 4 x 5 x 3 = 60 bytes raises.
    EXPECT_THROW(Unpack(0, Short, 4, 5, 3), EZDecompressionError);
}

TEST(CompressUnit, KindOneIsRunLengthRows) {
    Bytes Block(30 * 4 * 2, 0);
    for (size_t i = 0; i < Block.size(); ++i)
        Block[i] = uint8_t(i / 10);
    const Bytes Packed = Pack(1, Block, 30, 4, 2);
    Bytes Direct(2 * Block.size());
    Direct.resize(RLEEncodeRows(Block.data(), Direct.data(), 30, 4, 2));
    // CompressData kind 1 must give the very bytes RLEEncodeRows gives.
    EXPECT_EQ(Packed, Direct);
    EXPECT_LT(Packed.size(), Block.size());
    EXPECT_EQ(Unpack(1, Packed, 30, 4, 2).Data, Block);
    // Losing the last packed byte leaves the rows unfinished and raises.
    EXPECT_THROW(Unpack(1, Bytes(Packed.begin(), Packed.end() - 1), 30, 4, 2),
                 EZDecompressionError);
}

TEST(CompressUnit, KindTwoOnThousandZeroBytes) {
    const Bytes Zeros(1000, 0);
    const Bytes Packed = Pack(2, Zeros, 1000, 1, 1);
    EXPECT_LT(Packed.size(), 40u);
    ASSERT_GE(Packed.size(), 2u);
    EXPECT_EQ(Packed[0], 0x78);
    // 0x78 0x9C heads a stream made at zlib's default level, which CompressData uses when no level
    // is given.
    EXPECT_EQ(Packed[1], 0x9C); // zlib's default level
    // A standard inflater reads it back.
    Bytes Plain(1000);
    uLongf PlainSize = Plain.size();
    ASSERT_EQ(uncompress(Plain.data(), &PlainSize, Packed.data(), Packed.size()), Z_OK);
    EXPECT_EQ(PlainSize, 1000u);
    EXPECT_EQ(Plain, Zeros);
    // Read back as 10 x 25 x 4: only n = 1000 matters, not how it splits into rows and pixels.
    auto R = Unpack(2, Packed, 10, 25, 4);
    EXPECT_EQ(R.Data, Zeros);
    EXPECT_TRUE(R.GuardIntact);
}

TEST(CompressUnit, KindTwoStreamLargerThanTheBlockRaises) {
    const Bytes Packed = Pack(2, Noise(1000, 2), 1000, 1, 1);
    // A 1000-byte stream into a 999- or 666-byte block: the output fills while the stream goes on,
    // which raises "buffer error".
    EXPECT_EQ(ErrorText([&] { Unpack(2, Packed, 999, 1, 1); }), "buffer error");
    EXPECT_EQ(ErrorText([&] { Unpack(2, Packed, 333, 1, 2); }), "buffer error");
    EXPECT_THROW(Unpack(2, Packed, 999, 1, 1), EZDecompressionError);
}

TEST(CompressUnit, KindTwoStreamSmallerThanTheBlockRaises) {
    const Bytes Packed = Pack(2, Noise(1000, 3), 1000, 1, 1);
    // The stream ends after 1000 bytes, one short of the block, so DecompressData raises for the
    // unfilled rest.
    EXPECT_THROW(Unpack(2, Packed, 1001, 1, 1), EZDecompressionError);
}

TEST(CompressUnit, StreamNeedingADictionaryRaisesAndDoesNotHang) {
    // A short stream that asks for a preset dictionary; ZDecompressBuffer raises on it instead of
    // retrying.
    const Bytes Stream = {0x78, 0x20, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(ErrorText([&] { Unpack(2, Stream, 16, 16, 1); }), "need dictionary");
    uint8_t Out[64];
    size_t OutSize = sizeof Out;
    EXPECT_THROW(ZDecompressBuffer(Stream.data(), Stream.size(), Out, OutSize),
                 EZDecompressionError);
}

TEST(CompressUnit, CutOrDamagedStreamsRaise) {
    const Bytes Block = Noise(3000, 4);
    const Bytes Packed = Pack(2, Block, 1000, 1, 3);
    // Every cut from 0 bytes up to one short of the whole stream must raise.
    for (size_t Cut = 0; Cut < Packed.size(); ++Cut)
        EXPECT_THROW(Unpack(2, Bytes(Packed.begin(), Packed.begin() + Cut), 1000, 1, 3),
                     EZDecompressionError)
            << Cut;
    Bytes Bad = Packed;
    Bad[0] ^= 0xFF; // broken header
    EXPECT_EQ(ErrorText([&] { Unpack(2, Bad, 1000, 1, 3); }), "data error");
    Bad = Packed;
    Bad.back() ^= 0x01; // broken checksum
    EXPECT_EQ(ErrorText([&] { Unpack(2, Bad, 1000, 1, 3); }), "data error");
}

TEST(CompressUnit, BytesBehindTheStreamAreIgnored) {
    const Bytes Block = Noise(500, 5);
    Bytes Packed = Pack(2, Block, 500, 1, 1);
    Packed.insert(Packed.end(), {1, 2, 3, 4});
    // The four bytes after the stream's end change nothing.
    EXPECT_EQ(Unpack(2, Packed, 500, 1, 1).Data, Block);
}

TEST(CompressUnit, StreamEndingExactlyAtTheCapacity) {
    // The output buffer has exactly N bytes, so inflation must finish with no spare room,
    // including for N = 0.
    for (size_t N : {size_t(0), size_t(1), size_t(257), size_t(70000)}) {
        const Bytes Block = Noise(N, uint32_t(N));
        Bytes Packed(ZCompressEstimate(N));
        size_t Size = 0;
        ZCompressBuffer(Block.data(), N, Packed.data(), Size, 2);
        Bytes Out(N);
        size_t OutSize = N;
        ZDecompressBuffer(Packed.data(), Size, Out.data(), OutSize);
        EXPECT_EQ(OutSize, N);
        EXPECT_EQ(Out, Block);
    }
}

TEST(CompressUnit, LevelIndexSelectsTheLevel) {
    const Bytes Block = Noise(5000, 6);
    // The second stream byte expected for level indexes 0 to 3 (levels 0, 1, 6, 9); levels 0 and 1
    // share one marking.
    const uint8_t Flags[4] = {0x01, 0x01, 0x9C, 0xDA};
    for (int Index = 0; Index < 4; ++Index) {
        Bytes Packed(ZCompressEstimate(Block.size()));
        size_t Size = 0;
        ZCompressBuffer(Block.data(), Block.size(), Packed.data(), Size, Index);
        ASSERT_GT(Size, 2u);
        EXPECT_LE(Size, ZCompressEstimate(Block.size()));
        EXPECT_EQ(Packed[1], Flags[Index]) << Index;
        Bytes Out(Block.size());
        size_t OutSize = Out.size();
        ZDecompressBuffer(Packed.data(), Size, Out.data(), OutSize);
        EXPECT_EQ(Out, Block);
    }
    Bytes Packed(ZCompressEstimate(Block.size()));
    size_t Size = 0;
    // Level index 4 lies outside 0 to 3 and raises before anything is compressed.
    EXPECT_THROW(ZCompressBuffer(Block.data(), Block.size(), Packed.data(), Size, 4),
                 EZCompressionError);
}

TEST(CompressUnit, EstimateIsRoundedUp) {
    // Worked: 0 + 0 + 12 = 12 and 222 + 22 + 12 = 256 both round to 256; 223 + 22 + 12 = 257 goes
    // to 512; 1000 + 100 + 12 = 1112 goes to 1280.
    EXPECT_EQ(ZCompressEstimate(0), 256u);
    EXPECT_EQ(ZCompressEstimate(222), 256u);
    EXPECT_EQ(ZCompressEstimate(223), 512u);
    EXPECT_EQ(ZCompressEstimate(1000), 1280u);
}

TEST(CompressUnit, DeflateThatDoesNotEndInTheBufferRaises) {
    const Bytes Block = Noise(4000, 7);
    // Capacity 1000 with 16 guard bytes behind it: 4000 noise bytes cannot fit, and the guard must
    // stay 0xEE.
    Bytes Out(1000 + 16, 0xEE);
    EXPECT_EQ(ErrorText([&] {
                  compress_detail::DeflateInto(Block.data(), Block.size(), Out.data(), 1000, 6);
              }),
              "buffer error");
    for (size_t i = 1000; i < Out.size(); ++i)
        EXPECT_EQ(Out[i], 0xEE);
}

TEST(CompressUnit, CheckResults) {
    struct Case {
        int Code;
        const char* Message;
    };
    // Each negative zlib code maps to the same message for both checks; only the error type
    // differs.
    const Case Cases[] = {{Z_STREAM_ERROR, "stream error"},          {Z_DATA_ERROR, "data error"},
                          {Z_MEM_ERROR, "insufficient memory"},      {Z_BUF_ERROR, "buffer error"},
                          {Z_VERSION_ERROR, "incompatible version"}, {Z_ERRNO, "file error"}};
    for (const Case& C : Cases) {
        try {
            CheckDeflateResult(C.Code);
            ADD_FAILURE() << C.Code;
        } catch (const EZCompressionError& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
        try {
            CheckInflateResult(C.Code);
            ADD_FAILURE() << C.Code;
        } catch (const EZDecompressionError& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
    // Codes of 0 and above pass through; Z_NEED_DICT is positive, which is why ZDecompressBuffer
    // tests for it on its own.
    for (int Code : {Z_OK, Z_STREAM_END, Z_NEED_DICT}) {
        EXPECT_EQ(CheckDeflateResult(Code), Code);
        EXPECT_EQ(CheckInflateResult(Code), Code);
    }
}

TEST(CompressUnit, EmptyBlocksAndBadPixelSizes) {
    uint8_t Buf[8] = {};
    // W of 0 or H of -1 is an empty block of 0 bytes.
    EXPECT_EQ(CompressData(1, Buf, Buf, 0, 5, 1), 0u);
    EXPECT_EQ(CompressData(0, Buf, Buf, 5, -1, 1), 0u);
    EXPECT_NO_THROW(DecompressData(2, Buf, Buf, 0, 0, 4, 0));
    // The pixel size is checked first: 5 and 0 raise std::invalid_argument.
    EXPECT_THROW(CompressData(0, Buf, Buf, 1, 1, 5), std::invalid_argument);
    EXPECT_THROW(DecompressData(1, Buf, Buf, 1, 1, 0, sizeof Buf), std::invalid_argument);
}

} // namespace

namespace {
// Rows of a small 24-bit picture: a pattern that compresses but not to nothing.
Bytes PictureRows(int32_t W, int32_t H) {
    Bytes V(size_t(W) * H * 3);
    for (size_t i = 0; i < V.size(); ++i)
        V[i] = uint8_t(1 + (i * 7 + i / 97) % 200);
    return V;
}
} // namespace

TEST(CompressUnit, KindTwoAtLevelNineIsMarkedAsMaximumCompression) {
    const Bytes Block = PictureRows(40, 30);
    Bytes Packed(ZCompressEstimate(Block.size()));
    Packed.resize(CompressData(2, Block.data(), Packed.data(), 40, 30, 3, 9));
    ASSERT_GE(Packed.size(), 2u);
    EXPECT_EQ(Packed[0], 0x78);
    // 0xDA marks the stream as made at the best level.
    EXPECT_EQ(Packed[1], 0xDA);
    Bytes Plain(Block.size());
    uLongf PlainSize = Plain.size();
    ASSERT_EQ(uncompress(Plain.data(), &PlainSize, Packed.data(), Packed.size()), Z_OK);
    EXPECT_EQ(Plain, Block);
}

TEST(CompressUnit, TolerantKindTwoKeepsWhatItCouldInflate) {
    const int32_t W = 40, H = 30;
    const Bytes Block = PictureRows(W, H);
    const Bytes Packed = Pack(2, Block, W, H, 3);
    // Cut short: the rows that came out are kept, the rest stays black; nothing raises.
    const Bytes Cut(Packed.begin(), Packed.begin() + std::ptrdiff_t(Packed.size() / 2));
    Bytes Out(Block.size() + 16, 0);
    // Out has 16 spare bytes, but the capacity passed is the block's size.
    const size_t Got = ZDecompressBufferTolerant(Cut.data(), Cut.size(), Out.data(), Block.size());
    ASSERT_GT(Got, 0u);
    ASSERT_LT(Got, Block.size());
    EXPECT_TRUE(std::equal(Out.begin(), Out.begin() + std::ptrdiff_t(Got), Block.begin()));
    Bytes Black(Block.size() + 16, 0);
    // Through DecompressData with TolerantZLib the result matches the direct call byte for byte,
    // with zeros past Got.
    DecompressData(2, Cut.data(), Black.data(), W, H, 3, Cut.size(), true);
    EXPECT_EQ(Black, Out);
    EXPECT_TRUE(std::all_of(Black.begin() + std::ptrdiff_t(Got), Black.end(),
                            [](uint8_t B) { return B == 0; }));

    // A whole stream reads back whole; one of more data than the block fills the block only.
    Bytes Whole(Block.size(), 0);
    DecompressData(2, Packed.data(), Whole.data(), W, H, 3, Packed.size(), true);
    EXPECT_EQ(Whole, Block);
    Bytes Small(100 + 16, 0xEE);
    // A capacity of 100 stops at exactly 100 bytes, and the 0xEE bytes behind stay untouched.
    EXPECT_EQ(ZDecompressBufferTolerant(Packed.data(), Packed.size(), Small.data(), 100), 100u);
    EXPECT_TRUE(std::equal(Small.begin(), Small.begin() + 100, Block.begin()));
    EXPECT_TRUE(std::all_of(Small.begin() + 100, Small.end(), [](uint8_t B) { return B == 0xEE; }));

    // Damaged or dictionary streams and empty input end without an error.
    Bytes Bad = Packed;
    // Flipping one byte a third of the way in damages the stream; tolerant mode must still return.
    Bad[Bad.size() / 3] ^= 0x5A;
    Bytes Any(Block.size(), 0);
    EXPECT_NO_THROW(DecompressData(2, Bad.data(), Any.data(), W, H, 3, Bad.size(), true));
    const Bytes Dict = {0x78, 0x20, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(ZDecompressBufferTolerant(Dict.data(), Dict.size(), Any.data(), Any.size()), 0u);
    // Empty input with a null pointer gives 0 bytes; the function points zlib at a dummy byte
    // instead.
    EXPECT_EQ(ZDecompressBufferTolerant(nullptr, 0, Any.data(), Any.size()), 0u);
    // Other kinds are not tolerant: short raw data still raises.
    EXPECT_THROW(DecompressData(0, Packed.data(), Any.data(), W, H, 3, 10, true),
                 EZDecompressionError);
}

TEST(ZLibEx, DefaultLevelPairGivesTheWholeStream) {
    // About 300 packed bytes that inflate to 10,000.
    Bytes Data(10000, 0);
    uint32_t S = 7;
    for (size_t i = 0; i < Data.size(); ++i) {
        S = S * 1664525u + 1013904223u;
        // Mostly zeros, with a value of 0 to 7 every 43rd byte.
        if (i % 43 == 0) Data[i] = uint8_t((S >> 24) & 7);
    }
    const Bytes Packed = ZCompressDefault(Data.data(), Data.size());
    ASSERT_GT(Packed.size(), 256u);
    ASSERT_LT(Packed.size(), 512u);
    EXPECT_EQ(Packed[1], 0x9C);
    const Bytes Out = ZDecompressDefault(Packed.data(), Packed.size(), Data.size());
    EXPECT_EQ(Out.size(), 10000u);
    EXPECT_EQ(Out, Data);
    // The bound is the picture's size: a stream that gives more is an error.
    EXPECT_THROW(ZDecompressDefault(Packed.data(), Packed.size(), 9999), EZDecompressionError);
}
