/*
 * Checks that the ZLibEx compressors write plain zlib streams that zlib's own uncompress accepts,
 * and that the thread's kept buffer and another thread give the same bytes. It also checks that
 * ZDecompressInto agrees with the growing ZDecompress on sound and faulty streams, and that
 * ZDecompressPrefix reads only the bytes asked for. Noise and Sprite make inputs that depend only
 * on their seed. IntoResult and GrowingResult turn each decoder's bytes or error message into a
 * string, so the two can be compared case by case.
 */
#include "ZLibEx.h"

#include "CompressUnit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t N, uint32_t Seed) {
    Bytes V(N);
    for (auto& B : V) {
        // A linear congruential step; each byte is the state's top 8 bits, so a given N and Seed
        // always give the same bytes.
        Seed = Seed * 1664525u + 1013904223u;
        B = uint8_t(Seed >> 24);
    }
    return V;
}

// Sprite-like bytes: runs of a few values with noise in between.
Bytes Sprite(size_t N, uint32_t Seed) {
    Bytes V = Noise(N, Seed);
    for (size_t i = 0; i < N; ++i)
        if ((i / 37) % 3 != 0) V[i] = uint8_t(i / 500);
    return V;
}

// zlib's own one-shot inflate of a stream expected to give Size bytes.
Bytes ZlibUncompress(const Bytes& Stream, size_t Size) {
    // One spare byte makes a stream that gives more than Size bytes still return Z_OK, and the
    // extra byte then fails the comparison.
    Bytes Out(Size + 1);
    uLongf OutSize = uLongf(Out.size());
    EXPECT_EQ(uncompress(Out.data(), &OutSize, Stream.data(), uLong(Stream.size())), Z_OK);
    Out.resize(OutSize);
    return Out;
}

// The bytes ZDecompressInto gives, or the message of what it raised.
std::string IntoResult(const Bytes& Stream, size_t MaxOut) {
    // The 16 bytes past MaxOut are guards set to 0xEE; a changed guard shows a write beyond the
    // room given.
    Bytes Out(MaxOut + 16, 0xEE);
    try {
        const size_t Got = ZDecompressInto(Stream.data(), Stream.size(), Out.data(), MaxOut);
        for (size_t i = MaxOut; i < Out.size(); ++i)
            if (Out[i] != 0xEE) return "written past the buffer";
        return std::string(Out.begin(), Out.begin() + std::ptrdiff_t(Got));
    } catch (const EZDecompressionError& E) {
        return std::string("error: ") + E.what();
    }
}

std::string GrowingResult(const Bytes& Stream, size_t MaxOut) {
    try {
        const Bytes Out = ZDecompress(Stream.data(), Stream.size(), MaxOut);
        return std::string(Out.begin(), Out.end());
    } catch (const EZDecompressionError& E) {
        return std::string("error: ") + E.what();
    }
}

TEST(ZLibEx, CompressedStreamsAreZlibStreams) {
    const Bytes Inputs[] = {Bytes(), Bytes(1, 7), Bytes(1000, 0), Noise(70000, 3),
                            Sprite(300000, 4)};
    for (int Level : {-1, 6, 9}) {
        for (const Bytes& In : Inputs) {
            SCOPED_TRACE(std::to_string(Level) + " / " + std::to_string(In.size()));
            const Bytes Stream = ZCompress(In.data(), In.size(), Level);
            // zlib's header: deflate with a 32K window, the level hint of the level.
            ASSERT_GE(Stream.size(), 6u);
            EXPECT_EQ(Stream[0], 0x78);
            // Levels -1 and 6 share one level hint; only level 9 carries another.
            EXPECT_EQ(Stream[1], Level == 9 ? 0xDA : 0x9C);
            EXPECT_EQ(ZlibUncompress(Stream, In.size()), In);
            Bytes Out(In.size());
            EXPECT_EQ(ZDecompressInto(Stream.data(), Stream.size(), Out.data(), Out.size()),
                      In.size());
            EXPECT_EQ(Out, In);
            // ZCompressed at the same level must match ZCompress byte for byte.
            const ZCompressed Kept(In.data(), In.size(), Level);
            EXPECT_EQ(Bytes(Kept.data(), Kept.data() + Kept.size()), Stream);
        }
    }
    // The packing of kind 2 and the buffer routine make zlib streams as well.
    const Bytes Block = Sprite(5000, 9);
    Bytes Packed(ZCompressEstimate(Block.size()));
    Packed.resize(CompressData(2, Block.data(), Packed.data(), 100, 50, 1));
    EXPECT_EQ(ZlibUncompress(Packed, Block.size()), Block);
    // Level 10 lies outside 0 to 9, so ZCompress raises.
    EXPECT_THROW(ZCompress(Block.data(), Block.size(), 10), EZCompressionError);
}

TEST(ZLibEx, LargeStreamsAndOtherThreadsGetTheSameStreams) {
    const Bytes Big = Sprite(6 << 20, 5); // past what the thread's own buffer is kept for
    const Bytes Small = Sprite(20000, 6);
    const Bytes BigStream = ZCompress(Big.data(), Big.size());
    const Bytes SmallStream = ZCompress(Small.data(), Small.size());
    EXPECT_EQ(ZlibUncompress(BigStream, Big.size()), Big);
    Bytes Other[2];
    // The other thread uses its own coders and buffer, yet its streams for both sizes must equal
    // the main thread's.
    std::thread T([&] {
        Other[0] = ZCompress(Small.data(), Small.size());
        Other[1] = ZCompress(Big.data(), Big.size());
    });
    T.join();
    EXPECT_EQ(Other[0], SmallStream);
    EXPECT_EQ(Other[1], BigStream);
}

TEST(ZLibEx, InflatingIntoABufferAgreesWithTheGrowingInflate) {
    const Bytes Plain = Sprite(20000, 7);
    const Bytes Sound = ZCompress(Plain.data(), Plain.size());
    struct Case {
        const char* What;
        Bytes Stream;
        size_t MaxOut;
    };
    std::vector<Case> Cases = {
        {"sound", Sound, Plain.size()},
        {"room to spare", Sound, Plain.size() + 100},
        {"bytes behind the stream", Sound, Plain.size()},
        {"too long for the buffer", Sound, Plain.size() - 1},
        {"cut short", Bytes(Sound.begin(), Sound.begin() + std::ptrdiff_t(Sound.size() / 2)),
         Plain.size()},
        {"damaged", Sound, Plain.size()},
        {"wrong check value", Sound, Plain.size()},
        {"needs a dictionary", Bytes{0x78, 0xBB, 0, 0, 0, 1, 3, 0}, 100},
        {"garbage", Noise(300, 8), 1000},
        {"empty", Bytes(), 100},
        {"nothing fits", Sound, 0},
    };
    // Cases 2, 5 and 6 are altered by index after the list is built: five trailing bytes, a
    // flipped byte a third of the way in, and a flipped last byte of the check value; reordering
    // the list would alter the wrong cases.
    Cases[2].Stream.insert(Cases[2].Stream.end(), {1, 2, 3, 4, 5});
    Cases[5].Stream[Cases[5].Stream.size() / 3] ^= 0x55;
    Cases[6].Stream.back() ^= 1;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // The growing inflate is the reference: ZDecompressInto must give the same bytes or the
        // same error message.
        const std::string Expected = GrowingResult(C.Stream, C.MaxOut);
        EXPECT_EQ(IntoResult(C.Stream, C.MaxOut), Expected);
    }
    // The loop only checks agreement, so the sound stream is also compared directly with the plain
    // bytes.
    EXPECT_EQ(IntoResult(Sound, Plain.size()), std::string(Plain.begin(), Plain.end()));
}

TEST(ZLibEx, APrefixReadsOnlyTheBytesAskedFor) {
    // A stream of 64 MiB of zeros behind a short text: its prefix costs nothing.
    std::vector<uint8_t> Plain(size_t(64) << 20, 0);
    const char Text[] = "BM header";
    std::copy(Text, Text + 9, Plain.begin());
    const std::vector<uint8_t> Z = ZCompress(Plain.data(), Plain.size());
    const std::vector<uint8_t> P = ZDecompressPrefix(Z.data(), Z.size(), 9);
    EXPECT_EQ(std::string(P.begin(), P.end()), "BM header");
    // A stream shorter than the prefix gives what it has; a damaged one raises.
    const std::vector<uint8_t> Short = ZCompress(Plain.data(), 4);
    // Short holds only 4 bytes, so a prefix of 9 gives 4.
    EXPECT_EQ(ZDecompressPrefix(Short.data(), Short.size(), 9).size(), 4u);
    std::vector<uint8_t> Bad = Z;
    Bad[2] ^= 0xFF;
    Bad[3] ^= 0xFF;
    // Bytes 2 and 3 are the first after the two-byte header, so the damage lies inside the
    // prefix's reach.
    EXPECT_THROW(ZDecompressPrefix(Bad.data(), Bad.size(), 9), EZDecompressionError);
}

} // namespace
