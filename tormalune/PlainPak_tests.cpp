#include "PlainPak.h"

#include "LittleEndian.h"
#include "TestSupport.h"
#include "Vantz.h"
#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
    uint32_t Present = 1, Width = 0, Height = 0;
    int32_t X = 0, Y = 0;
    Bytes Payload; // as stored: deflated and scrambled
    bool Listed = true;
};

// A payload as the variant stores a picture.
Bytes Scrambled(const Bytes& Plain) {
    Bytes Z = ZCompress(Plain.data(), Plain.size());
    TVantz::XorData(Z.data(), uint32_t(Z.size()), PlainPakPassword);
    return Z;
}
Bytes BmpOf(const TDIB& Pic) {
    return Pic.SaveToMemory();
}

// A plain-variant file: head of 1128 bytes (First at 0), records, then the payloads.
Bytes PlainFile(const std::vector<Entry>& Entries, const char* First = "PLAIN") {
    Bytes F(PlainPakHeaderSize + PlainPakRecordSize * Entries.size(), 0);
    std::memcpy(F.data(), First, std::strlen(First));
    le::PutU32(F.data() + PlainPakCountOffset, uint32_t(Entries.size()));
    for (size_t i = 0; i < Entries.size(); ++i) {
        const Entry& E = Entries[i];
        uint8_t* R = F.data() + PlainPakHeaderSize + PlainPakRecordSize * i;
        le::PutU32(R, E.Present);
        le::PutU32(R + 4, E.Width);
        le::PutU32(R + 8, E.Height);
        le::PutI32(R + 12, E.X);
        le::PutI32(R + 16, E.Y);
        if (!E.Payload.empty()) {
            le::PutU32(R + 24, uint32_t(F.size()));
            le::PutU32(R + 28, uint32_t(E.Payload.size()));
            F.insert(F.end(), E.Payload.begin(), E.Payload.end());
        }
    }
    return F;
}

std::unique_ptr<TDIB> Pattern(int W, int H, int Bits) {
    auto P = NewArchiveDIB(W, H, Bits);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < P->WidthBytes(); ++c)
            P->ScanLine(r)[c] = uint8_t(1 + (r * 5 + c * 3) % 200);
    return P;
}

std::unique_ptr<TVantz> Open(const std::string& Name, const std::string& PassWord = "any") {
    auto V = std::make_unique<TVantz>(Name);
    V->InputPassWord(PassWord);
    V->Initialize();
    return V;
}

} // namespace

TEST(PlainPak, OpensReadOnlyWithAnyPassword) {
    TTempDir D;
    const std::string Name = D / "p.Pak";
    auto A = Pattern(6, 4, 24), B = Pattern(3, 3, 8);
    WriteBytes(Name, PlainFile({{1, 6, 4, 7, -8, Scrambled(BmpOf(*A))},
                                {0, 3, 3, 1, 1, Scrambled(BmpOf(*B))},
                                {1, 1, 9, 0, 0, Scrambled(BmpOf(*B))},
                                {1, 3, 3, 2, 3, {}},
                                {1, 3, 3, 5, 5, Scrambled(BmpOf(*B))}}));
    const Bytes Before = FileBytes(Name);
    for (const char* PassWord : {"pw", "", "quintarose"}) {
        auto V = Open(Name, PassWord);
        ASSERT_TRUE(V->Initialized());
        EXPECT_TRUE(V->PlainPak());
        EXPECT_TRUE(V->ReadOnly());
        // The windows say why edits are refused.
        EXPECT_EQ(V->ReadOnlyReason(), PlainPakReason(Name));
        // Nothing is wrong with it: there is nothing to warn of on opening.
        EXPECT_TRUE(V->OpenWarning().empty());
        EXPECT_EQ(V->ImageCount(), 5);
        int x = 0, y = 0;
        auto P = V->Get(0, x, y);
        auto* Pic = dynamic_cast<TDIB*>(P.get());
        ASSERT_TRUE(Pic);
        EXPECT_EQ(Pic->Width(), 6);
        EXPECT_EQ(Pic->BitCount(), 24);
        EXPECT_EQ(std::memcmp(Pic->PBits(), A->PBits(), A->Size()), 0);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, -8);
        EXPECT_EQ(V->GetPoint(0), (TPoint{7, -8}));
        EXPECT_TRUE(V->GetBitmap(4));
        // Not present, one pixel wide: no picture from either reader.
        for (int i : {1, 2}) {
            EXPECT_FALSE(V->GetBitmap(i)) << i;
            EXPECT_FALSE(V->Get(i, x, y)) << i;
        }
        // No payload: Get gives the placeholder (the test for stored bytes comes first),
        // GetBitmap no picture.
        EXPECT_FALSE(V->GetBitmap(3));
        auto Empty = V->Get(3, x, y);
        ASSERT_TRUE(Empty);
        EXPECT_EQ(Empty->Width(), 0);
        EXPECT_EQ(V->GetPoint(3), (TPoint{}));
        EXPECT_EQ(V->GetImageInfo(0).size(), 32u);
        EXPECT_TRUE(V->GetImageInfo(3).empty());
    }
    // Every edit is refused up front; the file never changes.
    auto V = Open(Name);
    EXPECT_FALSE(V->Add(*A, 0, 0, 0, nullptr));
    V->BeginUpdate(0);
    EXPECT_FALSE(V->Replace(0, *A, 0, 0, 0, nullptr));
    EXPECT_FALSE(V->Insert(0, *A, 0, 0, 0, nullptr));
    V->EndUpdate();
    EXPECT_FALSE(V->Delete(0, 0, nullptr));
    EXPECT_FALSE(V->Fill(0, 0, nullptr));
    EXPECT_THROW(V->SetPoint(0, {1, 1}), EReadOnlyArchive);
    EXPECT_EQ(V->GetPoint(0), (TPoint{7, -8}));
    EXPECT_FALSE(V->ChangePassword("neu"));
    EXPECT_EQ(FileBytes(Name), Before);
}

TEST(PlainPak, AFileThatDoesNotFitIsNoPlainVariant) {
    TTempDir D;
    const std::string Name = D / "p.Pak";
    auto A = Pattern(4, 4, 8);
    Bytes F = PlainFile({{1, 4, 4, 0, 0, Scrambled(BmpOf(*A))}});
    // The count does not fit the file; negative; a record past the end; a head cut short.
    for (uint32_t Count : {2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes G = F;
        le::PutU32(G.data() + PlainPakCountOffset, Count);
        WriteBytes(Name, G);
        EXPECT_FALSE(Open(Name)->Initialized()) << Count;
    }
    for (uint32_t Off : {uint32_t(F.size()), 0xFFFFFFF0u}) {
        Bytes G = F;
        le::PutU32(G.data() + PlainPakHeaderSize + 24, Off);
        WriteBytes(Name, G);
        EXPECT_FALSE(Open(Name)->Initialized()) << Off;
    }
    WriteBytes(Name, Bytes(F.begin(), F.begin() + 1127));
    EXPECT_FALSE(Open(Name)->Initialized());
    // A record without a payload may say anything about where it is.
    Bytes G = PlainFile({{1, 4, 4, 0, 0, {}}});
    le::PutU32(G.data() + PlainPakHeaderSize + 24, 0xFFFFFFF0u);
    WriteBytes(Name, G);
    EXPECT_TRUE(Open(Name)->Initialized());
    // A wrong password on a file of our own magic text is never read as the variant.
    WriteBytes(Name, PlainFile({{1, 4, 4, 0, 0, Scrambled(BmpOf(*A))}}, "TEVU."));
    EXPECT_FALSE(Open(Name)->Initialized());
}

TEST(PlainPak, PayloadsThatDoNotDecode) {
    TTempDir D;
    const std::string Name = D / "p.Pak";
    auto A = Pattern(4, 4, 8);
    // A 4 x 4 BMP that inflates far past the size of its own headers.
    Bytes Bomb = BmpOf(*A);
    Bomb.resize(4u << 20, 0);
    Bytes NotBmp(200, 7);
    Bytes Damaged = Scrambled(BmpOf(*A));
    Damaged[Damaged.size() / 2] ^= 0x55;
    WriteBytes(Name, PlainFile({{1, 4, 4, 0, 0, Scrambled(Bomb)},
                                {1, 4, 4, 0, 0, Scrambled(NotBmp)},
                                {1, 4, 4, 0, 0, Damaged},
                                {1, 4, 4, 0, 0, Bytes(50, 9)},
                                {1, 4, 4, 0, 0, Scrambled(Bytes(4u << 20, 0))}}));
    auto V = Open(Name);
    ASSERT_TRUE(V->Initialized());
    int x, y;
    for (int i = 0; i < 5; ++i) {
        // Get gives the placeholder, never a picture out of nothing.
        auto P = V->Get(i, x, y);
        ASSERT_TRUE(P) << i;
        EXPECT_EQ(P->Width(), 0) << i;
    }
    EXPECT_THROW(V->GetBitmap(0), EZDecompressionError);
    EXPECT_THROW(V->GetBitmap(1), EDIBError);
    EXPECT_THROW(V->GetBitmap(4), EDIBError); // zeros are no BMP headers
}

TEST(PlainPak, TheRecordsSidesDoNotBoundTheBmp) {
    // Sides of 0xFFFFFFFF (or any other above 1) with a sound BMP payload: the BMP's picture,
    // bounded by its own headers.
    TTempDir D;
    const std::string Name = D / "s.Pak";
    auto A = Pattern(5, 3, 24), Big = Pattern(300, 200, 32);
    WriteBytes(Name, PlainFile({{1, 0xFFFFFFFFu, 0xFFFFFFFFu, 4, 5, Scrambled(BmpOf(*A))},
                                {1, 40000, 2, 0, 0, Scrambled(BmpOf(*Big))},
                                {1, 2, 2, 0, 0, Scrambled(BmpOf(*Big))}}));
    const Bytes Before = FileBytes(Name);
    auto V = Open(Name);
    ASSERT_TRUE(V->Initialized());
    int x = 0, y = 0;
    auto P = V->Get(0, x, y);
    auto* Pic = dynamic_cast<TDIB*>(P.get());
    ASSERT_TRUE(Pic);
    EXPECT_EQ(Pic->Width(), 5);
    EXPECT_EQ(Pic->Height(), 3);
    EXPECT_EQ(std::memcmp(Pic->PBits(), A->PBits(), A->Size()), 0);
    EXPECT_EQ((TPoint{x, y}), (TPoint{4, 5}));
    for (int i : {1, 2}) {
        TGraphic* G = V->GetBitmap(i);
        ASSERT_TRUE(G) << i;
        EXPECT_EQ(G->Width(), 300) << i;
        EXPECT_EQ(G->Height(), 200) << i;
    }
    // Read-only: an empty save leaves the file as it was.
    V->BeginUpdate(-1);
    V->EndUpdate();
    EXPECT_EQ(FileBytes(Name), Before);
}

TEST(PlainPak, ABmpOverTheDecodeLimitGivesNone) {
    // A BMP whose headers claim 32767 x 32767 at 32 bits (4 GiB of rows) is never inflated.
    TTempDir D;
    const std::string Name = D / "l.Pak";
    auto A = Pattern(4, 4, 32);
    Bytes Bmp = BmpOf(*A);
    le::PutI32(Bmp.data() + 18, 32767);
    le::PutI32(Bmp.data() + 22, 32767);
    WriteBytes(Name, PlainFile({{1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, Scrambled(Bmp)}}));
    auto V = Open(Name);
    ASSERT_TRUE(V->Initialized());
    EXPECT_FALSE(V->GetBitmap(0));
}
