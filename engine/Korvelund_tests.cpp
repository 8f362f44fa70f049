/*
 * Tests TKorvelund against real files in a temporary directory. Pak files are built byte by byte
 * (prefix, header enciphered with the version's header key, check word enciphered with the archive
 * key) and opened through the required InputPassWord, CheckPassword, Initialize sequence. Pictures
 * are then added, saved with EndUpdate, and both the raw file bytes and the decoded pictures are
 * read back. Helpers read and write the header, check word, index and image headers directly, so
 * the tests can assert the exact layout of both record layouts. Other tests damage saved files,
 * cap the process's file size or throw through g_PakAdoptHook, and check that the file, records
 * and key end as the header documents.
 */
#include "Korvelund.h"

#include "ArchiveTestSupport.h"
#include "FileFind.h"
#include "LittleEndian.h"
#include "PngImage.h"
#include "TestSupport.h"
#include "Wil.h"
#include "Wzl.h"
#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Names a file inside the temporary directory, as the string the archive constructors take.
struct TempDir : TTempDir {
    std::string File(const std::string& Name) const { return *this / Name; }
};

// Whole-file byte vectors: every check that a rewrite left a file unchanged compares these byte
// for byte.
Bytes ReadAll(const std::string& Name) {
    return FileBytes(Name);
}
void WriteAll(const std::string& Name, const Bytes& Data) {
    WriteBytes(Name, Data);
}

// A picture whose pixel bytes (not the row padding) follow a pattern without zeros.
std::unique_ptr<TDIB> MakePic(int W, int H, int Bits, int Seed = 1) {
    // NewArchiveDIB rows may carry padding; only the first W * Bpp bytes of each row are set,
    // which is why SamePixels ignores the rest.
    auto P = NewArchiveDIB(W, H, Bits);
    const int Bpp = Bits / 8;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W * Bpp; ++c)
            P->ScanLine(r)[c] = uint8_t(1 + (r * 31 + c * 7 + Seed * 13) % 250);
    return P;
}

// True when both pictures have the same size, depth and pixel bytes (padding ignored).
::testing::AssertionResult SamePixels(const TDIB& A, const TDIB& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.BitCount() != B.BitCount())
        return ::testing::AssertionFailure()
               << A.Width() << "x" << A.Height() << "x" << A.BitCount() << " vs " << B.Width()
               << "x" << B.Height() << "x" << B.BitCount();
    // Bytes per row without padding: a 7-pixel 8-bit row compares 7 bytes although it is stored in
    // 8.
    const size_t N = size_t(A.Width()) * size_t(A.BitCount() / 8);
    for (int r = 0; r < A.Height(); ++r)
        if (std::memcmp(A.ScanLine(r), B.ScanLine(r), N) != 0)
            return ::testing::AssertionFailure() << "row " << r << " differs";
    return ::testing::AssertionSuccess();
}

const TDIB* AsDIB(const TGraphic* G) {
    // Null when the picture is no TDIB, e.g. the TPngImage of an alpha picture, so tests assert on
    // it before dereferencing.
    return dynamic_cast<const TDIB*>(G);
}

TPakFileHeader ReadHeader(const Bytes& File, int Version) {
    TPakFileHeader H;
    // Copies the 256 header bytes from the version's header position and deciphers them with that
    // version's built-in header key, giving the header as the class reads it.
    std::memcpy(H.data(), File.data() + PakHeaderPos(Version), PakHeaderSize);
    PakDecrypt(PakHeaderKey(Version), H.data(), H.size());
    return H;
}
void PutHeader(Bytes& File, int Version, TPakFileHeader H) {
    // Zeroes everything from KeyData to the end before enciphering, as the class writes headers.
    // The old version-0 form, which keeps the key there, is therefore built by hand in its own
    // test.
    std::fill(H.begin() + pakhdr::KeyData, H.end(), uint8_t(0));
    PakEncrypt(PakHeaderKey(Version), H.data(), H.size());
    std::memcpy(File.data() + PakHeaderPos(Version), H.data(), H.size());
}
std::string CheckWordOf(const TPakFileHeader& H, const std::string& PassWord) {
    // The check code is a length byte followed by that many bytes enciphered with the key of the
    // password. A wrong password deciphers them to other bytes, which is how the tests see which
    // password a file was written for.
    std::string W(reinterpret_cast<const char*>(H.data() + pakhdr::CheckCode + 1),
                  H[pakhdr::CheckCode]);
    PakDecrypt(PakArchiveKey(PassWord), reinterpret_cast<uint8_t*>(W.data()), W.size());
    return W;
}
void PutCheckWord(TPakFileHeader& H, const std::string& Word, const std::string& PassWord) {
    // The length byte stays plain; only the word itself is enciphered.
    H[pakhdr::CheckCode] = uint8_t(Word.size());
    std::memcpy(H.data() + pakhdr::CheckCode + 1, Word.data(), Word.size());
    PakEncrypt(PakArchiveKey(PassWord), H.data() + pakhdr::CheckCode + 1, Word.size());
}

// An empty Pak file of a header version and layout.
Bytes BuildPak(int Version, uint8_t Layout, int Bits, const std::string& PassWord,
               const std::string& Word = "KORVELUND2") {
    Bytes F;
    // The version prefixes are 5, 10 and 13 bytes long, so the header starts right after them.
    if (Version == 0) {
        F = {'Z', 'O', 'B', 'R', 'A'};
    } else if (Version == 1) {
        F = {9, 'K', 'O', 'R', 'V', 'E', 'L', 'U', 'N', 'D'};
    } else {
        F = {10, 'K', 'O', 'R', 'V', 'E', 'L', 'U', 'N', 'D', '2', 0, 0};
    }
    // Zero-fills up to the data start. For version 0 this includes the one byte after the header:
    // header at 5..260, extra byte 261, data from 262.
    F.resize(size_t(PakDataStart(Version)), 0);
    TPakFileHeader H{};
    H[pakhdr::bfType] = Layout;
    // An index offset equal to the data start with a count of 0 gives an empty archive in either
    // layout.
    le::PutU32(H.data() + pakhdr::IndexOffset, uint32_t(PakDataStart(Version)));
    le::PutU16(H.data() + pakhdr::BitCount, uint16_t(Bits));
    PutCheckWord(H, Word, PassWord);
    PutHeader(F, Version, H);
    return F;
}

// Opens a Pak file with a password; none when the check fails.
std::unique_ptr<TKorvelund> Open(const std::string& Name, const std::string& PassWord) {
    // The order the class requires. Initialize runs only after CheckPassword returned true.
    auto K = std::make_unique<TKorvelund>(Name);
    K->InputPassWord(PassWord);
    if (!K->CheckPassword()) return nullptr;
    K->Initialize();
    return K;
}

bool Passes(const std::string& Name, const std::string& PassWord) {
    // Checks only and never Initializes. With the right password CheckPassword may still convert
    // an old version-0 file, so even this call can rewrite the file.
    TKorvelund K(Name);
    K.InputPassWord(PassWord);
    return K.CheckPassword();
}

// The deciphered index of a newer-layout file.
std::vector<int32_t> NewerIndex(const Bytes& File, int Version, const std::string& PassWord) {
    TPakFileHeader H = ReadHeader(File, Version);
    const uint32_t N = le::GetU32(H.data() + pakhdr::ImageCount);
    const uint32_t At = le::GetU32(H.data() + pakhdr::IndexOffset);
    // Reads N 4-byte offsets at IndexOffset. This holds only for the newer layout, whose index
    // sits there; an empty picture's entry reads 0.
    Bytes Index(File.begin() + At, File.begin() + At + 4 * N);
    PakDecrypt(PakArchiveKey(PassWord), Index.data(), Index.size());
    std::vector<int32_t> V;
    for (uint32_t i = 0; i < N; ++i)
        V.push_back(le::GetI32(Index.data() + 4 * i));
    return V;
}

// Limits the size of files this process may write, for injecting write failures.
struct FileSizeLimit {
    rlimit Old{};
    explicit FileSizeLimit(rlim_t Bytes) {
        // With SIGXFSZ ignored, a write past the limit fails with an error, which the archive
        // raises as EStreamError, instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit L = Old;
        // Only the soft limit changes. The destructor restores the old limits so later tests can
        // write files of any size.
        L.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &L);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Old); }
};

TEST(Korvelund, CreateFileWritesAnEmptyVersion2File) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund Maker(Name);
    // CreateFile writes the file but does not open it: the object stays uninitialised.
    ASSERT_TRUE(Maker.CreateFile(16, "pw"));
    EXPECT_FALSE(Maker.Initialized());
    const Bytes F = ReadAll(Name);
    // 269 bytes = 13-byte version-2 prefix + 256-byte header, with no index entries and no
    // records.
    ASSERT_EQ(F.size(), 269u);
    const Bytes Prefix = {0x0A, 0x4B, 0x4F, 0x52, 0x56, 0x45, 0x4C,
                          0x55, 0x4E, 0x44, 0x32, 0x00, 0x00};
    EXPECT_EQ(Bytes(F.begin(), F.begin() + 13), Prefix);
    const TPakFileHeader H = ReadHeader(F, 2);
    // Size and index offset both equal the data start 269 and the count is 0: an empty archive of
    // layout 2, which is the newer one.
    EXPECT_EQ(le::GetU32(H.data() + pakhdr::Size), 269u);
    EXPECT_EQ(le::GetU32(H.data() + pakhdr::IndexOffset), 269u);
    EXPECT_EQ(le::GetU32(H.data() + pakhdr::ImageCount), 0u);
    EXPECT_EQ(H[pakhdr::bfType], 2);
    EXPECT_EQ(le::GetU16(H.data() + pakhdr::BitCount), 16);
    // The header must be zero from byte 108 to its end; new files carry no key there.
    for (int i = 108; i < 256; ++i)
        ASSERT_EQ(H[size_t(i)], 0) << i;
    EXPECT_EQ(CheckWordOf(H, "pw"), "KORVELUND2");

    auto K = Open(Name, "pw");
    ASSERT_TRUE(K);
    EXPECT_EQ(K->ImageCount(), 0);
    EXPECT_EQ(K->bfType(), 2);
    EXPECT_EQ(K->Version(), 2);
    EXPECT_EQ(K->BitCount(), 16);
    // Passwords are case-sensitive: "PW" gives another archive key, so the check word deciphers to
    // other bytes and the check fails.
    EXPECT_FALSE(Passes(Name, "PW"));
    EXPECT_FALSE(Passes(Name, "other"));

    // A bit count the archives cannot have is taken as 8.
    TKorvelund(Name).CreateFile(12, "pw");
    EXPECT_EQ(Open(Name, "pw")->BitCount(), 8);
}

TEST(Korvelund, CheckWordsCompareExactly) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    struct Case {
        const char* Word;
        bool Passes;
    } Cases[] = {
        {"KORVELUND2", true}, {"KORVELUND", true},   {"ZOBRA", true}, {"korvelund2", false},
        {"Zobra", false},     {"KORVELUND3", false}, {"", false}};
    // Every word is written under "pw" into a version-2 header. The three accepted words pass
    // there whichever version they name. Comparison is exact: other letter case, another digit or
    // an empty word fail.
    for (const Case& C : Cases) {
        WriteAll(Name, BuildPak(2, 2, 8, "pw", C.Word));
        EXPECT_EQ(Passes(Name, "pw"), C.Passes) << C.Word;
    }
}

TEST(Korvelund, VersionDetection) {
    struct Case {
        Bytes Start;
        int Version;
    };
    auto Text = [](const char* S) { return Bytes(S, S + std::strlen(S)); };
    // Puts a leading byte N before the text, as the prefixes of versions 1 and 2 have.
    auto With = [](uint8_t N, const char* S) {
        Bytes B{N};
        B.insert(B.end(), S, S + std::strlen(S));
        return B;
    };
    // Version 0: the text starts with "zobra" or "korvelund" in any letter case. Version 1: a byte
    // 9 before "korvelund" in any case, even with "2" after it. Version 2: a byte 10 or 12 before
    // "KORVELUND2". A byte 8, a misspelt or cut-off name, or no bytes at all give -1.
    const Case Cases[] = {
        {Text("ZOBRA"), 0},          {Text("zobra and more"), 0},
        {Text("Korvelund"), 0},      {Text("KORVELUND"), 0},
        {Text("kOrVeLuNd2"), 0},     {With(9, "KORVELUND"), 1},
        {With(9, "korvelund"), 1},   {With(9, "KORVELUND2"), 1},
        {With(10, "KORVELUND2"), 2}, {With(12, "KORVELUND2XY"), 2},
        {With(8, "KORVELUND"), -1},  {With(10, "KORVELUNX2"), -1},
        {Text("ZOBR"), -1},          {Text("Korvelun"), -1},
        {Text("WIL file"), -1},      {{}, -1},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(PakVersionOf(C.Start.data(), C.Start.size()), C.Version)
            << std::string(C.Start.begin(), C.Start.end());
}

// The heads of Tormalune's Pak family that none of this program's versions starts with.
TEST(Korvelund, TormalunePakHeads) {
    const struct {
        std::string Start;
        bool Tormalune;
    } Cases[] = {
        {"TEVU.", true},   {"TEVU.and more", true},   {"VANTZ", true},
        {"\"test1", true}, {"ZOBRA", false},          {"tevu.", false},
        {"TEVU", false},   {"\x0AKORVELUND2", false}, {"\x09KORVELUND", false},
        {"", false},
    };
    for (const auto& C : Cases) {
        // The head is matched case-sensitively ("tevu." fails) and all 5 bytes are needed ("TEVU"
        // fails).
        const auto* D = reinterpret_cast<const uint8_t*>(C.Start.data());
        EXPECT_EQ(IsTormalunePakHead(D, C.Start.size()), C.Tormalune) << C.Start;
        // Never both: a head is of one program's family.
        if (C.Tormalune) {
            EXPECT_LT(PakVersionOf(D, C.Start.size()), 0) << C.Start;
        }
    }
    // The error names the path and the Tormalune entry, with a kind telling that no password will
    // open the file.
    const TErrorInfo I = TormalunePakInfo("/d/a.Pak");
    EXPECT_EQ(I.Kind, TErrorKind::PakVersionNotOpenable);
    EXPECT_EQ(I.Entry, "Tormalune");
    EXPECT_EQ(I.Path, "/d/a.Pak");
}

TEST(Korvelund, AllVersionsOpenAndSave) {
    TempDir D;
    // Layout 1 is the newer layout, here in each header version.
    for (int V = 0; V <= 2; ++V) {
        const std::string Name = D.File("v" + std::to_string(V) + ".Pak");
        WriteAll(Name, BuildPak(V, 1, 8, "pw"));
        auto K = Open(Name, "pw");
        ASSERT_TRUE(K) << V;
        EXPECT_EQ(K->Version(), V);
        // 262 = 5-byte prefix + 256-byte header + 1 trailing byte for version 0; 266 = 10 + 256;
        // 269 = 13 + 256.
        EXPECT_EQ(K->DataStart(), V == 0 ? 262 : V == 1 ? 266 : 269);
        auto P = MakePic(6, 3, 8);
        ASSERT_TRUE(K->Add(*P, 1, 2, 0, nullptr));
        K->EndUpdate();
        const Bytes F = ReadAll(Name);
        // One 4-byte index entry at the data start, so the only record begins 4 bytes after it.
        EXPECT_EQ(NewerIndex(F, V, "pw"), std::vector<int32_t>{K->DataStart() + 4});
        // Saving a version-0 file keeps the byte after the header, which BuildPak left zero.
        if (V == 0) {
            EXPECT_EQ(F[261], 0); // the byte after a version-0 header
        }
        K.reset();
        K = Open(Name, "pw");
        ASSERT_TRUE(K);
        int X = 0, Y = 0;
        // Get returns a new picture owned by the caller, together with the offsets passed to Add.
        auto G = K->Get(0, X, Y);
        ASSERT_TRUE(AsDIB(G.get()));
        EXPECT_TRUE(SamePixels(*AsDIB(G.get()), *P));
        EXPECT_EQ(X, 1);
        EXPECT_EQ(Y, 2);
    }
}

TEST(Korvelund, OldVersion0FileIsConvertedOnce) {
    TempDir D;
    const std::string Name = D.File("old.Pak");
    Bytes F = BuildPak(0, 2, 8, "pw");
    TPakFileHeader H = ReadHeader(F, 0);
    // In the old form there is no check word: its length byte and the 12 bytes after it are
    // cleared.
    H[pakhdr::CheckCode] = 0;
    std::fill(H.begin() + pakhdr::CheckCode + 1, H.begin() + pakhdr::CheckCode + 13, 0);
    // The old form holds the archive key itself in the header.
    const TPakKey Key = PakArchiveKey("pw");
    std::memcpy(H.data() + pakhdr::KeyData, Key.KeyData.data(), 128);
    std::memcpy(H.data() + pakhdr::Chain, Key.Chain.data(), 20);
    PakEncrypt(PakHeaderKey(0), H.data(), H.size());
    std::memcpy(F.data() + 5, H.data(), 256);
    // A marker in the byte after the header, to show that the conversion keeps it.
    F[261] = 0x5A;
    WriteAll(Name, F);

    // A wrong password converts nothing: the file stays byte for byte as written.
    EXPECT_FALSE(Passes(Name, "other"));
    EXPECT_EQ(ReadAll(Name), F);

    // The right password converts the file in place during CheckPassword. Size, prefix and
    // trailing byte stay; the key fields are zeroed, and a check word "ZOBRA" enciphered with the
    // archive key is written.
    EXPECT_TRUE(Passes(Name, "pw"));
    const Bytes G = ReadAll(Name);
    ASSERT_EQ(G.size(), F.size());
    EXPECT_EQ(G[261], 0x5A);
    EXPECT_EQ(Bytes(G.begin(), G.begin() + 5), Bytes(F.begin(), F.begin() + 5));
    const TPakFileHeader C = ReadHeader(G, 0);
    for (int i = 108; i < 256; ++i)
        ASSERT_EQ(C[size_t(i)], 0) << i;
    EXPECT_EQ(CheckWordOf(C, "pw"), "ZOBRA");

    // Opening again passes with the same password and changes nothing.
    auto K = Open(Name, "pw");
    ASSERT_TRUE(K);
    EXPECT_EQ(ReadAll(Name), G);
    EXPECT_FALSE(Passes(Name, "other"));
}

TEST(Korvelund, NewerLayoutIndexAndRecords) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    auto K = Open(Name, "pw");
    ASSERT_TRUE(K);
    auto P0 = MakePic(7, 3, 8, 1);
    auto P1 = MakePic(2, 2, 8, 2); // 4 pixels: stored empty
    auto P2 = MakePic(5, 1, 8, 3); // 5 pixels: stored
    // Opens an update; the three Add calls go into it and EndUpdate writes the file once.
    K->BeginUpdate(-1);
    ASSERT_TRUE(K->Add(*P0, -3, 4, 0, nullptr));
    ASSERT_TRUE(K->Add(*P1, 0, 0, 0, nullptr));
    ASSERT_TRUE(K->Add(*P2, 9, -9, 0, nullptr));
    K->EndUpdate();
    const int DS0 = K->Record(0)->DataSize;
    EXPECT_EQ(DS0, 16 + 8 * 3); // rows of width 7 are 8 bytes
    EXPECT_EQ(K->Record(1)->DataSize, 0);
    const Bytes F = ReadAll(Name);
    // Data start 269 + three 4-byte entries puts record 0 at 281. The empty picture's entry is 0
    // and takes no bytes, so record 2 follows at 281 + 40.
    EXPECT_EQ(NewerIndex(F, 2, "pw"), (std::vector<int32_t>{281, 0, 281 + DS0}));
    // The file ends with record 2: the newer layout has no trailing byte.
    EXPECT_EQ(F.size(), size_t(281 + DS0 + K->Record(2)->DataSize));

    K.reset();
    K = Open(Name, "pw");
    ASSERT_TRUE(K);
    ASSERT_EQ(K->ImageCount(), 3);
    int X = 7, Y = 7;
    auto G0 = K->Get(0, X, Y);
    EXPECT_TRUE(SamePixels(*AsDIB(G0.get()), *P0));
    EXPECT_EQ((TPoint{X, Y}), (TPoint{-3, 4}));
    auto G1 = K->Get(1, X, Y);
    // The empty entry reads as the 1x1 placeholder with offsets 0.
    EXPECT_EQ(G1->Width(), 1);
    EXPECT_EQ((TPoint{X, Y}), (TPoint{0, 0}));
    // GetBitmap gives the same placeholder, and the entry has no image header.
    EXPECT_EQ(K->GetBitmap(1)->Width(), 1);
    EXPECT_FALSE(K->GetImageInfo(1));
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(2)), *P2));
    EXPECT_EQ(K->GetPoint(2), (TPoint{9, -9}));
    // Beyond the last picture: a new placeholder and offsets 0.
    auto G9 = K->Get(3, X, Y);
    ASSERT_TRUE(G9);
    EXPECT_EQ(G9->Width(), 1);
    EXPECT_EQ((TPoint{X, Y}), (TPoint{0, 0}));
}

TEST(Korvelund, NewerLayoutCompressionAndAlpha) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(32, "pw");
    auto K = Open(Name, "pw");
    ASSERT_TRUE(K);
    auto Flat = NewArchiveDIB(40, 40, 16); // compresses well
    std::mt19937 Rng(5);
    auto Noise = NewArchiveDIB(16, 16, 24); // does not
    // Random bytes, so the zlib stream of Noise cannot be shorter than its rows.
    for (size_t i = 0; i < Noise->Size(); ++i)
        Noise->PBits()[i] = uint8_t(Rng());
    auto Pic = MakePic(10, 4, 32);
    auto Alpha = NewArchiveDIB(10, 4, 8);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 10; ++c)
            Alpha->ScanLine(r)[c] = uint8_t(r * 60 + c);
    K->BeginUpdate(-1);
    // btEncr0 1 asks for compression for Flat and Noise; the first alpha picture passes 0.
    ASSERT_TRUE(K->Add(*Flat, 0, 0, 1, nullptr));
    ASSERT_TRUE(K->Add(*Noise, 0, 0, 1, nullptr));
    ASSERT_TRUE(K->Add(*Pic, 0, 0, 0, Alpha.get()));
    ASSERT_TRUE(K->Add(*Pic, 0, 0, 1, Alpha.get()));
    K->EndUpdate();
    // Noise is kept raw despite the request: a 16-byte header plus 16 rows of 48 bytes (16 pixels
    // x 3 bytes).
    EXPECT_EQ(K->Record(1)->DataSize, 16 + 48 * 16);
    // Raw 32-bit picture with alpha: 160 pixel bytes (10 x 4 x 4), then an 8-bit alpha plane of 4
    // rows padded from 10 to 12 bytes, 48 bytes.
    EXPECT_EQ(K->Record(2)->DataSize, 16 + 160 + 48);

    K.reset();
    K = Open(Name, "pw");
    ASSERT_TRUE(K);
    EXPECT_GT(K->GetImageInfo(0)->Length(), 0);
    EXPECT_TRUE(K->Record(0)->boCompression);
    // A zlib length of 0 in the image header marks the raw record.
    EXPECT_EQ(K->GetImageInfo(1)->Length(), 0);
    EXPECT_EQ(K->GetImageInfo(1)->Code(), 6);
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(0)), *Flat));
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(1)), *Noise));
    // Both alpha pictures decode to TPngImage, whether kept raw (2) or compressed (3), and each
    // pixel's colour and alpha come back.
    for (int i : {2, 3}) {
        EXPECT_TRUE(K->GetImageInfo(i)->HasAlpha());
        auto* Png = dynamic_cast<TPngImage*>(K->GetBitmap(i));
        ASSERT_TRUE(Png) << i;
        ASSERT_TRUE(Png->HasAlpha());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 10; ++c) {
                ASSERT_EQ(Png->PixelAlpha(c, r), Alpha->ScanLine(r)[c]);
                ASSERT_EQ(Png->PixelRGB(c, r), Pic->PixelRGB(c, r));
            }
    }
}

// An open archive of the older layout (bfType 0) in a version-2 file.
std::unique_ptr<TKorvelund> OpenOlder(const std::string& Name, int Bits) {
    // Layout 0 (older) in a version-2 file.
    WriteAll(Name, BuildPak(2, 0, Bits, "pw"));
    return Open(Name, "pw");
}

TEST(Korvelund, OlderLayoutPairsAndSize) {
    TempDir D;
    const std::string Name = D.File("old.Pak");
    auto K = OpenOlder(Name, 8);
    ASSERT_TRUE(K);
    EXPECT_EQ(K->bfType(), 0);
    auto P0 = MakePic(10, 10, 8, 1); // kind 0: 100 payload bytes
    auto P1 = MakePic(10, 5, 8, 2);  // 50 bytes
    auto Tiny = MakePic(4, 1, 8, 3);
    K->BeginUpdate(-1);
    ASSERT_TRUE(K->Add(*P0, 1, 2, 0, nullptr));
    // 4 pixels, stored as an empty entry.
    ASSERT_TRUE(K->Add(*Tiny, 0, 0, 0, nullptr));
    ASSERT_TRUE(K->Add(*P1, 3, 4, 0, nullptr));
    K->EndUpdate();
    // The data start of version 2.
    const int d = 269;
    const Bytes F = ReadAll(Name);
    // Records from d: 112 = 12 + 100 and 62 = 12 + 50, while the empty picture takes nothing. Then
    // 3 pairs of 8 bytes, then one byte.
    EXPECT_EQ(F.size(), size_t(d + 112 + 62 + 24 + 1));
    const TPakFileHeader H = ReadHeader(F, 2);
    EXPECT_EQ(H[pakhdr::bfType], 0);
    // The index offset points at the pairs, after the 174 bytes of records.
    EXPECT_EQ(le::GetU32(H.data() + pakhdr::IndexOffset), uint32_t(d + 174));
    Bytes Pairs(F.begin() + d + 174, F.begin() + d + 174 + 24);
    PakDecrypt(PakArchiveKey("pw"), Pairs.data(), Pairs.size());
    // Each pair is (offset, payload length without the 12-byte header), and the empty picture is
    // (0, 0). 100 and 50 are width times height, so these rows carry no padding.
    const int32_t Want[] = {d, 100, 0, 0, d + 112, 50};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(le::GetI32(Pairs.data() + 4 * i), Want[i]) << i;

    K.reset();
    K = Open(Name, "pw");
    ASSERT_TRUE(K);
    ASSERT_EQ(K->ImageCount(), 3);
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(0)), *P0));
    EXPECT_EQ(K->GetBitmap(1)->Width(), 1);
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(2)), *P1));
    EXPECT_EQ(K->GetPoint(2), (TPoint{3, 4}));
    // Image headers of the older layout are 12 bytes.
    EXPECT_EQ(K->GetImageInfo(2)->HeaderSize, 12);
}

TEST(Korvelund, OlderLayoutRowsSurviveEveryWidth) {
    TempDir D;
    // Widths 5 to 9 cover every remainder modulo 4, so padded and unpadded rows are both tried at
    // each depth.
    for (int Bits : {8, 16, 24, 32}) {
        const std::string Name = D.File("w" + std::to_string(Bits) + ".Pak");
        auto K = OpenOlder(Name, Bits);
        ASSERT_TRUE(K);
        std::vector<std::unique_ptr<TDIB>> Pics;
        K->BeginUpdate(-1);
        // The kind passed as btEncr0 comes back as Code(): pictures 0-4 are kind 0, 5-9 kind 1,
        // 10-14 kind 2, so i / 5.
        for (int Kind : {0, 1, 2})
            for (int W = 5; W <= 9; ++W) {
                Pics.push_back(MakePic(W, 3, Bits, W + Kind));
                ASSERT_TRUE(K->Add(*Pics.back(), W, Kind, uint8_t(Kind), nullptr));
            }
        K->EndUpdate();
        K.reset();
        K = Open(Name, "pw");
        ASSERT_TRUE(K);
        ASSERT_EQ(K->ImageCount(), int(Pics.size()));
        for (int i = 0; i < K->ImageCount(); ++i) {
            EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(i)), *Pics[size_t(i)]))
                << Bits << " bits, picture " << i;
            EXPECT_EQ(K->GetImageInfo(i)->Code(), i / 5);
        }
    }
}

TEST(Korvelund, OlderLayoutConvertsDepthAndStoresLongZlib) {
    TempDir D;
    const std::string Name = D.File("old.Pak");
    auto K = OpenOlder(Name, 16);
    ASSERT_TRUE(K);
    // A 24-bit picture in a 16-bit older-layout archive, which stores it at 16 bits.
    auto P = NewArchiveDIB(6, 2, 24);
    for (int c = 0; c < 6; ++c)
        std::memcpy(P->ScanLine(0) + 3 * c, "\xFF\x00\x00", 3); // blue
    std::mt19937 Rng(3);
    auto Noise = NewArchiveDIB(6, 6, 16);
    for (size_t i = 0; i < Noise->Size(); ++i)
        Noise->PBits()[i] = uint8_t(Rng());
    K->BeginUpdate(-1);
    ASSERT_TRUE(K->Add(*P, 0, 0, 1, nullptr));
    ASSERT_TRUE(K->Add(*Noise, 0, 0, 2, nullptr));
    K->EndUpdate();
    // Kind 2 keeps the stream even when it is longer than the rows.
    EXPECT_GT(K->Record(1)->DataSize - 12, 6 * 6 * 2);
    const TDIB* G = AsDIB(K->GetBitmap(0));
    ASSERT_TRUE(G);
    EXPECT_EQ(G->BitCount(), 16);
    // Only the high bits of each channel survive 16 bits. Masked to the top 5 bits of each
    // channel, the blue row reads back as 0x0000F8.
    EXPECT_EQ(G->PixelRGB(0, 0) & 0xF8F8F8u, 0x0000F8u);
    // Row 1 was never set and stays 0.
    EXPECT_EQ(G->PixelRGB(0, 1), 0u);
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(1)), *Noise));
}

TEST(Korvelund, SetPointWritesOnlySavedPictures) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    auto K = Open(Name, "pw");
    auto P = MakePic(5, 5, 8);
    K->BeginUpdate(-1);
    K->Add(*P, 1, 1, 0, nullptr);
    K->SetPoint(0, {50, 60}); // not saved yet: nothing changes
    K->EndUpdate();
    // EndUpdate writes the offsets given to Add, so the earlier SetPoint on the unsaved picture
    // left no trace.
    EXPECT_EQ(K->GetPoint(0), (TPoint{1, 1}));
    // The picture is saved now, so SetPoint writes its offsets into the file at once, without
    // EndUpdate, as the reopen below shows.
    K->SetPoint(0, {-50, 60});
    EXPECT_EQ(K->GetPoint(0), (TPoint{-50, 60}));
    K.reset();
    EXPECT_EQ(Open(Name, "pw")->GetPoint(0), (TPoint{-50, 60}));
}

TEST(Korvelund, ReadsAreRefusedWhileAnUpdateIsOpen) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    auto K = Open(Name, "pw");
    auto P = MakePic(5, 5, 8);
    K->Add(*P, 3, 4, 0, nullptr);
    K->EndUpdate();
    // While an update is open, pictures read as the placeholder and have no image info, but
    // offsets still read.
    K->BeginUpdate(-1);
    EXPECT_EQ(K->GetBitmap(0)->Width(), 1);
    EXPECT_FALSE(K->GetImageInfo(0));
    EXPECT_EQ(K->GetPoint(0), (TPoint{3, 4}));
    K->EndUpdate();
    EXPECT_EQ(K->GetBitmap(0)->Width(), 5);
}

TEST(Korvelund, TrimKeepsAOnePixelMargin) {
    TempDir D;
    for (uint8_t Layout : {uint8_t(2), uint8_t(0)}) {
        const std::string Name = D.File("t" + std::to_string(Layout) + ".Pak");
        WriteAll(Name, BuildPak(2, Layout, 8, "pw"));
        auto K = Open(Name, "pw");
        ASSERT_TRUE(K);
        // A black picture with a 2x2 block of 200 at rows 6-7 and columns 4-5.
        auto P = NewArchiveDIB(10, 10, 8);
        for (int r = 6; r <= 7; ++r)
            for (int c = 4; c <= 5; ++c)
                P->ScanLine(r)[c] = 200;
        auto Full = MakePic(10, 10, 8);
        auto Small = MakePic(4, 4, 8);
        K->BeginUpdate(-1);
        K->Add(*P, 10, 20, 1, nullptr);
        K->Add(*Full, 0, 0, 1, nullptr);
        K->Add(*Small, 0, 0, 0, nullptr);
        K->EndUpdate();
        K->BeginUpdate(-1);
        // The trim keeps a 1-pixel margin: rows 5-8 and columns 3-6, a 4x4 picture. The offsets
        // move by (3, 5), from (10, 20) to (13, 25).
        ASSERT_TRUE(K->AutoChange(0));
        // Full has content in every pixel and Small is only 4x4; neither is trimmed, so both
        // return false.
        EXPECT_FALSE(K->AutoChange(1));
        EXPECT_FALSE(K->AutoChange(2));
        K->EndUpdate();
        const TDIB* G = AsDIB(K->GetBitmap(0));
        ASSERT_TRUE(G);
        EXPECT_EQ(G->Width(), 4);
        EXPECT_EQ(G->Height(), 4);
        // Pixel (1, 1) of the trimmed picture is the original row 6, column 4.
        EXPECT_EQ(G->ScanLine(1)[1], 200);
        // The margin pixel at (0, 0) stays black.
        EXPECT_EQ(G->ScanLine(0)[0], 0);
        EXPECT_EQ(K->GetPoint(0), (TPoint{13, 25}));
        if (Layout == 0) {
            EXPECT_EQ(K->GetImageInfo(0)->Code(), 1); // kind kept
        }
    }
}

TEST(Korvelund, TrimMeasuresOnAlpha) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(32, "pw");
    auto K = Open(Name, "pw");
    auto P = MakePic(10, 10, 32); // colour everywhere
    auto A = NewArchiveDIB(10, 10, 8);
    // Alpha is non-zero only at (row 6, column 4) and (row 7, column 5). Colour fills the picture,
    // so the trim can only follow the alpha plane.
    A->ScanLine(6)[4] = 255;
    A->ScanLine(7)[5] = 128;
    K->BeginUpdate(-1);
    K->Add(*P, 0, 0, 0, A.get());
    K->EndUpdate();
    K->BeginUpdate(-1);
    ASSERT_TRUE(K->AutoChange(0));
    K->EndUpdate();
    auto* Png = dynamic_cast<TPngImage*>(K->GetBitmap(0));
    ASSERT_TRUE(Png);
    EXPECT_EQ(Png->Width(), 4);
    EXPECT_EQ(Png->PixelAlpha(1, 1), 255);
    // The same 1-pixel margin: rows 5-8, columns 3-6, offsets (0, 0) + (3, 5).
    EXPECT_EQ(K->GetPoint(0), (TPoint{3, 5}));
}

// An archive kind with hand-made records, standing in for the source of a conversion.
struct FakeArchive : TGameImages {
    // Sets FBitCount, so Convert sees the source depth; an empty file name means no file is behind
    // it.
    FakeArchive(TImageType Kind, int Bits) : TGameImages("", Kind) { FBitCount = Bits; }
};

TEST(Korvelund, WzlAndWilConvertWithTheSamePixels) {
    TempDir D;
    const std::string WzlName = D.File("a.wzl");
    CreateWzlFiles(WzlName);
    TWzl Wzl(WzlName);
    Wzl.Initialize();
    auto P8 = MakePic(7, 5, 8, 1);
    auto P16 = MakePic(9, 4, 16, 2);
    auto P32 = MakePic(10, 4, 32, 3);
    auto A32 = NewArchiveDIB(10, 4, 8);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 10; ++c)
            A32->ScanLine(r)[c] = uint8_t(c * 20);
    Wzl.BeginUpdate(-1);
    ASSERT_TRUE(Wzl.Add(*P8, 1, 2, 0, nullptr));
    ASSERT_TRUE(Wzl.Add(*P16, -3, 4, 1, nullptr));
    // A 2x2 picture, stored empty in the WZL, becomes the empty Pak entry 2.
    ASSERT_TRUE(Wzl.Add(*MakePic(2, 2, 8), 0, 0, 0, nullptr));
    ASSERT_TRUE(Wzl.Add(*P32, 5, 6, 1, A32.get()));
    Wzl.EndUpdate();

    const std::string Name = D.File("c.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    auto K = Open(Name, "pw");
    ASSERT_TRUE(K);
    K->BeginUpdate(-1);
    // Record 0 is converted with btEncr0 0, the others with 1.
    for (int i = 0; i < Wzl.RecordCount(); ++i)
        K->Convert(Wzl.Record(i), &Wzl, i == 0 ? 0 : 1);
    K->EndUpdate();
    K.reset();
    K = Open(Name, "pw");
    ASSERT_TRUE(K);
    ASSERT_EQ(K->ImageCount(), 4);
    // Pictures 0 and 1 must decode exactly as the WZL's own Get does, offsets included. SamePixels
    // also compares depth, so picture 1 stays 16-bit although the Pak was created at 8 bits.
    for (int i : {0, 1}) {
        int X = 0, Y = 0, WX = 0, WY = 0;
        auto G = K->Get(i, X, Y);
        auto WG = Wzl.Get(i, WX, WY);
        EXPECT_TRUE(SamePixels(*AsDIB(G.get()), *AsDIB(WG.get()))) << i;
        EXPECT_EQ((TPoint{X, Y}), (TPoint{WX, WY}));
    }
    EXPECT_EQ(K->GetImageInfo(1)->Code(), 5);
    EXPECT_FALSE(K->GetImageInfo(2));
    // The half-width plane of the WZL becomes a full alpha plane.
    auto* Png = dynamic_cast<TPngImage*>(K->GetBitmap(3));
    auto* WPng = dynamic_cast<TPngImage*>(Wzl.GetBitmap(3));
    ASSERT_TRUE(Png && WPng);
    EXPECT_EQ(K->GetPoint(3), (TPoint{5, 6}));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 10; ++c) {
            ASSERT_EQ(Png->PixelRGB(c, r), P32->PixelRGB(c, r));
            // Alpha is compared with the WZL's own reading of its plane rather than with A32.
            ASSERT_EQ(Png->PixelAlpha(c, r), WPng->PixelAlpha(c, r));
        }

    // A WIL archive's records: 8-byte image header, then the rows.
    const std::string WilName = D.File("a.wil");
    // An 8-bit WIL archive with one picture.
    ASSERT_TRUE(CreateWilFiles(WilName, 8));
    TWil Wil(WilName);
    Wil.Initialize();
    Wil.BeginUpdate(-1);
    ASSERT_TRUE(Wil.Add(*P8, 7, -8, 0, nullptr));
    Wil.EndUpdate();
    K->BeginUpdate(-1);
    // The WIL record is appended after the four WZL ones, at index 4.
    K->Convert(Wil.Record(0), &Wil, 0);
    K->EndUpdate();
    int X = 0, Y = 0;
    auto G = K->Get(4, X, Y);
    EXPECT_TRUE(SamePixels(*AsDIB(G.get()), *P8));
    EXPECT_EQ((TPoint{X, Y}), (TPoint{7, -8}));
}

TEST(Korvelund, ConvertsAWzlHalfPlaneOf8x2) {
    TempDir D;
    const std::string Name = D.File("c.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    auto K = Open(Name, "pw");
    FakeArchive Src(t_Wzl, 8);
    // 8x2, 8 bits: rows of 8 bytes, then 8 half-width alpha values (2 rows of 4).
    const Bytes Raw = {7, 7,   7,   7,  7,  7,  7,  7, 7, 7, 7, 7, 7, 7, 7, 7, // rows
                       0, 100, 200, 50, 10, 20, 30, 40};                       // plane
    const Bytes Stream = ZCompress(Raw.data(), Raw.size());
    TImageData Rec;
    // A newer-style 16-byte header: format code in byte 0, width at 4, height at 6, zlib length at
    // 12, then the stream.
    Rec.HeaderSize = 16;
    Rec.DataSize = int32_t(16 + Stream.size());
    Rec.Image.assign(size_t(Rec.DataSize), 0);
    std::copy(Stream.begin(), Stream.end(), Rec.Image.begin() + 16);
    Rec.Image[0] = 3;
    le::PutI16(Rec.Image.data() + 4, 8);
    le::PutI16(Rec.Image.data() + 6, 2);
    le::PutI32(Rec.Image.data() + 12, int32_t(Stream.size()));
    K->BeginUpdate(-1);
    K->Convert(&Rec, &Src, 0);
    K->EndUpdate();
    ASSERT_TRUE(K->GetImageInfo(0)->HasAlpha());
    auto* Png = dynamic_cast<TPngImage*>(K->GetBitmap(0));
    ASSERT_TRUE(Png);
    // The half plane is read as one run of 8 values. Column 2k takes value k of its row, and odd
    // columns average that value with the next one of the run. So row 0 gives (0+100)/2 = 50, and
    // its last column (50+10)/2 = 30 borrows row 1's first value; the run's last value, 40, is
    // repeated.
    const uint8_t Row0[8] = {0, 50, 100, 150, 200, 125, 50, 30};
    const uint8_t Row1[8] = {10, 15, 20, 25, 30, 35, 40, 40};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(Png->PixelAlpha(c, 0), Row0[c]) << c;
        EXPECT_EQ(Png->PixelAlpha(c, 1), Row1[c]) << c;
    }
}

TEST(Korvelund, ChangePasswordWithBackup) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    for (uint8_t Layout : {uint8_t(2), uint8_t(0)}) {
        // Check word "KORVELUND", to show the change keeps it.
        WriteAll(Name, BuildPak(2, Layout, 8, "old", "KORVELUND"));
        auto K = Open(Name, "old");
        ASSERT_TRUE(K);
        auto P0 = MakePic(9, 5, 8, 1);
        auto P1 = MakePic(6, 6, 8, 2);
        K->BeginUpdate(-1);
        // Kind 1, an empty 1x1, and kind 0.
        K->Add(*P0, 1, 2, 1, nullptr);
        K->Add(*MakePic(1, 1, 8), 0, 0, 0, nullptr);
        K->Add(*P1, 3, 4, 0, nullptr);
        K->EndUpdate();
        const Bytes Before = ReadAll(Name);
        int Reads = 0;
        // OnRead is counted during the change: three calls for this three-record archive.
        K->OnRead = [&](TGameImages*) { ++Reads; };
        K->ChangePassword("new", true);
        EXPECT_EQ(Reads, 3);
        EXPECT_EQ(ReadAll(Name + ".bak"), Before);
        // K keeps working after the change, under the new key, without reopening.
        EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(0)), *P0));
        K.reset();
        EXPECT_FALSE(Passes(Name, "old"));
        K = Open(Name, "new");
        ASSERT_TRUE(K);
        // The check word is kept, enciphered anew with the new password's key.
        EXPECT_EQ(CheckWordOf(ReadHeader(ReadAll(Name), 2), "new"), "KORVELUND");
        ASSERT_EQ(K->ImageCount(), 3);
        EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(0)), *P0));
        EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(2)), *P1));
        EXPECT_EQ(K->GetPoint(2), (TPoint{3, 4}));
        // An empty password becomes the default one.
        K->ChangePassword("", false);
        K.reset();
        // The empty password stood for g_sDefaultPakPassword.
        EXPECT_TRUE(Open(Name, g_sDefaultPakPassword));
    }
}

// A Pak of the layout with three stored pictures (one empty entry between them), saved and
// opened again so that its records are views into the file's bytes.
std::unique_ptr<TKorvelund> OpenSaved(const std::string& Name, uint8_t Layout,
                                      const std::vector<std::unique_ptr<TDIB>>& Pics) {
    // The archive is filled and saved in an inner scope and closed before reopening. The returned
    // archive's records are therefore views into the bytes CheckPassword read.
    WriteAll(Name, BuildPak(2, Layout, 8, "old", "KORVELUND"));
    {
        auto K = Open(Name, "old");
        K->BeginUpdate(-1);
        K->Add(*Pics[0], 1, 2, 1, nullptr);
        K->Add(*MakePic(1, 1, 8), 0, 0, 0, nullptr);
        K->Add(*Pics[1], 3, 4, 0, nullptr);
        // Picture 2 is compressed in both layouts: kind 2 in the older, 1 in the newer.
        K->Add(*Pics[2], 5, 6, Layout == 0 ? 2 : 1, nullptr);
        K->EndUpdate();
    }
    return Open(Name, "old");
}

// Every picture of K is the one made for it, with its offsets.
void ExpectPictures(TKorvelund& K, const std::vector<std::unique_ptr<TDIB>>& Pics) {
    ASSERT_TRUE(K.Initialized());
    ASSERT_EQ(K.ImageCount(), 4);
    // Record 1 is the empty entry. Pictures sit at 0, 2 and 3 with offsets (2i+1, 2i+2): (1,2),
    // (3,4), (5,6), as OpenSaved added them.
    const int At[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        int x = 0, y = 0;
        auto G = K.Get(At[i], x, y);
        ASSERT_TRUE(AsDIB(G.get())) << i;
        EXPECT_TRUE(SamePixels(*AsDIB(G.get()), *Pics[size_t(i)])) << i;
        EXPECT_EQ((TPoint{x, y}), (TPoint{2 * i + 1, 2 * i + 2})) << i;
    }
}

namespace {
// Three 8-bit pictures of different sizes, each its own pattern.
std::vector<std::unique_ptr<TDIB>> ThreePictures() {
    std::vector<std::unique_ptr<TDIB>> Pics;
    Pics.push_back(MakePic(30, 20, 8, 1));
    Pics.push_back(MakePic(25, 9, 8, 2));
    Pics.push_back(MakePic(40, 12, 8, 3));
    return Pics;
}
} // namespace

TEST(Korvelund, ChangePasswordTakesTheNewHeadersWithoutCopyingPayloads) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    const std::vector<std::unique_ptr<TDIB>> Pics = ThreePictures();
    for (uint8_t Layout : {uint8_t(2), uint8_t(0)}) {
        auto K = OpenSaved(Name, Layout, Pics);
        ASSERT_TRUE(K);
        // Where each record's payload lies in the bytes the file was read into.
        std::vector<const uint8_t*> Payloads;
        for (int i = 0; i < K->RecordCount(); ++i) {
            const TImageData& R = *K->Record(i);
            // The payload address after HeaderSize bytes, kept to show after the change that the
            // same bytes are used, not a copy.
            Payloads.push_back(R.DataSize > 0 ? R.Image.Tail(size_t(R.HeaderSize)) : nullptr);
            EXPECT_TRUE(R.DataSize <= 0 || R.Image.IsView()) << i;
        }
        K->ChangePassword("new", false);
        for (int i = 0; i < K->RecordCount(); ++i) {
            const TImageData& R = *K->Record(i);
            if (R.DataSize <= 0) continue;
            // Each stored record still views the same payload address; only its image header was
            // replaced.
            EXPECT_TRUE(R.Image.IsView()) << int(Layout) << " " << i;
            EXPECT_EQ(R.Image.Tail(size_t(R.HeaderSize)), Payloads[size_t(i)])
                << int(Layout) << " " << i;
        }
        ExpectPictures(*K, Pics);
        // The records match the file: saving them again changes nothing.
        const Bytes After = ReadAll(Name);
        // An empty save must rewrite the same bytes, so records and file agree after the change.
        K->BeginUpdate(-1);
        K->EndUpdate();
        EXPECT_EQ(ReadAll(Name), After) << int(Layout);
        // Written in place under the new key and read back after reopening. It is set back to
        // (5,6) afterwards so that ExpectPictures still holds.
        K->SetPoint(3, {9, 9});
        K.reset();
        EXPECT_FALSE(Passes(Name, "old"));
        auto N = Open(Name, "new");
        ASSERT_TRUE(N);
        EXPECT_EQ(N->GetPoint(3), (TPoint{9, 9}));
        N->SetPoint(3, {5, 6});
        ExpectPictures(*N, Pics);
    }
}

TEST(Korvelund, APasswordChangeWhoseMemoryStepFailsIsDoneAndReadsTheFileAgain) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    const std::vector<std::unique_ptr<TDIB>> Pics = ThreePictures();
    // The failure comes before the first record, part-way (some records took their new
    // headers, others not) and at the last one.
    for (uint8_t Layout : {uint8_t(2), uint8_t(0)}) {
        for (size_t FailAt : {size_t(0), size_t(2), size_t(3)}) {
            auto K = OpenSaved(Name, Layout, Pics);
            ASSERT_TRUE(K);
            int Raised = 0;
            // The hook receives a record's position while the records take their new headers and
            // throws once, at FailAt. The change must then read the file again. FailAt 3 is the
            // last of the four records.
            g_PakAdoptHook = [&](size_t i) {
                if (i == FailAt && Raised++ == 0) throw std::bad_alloc();
            };
            // The change is done once the file is written, so the failure never reaches the
            // caller.
            EXPECT_NO_THROW(K->ChangePassword("new", false)) << int(Layout) << " " << FailAt;
            g_PakAdoptHook = nullptr;
            EXPECT_EQ(Raised, 1);
            // The archive in memory was read again from the file, with the new key.
            ExpectPictures(*K, Pics);
            // The archive read again from the file can still write.
            EXPECT_FALSE(K->ReadOnly());
            // Written under the new key; the reopen below reads (7, 8).
            K->SetPoint(0, {7, 8});
            K.reset();
            EXPECT_FALSE(Passes(Name, "old"));
            auto N = Open(Name, "new");
            ASSERT_TRUE(N);
            EXPECT_EQ(N->GetPoint(0), (TPoint{7, 8}));
        }
    }

    // When the file cannot even be read again (another program took it away), the change
    // still stands and the archive is left closed.
    auto K = OpenSaved(Name, 2, Pics);
    const std::string Moved = D.File("moved.Pak");
    // The hook moves the file away before failing, so the reread finds nothing. The archive is
    // left closed and empty, while the moved file opens with the new password.
    g_PakAdoptHook = [&](size_t) {
        fs::rename(Name, Moved);
        throw std::bad_alloc();
    };
    EXPECT_NO_THROW(K->ChangePassword("new", false));
    g_PakAdoptHook = nullptr;
    EXPECT_FALSE(K->Initialized());
    EXPECT_EQ(K->ImageCount(), 0);
    auto N = Open(Moved, "new");
    ASSERT_TRUE(N);
    ExpectPictures(*N, Pics);
}

TEST(Korvelund, ChangePasswordRefusesAnArchiveThatIsNotOpen) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    const Bytes Before = ReadAll(Name);
    TKorvelund K(Name);
    // Neither InputPassWord nor CheckPassword has run.
    EXPECT_THROW(K.ChangePassword("x", true), EPakError);
    K.InputPassWord("pw");
    ASSERT_TRUE(K.CheckPassword());
    EXPECT_THROW(K.ChangePassword("x", true), EPakError); // checked but not initialised
    // Neither refused call touched the file or wrote a backup.
    EXPECT_EQ(ReadAll(Name), Before);
    EXPECT_FALSE(FileExists(Name + ".bak"));
}

TEST(Korvelund, FailedRewritesLeaveTheFileAndTheArchiveAsTheyWere) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    auto K = Open(Name, "pw");
    auto P = MakePic(40, 40, 8);
    K->Add(*P, 5, 5, 0, nullptr);
    K->EndUpdate();
    const Bytes Before = ReadAll(Name);
    // Over 1000 bytes (a 40x40 8-bit picture), so any rewrite, and any backup copy, passes the
    // 500-byte limit below.
    ASSERT_GT(Before.size(), 1000u);
    struct Case {
        const char* Name;
        std::function<void()> Run;
    } Cases[] = {
        {"password change", [&] { K->ChangePassword("new", false); }},
        {"password change with a backup", [&] { K->ChangePassword("new", true); }},
        {"save",
         [&] {
             K->BeginUpdate(-1);
             K->Add(*P, 0, 0, 0, nullptr);
             K->EndUpdate();
         }},
    };
    // Under the limit every case must raise EStreamError. The file stays byte for byte, no backup
    // or temporary file is left, and the directory holds only a.Pak.
    for (const Case& C : Cases) {
        {
            FileSizeLimit Limit(500);
            EXPECT_THROW(C.Run(), EStreamError) << C.Name;
        }
        EXPECT_EQ(ReadAll(Name), Before) << C.Name;
        EXPECT_FALSE(FileExists(Name + ".bak")) << C.Name;
        for (const auto& E : fs::directory_iterator(D.Path))
            EXPECT_EQ(E.path().filename().string(), "a.Pak") << C.Name;
    }
    K->EndUpdate();
    // The archive still works with its old key.
    EXPECT_TRUE(Passes(Name, "pw"));
    // After the failures SetPoint still writes, and picture 0 still decodes after reopening.
    K->SetPoint(0, {8, 9});
    K.reset();
    K = Open(Name, "pw");
    ASSERT_TRUE(K);
    EXPECT_EQ(K->GetPoint(0), (TPoint{8, 9}));
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(0)), *P));
}

TEST(Korvelund, PasswordsBecomeCP936) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    const std::string Chinese = "\xE5\xAF\x86\xE7\xA0\x81"; // 密码
    ASSERT_TRUE(TKorvelund(Name).CreateFile(8, Chinese));
    EXPECT_TRUE(Passes(Name, Chinese));
    TPakKey Want;
    // The key of the CP936 bytes: PakArchiveKey turns the UTF-8 password into CP936 before making
    // the key.
    PasswordToKey("\xC3\xDC\xC2\xEB", Want.Chain, Want.KeyData); // 密码 in CP936
    EXPECT_EQ(PakArchiveKey(Chinese), Want);

    // An emoji, which CP936 cannot hold.
    const std::string Emoji = "pw\xF0\x9F\x98\x80";
    TKorvelund K(Name);
    K.InputPassWord(Chinese);
    // InputPassWord raises and keeps the key of the previous call, so CheckPassword still passes.
    EXPECT_THROW(K.InputPassWord(Emoji), EPakPasswordError);
    EXPECT_TRUE(K.CheckPassword()); // the earlier key stays
    const std::string Other = D.File("b.Pak");
    // CreateFile refuses before writing anything.
    EXPECT_THROW(TKorvelund(Other).CreateFile(8, Emoji), EPakPasswordError);
    EXPECT_FALSE(FileExists(Other));
}

TEST(Korvelund, WrongPasswordLeavesTheObjectReadyForAnotherTry) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    {
        auto K = Open(Name, "pw");
        K->Add(*MakePic(5, 5, 8), 0, 0, 0, nullptr);
        K->EndUpdate();
    }
    TKorvelund K(Name);
    K.InputPassWord("no");
    // A wrong password loads nothing: GetBitmap gives null, not the placeholder.
    EXPECT_FALSE(K.CheckPassword());
    EXPECT_EQ(K.GetBitmap(0), nullptr);
    // The same object can try again with another password.
    K.InputPassWord("pw");
    ASSERT_TRUE(K.CheckPassword());
    K.Initialize();
    EXPECT_EQ(K.ImageCount(), 1);
    EXPECT_EQ(K.GetBitmap(0)->Width(), 5);
    // A missing file gives false without raising.
    EXPECT_FALSE(TKorvelund(D.File("missing.Pak")).CheckPassword());
}

// A saved archive of three pictures to damage: 8-bit raw, 8-bit compressed, 16-bit raw.
Bytes GoodArchive(const std::string& Name, uint8_t Layout) {
    WriteAll(Name, BuildPak(2, Layout, 8, "pw"));
    auto K = Open(Name, "pw");
    K->BeginUpdate(-1);
    K->Add(*MakePic(8, 8, 8, 1), 0, 0, 0, nullptr);
    // Record 1 is a blank 30x30 picture, compressed in both layouts (kind 1 newer, 2 older).
    // Record 2 is kind 0 in the newer layout and 1 in the older.
    K->Add(*NewArchiveDIB(30, 30, 8), 0, 0, Layout ? 1 : 2, nullptr);
    K->Add(*MakePic(6, 6, 8, 3), 0, 0, Layout ? 0 : 1, nullptr);
    K->EndUpdate();
    return ReadAll(Name);
}

// Reads every picture of a damaged file in every way; decoding errors may be raised, nothing
// else may go wrong.
// Changes: why an empty save may change the file's bytes (the entries stay the same); none:
// the file stays byte-identical.
void ReadEverything(const std::string& Name, const char* Changes = nullptr) {
    // Each call opens the file in a new object, and Initializes only when the check passes.
    auto Reopen = [&] {
        auto K = std::make_unique<TKorvelund>(Name);
        K->InputPassWord("pw");
        if (K->CheckPassword()) K->Initialize();
        return K;
    };
    // When the damaged file still opens, an empty save is tried. Without Changes the file must
    // stay byte-identical; with Changes only the entries must stay the same.
    if (auto First = Reopen(); First->Initialized()) {
        if (Changes) {
            EXPECT_TRUE(EmptySaveKeepsEntries(*First, Reopen)) << Changes;
        } else {
            EXPECT_TRUE(EmptySaveKeepsFiles(*First));
        }
    }
    TKorvelund K(Name);
    K.InputPassWord("pw");
    if (!K.CheckPassword()) return;
    K.Initialize();
    // A huge count in the header must not turn into a huge archive.
    EXPECT_LE(K.ImageCount(), 100);
    // Runs one past the last picture, covering the out-of-range path of each call.
    for (int i = 0; i < K.ImageCount() + 1; ++i) {
        try {
            K.GetBitmap(i);
        } catch (const EZLibError&) {
        }
        try {
            int X, Y;
            K.Get(i, X, Y);
        } catch (const EZLibError&) {
        }
        K.GetPoint(i);
        K.GetImageInfo(i);
        // Trims and rewrites each picture in its own update; only decompression errors may escape.
        K.BeginUpdate(i);
        try {
            K.AutoChange(i);
        } catch (const EZLibError&) {
        }
        K.EndUpdate();
    }
}

void EditHeader(Bytes& F, const std::function<void(TPakFileHeader&)>& Edit) {
    // Deciphers, edits and re-enciphers the version-2 header, zeroing KeyData and Chain as
    // PutHeader does.
    TPakFileHeader H = ReadHeader(F, 2);
    Edit(H);
    PutHeader(F, 2, H);
}

// Rewrites an image header of the file at Offset (HeaderSize bytes) through Edit.
void EditImageHeader(Bytes& F, size_t Offset, int Size, const std::function<void(uint8_t*)>& Edit) {
    // Image headers are enciphered in place with the archive key of "pw".
    const TPakKey Key = PakArchiveKey("pw");
    PakDecrypt(Key, F.data() + Offset, size_t(Size));
    Edit(F.data() + Offset);
    PakEncrypt(Key, F.data() + Offset, size_t(Size));
}

TEST(Korvelund, HostileFilesFailCleanly) {
    TempDir D;
    const std::string Good = D.File("good.Pak");
    const std::string Name = D.File("bad.Pak");
    for (uint8_t Layout : {uint8_t(2), uint8_t(0)}) {
        // F is the undamaged file. The record offsets are read through the class.
        const Bytes F = GoodArchive(Good, Layout);
        std::vector<int32_t> Offsets;
        {
            auto K = Open(Good, "pw");
            for (int i = 0; i < 3; ++i)
                Offsets.push_back(K->Record(i)->OffSet);
        }
        // Image header size of the layout.
        const int HS = Layout ? 16 : 12;
        // Newer layout: the offsets at the data start. Older layout: the pairs after the records.
        const uint32_t IndexAt = le::GetU32(ReadHeader(F, 2).data() + pakhdr::IndexOffset);
        struct Case {
            const char* Name;
            std::function<void(Bytes&)> Damage;
            // Why an empty save may change the bytes, in the newer layout.
            const char* NewerChanges = nullptr;
        } Cases[] = {
            {"check code length 255",
             [&](Bytes& B) {
                 // The length byte claims a check word far longer than any accepted one.
                 EditHeader(B, [](TPakFileHeader& H) { H[pakhdr::CheckCode] = 255; });
             }},
            {"count 0x7FFFFFFF",
             [&](Bytes& B) {
                 EditHeader(B, [](TPakFileHeader& H) {
                     // A count no file of this size can hold. 0xFFFFFFFF is also negative as a
                     // signed number.
                     le::PutU32(H.data() + pakhdr::ImageCount, 0x7FFFFFFF);
                 });
             }},
            {"count 0xFFFFFFFF",
             [&](Bytes& B) {
                 EditHeader(B, [](TPakFileHeader& H) {
                     le::PutU32(H.data() + pakhdr::ImageCount, 0xFFFFFFFF);
                 });
             }},
            {"index past the end",
             [&](Bytes& B) {
                 EditHeader(B, [](TPakFileHeader& H) {
                     // An index offset near 4 GiB, past the end of the file.
                     le::PutU32(H.data() + pakhdr::IndexOffset, 0xFFFFFFF0);
                 });
             }},
            {"offsets past the end",
             [&](Bytes& B) {
                 // Entries are 4-byte offsets (newer) or 8-byte pairs (older). Entry 0 points 3
                 // bytes before the end, too short for an image header, and entry 1 far past the
                 // end. In the older layout, entry 2's length also claims 0x7FFFFFFF bytes.
                 const size_t Entry = Layout ? 4 : 8;
                 const size_t Count = 3 * Entry;
                 Bytes Index(B.begin() + IndexAt, B.begin() + IndexAt + Count);
                 PakDecrypt(PakArchiveKey("pw"), Index.data(), Count);
                 le::PutI32(Index.data(), int32_t(B.size()) - 3);
                 le::PutI32(Index.data() + Entry, 0x7FFFFFF0);
                 if (!Layout) le::PutI32(Index.data() + 2 * Entry + 4, 0x7FFFFFFF);
                 PakEncrypt(PakArchiveKey("pw"), Index.data(), Count);
                 std::copy(Index.begin(), Index.end(), B.begin() + IndexAt);
             }},
            {"huge sizes",
             [&](Bytes& B) {
                 // Picture 0 claims 32767 by 32767 pixels, with code 7 in the newer layout;
                 // picture 2 claims -5 by -5.
                 EditImageHeader(B, size_t(Offsets[0]), HS, [&](uint8_t* H) {
                     le::PutI16(H + 4, 32767);
                     le::PutI16(H + 6, 32767);
                     if (Layout) H[0] = 7;
                 });
                 EditImageHeader(B, size_t(Offsets[2]), HS, [&](uint8_t* H) {
                     le::PutI16(H + 4, -5);
                     le::PutI16(H + 6, -5);
                 });
             }},
            {"zlib stream far larger than the picture",
             [&](Bytes& B) {
                 // The 30x30 stream of picture 1 claims a picture of 3x3.
                 EditImageHeader(B, size_t(Offsets[1]), HS, [&](uint8_t* H) {
                     // The 30x30 stream inflates to far more than a 3x3 picture needs.
                     le::PutI16(H + 4, 3);
                     le::PutI16(H + 6, 3);
                 });
             }},
            {"lengths past the end",
             [&](Bytes& B) {
                 // The newer layout gives record 1 a zlib length of 0x7FFFFFFF. In both layouts
                 // the last 10 bytes are cut, which in the older layout takes the final byte and
                 // part of the 24 bytes of pairs.
                 if (Layout)
                     EditImageHeader(B, size_t(Offsets[1]), HS,
                                     [&](uint8_t* H) { le::PutI32(H + 12, 0x7FFFFFFF); });
                 B.resize(B.size() - 10);
             }},
            {"run-length stream shorter than the picture",
             [&](Bytes& B) {
                 EditImageHeader(B, size_t(Offsets[2]), HS, [&](uint8_t* H) {
                     // Code 1 with 600 rows for a 6x6 picture, so the stream ends long before the
                     // rows do.
                     H[0] = 1;
                     le::PutI16(H + 6, 600);
                 });
             },
             "code 1 is no pixel format of the newer layout: the record keeps its header, and "
             "the rows behind it, which no picture holds, are not written back"},
            {"truncated header", [&](Bytes& B) { B.resize(200); }},
            {"prefix only", [&](Bytes& B) { B.resize(13); }},
            {"empty", [&](Bytes& B) { B.clear(); }},
        };
        // Adds the case and layout to every failure reported inside ReadEverything.
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + (Layout ? ", newer layout" : ", older layout"));
            Bytes B = F;
            C.Damage(B);
            WriteAll(Name, B);
            // Only the newer layout passes a reason for changed bytes; the older layout must keep
            // the file byte for byte.
            ReadEverything(Name, Layout ? C.NewerChanges : nullptr);
        }
    }
    // The failures that have a definite result.
    Bytes B = GoodArchive(Good, 2);
    // A check length of 255 makes CheckPassword return false.
    EditHeader(B, [](TPakFileHeader& H) { H[pakhdr::CheckCode] = 255; });
    WriteAll(Name, B);
    EXPECT_FALSE(Passes(Name, "pw"));
    // 200 bytes end inside the header, which also gives false without raising.
    B.resize(200);
    WriteAll(Name, B);
    EXPECT_FALSE(Passes(Name, "pw"));
}

TEST(Korvelund, HostileStreamsRaiseTheDecompressionError) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    for (uint8_t Layout : {uint8_t(2), uint8_t(0)}) {
        Bytes F = GoodArchive(Name, Layout);
        int32_t Off1, Off2;
        {
            auto K = Open(Name, "pw");
            Off1 = K->Record(1)->OffSet;
            Off2 = K->Record(2)->OffSet;
        }
        const int HS = Layout ? 16 : 12;
        // Record 1's stream is far larger than 3x3 and must raise EZDecompressionError in both
        // layouts.
        EditImageHeader(F, size_t(Off1), HS, [](uint8_t* H) {
            le::PutI16(H + 4, 3);
            le::PutI16(H + 6, 3);
        });
        EditImageHeader(F, size_t(Off2), HS, [](uint8_t* H) {
            H[0] = 1;
            le::PutI16(H + 6, 600);
        });
        WriteAll(Name, F);
        auto K = Open(Name, "pw");
        ASSERT_TRUE(K);
        EXPECT_THROW(K->GetBitmap(1), EZDecompressionError) << int(Layout);
        // Code 1 with 600 rows raises only in the older layout, where the byte is the compression
        // kind. Picture 0 still decodes afterwards.
        if (Layout == 0) {
            EXPECT_THROW(K->GetBitmap(2), EZDecompressionError);
        }
        EXPECT_EQ(K->GetBitmap(0)->Width(), 8);
    }
}

TEST(Korvelund, CreateGameImagesMakesThePakClass) {
    // The factory makes a TKorvelund for t_Korvelund and reports that type back.
    auto G = CreateGameImages("x.Pak", t_Korvelund);
    ASSERT_TRUE(G);
    EXPECT_TRUE(dynamic_cast<TKorvelund*>(G.get()));
    EXPECT_EQ(G->ImageType(), t_Korvelund);
}

} // namespace

TEST(Korvelund, AFailedSaveEndsTheUpdate) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    auto K = Open(Name, "pw");
    auto P = MakePic(40, 40, 8);
    K->BeginUpdate(-1);
    K->Add(*P, 5, 5, 0, nullptr);
    K->EndUpdate();
    K->BeginUpdate(-1);
    K->Add(*P, 0, 0, 0, nullptr);
    {
        FileSizeLimit Limit(500);
        // The failing EndUpdate under the 500-byte limit must still close the update. Picture 0
        // then decodes as itself, with image info, instead of the placeholder an open update
        // gives.
        EXPECT_THROW(K->EndUpdate(), EStreamError);
    }
    // Picture 0 reads as itself again, not as the placeholder of an open update.
    ASSERT_TRUE(AsDIB(K->GetBitmap(0)));
    EXPECT_TRUE(SamePixels(*AsDIB(K->GetBitmap(0)), *P));
    EXPECT_TRUE(K->GetImageInfo(0).has_value());
}

TEST(Korvelund, ReadOnlyArchiveRefusesConversion) {
    TempDir D;
    const std::string Name = D.File("a.Pak");
    TKorvelund(Name).CreateFile(8, "pw");
    // The file is made readable only, for every user.
    std::filesystem::permissions(Name, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // Root may write any file: the archive is opened as another user.
    const bool Root = ::geteuid() == 0;
    if (Root) {
        // Only Open runs as the other user; root is restored at once for the rest of the test.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    auto K = Open(Name, "pw");
    if (Root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ASSERT_TRUE(K);
    // The archive sees that it cannot write the file and marks itself read-only.
    ASSERT_TRUE(K->ReadOnly());
    TWil Wil(D.File("source.wil"));
    TImageData S;
    // A WIL-style record: an 8-byte header with width 6 and height 1, then one row of 8 bytes (6
    // pixels padded).
    S.HeaderSize = 8;
    S.DataSize = 8 + 8;
    S.Image.assign(size_t(S.DataSize), 7);
    le::PutI16(S.Image.data(), 6);
    le::PutI16(S.Image.data() + 2, 1);
    K->BeginUpdate(-1);
    // Convert raises EReadOnlyArchive and adds no record; EndUpdate still closes the update.
    EXPECT_THROW(K->Convert(&S, &Wil, 0), EReadOnlyArchive);
    K->EndUpdate();
    EXPECT_EQ(K->RecordCount(), 0);
}
