/*
 * Exercises TVantz through the bytes of the files it writes. Small helpers decipher a file's head
 * and index, edit them, and encipher them back, so each test can build a valid archive with Make
 * and then damage or change it. Open follows the required order: InputPassWord, then Initialize.
 * The tests cover the layout each extension produces, the check words that open a file, the
 * payload streams, offsets, the migration of old heads, password changes and failed writes. They
 * also cover damaged and hostile files, the file kinds IsVantzFile accepts, and the guarded-file
 * checks of the shared test support, run for both the Pak and the Min class.
 */
#include "Vantz.h"

#include "ArchiveTestSupport.h"
#include "ExportTestSupport.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "OtherProgramTestSupport.h"
#include "PngImage.h"
#include "TestSupport.h"
#include "TormPictures.h"
#include "TormTestPictures.h"
#include "VantzWalk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The head of a file: its magic text and the deciphered header.
struct Head {
    std::string Magic;
    TPakFileHeader H{};
};
// Bytes 0 to 4 hold the magic text and the next PakHeaderSize bytes hold the header, which is
// deciphered with the header key of version 0. F must hold at least that many bytes, so this
// helper is only called on files of the family.
Head ReadHead(const Bytes& F) {
    Head R;
    R.Magic.assign(F.begin(), F.begin() + 5);
    std::memcpy(R.H.data(), F.data() + 5, PakHeaderSize);
    PakDecrypt(PakHeaderKey(0), R.H.data(), R.H.size());
    return R;
}
// Writes a header back; its key fields are written as they are.
void PutHead(Bytes& F, const std::string& Magic, TPakFileHeader H) {
    // The inverse of ReadHead. H is taken by value, so enciphering it in place leaves the caller's
    // deciphered copy unchanged.
    std::memcpy(F.data(), Magic.data(), 5);
    PakEncrypt(PakHeaderKey(0), H.data(), H.size());
    std::memcpy(F.data() + 5, H.data(), H.size());
}
// The check code is a length byte followed by that many bytes of the word, enciphered with the
// archive key of PassWord. The bytes after the word are left as they were.
void PutCheckWord(TPakFileHeader& H, const std::string& Word, const std::string& PassWord) {
    H[pakhdr::CheckCode] = uint8_t(Word.size());
    std::memcpy(H.data() + pakhdr::CheckCode + 1, Word.data(), Word.size());
    PakEncrypt(PakArchiveKey(PassWord), H.data() + pakhdr::CheckCode + 1, Word.size());
}
// Reads the length byte and deciphers that many bytes with the archive key of PassWord. A wrong
// password gives scrambled text, not an error.
std::string CheckWordOf(const TPakFileHeader& H, const std::string& PassWord) {
    std::string W(reinterpret_cast<const char*>(H.data() + pakhdr::CheckCode + 1),
                  H[pakhdr::CheckCode]);
    PakDecrypt(PakArchiveKey(PassWord), reinterpret_cast<uint8_t*>(W.data()), W.size());
    return W;
}
// The deciphered index unit of a file.
Bytes IndexOf(const Bytes& F, const std::string& PassWord, int EntryBytes) {
    // The whole index is deciphered as one run of Count × EntryBytes bytes, 4 per entry in the
    // newer layout and 8 in the older. The index offset and count come from the header, so callers
    // use this only on files whose header is intact.
    const Head Hd = ReadHead(F);
    const uint32_t At = le::GetU32(Hd.H.data() + pakhdr::IndexOffset);
    const uint32_t N = le::GetU32(Hd.H.data() + pakhdr::ImageCount);
    Bytes I(F.begin() + At, F.begin() + At + N * EntryBytes);
    PakDecrypt(PakArchiveKey(PassWord), I.data(), I.size());
    return I;
}
void PutIndex(Bytes& F, const std::string& PassWord, Bytes I) {
    const Head Hd = ReadHead(F);
    const uint32_t At = le::GetU32(Hd.H.data() + pakhdr::IndexOffset);
    PakEncrypt(PakArchiveKey(PassWord), I.data(), I.size());
    std::memcpy(F.data() + At, I.data(), I.size());
}

std::unique_ptr<TVantz> Open(const std::string& Name, const std::string& PassWord) {
    // InputPassWord must come before Initialize, which checks the key and loads the records. A
    // failed check leaves the archive uninitialised and does not raise.
    auto V = std::make_unique<TVantz>(Name);
    V->InputPassWord(PassWord);
    V->Initialize();
    return V;
}

// A new archive with the pictures added in one update.
std::unique_ptr<TVantz> Make(const std::string& Name, int Bits,
                             const std::vector<std::pair<const TDIB*, uint8_t>>& Pics,
                             const TDIB* Alpha = nullptr) {
    // A separate archive creates the file. CreateFile writes only the head and leaves Maker
    // closed, so the pictures go through a second, opened archive.
    TVantz Maker(Name);
    EXPECT_TRUE(Maker.CreateFile(uint8_t(Bits), "pw"));
    auto V = Open(Name, "pw");
    EXPECT_TRUE(V->Initialized());
    // Every picture is added at the offsets (3, -4). The tests rely on this when they expect x ==
    // 3 and y == -4 from Get.
    V->BeginUpdate(-1);
    for (auto [P, Kind] : Pics)
        EXPECT_TRUE(V->Add(*P, 3, -4, Kind, Alpha));
    V->EndUpdate();
    return V;
}

// Limits the size of files this process may write, for injecting write failures.
struct FileSizeLimit {
    // The soft limit on file size, restored by the destructor so that later tests can write
    // freely.
    rlimit Old{};
    explicit FileSizeLimit(rlim_t Bytes) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process. The archive then sees that error and raises EStreamError.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit L = Old;
        L.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &L);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Old); }
};

} // namespace

// A new .Pak file is the 262-byte head of the newer layout. This test checks each header field
// that CreateFile sets, and checks that an empty save does not grow the file.
TEST(Vantz, CreateFileWritesTheHeadOfTheNewerLayout) {
    TTempDir D;
    const std::string Name = D / "x.Pak";
    TVantz Maker(Name);
    // The kind comes from the extension: anything other than .Min gets t_Korvelund.
    EXPECT_EQ(Maker.ImageType(), t_Korvelund);
    ASSERT_TRUE(Maker.CreateFile(8, "pw"));
    // CreateFile does not open the archive, so the update that follows has nothing to write.
    EXPECT_FALSE(Maker.Initialized());
    Maker.BeginUpdate(-1);
    Maker.EndUpdate(); // nothing open: nothing written
    const Bytes F = FileBytes(Name);
    ASSERT_EQ(F.size(), 262u);
    // The five magic bytes that CreateFile writes, followed at byte 261 by the zero byte that ends
    // the head.
    EXPECT_EQ(Bytes(F.begin(), F.begin() + 5), (Bytes{0x54, 0x45, 0x56, 0x55, 0x2E}));
    EXPECT_EQ(F[261], 0);
    const Head Hd = ReadHead(F);
    EXPECT_EQ(Hd.H[0], 0);
    // Byte 1 is 0x28, which is 40: the length of the title text that fills bytes 2 to 41.
    EXPECT_EQ(Hd.H[1], 0x28);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Hd.H.data() + 2), 40), VantzTitleText);
    // For an empty archive the recorded size, the index offset and VantzDataStart are all 262,
    // because the index starts right after the head and has no entries.
    EXPECT_EQ(le::GetU32(Hd.H.data() + pakhdr::Size), 262u);
    EXPECT_EQ(le::GetU32(Hd.H.data() + pakhdr::ImageCount), 0u);
    EXPECT_EQ(Hd.H[pakhdr::bfType], 1);
    EXPECT_EQ(le::GetU32(Hd.H.data() + pakhdr::IndexOffset), 262u);
    EXPECT_EQ(le::GetU16(Hd.H.data() + pakhdr::BitCount), 8);
    // The check word is written with length 5 under the archive key of the password. It must
    // decipher to ZOBRA with the right password.
    EXPECT_EQ(Hd.H[pakhdr::CheckCode], 5);
    EXPECT_EQ(CheckWordOf(Hd.H, "pw"), "ZOBRA");
    // Everything from byte 108 to the end of the header must stay zero, which includes the key
    // fields of an old head.
    for (int i = 108; i < 256; ++i)
        EXPECT_EQ(Hd.H[size_t(i)], 0) << i;

    // Opened and saved without entries it stays the head alone.
    auto V = Open(Name, "pw");
    ASSERT_TRUE(V->Initialized());
    EXPECT_EQ(V->ImageCount(), 0);
    EXPECT_FALSE(V->StoresAtArchiveDepth());
    V->BeginUpdate(-1);
    V->EndUpdate();
    EXPECT_EQ(FileBytes(Name).size(), 262u);
    // The same file with another password must not open.
    EXPECT_FALSE(Open(Name, "px")->Initialized());
}

TEST(Vantz, AMinFileIsOfTheOlderLayout) {
    TTempDir D;
    const std::string Name = D / "x.Min";
    TVantz Maker(Name);
    // A .Min name gives the kind t_Min and the older layout with bfType 0. In that layout every
    // picture is stored at the archive's depth.
    EXPECT_EQ(Maker.ImageType(), t_Min);
    ASSERT_TRUE(Maker.CreateFile(8, "pw"));
    auto V = Open(Name, "pw");
    ASSERT_TRUE(V->Initialized());
    EXPECT_EQ(V->bfType(), 0);
    EXPECT_TRUE(V->StoresAtArchiveDepth());
    V->BeginUpdate(-1);
    V->EndUpdate();
    const Bytes F = FileBytes(Name);
    // An empty Min saves as 263 bytes, one more than the head. The older layout writes one byte
    // beyond the head and the empty index.
    EXPECT_EQ(F.size(), 263u);
    EXPECT_EQ(ReadHead(F).H[pakhdr::bfType], 0);
    EXPECT_FALSE(Open(Name, "px")->Initialized());
    // The header's bfType, not the name, gives the layout of a file that exists.
    std::filesystem::copy_file(Name, D / "y.Pak");
    auto P = Open(D / "y.Pak", "pw");
    ASSERT_TRUE(P->Initialized());
    EXPECT_EQ(P->bfType(), 0);
}

// Each case re-enciphers a different check word into the same file and tries to open it. The true
// cases are exactly the words Initialize accepts. Lower case, KORVELUND, an empty word and a word
// with a trailing character are refused.
TEST(Vantz, TheCheckWordsThatOpenAFile) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    TVantz(Name).CreateFile(8, "pw");
    const Bytes F = FileBytes(Name);
    const struct {
        const char* Word;
        bool Opens;
    } Cases[] = {{"TEVU", true},       {"TEVU.", true}, {"Calvyn", true},
                 {"Calvyn.", true},    {"ZOBRA", true}, {"tevu.", false},
                 {"KORVELUND", false}, {"", false},     {"ZOBRAX", false}};
    for (const auto& C : Cases) {
        // Each case starts again from the original bytes, so one case's header edit never carries
        // over into the next.
        Bytes G = F;
        Head Hd = ReadHead(G);
        PutCheckWord(Hd.H, C.Word, "pw");
        PutHead(G, Hd.Magic, Hd.H);
        WriteBytes(Name, G);
        EXPECT_EQ(Open(Name, "pw")->Initialized(), C.Opens) << C.Word;
    }
    // A length byte above 12 fails the check, even when the bytes behind it would pass.
    Bytes G = F;
    Head Hd = ReadHead(G);
    // The length byte is set to 255. The deciphered bytes after it are still ZOBRA, but the check
    // fails on the length alone.
    Hd.H[pakhdr::CheckCode] = 255;
    PutHead(G, Hd.Magic, Hd.H);
    WriteBytes(Name, G);
    EXPECT_FALSE(Open(Name, "pw")->Initialized());
}

// Three entries, one of them 1×1. The 1×1 picture is stored as an empty entry and gets index
// offset 0.
TEST(Vantz, NewerLayoutRecordsAndIndex) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    auto A = MakePic(4, 2, 8, 1), One = MakePic(1, 1, 8, 2), B = MakePic(4, 2, 8, 3);
    auto V = Make(Name, 8, {{A.get(), 0}, {One.get(), 0}, {B.get(), 0}});
    const Bytes F = FileBytes(Name);
    // The trace: the head is 262 bytes and the index of 3 × 4 bytes follows at 262. The first
    // record therefore begins at 274. It holds a 16-byte image header and 8 bytes of 4×2 8-bit
    // pixels, which puts the third record at 298, and 298 + 24 = 322.
    EXPECT_EQ(F.size(), 322u);
    const Bytes I = IndexOf(F, "pw", 4);
    EXPECT_EQ(le::GetI32(I.data()), 274);
    EXPECT_EQ(le::GetI32(I.data() + 4), 0);
    EXPECT_EQ(le::GetI32(I.data() + 8), 298);

    auto R = Open(Name, "pw");
    ASSERT_EQ(R->ImageCount(), 3);
    int x = 0, y = 0;
    EXPECT_TRUE(SamePixels(R->Get(0, x, y).get(), *A));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
    // The empty entry decodes to the placeholder with no pixels, and its offsets come back as 0, 0
    // rather than the (3, -4) it was added with.
    auto P = R->Get(1, x, y); // the empty entry: Tormalune's placeholder has no pixels
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Width(), 0);
    EXPECT_EQ(x, 0);
    EXPECT_TRUE(SamePixels(R->GetBitmap(2), *B));
    EXPECT_EQ(R->GetImageInfo(0).size(), 16u);
    // An entry without stored bytes has no image header, so GetImageInfo returns nothing for it.
    EXPECT_TRUE(R->GetImageInfo(1).empty());
}

// In the older layout the records come first and the index of (offset, length) pairs follows them.
// A trace with 8-bit pictures, where a kind-0 payload is width × height bytes: A starts at 262
// with a 12-byte header and a 100-byte payload, so B starts at 374. B adds 12 + 50 bytes, which
// brings the index to 436. Two 8-byte entries bring it to 452, and the trailing byte makes 453.
TEST(Vantz, OlderLayoutRecordsAndIndex) {
    TTempDir D;
    const std::string Name = D / "a.Min";
    auto A = MakePic(20, 5, 8, 1), B = MakePic(50, 1, 8, 2), C = MakePic(5, 2, 8, 3);
    auto V = Make(Name, 8, {{A.get(), 0}, {B.get(), 0}});
    const Bytes F = FileBytes(Name);
    EXPECT_EQ(F.size(), 453u);
    EXPECT_EQ(le::GetU32(ReadHead(F).H.data() + pakhdr::IndexOffset), 436u);
    const Bytes I = IndexOf(F, "pw", 8);
    EXPECT_EQ(le::GetI32(I.data()), 262);
    // The second field of an older entry is the payload length without the 12-byte header: 20 × 5
    // = 100 for A and 50 × 1 = 50 for B.
    EXPECT_EQ(le::GetI32(I.data() + 4), 100);
    EXPECT_EQ(le::GetI32(I.data() + 8), 374);
    EXPECT_EQ(le::GetI32(I.data() + 12), 50);
    auto R = Open(Name, "pw");
    int x, y;
    EXPECT_TRUE(SamePixels(R->Get(0, x, y).get(), *A));
    EXPECT_TRUE(SamePixels(R->Get(1, x, y).get(), *B));
    EXPECT_EQ(R->GetImageInfo(1).size(), 12u);

    // Every width and kind survives: the rows are packed without their padding.
    for (int Kind : {0, 1, 2}) {
        const std::string N = D / ("k" + std::to_string(Kind) + ".Min");
        // A width of 5 at 8 bits has rows that a DIB pads. The round trip in each kind shows that
        // the stored rows carry no padding bytes.
        auto Odd = MakePic(5, 2, 8, Kind);
        Make(N, 8, {{Odd.get(), uint8_t(Kind)}, {C.get(), uint8_t(Kind)}});
        auto K = Open(N, "pw");
        EXPECT_TRUE(SamePixels(K->Get(0, x, y).get(), *Odd)) << Kind;
        EXPECT_TRUE(SamePixels(K->Get(1, x, y).get(), *C)) << Kind;
    }
}

TEST(Vantz, PayloadStreamsAndTheirLevels) {
    TTempDir D;
    // Min: kind 2 deflates at level 9; a 2x1 8-bit picture's stream fits its buffer.
    auto Big = MakePic(30, 20, 24, 4), Tiny = MakePic(2, 1, 8, 5);
    // Min payloads of kind 2 begin after the 12-byte image header. In both files bytes 12 and 13
    // are a zlib header whose second byte marks level 9, including the tiny 2×1 picture.
    auto M = Make(D / "a.Min", 24, {{Big.get(), 2}});
    auto M8 = Make(D / "b.Min", 8, {{Tiny.get(), 2}});
    for (const TVantz* V : {M.get(), M8.get()}) {
        const TImageData* Rec = V->Record(0);
        ASSERT_TRUE(Rec && Rec->DataSize > 14);
        EXPECT_EQ(Rec->Image[12], 0x78);
        EXPECT_EQ(Rec->Image[13], 0xDA);
    }
    int x, y;
    EXPECT_TRUE(SamePixels(Open(D / "a.Min", "pw")->Get(0, x, y).get(), *Big));
    EXPECT_TRUE(SamePixels(Open(D / "b.Min", "pw")->Get(0, x, y).get(), *Tiny));
    // The newer layout deflates at zlib's default level.
    auto Flat = NewArchiveDIB(40, 40, 8);
    auto P = Make(D / "a.Pak", 8, {{Flat.get(), 1}});
    // In the newer layout the stream begins after the 16-byte image header. Its zlib header marks
    // the default level instead.
    const TImageData* Rec = P->Record(0);
    ASSERT_TRUE(Rec && Rec->DataSize > 18);
    EXPECT_EQ(Rec->Image[16], 0x78);
    EXPECT_EQ(Rec->Image[17], 0x9C);
}

TEST(Vantz, EmptyThresholdAndRefusedPictures) {
    TTempDir D;
    // The update is opened on an archive that already exists and is empty, so its entries are
    // numbered from 0.
    auto V = Make(D / "a.Pak", 8, {});
    V->BeginUpdate(-1);
    auto One = MakePic(1, 1, 8), Two = MakePic(2, 1, 8), Four = MakePic(2, 2, 16);
    // A 1×1 picture is accepted but stored empty, and Record(0)->DataSize below shows 0 bytes. A
    // 2×1 picture is just above the threshold and is stored with its pixels.
    EXPECT_TRUE(V->Add(*One, 0, 0, 0, nullptr));
    EXPECT_TRUE(V->Add(*Two, 0, 0, 0, nullptr));
    EXPECT_TRUE(V->Add(*Four, 0, 0, 1, nullptr));
    // Depths the readers cannot decode are refused, not stored and lost.
    TDIB Mono(8, 8, 1), Nibble(8, 8, 4);
    // Add refuses 1-bit and 4-bit sources. Nothing is appended, so only three entries reach the
    // file.
    EXPECT_FALSE(V->Add(Mono, 0, 0, 0, nullptr));
    EXPECT_FALSE(V->Add(Nibble, 0, 0, 0, nullptr));
    V->EndUpdate();
    EXPECT_EQ(V->Record(0)->DataSize, 0);
    auto R = Open(D / "a.Pak", "pw");
    ASSERT_EQ(R->ImageCount(), 3);
    int x, y;
    EXPECT_TRUE(SamePixels(R->Get(1, x, y).get(), *Two));
    EXPECT_TRUE(SamePixels(R->Get(2, x, y).get(), *Four));

    // The older layout refuses what it cannot encode: a depth of no archive.
    std::filesystem::path MinName = D / "b.Min";
    // An archive depth of 12 is written into the head. The older layout then has no encoding for
    // it, so even an 8-bit picture is refused.
    TVantz(MinName).CreateFile(12, "pw");
    auto M = Open(MinName, "pw");
    ASSERT_TRUE(M->Initialized());
    M->BeginUpdate(-1);
    EXPECT_FALSE(M->Add(*Two, 0, 0, 0, nullptr));
    M->EndUpdate();
}

TEST(Vantz, AlphaPlanesInBothLayouts) {
    TTempDir D;
    auto Pic = MakePic(6, 3, 24, 1), Alpha = MakePic(6, 3, 8, 2);
    // Every picture of Make gets the same alpha plane. After a round trip through the newer
    // layout, Get returns a TPngImage whose alpha rows equal the source plane row by row.
    auto P = Make(D / "a.Pak", 24, {{Pic.get(), 1}}, Alpha.get());
    auto R = Open(D / "a.Pak", "pw");
    int x, y;
    auto G = R->Get(0, x, y);
    auto* Png = dynamic_cast<TPngImage*>(G.get());
    ASSERT_TRUE(Png);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(std::memcmp(Png->AlphaScanline(r), Alpha->ScanLine(r), 6), 0) << r;
    // The older layout drops the plane.
    Make(D / "a.Min", 24, {{Pic.get(), 1}}, Alpha.get());
    // The Min reader returns the colour pixels alone, which must still match.
    EXPECT_TRUE(SamePixels(Open(D / "a.Min", "pw")->Get(0, x, y).get(), *Pic));
}

TEST(Vantz, OffsetsAreWrittenAtOnce) {
    TTempDir D;
    auto A = MakePic(4, 4, 8);
    for (const char* Name : {"a.Pak", "a.Min"}) {
        auto V = Make(D / Name, 8, {{A.get(), 0}});
        // Two edits in a row: the second must replace the first in the file and not just in
        // memory. A fresh Open reads the offsets back from the file.
        V->SetPoint(0, {7, -8});
        V->SetPoint(0, {9, 10});
        EXPECT_EQ(V->GetPoint(0), (TPoint{9, 10}));
        auto R = Open(D / Name, "pw");
        EXPECT_EQ(R->GetPoint(0), (TPoint{9, 10})) << Name;
    }
}

TEST(Vantz, ZobraFilesOpenInBothEditors) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    auto A = MakePic(5, 3, 16, 1), B = MakePic(7, 2, 32, 2);
    // The file is written by TVantz. Its magic text is then replaced with ZOBRA, and TKorvelund
    // must read the same records under the same password.
    Make(Name, 16, {{A.get(), 0}, {B.get(), 1}});
    Bytes F = FileBytes(Name);
    std::memcpy(F.data(), "ZOBRA", 5);
    WriteBytes(Name, F);
    TKorvelund K(Name);
    K.InputPassWord("pw");
    ASSERT_TRUE(K.CheckPassword());
    K.Initialize();
    int x, y;
    EXPECT_TRUE(SamePixels(K.Get(0, x, y).get(), *A));
    EXPECT_TRUE(SamePixels(K.Get(1, x, y).get(), *B));
    K.Finalize();
    auto V = Open(Name, "pw");
    ASSERT_TRUE(V->Initialized());
    EXPECT_EQ(V->FileType(), "ZOBRA");
    EXPECT_TRUE(SamePixels(V->Get(1, x, y).get(), *B));
    // A save keeps the magic text.
    V->BeginUpdate(-1);
    V->EndUpdate();
    // The magic text read at opening is written back by the save, so the file keeps ZOBRA rather
    // than the text a new file gets.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(FileBytes(Name).data()), 5), "ZOBRA");
}

TEST(Vantz, SaldrevikFilesOfVersionOneAndTwoDoNotOpen) {
    TTempDir D;
    const std::string Name = D / "s.Pak";
    // TKorvelund writes header version 2, which TVantz refuses to open.
    TKorvelund(Name).CreateFile(8, "pw"); // version 2
    EXPECT_FALSE(Open(Name, "pw")->Initialized());
    Bytes F = FileBytes(Name);
    // The same as version 1: its prefix names the version.
    F.erase(F.begin() + 10, F.begin() + 13);
    F[0] = 9;
    WriteBytes(Name, F);
    ASSERT_EQ(PakVersionOf(F.data(), F.size()), 1);
    EXPECT_FALSE(Open(Name, "pw")->Initialized());
}

TEST(Vantz, AnOldHeadIsMigratedOnlyWithTheRightPassword) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    auto A = MakePic(4, 4, 8);
    // The old head is built by hand. The 13 bytes of the check code (its length byte and 12 bytes)
    // are cleared, and the archive key of the password is put into the key fields.
    Make(Name, 8, {{A.get(), 0}});
    // An old head: no check code, the key itself in the header.
    Bytes F = FileBytes(Name);
    Head Hd = ReadHead(F);
    const TPakKey Key = PakArchiveKey("pw");
    std::memset(Hd.H.data() + pakhdr::CheckCode, 0, 13);
    std::memcpy(Hd.H.data() + pakhdr::KeyData, Key.KeyData.data(), Key.KeyData.size());
    std::memcpy(Hd.H.data() + pakhdr::Chain, Key.Chain.data(), Key.Chain.size());
    // The migration must work under both magic texts and keep whichever one was read.
    for (const char* Magic : {"TEVU.", "VANTZ"}) {
        Bytes Old = F;
        PutHead(Old, Magic, Hd.H);
        WriteBytes(Name, Old);
        // A wrong password neither migrates nor opens.
        EXPECT_FALSE(Open(Name, "px")->Initialized());
        EXPECT_EQ(FileBytes(Name), Old);
        {
            // A migration that cannot be written leaves the file as it was.
            FileSizeLimit Limit(100);
            EXPECT_THROW(Open(Name, "pw"), EStreamError);
        }
        EXPECT_EQ(FileBytes(Name), Old);
        auto V = Open(Name, "pw");
        ASSERT_TRUE(V->Initialized()) << Magic;
        int x, y;
        EXPECT_TRUE(SamePixels(V->Get(0, x, y).get(), *A));
        const Bytes New = FileBytes(Name);
        ASSERT_EQ(New.size(), Old.size());
        // Only the head changes. From byte 262 on, the migrated file equals the old one, and the
        // new head carries a ZOBRA check word with zeroed key fields.
        EXPECT_TRUE(std::equal(New.begin() + 262, New.end(), Old.begin() + 262));
        const Head N = ReadHead(New);
        EXPECT_EQ(N.Magic, Magic);
        EXPECT_EQ(CheckWordOf(N.H, "pw"), "ZOBRA");
        for (int i = pakhdr::KeyData; i < 256; ++i)
            EXPECT_EQ(N.H[size_t(i)], 0) << i;
    }
}

// Opening reads the file once, and each record is a view into those bytes. The loop runs in both
// layouts; ChangePassword runs only in the newer one.
TEST(Vantz, RecordsAreViewsIntoTheFileBytes) {
    TTempDir D;
    auto A = MakePic(5, 5, 8, 1), B = MakePic(7, 3, 8, 2), C = MakePic(6, 4, 8, 3);
    for (const char* File : {"a.Pak", "a.Min"}) {
        SCOPED_TRACE(File);
        const std::string Name = D / File;
        Make(Name, 8, {{A.get(), 1}, {B.get(), 0}, {C.get(), 0}});
        const Bytes Before = FileBytes(Name);
        auto R = Open(Name, "pw");
        ASSERT_TRUE(R->Initialized());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(R->Record(i)->Image.IsView()) << i;
        // A copy of record 2 taken before any edit. It must stay a view onto bytes equal to the
        // file's bytes at its offset, even after the archive re-enciphers its own records.
        const TImageData Kept = *R->Record(2);
        // An edited record owns its new bytes; the others stay views.
        R->SetPoint(0, {7, 8});
        EXPECT_FALSE(R->Record(0)->Image.IsView());
        EXPECT_TRUE(R->Record(1)->Image.IsView());
        int x, y;
        EXPECT_TRUE(SamePixels(R->Get(0, x, y).get(), *A));
        EXPECT_EQ((TPoint{x, y}), (TPoint{7, 8}));
        // bfType 0 is the older layout, where ChangePassword refuses to run. The password change
        // is tried only for the newer layout.
        if (R->bfType() != 0) {
            // Re-enciphering the records in memory leaves the file's bytes they viewed alone.
            ASSERT_TRUE(R->ChangePassword("neu"));
            EXPECT_TRUE(SamePixels(R->Get(1, x, y).get(), *B));
            EXPECT_TRUE(SamePixels(R->Get(2, x, y).get(), *C));
            auto N = Open(Name, "neu");
            ASSERT_TRUE(N->Initialized());
            EXPECT_TRUE(SamePixels(N->Get(2, x, y).get(), *C));
        }
        EXPECT_TRUE(Kept.Image.IsView());
        // The comparison uses the file as it was before any edit, at the offset and length the
        // copy recorded.
        EXPECT_EQ(
            Bytes(Kept.Image.begin(), Kept.Image.end()),
            Bytes(Before.begin() + Kept.OffSet, Before.begin() + Kept.OffSet + Kept.DataSize));
    }
}

TEST(Vantz, ChangePasswordRewritesTheFileForTheNewKey) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    auto A = MakePic(5, 5, 8, 1), B = MakePic(3, 9, 24, 2);
    auto V = Make(Name, 8, {{A.get(), 1}, {B.get(), 0}});
    const Bytes Before = FileBytes(Name);
    // Refused while an update is open; a failed write leaves the file and the key.
    V->BeginUpdate(-1);
    EXPECT_FALSE(V->ChangePassword("neu"));
    V->EndUpdate();
    {
        // The reason of a failed write reaches the caller.
        FileSizeLimit Limit(300);
        EXPECT_THROW(V->ChangePassword("neu"), EStreamError);
    }
    EXPECT_EQ(FileBytes(Name), Before);
    int x, y;
    EXPECT_TRUE(SamePixels(V->Get(0, x, y).get(), *A));
    // The archive expects EPakPasswordError for this password, because CP936 cannot hold it. The
    // refusal must come before any write.
    EXPECT_THROW(V->ChangePassword("\xF0\x9F\x98\x80"), EPakPasswordError);

    ASSERT_TRUE(V->ChangePassword("neu"));
    // The open archive goes on under the new key.
    EXPECT_TRUE(SamePixels(V->Get(1, x, y).get(), *B));
    // An offset edit after the change is written under the new key, and a fresh Open with "neu"
    // reads it back.
    V->SetPoint(1, {5, 6});
    EXPECT_FALSE(Open(Name, "pw")->Initialized());
    auto R = Open(Name, "neu");
    ASSERT_TRUE(R->Initialized());
    EXPECT_TRUE(SamePixels(R->Get(0, x, y).get(), *A));
    EXPECT_EQ(R->GetPoint(1), (TPoint{5, 6}));
    // Re-enciphering rewrites bytes in place, so the size stays the same.
    EXPECT_EQ(FileBytes(Name).size(), Before.size());

    // The older layout keeps its password.
    auto M = Make(D / "a.Min", 8, {{A.get(), 0}});
    const Bytes MinBefore = FileBytes(D / "a.Min");
    // The older layout refuses the change, and the file is left identical.
    EXPECT_FALSE(M->ChangePassword("neu"));
    EXPECT_EQ(FileBytes(D / "a.Min"), MinBefore);
}

TEST(Vantz, APasswordChangeCopiesNoPayloadAndIsDoneWhenItsMemoryStepFails) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    auto A = MakePic(30, 20, 8, 1), B = MakePic(25, 9, 24, 2), C = MakePic(40, 12, 16, 3);
    const std::vector<const TDIB*> Pics = {A.get(), B.get(), C.get()};
    auto ExpectPictures = [&](TVantz& V) {
        ASSERT_TRUE(V.Initialized());
        ASSERT_EQ(V.ImageCount(), 3);
        for (int i = 0; i < 3; ++i) {
            int x, y;
            EXPECT_TRUE(SamePixels(V.Get(i, x, y).get(), *Pics[size_t(i)])) << i;
        }
    };
    // None: the records take their new headers; else the step fails before that record.
    for (std::optional<size_t> FailAt : {std::optional<size_t>(), std::optional<size_t>(0),
                                         std::optional<size_t>(1), std::optional<size_t>(2)}) {
        Make(Name, 8, {{A.get(), 1}, {B.get(), 0}, {C.get(), 1}});
        auto V = Open(Name, "pw");
        ASSERT_TRUE(V->Initialized());
        std::vector<const uint8_t*> Payloads;
        for (int i = 0; i < 3; ++i) {
            // The payload pointers are taken after the 16-byte image header. They point into the
            // file bytes read at opening and are compared again later to prove no payload was
            // copied.
            ASSERT_TRUE(V->Record(i)->Image.IsView());
            Payloads.push_back(V->Record(i)->Image.Tail(PakNewImageHeaderSize));
        }
        int Raised = 0;
        // The hook throws only on its first call for the chosen record. Raised then counts 1, so a
        // later pass through the same records cannot fail again.
        g_PakAdoptHook = [&](size_t i) {
            if (FailAt && i == *FailAt && Raised++ == 0) throw std::bad_alloc();
        };
        bool Changed = false;
        // The file is already written when the memory step fails. ChangePassword falls back to
        // reading the archive again with the new password, still returns true, and raises nothing.
        EXPECT_NO_THROW(Changed = V->ChangePassword("neu"));
        g_PakAdoptHook = nullptr;
        EXPECT_TRUE(Changed);
        EXPECT_EQ(Raised, FailAt ? 1 : 0);
        if (!FailAt) {
            // Only the headers changed: the payloads are still the file bytes read at opening.
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(V->Record(i)->Image.IsView()) << i;
                EXPECT_EQ(V->Record(i)->Image.Tail(PakNewImageHeaderSize), Payloads[size_t(i)]);
            }
        }
        // Whichever path was taken, the open archive must show all three pictures and accept an
        // edit under the new key.
        ExpectPictures(*V);
        V->SetPoint(2, {5, 6});
        EXPECT_FALSE(Open(Name, "pw")->Initialized());
        auto R = Open(Name, "neu");
        ExpectPictures(*R);
        EXPECT_EQ(R->GetPoint(2), (TPoint{5, 6}));
    }

    // When the file cannot even be read again (another program took it away), the change
    // still stands and the archive is left closed.
    Make(Name, 8, {{A.get(), 1}, {B.get(), 0}, {C.get(), 1}});
    auto V = Open(Name, "pw");
    const std::string Moved = D / "moved.Pak";
    // This time the hook moves the file away before throwing. The re-read then finds no file, so
    // the archive is left closed, but the change itself stands, as the moved file shows.
    g_PakAdoptHook = [&](size_t) {
        std::filesystem::rename(Name, Moved);
        throw std::bad_alloc();
    };
    bool Changed = false;
    EXPECT_NO_THROW(Changed = V->ChangePassword("neu"));
    g_PakAdoptHook = nullptr;
    EXPECT_TRUE(Changed);
    EXPECT_FALSE(V->Initialized());
    ExpectPictures(*Open(Moved, "neu"));
}

// The save adds a second copy of a 40×40 24-bit picture. The file-size limit is set to the old
// size, so the temporary file cannot reach it and the save raises.
TEST(Vantz, AFailedSaveLeavesTheFile) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    auto A = MakePic(40, 40, 24, 1);
    auto V = Make(Name, 24, {{A.get(), 0}});
    const Bytes Before = FileBytes(Name);
    V->BeginUpdate(-1);
    EXPECT_TRUE(V->Add(*A, 0, 0, 0, nullptr));
    {
        FileSizeLimit Limit(Before.size());
        // The rename never happens, so the bytes on disk stay as they were. The edit stays in
        // memory, and the next update's save writes it and gives 2 images.
        EXPECT_THROW(V->EndUpdate(), EStreamError);
    }
    EXPECT_EQ(FileBytes(Name), Before);
    // The update is over and the edit is still there for the next save.
    V->BeginUpdate(-1);
    V->EndUpdate();
    EXPECT_EQ(Open(Name, "pw")->ImageCount(), 2);
}

TEST(Vantz, AStreamThatCannotBeInflatedKeepsItsBytes) {
    TTempDir D;
    const std::string Name = D / "a.Pak";
    auto A = MakePic(30, 30, 8, 1);
    Make(Name, 8, {{A.get(), 1}});
    Bytes F = FileBytes(Name);
    const int32_t At = le::GetI32(IndexOf(F, "pw", 4).data());
    // This flips one byte five bytes into the zlib stream, which comes after the 16-byte image
    // header of entry 0's record.
    F[size_t(At) + 16 + 5] ^= 0xFF; // inside the zlib stream
    WriteBytes(Name, F);
    auto V = Open(Name, "pw");
    std::vector<std::string> Log;
    torm::SetLogListener([&](const std::string& Line) { Log.push_back(Line); });
    int x = 1, y = 1;
    // x and y start at 1, so the check of x shows that Get reset it to 0 for the placeholder.
    auto P = V->Get(0, x, y);
    torm::SetLogListener({});
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Width(), 0);
    EXPECT_EQ(x, 0);
    // The log names the entry and the reason.
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].rfind("TVantz.Get Index:0. ", 0), 0u) << Log[0];
    EXPECT_GT(Log[0].size(), std::strlen("TVantz.Get Index:0. "));
    // The record keeps its stored bytes, the archive stays writable, and an empty save writes back
    // the unchanged file.
    EXPECT_GT(V->Record(0)->DataSize, 16);
    EXPECT_FALSE(V->ReadOnly());
    EXPECT_TRUE(EmptySaveKeepsFiles(*V));
    EXPECT_EQ(FileBytes(Name), F);
}

// Damaged files of both layouts whose index or records the loader cannot take whole: each
// opens read-only, says why, and an empty save leaves the file as it was.
TEST(Vantz, DamagedFilesOpenReadOnlyWithTheirReason) {
    TTempDir D;
    auto A = MakePic(8, 8, 8, 1), B = MakePic(6, 5, 8, 2);
    const std::string Good = D / "g.Pak", GoodMin = D / "g.Min";
    Make(Good, 8, {{A.get(), 0}, {B.get(), 1}});
    Make(GoodMin, 8, {{A.get(), 1}, {B.get(), 2}});
    const Bytes P = FileBytes(Good), M = FileBytes(GoodMin);
    // Deciphers the header, applies Edit and re-enciphers it. The index and the records are left
    // alone.
    auto WithHeader = [](Bytes F, const std::function<void(TPakFileHeader&)>& Edit) {
        Head Hd = ReadHead(F);
        Edit(Hd.H);
        PutHead(F, Hd.Magic, Hd.H);
        return F;
    };
    auto Count = [](uint32_t N) {
        return [N](TPakFileHeader& H) { le::PutU32(H.data() + pakhdr::ImageCount, N); };
    };
    auto IndexAt = [](uint32_t At) {
        return [At](TPakFileHeader& H) { le::PutU32(H.data() + pakhdr::IndexOffset, At); };
    };
    // Changes one 32-bit field of entry 0 in the deciphered index. Field 0 is the offset, and
    // field 4 is the length in the older layout.
    auto WithEntry = [](Bytes F, int EntryBytes, int Field, int32_t V) {
        Bytes I = IndexOf(F, "pw", EntryBytes);
        le::PutI32(I.data() + Field, V);
        PutIndex(F, "pw", I);
        return F;
    };
    // One stored record right after the head, its index far past the end of the file.
    Bytes One;
    {
        const std::string N = D / "one.Pak";
        Make(N, 8, {{A.get(), 0}});
        // The index offset is far past the end of the file. The loader cannot read any index
        // there, and the archive opens with 0 records.
        One = WithHeader(FileBytes(N), IndexAt(1000000000u));
    }
    Bytes NegativeWidth = P;
    {
        // Entry 0's record begins at the offset in the first index entry. Its 16-byte image header
        // is deciphered, given a width of -8 at bytes 4 to 5, and enciphered again.
        const int32_t At = le::GetI32(IndexOf(P, "pw", 4).data());
        uint8_t* H = NegativeWidth.data() + At;
        PakDecrypt(PakArchiveKey("pw"), H, 16);
        le::PutI16(H + 4, -8);
        PakEncrypt(PakArchiveKey("pw"), H, 16);
    }
    const struct Case {
        const char* What;
        Bytes File;
        const char* Ext;
        int Records;
        // The phrase each case expects to find in the warning text.
        const char* Phrase; // in the warning
    } Cases[] = {
        {"newer index past the end", One, ".Pak", 0, "索引不完整"},
        {"newer count negative", WithHeader(P, Count(0xFFFFFFFEu)), ".Pak", 0, "索引不完整"},
        {"newer count past the file", WithHeader(P, Count(uint32_t(P.size()))), ".Pak", -1,
         "索引不完整"},
        {"newer record past the end", WithEntry(P, 4, 0, 1 << 30), ".Pak", 2, "索引与数据文件不符"},
        {"newer negative width", NegativeWidth, ".Pak", 2, "张图片已损坏"},
        {"older index past the end", WithHeader(M, IndexAt(1000000000u)), ".Min", 0, "索引不完整"},
        {"older count negative", WithHeader(M, Count(0x80000000u)), ".Min", 0, "索引不完整"},
        {"older count past the index", WithHeader(M, Count(3)), ".Min", -1, "索引不完整"},
        {"older pair past the end", WithEntry(M, 8, 4, 1 << 30), ".Min", 2, "索引与数据文件不符"},
    };
    int n = 0;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Name = D / ("d" + std::to_string(n++) + C.Ext);
        WriteBytes(Name, C.File);
        auto V = Open(Name, "pw");
        // These files still open, and every one of them becomes read-only. The read-only reason is
        // the same text as OpenWarning, and it names the file.
        ASSERT_TRUE(V->Initialized());
        EXPECT_TRUE(V->ReadOnly());
        if (C.Records >= 0) {
            EXPECT_EQ(V->ImageCount(), C.Records);
        }
        EXPECT_EQ(V->ReadOnlyReason(), V->OpenWarning());
        EXPECT_NE(V->OpenWarning().find(C.Phrase), std::string::npos) << V->OpenWarning();
        EXPECT_NE(V->OpenWarning().find(Name), std::string::npos);
        EXPECT_TRUE(EmptySaveKeepsFiles(*V));
        V->BeginUpdate(-1);
        // A read-only archive refuses Add, and the save after it leaves the file's bytes
        // unchanged.
        EXPECT_FALSE(V->Add(*A, 0, 0, 0, nullptr));
        V->EndUpdate();
        EXPECT_EQ(FileBytes(Name), C.File);
    }
}

TEST(Vantz, AFileThatCannotBeWrittenSaysSo) {
    // The owner-read-only permission would not stop root, so the test skips when it runs as root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes every file";
    TTempDir D;
    const std::string Name = D / "r.Pak";
    auto A = MakePic(8, 8, 8, 1);
    Make(Name, 8, {{A.get(), 0}});
    std::filesystem::permissions(Name, std::filesystem::perms::owner_read);
    auto V = Open(Name, "pw");
    ASSERT_TRUE(V->Initialized());
    EXPECT_TRUE(V->ReadOnly());
    EXPECT_EQ(V->ReadOnlyReason(), NotWritableReason(Name));
    // A file that merely cannot be written is read-only without damage, so there is no warning.
    EXPECT_EQ(V->OpenWarning(), "");
}

TEST(Vantz, AMinStreamCutShortShowsTheRowsItHas) {
    TTempDir D;
    const std::string Name = D / "a.Min";
    auto A = MakePic(64, 32, 8, 1);
    // A 64×32 picture of kind 2. Its stored length in the Min index is halved, so only part of the
    // stream can be read.
    Make(Name, 8, {{A.get(), 2}});
    Bytes F = FileBytes(Name);
    Bytes I = IndexOf(F, "pw", 8);
    const int32_t Len = le::GetI32(I.data() + 4);
    le::PutI32(I.data() + 4, Len / 2);
    PutIndex(F, "pw", I);
    WriteBytes(Name, F);
    auto V = Open(Name, "pw");
    int x, y;
    auto P = V->Get(0, x, y);
    // The cut stream still yields a full-sized DIB. The rows that could not be decoded stay zero
    // rather than making the picture fail.
    auto* Pic = dynamic_cast<TDIB*>(P.get());
    ASSERT_TRUE(Pic);
    ASSERT_EQ(Pic->Height(), 32);
    // Rows are stored bottom first: the first rows came out, the last stay black.
    EXPECT_EQ(std::memcmp(Pic->ScanLine(31), A->ScanLine(31), 64), 0);
    const uint8_t* Top = Pic->ScanLine(0);
    EXPECT_TRUE(std::all_of(Top, Top + 64, [](uint8_t B) { return B == 0; }));
}

TEST(Vantz, HostileFilesOpenOrFailCleanly) {
    TTempDir D;
    const std::string Good = D / "g.Pak", GoodMin = D / "g.Min";
    auto A = MakePic(8, 8, 8, 1);
    Make(Good, 8, {{A.get(), 0}, {A.get(), 1}});
    Make(GoodMin, 8, {{A.get(), 1}, {A.get(), 2}});
    const Bytes P = FileBytes(Good), M = FileBytes(GoodMin);
    // Changes: why an empty save may change the file's bytes (the entries stay the same);
    // none: the file stays byte-identical.
    auto Try = [&](const Bytes& F, const std::string& Ext, const char* Changes = nullptr) {
        const std::string Name = D / ("h" + Ext);
        WriteBytes(Name, F);
        try {
            auto V = Open(Name, "pw");
            int x, y;
            for (int i = 0; i < V->ImageCount(); ++i) {
                V->GetBitmap(i);
                V->Get(i, x, y);
            }
            if (V->Initialized() && Changes) {
                // The second argument reopens the file, so the entries written by the save are
                // compared against the ones read before it.
                EXPECT_TRUE(EmptySaveKeepsEntries(*V, [&] { return Open(Name, "pw"); })) << Changes;
            } else if (V->Initialized()) {
                EXPECT_TRUE(EmptySaveKeepsFiles(*V));
            }
            return V->Initialized();
        } catch (const std::exception&) {
            return false;
        }
    };
    auto WithHeader = [](Bytes F, auto Edit) {
        Head Hd = ReadHead(F);
        Edit(Hd.H);
        PutHead(F, Hd.Magic, Hd.H);
        return F;
    };
    // These counts are huge, negative as signed 32-bit values, or past the file. Each layout must
    // either refuse to open or open without crashing.
    for (uint32_t Count : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 1000000u}) {
        auto Set = [&](TPakFileHeader& H) { le::PutU32(H.data() + pakhdr::ImageCount, Count); };
        Try(WithHeader(P, Set), ".Pak");
        Try(WithHeader(M, Set), ".Min");
    }
    // These index offsets lie inside the head, at 0 or 261, far beyond the file, or two bytes
    // before its end.
    for (uint32_t At : {0u, 261u, 0x7FFFFFFFu, uint32_t(P.size()) - 2}) {
        auto Set = [&](TPakFileHeader& H) { le::PutU32(H.data() + pakhdr::IndexOffset, At); };
        Try(WithHeader(P, Set), ".Pak");
        Try(WithHeader(M, Set), ".Min");
    }
    // Index entries past the end, below the data start, overlapping.
    for (int32_t Off : {-1, 0, 100, 262, 1 << 30, int32_t(P.size()) - 10}) {
        Bytes F = P;
        Bytes I = IndexOf(F, "pw", 4);
        le::PutI32(I.data(), Off);
        PutIndex(F, "pw", I);
        // An offset below VantzDataStart reads as an empty entry. The save then drops that
        // record's bytes, so only the entries are compared, not the file.
        Try(F, ".Pak",
            Off < VantzDataStart ? "the index marks entry 0 empty: the record it had is no "
                                   "picture any more, and is not written back"
                                 : nullptr);
        Bytes G = M;
        Bytes J = IndexOf(G, "pw", 8);
        le::PutI32(J.data(), Off);
        le::PutI32(J.data() + 4, 1 << 30);
        PutIndex(G, "pw", J);
        Try(G, ".Min");
    }
    // Image headers with negative sides and lengths, huge sides: deciphered, edited, put back.
    const int32_t At = le::GetI32(IndexOf(P, "pw", 4).data());
    for (int Field : {4, 6, 12})
        for (int32_t V : {-1, -32768, 32767, 0x7FFFFFFF}) {
            Bytes F = P;
            uint8_t* H = F.data() + At;
            PakDecrypt(PakArchiveKey("pw"), H, 16);
            if (Field == 12)
                le::PutI32(H + 12, V);
            else
                le::PutI16(H + Field, int16_t(V));
            PakEncrypt(PakArchiveKey("pw"), H, 16);
            WriteBytes(D / "n.Pak", F);
            auto R = Open(D / "n.Pak", "pw");
            int x, y;
            if (R->Initialized())
                for (int i = 0; i < R->ImageCount(); ++i)
                    R->Get(i, x, y);
            // A record whose bytes the loader cannot take makes the archive read-only.
            if (R->Initialized() && (V < 0 || Field == 12)) {
                EXPECT_TRUE(R->ReadOnly());
            }
            if (R->Initialized()) {
                EXPECT_TRUE(EmptySaveKeepsFiles(*R));
            }
        }
    // Truncated files, a file of zeros, a file of nothing.
    for (size_t Cut : {size_t(0), size_t(4), size_t(261), size_t(262), size_t(280), P.size() - 1})
        Try(Bytes(P.begin(), P.begin() + std::ptrdiff_t(Cut)), ".Pak");
    Try(Bytes(5000, 0), ".Pak");
}

TEST(Vantz, XorDataScramblesWithTheKeyBlock) {
    // An all-zero table makes the key block equal to the password bytes repeated to 16 bytes. XOR
    // onto zero data then shows the block itself.
    const std::array<uint8_t, 16> Zeros{};
    Bytes Data(16, 0);
    TVantz::XorData(Data.data(), 16, PlainPakPassword, Zeros);
    EXPECT_EQ(Data, (Bytes{0x71, 0x75, 0x69, 0x6E, 0x74, 0x61, 0x72, 0x6F, 0x73, 0x65, 0x71, 0x75,
                           0x69, 0x6E, 0x74, 0x61}));
    Bytes Seventeen(17, 0);
    TVantz::XorData(Seventeen.data(), 17, PlainPakPassword, Zeros);
    // Byte 16 equals byte 0, because the 16-byte block repeats across the data.
    EXPECT_EQ(Seventeen[16], 0x71);
    // With the built-in table; twice restores; an empty password and a count of 0 change
    // nothing; of a long password only the first 16 bytes count.
    Bytes Text(100);
    for (size_t i = 0; i < Text.size(); ++i)
        Text[i] = uint8_t(i * 3);
    Bytes Work = Text;
    TVantz::XorData(Work.data(), uint32_t(Work.size()), PlainPakPassword);
    EXPECT_NE(Work, Text);
    // The first byte of the result is the data XORed with the password's first byte and the
    // table's first byte.
    EXPECT_EQ(Work[0], Text[0] ^ 'q' ^ PlainPakXorTable[0]);
    TVantz::XorData(Work.data(), uint32_t(Work.size()), PlainPakPassword);
    EXPECT_EQ(Work, Text);
    TVantz::XorData(Work.data(), uint32_t(Work.size()), "");
    TVantz::XorData(Work.data(), 0, PlainPakPassword);
    EXPECT_EQ(Work, Text);
    Bytes L1 = Text, L2 = Text;
    // The two passwords differ only after byte 16, so the cut to the first 16 bytes makes the two
    // results equal.
    TVantz::XorData(L1.data(), 50, "abcdefghijklmnopqrst");
    TVantz::XorData(L2.data(), 50, "abcdefghijklmnopXYZW");
    EXPECT_EQ(L1, L2);
}

TEST(Vantz, FileKindsTheMainWindowHandsOver) {
    const struct {
        const char* Head;
        bool Vantz;
    } Cases[] = {{"ZOBRA", true},  {"VANTZ", true},         {"TEVU.", true},
                 {"\"test", true}, {"\x09KORVELUND", true}, {"xkorv", true},
                 {"TEVU!", false}, {"ZOBR", false},         {"\x09KOR", false}};
    for (const auto& C : Cases)
        EXPECT_EQ(IsVantzFile(reinterpret_cast<const uint8_t*>(C.Head), std::strlen(C.Head)),
                  C.Vantz)
            << C.Head;
}

TEST(Vantz, AFailedOpeningTellsItsCause) {
    TTempDir D;
    const std::string Own = D / "own.Pak";
    ASSERT_TRUE(TVantz(Own).CreateFile(8, "pw"));
    const Bytes F = FileBytes(Own);
    const std::string Cut = D / "cut.Pak";
    // The first 100 bytes of a valid file: too short for the head, so the file counts as damaged.
    WriteBytes(Cut, Bytes(F.begin(), F.begin() + 100));
    const std::string LongCheck = D / "long.Pak";
    {
        Bytes G = F;
        Head Hd = ReadHead(G);
        Hd.H[pakhdr::CheckCode] = 255;
        PutHead(G, Hd.Magic, Hd.H);
        WriteBytes(LongCheck, G);
    }
    const std::string Two = D / "two.Pak";
    TKorvelund(Two).CreateFile(8, "pw");
    const std::string One = D / "one.Pak";
    {
        Bytes G = FileBytes(Two);
        // The same edit that makes a version-1 prefix in the Saldrevik test above.
        G.erase(G.begin() + 10, G.begin() + 13);
        G[0] = 9;
        WriteBytes(One, G);
    }
    const std::string Junk = D / "junk.Pak";
    // 300 bytes with no known magic text, so the file is of no known kind.
    WriteBytes(Junk, Bytes(300, 0x41));

    const struct {
        std::string Name, PassWord;
        TErrorKind Kind;
        int64_t Version;
    } Cases[] = {
        {Own, "other", TErrorKind::WrongPassword, 0},
        {Cut, "pw", TErrorKind::ArchiveDamaged, 0},
        {LongCheck, "pw", TErrorKind::ArchiveDamaged, 0},
        {Two, "pw", TErrorKind::PakVersionNotOpenable, 2},
        {One, "pw", TErrorKind::PakVersionNotOpenable, 1},
        {Junk, "pw", TErrorKind::ArchiveNotRecognised, 0},
        {D / "missing.Pak", "pw", TErrorKind::FileOpen, 0},
    };
    for (const auto& C : Cases) {
        const auto V = Open(C.Name, C.PassWord);
        EXPECT_FALSE(V->Initialized()) << C.Name;
        ASSERT_TRUE(V->OpenFailure()) << C.Name;
        EXPECT_EQ(V->OpenFailure()->Kind, C.Kind) << C.Name;
        EXPECT_EQ(V->OpenFailure()->Path, C.Name);
        if (C.Kind == TErrorKind::PakVersionNotOpenable) {
            // For a refused Saldrevik file, the failure's Size field carries the header version: 2
            // or 1.
            EXPECT_EQ(V->OpenFailure()->Size, C.Version);
        }
    }
    // An opening that works leaves no cause, also after one that failed.
    TVantz V(Own);
    V.InputPassWord("other");
    V.Initialize();
    ASSERT_TRUE(V.OpenFailure());
    // A second Initialize with the right key must clear the failure left by the first attempt.
    V.InputPassWord("pw");
    V.Initialize();
    EXPECT_TRUE(V.Initialized());
    EXPECT_FALSE(V.OpenFailure());
}

TEST(Vantz, AnIndexPointingAtMoreDataThanTheFileIsDamage) {
    TTempDir D;
    auto Big = MakePic(40, 20, 8, 1), Small = MakePic(1, 1, 8, 2);
    // Every entry points at the big record: together they claim more than the file holds.
    for (const auto& [Ext, EntryBytes] : {std::pair<std::string, int>{".Pak", 4}, {".Min", 8}}) {
        const std::string Name = D / ("i" + Ext);
        // One big record and two small ones. The index is then changed so that every entry names
        // the big record.
        Make(Name, 8, {{Big.get(), 0}, {Small.get(), 0}, {Small.get(), 0}});
        Bytes F = FileBytes(Name);
        Bytes I = IndexOf(F, "pw", EntryBytes);
        for (int e = 1; e < 3; ++e)
            std::memcpy(I.data() + e * EntryBytes, I.data(), size_t(EntryBytes));
        PutIndex(F, "pw", I);
        WriteBytes(Name, F);
        try {
            // Unlike the read-only damage cases, these duplicated entries make Initialize raise
            // EStreamError of kind ArchiveDamaged for the file, with a message about more picture
            // data than the file holds.
            Open(Name, "pw");
            ADD_FAILURE() << Ext << " opened";
        } catch (const EStreamError& E) {
            EXPECT_EQ(E.Info().Kind, TErrorKind::ArchiveDamaged) << Ext;
            EXPECT_EQ(E.Info().Path, Name);
            EXPECT_NE(std::string(E.what()).find("more picture data"), std::string::npos);
        }
    }
}

// ---- another program changing an open archive's file ----

namespace {

// The shared guard tests open both classes through this and call only TGameImages members on the
// result.
std::unique_ptr<TGameImages> OpenGuarded(const std::string& P) {
    return Open(P, "pw");
}

void MakeGuarded(const std::string& P) {
    // Three 20×20 pictures of different fill, so a swap of two index entries changes which picture
    // an entry shows.
    auto A = MakePic(20, 20, 8, 1), B = MakePic(20, 20, 8, 2), C = MakePic(20, 20, 8, 3);
    Make(P, 8, {{A.get(), 0}, {B.get(), 0}, {C.get(), 0}});
}

// The bytes of the file at P with the index entries I and J swapped (of EntryBytes each).
Bytes VantzIndexEntriesSwapped(const std::string& P, int I, int J, int EntryBytes) {
    Bytes F = FileBytes(P);
    Bytes Index = IndexOf(F, "pw", EntryBytes);
    const size_t E = size_t(EntryBytes);
    // Both entries must lie inside the index that was read. swap_ranges then exchanges their
    // EntryBytes each within the deciphered index before it is enciphered again.
    EXPECT_LE(size_t(std::max(I, J) + 1) * E, Index.size());
    std::swap_ranges(Index.begin() + ptrdiff_t(size_t(I) * E),
                     Index.begin() + ptrdiff_t(size_t(I + 1) * E),
                     Index.begin() + ptrdiff_t(size_t(J) * E));
    PutIndex(F, "pw", Index);
    return F;
}

const std::vector<TGuardedClass>& VantzGuardedClasses() {
    static const std::vector<TGuardedClass> Classes = {
        {"Tormalune Pak",
         "a.Pak",
         MakeGuarded,
         OpenGuarded,
         true,
         [](TGameImages& A) {
             // The password window's rule: false is a failure, whose reason is raised here.
             if (!dynamic_cast<TVantz&>(A).ChangePassword("pw"))
                 throw std::runtime_error("the password was not changed");
         },
         {},
         [](const std::string& P, int I, int J) { return VantzIndexEntriesSwapped(P, I, J, 4); }},
        {"Tormalune Min",
         "a.Min",
         MakeGuarded,
         OpenGuarded,
         true,
         {},
         {},
         [](const std::string& P, int I, int J) { return VantzIndexEntriesSwapped(P, I, J, 8); }},
    };
    return Classes;
}

} // namespace

TEST(Vantz, WritesAreRefusedOverAFileAnotherProgramChanged) {
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectWritesRefusedAfterOtherChanges(C);
}

TEST(Vantz, AnOffsetEditIsRefusedOverARewriteTheIdentityMisses) {
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectUnseenRewritesRefused(C);
}

TEST(Vantz, OnAFileSystemOfWholeSecondsARewriteWithinTheSecondIsRefused) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectWholeSecondRewritesRefused(C, F.Path);
}

TEST(Vantz, AnIndexSwapWithinTheStepOfTheOwnSaveIsRefused) {
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectIndexSwapsWithinTheStepRefused(C);
}

TEST(Vantz, OnAFileSystemOfWholeSecondsAnIndexSwapWithinTheSecondIsRefused) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectIndexSwapsWithinTheStepRefused(C, F.Path);
}

TEST(Vantz, TheArchivesOwnWritesFollowEachOther) {
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectOwnWritesInARow(C);
}

TEST(Vantz, AHeaderNotedBeforeARewriteDoesNotVouchForTheFile) {
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectNoHeaderNotedBeforeARewriteVouches(C);
}

TEST(Vantz, APixelChangeWithinTheClockStepOfTheLastWriteIsRefused) {
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectPixelChangesWithinTheStepRefused(C);
}

TEST(Vantz, OwnEditsUnderACoarseClockGoThrough) {
    for (const TGuardedClass& C : VantzGuardedClasses()) {
        // Each class is checked with two clock settings: 3600 × 10^9 with no pause, and 20000000
        // with a pause of 30 ms.
        ExpectOwnEditsUnderACoarseClock(C, int64_t(3600) * 1000000000,
                                        std::chrono::milliseconds(0));
        ExpectOwnEditsUnderACoarseClock(C, 20000000, std::chrono::milliseconds(30));
    }
}

TEST(Vantz, OnAFileSystemOfWholeSecondsACopyWithinTheSecondIsRefused) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectWholeSecondCopiesRefused(C, F.Path);
}

TEST(Vantz, OnAFileSystemOfWholeSecondsOwnEditsGoThrough) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : VantzGuardedClasses())
        ExpectOwnEditsUnderACoarseClock(C, 0, std::chrono::milliseconds(0), F.Path);
    // The Pak class runs once more on the whole-second file system, with a pause of 1100 ms, more
    // than one second.
    ExpectOwnEditsUnderACoarseClock(VantzGuardedClasses()[0], 0, std::chrono::milliseconds(1100),
                                    F.Path);
}

namespace {

// The bytes a picture is written as (its own format), with its kind, for comparing two.
std::string PictureBytes(const TGraphic* G) {
    // No picture, and a picture without pixels, each get a fixed word. Any other graphic is
    // described by its kind, its size and the bytes it saves to memory.
    if (!G) return "none";
    if (G->Width() == 0 || G->Height() == 0) return "no pixels";
    std::vector<uint8_t> B;
    std::string Kind;
    if (const auto* Png = dynamic_cast<const TPngImage*>(G)) {
        B = Png->SaveToMemory();
        Kind = "png:";
    } else if (const auto* Dib = dynamic_cast<const TDIB*>(G)) {
        B = Dib->SaveToMemory();
        Kind = "dib:";
    }
    return Kind + std::to_string(G->Width()) + "x" + std::to_string(G->Height()) + ":" +
           std::string(B.begin(), B.end());
}

} // namespace

// A copy of each record decodes, without the archive, as Get decodes the entry: pictures of
// both layouts, a picture with an alpha plane, one too small to store (the placeholder), and
// a payload that cannot be inflated, which leaves the decoding to Get and its log.
TEST(Vantz, ARecordCopyDecodesAsGetDoes) {
    TTempDir D;
    auto P8 = MakePic(30, 20, 8, 1), P24 = MakePic(12, 7, 24, 2), Tiny = MakePic(1, 1, 8, 3);
    auto Alpha = MakePic(12, 7, 8, 4);
    Make(D / "a.Pak", 8, {{P8.get(), 1}, {Tiny.get(), 1}, {P8.get(), 0}});
    Make(D / "b.Pak", 24, {{P24.get(), 1}}, Alpha.get());
    Make(D / "c.Min", 8, {{P8.get(), 1}, {Tiny.get(), 1}});
    // d.Pak: a.Pak with the stream of its first picture damaged.
    Bytes F = FileBytes(D / "a.Pak");
    // The same one-byte damage inside entry 0's zlib stream as in the inflate test above.
    F[size_t(le::GetI32(IndexOf(F, "pw", 4).data())) + 16 + 5] ^= 0xFF;
    WriteBytes(D / "d.Pak", F);

    struct Case {
        const char* File;
        int Entry;
        bool Decodes;
    } Cases[] = {
        {"a.Pak", 0, true}, {"a.Pak", 1, true}, {"a.Pak", 2, true},  {"b.Pak", 0, true},
        {"c.Min", 0, true}, {"c.Min", 1, true}, {"d.Pak", 0, false}, {"d.Pak", 1, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.File) + " entry " + std::to_string(C.Entry));
        auto V = Open(D / C.File, "pw");
        ASSERT_TRUE(V->Initialized());
        // A copy of the record taken while the archive is open. DecodeRecord reads only this copy
        // and the archive's coding.
        const TImageData Copy = *V->Record(C.Entry);
        std::unique_ptr<TGraphic> Decoded;
        // The offsets start at 7, so any value the decoding writes can be told apart from an
        // untouched one.
        int dx = 7, dy = 7;
        std::vector<std::string> Log;
        torm::SetLogListener([&](const std::string& Line) { Log.push_back(Line); });
        const bool Decodes = V->DecodeRecord(Copy, Decoded, dx, dy);
        // DecodeRecord writes nothing to the log even when it fails. The single log line below
        // comes from the Get that follows it.
        EXPECT_TRUE(Log.empty());
        int gx = 7, gy = 7;
        auto Got = V->Get(C.Entry, gx, gy);
        torm::SetLogListener({});
        EXPECT_EQ(Decodes, C.Decodes);
        if (Decodes) {
            EXPECT_EQ(PictureBytes(Decoded.get()), PictureBytes(Got.get()));
            EXPECT_EQ(std::pair(dx, dy), std::pair(gx, gy));
        } else {
            EXPECT_FALSE(Decoded);
            EXPECT_EQ(Log.size(), 1u); // Get names the entry it could not decode
        }
    }
}

// An export worker decodes its TVantz record outside the archive's lock, as it does a WZL's.
TEST(Vantz, ExportWorkersDecodeOutsideTheLock) {
    TTempDir D;
    auto Pic = MakePic(40, 30, 8, 5);
    Make(D / "a.Pak", 8, {{Pic.get(), 1}});
    // The archive is wrapped in TWatchedDecoding and handed to CheckDecodesOutsideTheLock along
    // with the picture that Get decoded. The export's output must then equal the bytes this DIB
    // saves to memory.
    auto V = std::make_unique<TWatchedDecoding<TVantz>>(D / "a.Pak");
    V->InputPassWord("pw");
    V->Initialize();
    ASSERT_TRUE(V->Initialized());
    int x = 0, y = 0;
    auto Expected = V->Get(0, x, y);
    ASSERT_TRUE(dynamic_cast<const TDIB*>(Expected.get()));
    CheckDecodesOutsideTheLock(std::move(V), D / "out/",
                               dynamic_cast<const TDIB&>(*Expected).SaveToMemory());
}
