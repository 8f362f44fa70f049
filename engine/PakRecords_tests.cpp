// Tests of the password change's header coding shared by both Pak classes: every stored
// record's header moves from the old key to the new, payloads and empty records stay, and the
// records then match the rewritten file.
#include "PakRecords.h"

#include "GameImages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> RecordBytes(const TImageData& Rec) {
    return {Rec.Image.data(), Rec.Image.data() + Rec.DataSize};
}

} // namespace

TEST(PakRecords, ReencipheredHeadersDecipherWithTheNewKeyAndPayloadsStay) {
    const TPakKey Old = PakArchiveKey("old"), New = PakArchiveKey("new");
    auto Pic = NewArchiveDIB(6, 5, 8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            Pic->ScanLine(y)[x] = uint8_t(x * 7 + y);
    std::vector<std::unique_ptr<TImageData>> Records;
    Records.push_back(PakEncodeNewer(*Pic, 3, -4, 1, nullptr, Old));
    Records.push_back(std::make_unique<TImageData>()); // empty
    Records.push_back(PakEncodeOlder(*Pic, -1, 2, 2, 8, Old, -1));
    ASSERT_TRUE(Records[0] && Records[2]);
    std::vector<std::vector<uint8_t>> Before;
    for (const auto& R : Records)
        Before.push_back(RecordBytes(*R));

    int Calls = 0;
    const auto Heads = PakReencipherHeaders(Records, Old, New, [&Calls] { ++Calls; });
    EXPECT_EQ(Calls, 3);
    ASSERT_EQ(Heads.size(), 3u);
    EXPECT_EQ(Heads[1], (std::array<uint8_t, 16>{}));
    std::array<std::array<uint8_t, 16>, 3> Plain{};
    for (size_t i : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RecordBytes(*Records[i]), Before[i]); // the records are not touched yet
        Plain[i] = PakRecordHeader(*Records[i], Old).Bytes;
        const TPakImageInfo PlainInfo = PakRecordHeader(*Records[i], Old);
        std::array<uint8_t, 16> H = Heads[i];
        PakDecrypt(New, H.data(), size_t(Records[i]->HeaderSize));
        EXPECT_EQ(H, PlainInfo.Bytes);
    }

    const TPakLayoutPlan Plan = PakPlanLayout(Records, true, 262);
    PakAdoptRewrite(Records, Heads, Plan);
    for (size_t i : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(i);
        const TImageData& R = *Records[i];
        EXPECT_EQ(R.OffSet, Plan.Offsets[i]);
        EXPECT_EQ(std::memcmp(R.Image.data(), Heads[i].data(), size_t(R.HeaderSize)), 0);
        EXPECT_EQ(PakRecordHeader(R, New).Bytes, Plain[i]);
        const std::vector<uint8_t> After = RecordBytes(R);
        EXPECT_TRUE(std::equal(After.begin() + R.HeaderSize, After.end(),
                               Before[i].begin() + R.HeaderSize)); // payload kept
    }
    EXPECT_EQ(Records[1]->DataSize, 0);
}
