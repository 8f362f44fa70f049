// Tests of Tormalune's conversion dialog on small archives made here: the eight types' names
// and groups, the packed-Pak question, the depth of the targets, the fallback password, PNG
// payloads, and the failures and refusals, which leave no target behind.
#include "ConvertDlg.h"

#include "LittleEndian.h"
#include "PngImage.h"
#include "SafeSave.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "TormaluneArchives.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "Vantz.h"
#include "Wil.h"
#include "Wzl.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

// A missing or unreadable file gives an empty vector, so comparisons against it fail rather than
// throw.
Bytes ReadBytes(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(F), {});
}

// SourcePicture i: 8 x (6 + i) at Bits, pixel bytes 3i + row + byte + 1 (Uniform: all 7, which packs).
std::unique_ptr<TDIB> SourcePicture(int i, int Bits, bool Uniform = false) {
    // A row of 8 pixels at Bits bits is 8 * Bits / 8 = Bits bytes, so the loop below fills each
    // row exactly. For example, i = 1 at 8 bits gives 8 x 7, with row 0 bytes 4 to 11.
    auto D = NewArchiveDIB(8, 6 + i, Bits);
    for (int y = 0; y < D->Height(); ++y)
        for (int b = 0; b < 8 * Bits / 8; ++b)
            D->ScanLine(y)[b] = Uniform ? 7 : uint8_t(3 * i + y + b + 1);
    return D;
}

constexpr int Count = 3;

// Picture i is added with offsets (i - 2, 5 - i). Picture 1 therefore sits at (-1, 4), as the
// depth test expects. The ASSERTs return from this helper only, so a failed fill leaves the
// archive short and the later count checks report it.
void FillArchive(TGameImages& A, int Bits, uint8_t Compress, bool Uniform = false) {
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    A.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(A.Add(*SourcePicture(i, Bits, Uniform), i - 2, 5 - i, Compress, nullptr));
    A.EndUpdate();
}

void MakeSourceWil(const std::string& Path, int Bits) {
    // The empty archive is created with a temporary object, then reopened by the concrete class to
    // be filled.
    ASSERT_TRUE(TGameImages(Path, t_Wil, TormaluneRules).CreateFile(uint8_t(Bits), ""));
    TWil W(Path, TormaluneRules);
    FillArchive(W, Bits, 0);
}

void MakeSourceWzl(const std::string& Path) {
    ASSERT_TRUE(TGameImages(Path, t_Wzl, TormaluneRules).CreateFile(8, ""));
    TWzl W(Path, TormaluneRules);
    FillArchive(W, 8, 0);
}

// The password goes in before FillArchive initializes the archive, so the Pak is created and
// filled under the same password the tests later open it with.
void MakePak(const std::string& Path, const std::string& PassWord, uint8_t Compress, bool Uniform) {
    ASSERT_TRUE(TVantz(Path).CreateFile(8, PassWord));
    TVantz P(Path);
    P.InputPassWord(PassWord);
    FillArchive(P, 8, Compress, Uniform);
}

// A WZL whose one entry is a PNG payload of 3 x 2 RGBA pixels: colour (10 + i, 20, 30) with
// alpha 0 for the pixels of even i, 200 for the others.
void MakePngWzl(const std::string& Path) {
    // The WZL is created empty, then one entry is appended by hand: a 16-byte header followed by
    // the PNG bytes. The value 1 is written at offset 44 of both the data file and its index, and
    // the index gets 64 at offset 48.
    ASSERT_TRUE(TGameImages(Path, t_Wzl, TormaluneRules).CreateFile(8, ""));
    TPngImage Png(COLOR_RGBALPHA, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const int i = 3 * y + x;
            uint8_t* P = Png.Scanline(y) + 3 * x;
            // The bytes are stored blue first, so pixel i reads back as RGB (10 + i, 20, 30),
            // which is what the PNG test compares against.
            P[0] = 30;
            P[1] = 20;
            P[2] = uint8_t(10 + i);
            Png.AlphaScanline(y)[x] = i % 2 ? 200 : 0;
        }
    const Bytes Payload = Png.SaveToMemory();
    Bytes F = ReadBytes(Path);
    Bytes Head(16, 0);
    Head[0] = 8;
    // The width and height fields match the PNG (3 x 2). The next two fields are the offsets (4,
    // -6) that the converted picture must keep.
    le::PutI16(Head.data() + 4, 3);
    le::PutI16(Head.data() + 6, 2);
    le::PutI16(Head.data() + 8, 4);
    le::PutI16(Head.data() + 10, -6);
    // The last header field is the payload length, so the reader knows where the PNG bytes end.
    le::PutI32(Head.data() + 12, int32_t(Payload.size()));
    F.insert(F.end(), Head.begin(), Head.end());
    F.insert(F.end(), Payload.begin(), Payload.end());
    le::PutI32(F.data() + 44, 1);
    WriteBytes(Path, F);
    Bytes X = ReadBytes(IndexPathFor(Path, ".wzx"));
    X.resize(52);
    le::PutI32(X.data() + 44, 1);
    le::PutI32(X.data() + 48, 64);
    WriteBytes(IndexPathFor(Path, ".wzx"), X);
}

// The archive at Path opened as Tormalune opens it (Pak and Min with PassWord).
std::unique_ptr<TGameImages> OpenArchive(const std::string& Path, TImageType Kind,
                                         const std::string& PassWord = "") {
    // The password is set before Initialize because Initialize reads the archive. The result is
    // returned even when Initialize fails, so callers check Initialized() themselves.
    auto A = CreateTormaluneImages(Path, Kind);
    A->InputPassWord(PassWord);
    A->Initialize();
    return A;
}

// The length field of entry Index of an open Pak: its payload's packed length, 0 when raw.
int32_t PackedLength(TGameImages& Pak, int Index) {
    const Bytes Info = static_cast<TVantz&>(Pak).GetImageInfo(Index);
    // Returns -1 when the info is shorter than 16 bytes, so a short record can never pass the
    // EXPECT_GT(…, 0) checks.
    return Info.size() >= 16 ? le::GetI32(Info.data() + 12) : -1;
}

// The files of Dir, by name.
std::vector<std::string> FilesIn(const TTempFolder& Dir) {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir.Path()))
        Names.push_back(E.path().filename().string());
    // Sorted, so that comparisons with an expected list do not depend on the directory's iteration
    // order.
    std::sort(Names.begin(), Names.end());
    return Names;
}

class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        // The busy flag is cleared before each dialog is built. TearDown then requires it to be
        // false again, so every conversion path, failures and refusals included, must release it.
        TestApp();
        g_boBusy = false;
        Dlg = std::make_unique<TfrmConvertDlg>();
    }
    void TearDown() override {
        Dlg.reset();
        // Closes any archive a test set as the open one, so the next test starts with none open.
        g_GameImages.reset();
        EXPECT_FALSE(g_boBusy);
    }
    void Run(int Type, const std::string& Source, const std::string& Target,
             const QString& PassWord = "pw") {
        // The kind is set first because SetKind rewrites the target box (and Wil -> Wzl clears a
        // non-WIL source). The source and target are written afterwards so they survive.
        Dlg->SetKind(Type);
        Dlg->EditFileDir->setText(QString::fromStdString(Source));
        Dlg->EditSaveDir->setText(QString::fromStdString(Target));
        Dlg->EditPassWord->setText(PassWord);
        Dlg->BitBtnOKClick();
    }
    // Every picture of the archive equals SourcePicture(i, Bits) with its offsets.
    void ExpectSamePictures(TGameImages& A, int Bits) {
        ASSERT_TRUE(A.Initialized());
        ASSERT_EQ(A.ImageCount(), Count);
        for (int i = 0; i < Count; ++i) {
            SCOPED_TRACE(i);
            int x = 0, y = 0;
            auto G = A.Get(i, x, y);
            auto* D = dynamic_cast<TDIB*>(G.get());
            ASSERT_TRUE(D);
            EXPECT_EQ(std::pair(x, y), std::pair(i - 2, 5 - i));
            // Width 8, the height 6 + i and the depth are checked together first, so the row
            // compare below never reads past a shorter picture. Each row is Bits bytes, as
            // SourcePicture filled it.
            auto Want = SourcePicture(i, Bits);
            ASSERT_EQ(std::tuple(D->Width(), D->Height(), D->BitCount()),
                      std::tuple(8, Want->Height(), Bits));
            for (int r = 0; r < D->Height(); ++r)
                EXPECT_EQ(std::memcmp(D->ScanLine(r), Want->ScanLine(r), size_t(Bits)), 0);
        }
    }

    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmConvertDlg> Dlg;
};

} // namespace

TEST_F(Convert, StartsAtWzlToPakWithTheDefaultPassword) {
    EXPECT_EQ(Dlg->windowTitle(), "数据转换");
    // Kind 2 is "Wzl -> Pak"; both the password group and the compression group are visible at
    // start.
    EXPECT_EQ(Dlg->Kind(), 2);
    EXPECT_EQ(Dlg->BitDepthItem(), 0);
    EXPECT_EQ(Dlg->Compression(), 1);
    EXPECT_EQ(Dlg->EditPassWord->text(), "Tarwk7");
    EXPECT_EQ(Dlg->EditPassWord->echoMode(), QLineEdit::Password);
    // 390 is the height with the password group shown; the types without it (3 and 4) give 290, as
    // the next test checks.
    EXPECT_EQ(Dlg->height(), 390);
    EXPECT_FALSE(Dlg->GroupBox1->isHidden());
    EXPECT_FALSE(Dlg->RadioGroup1->isHidden());
    const QStringList Items = {"Wil -> Pak", "Wis -> Pak", "Wzl -> Pak",       "Wil -> Wzl",
                               "Wzl -> Wil", "Wil -> Min", "Pak -> Pak(压缩)", "Wzl -> Min"};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Items.contains(Dlg->RadioGroupItems->button(i)->text()));
    // The button ids do not follow the order of the list above: id 5 is the Pak-to-packed-Pak
    // item. That is why, in the next test, type 5 proposes "_Zip.Pak" and type 6 proposes ".Min".
    EXPECT_EQ(Dlg->RadioGroupItems->button(5)->text(), "Pak -> Pak(压缩)");
    EXPECT_EQ(Dlg->BitBtnOK->text(), "转换");
}

TEST_F(Convert, TypesProposeTheirTargetsAndShowTheirGroups) {
    struct Case {
        int Type;
        const char* Target;
        int Height;
        bool Password, BitDepth, CompressionEnabled;
    } Cases[] = {
        {0, "a.Pak", 390, true, true, true}, {1, "a.Pak", 390, true, true, true},
        {6, "a.Min", 390, true, true, true}, {5, "a_Zip.Pak", 390, true, false, false},
        {7, "a.Min", 390, true, true, true}, {4, "a.Wil", 290, false, true, true},
        {3, ".Wzl", 290, false, true, true},
    };
    const std::string Folder = Dir.Path();
    for (const Case& C : Cases) {
        // The source is reset before each case, because type 3 clears it when it is not a WIL.
        Dlg->EditFileDir->setText(QString::fromStdString(Folder + "a.wzl"));
        Dlg->SetKind(C.Type);
        // Type 3 with a .wzl source clears the source box, so the proposal is the bare ending
        // ".Wzl" with no folder or name.
        const std::string Want = C.Type == 3 ? C.Target : Folder + C.Target;
        EXPECT_EQ(Dlg->EditSaveDir->text().toStdString(), Want) << C.Type;
        EXPECT_EQ(Dlg->height(), C.Height) << C.Type;
        EXPECT_EQ(!Dlg->GroupBox1->isHidden(), C.Password) << C.Type;
        EXPECT_EQ(!Dlg->RadioGroup2->isHidden(), C.BitDepth) << C.Type;
        EXPECT_EQ(Dlg->RadioGroup1->isEnabled(), C.CompressionEnabled) << C.Type;
        // Type 5 disables the compression group yet keeps item 1 checked, so a Pak-to-Pak
        // conversion always packs.
        if (C.Type == 5) {
            EXPECT_EQ(Dlg->Compression(), 1);
        }
    }
    // Only a WIL source stays for "Wil -> Wzl".
    EXPECT_TRUE(Dlg->EditFileDir->text().isEmpty());
    Dlg->EditFileDir->setText(QString::fromStdString(Folder + "b.WIL"));
    Dlg->SetKind(3);
    // The extension test ignores case: "b.WIL" counts as a WIL, and the proposal keeps the folder
    // and name with ".Wzl".
    EXPECT_EQ(Dlg->EditSaveDir->text().toStdString(), Folder + "b.Wzl");

    // The pickers: the source proposes the target; the target takes the type's extension.
    Dlg->SetKind(5);
    Prompts.Answers.push_back(QString::fromStdString(Folder + "c.Pak"));
    Dlg->EditFileDirButtonClick();
    EXPECT_EQ(Dlg->EditSaveDir->text().toStdString(), Folder + "c_Zip.Pak");
    Prompts.Answers.push_back(QString::fromStdString(Folder + "d.xyz"));
    // A chosen name of "d.xyz" has its extension replaced by the type's, giving "d.Pak".
    Dlg->EditSaveDirButtonClick();
    EXPECT_EQ(Dlg->EditSaveDir->text().toStdString(), Folder + "d.Pak");
    EXPECT_EQ(Prompts.Asked.back().Caption, "创建Data文件");
    // The target picker was opened with the source path as its starting value, not with the
    // proposed target.
    EXPECT_EQ(Prompts.Asked.back().Value.toStdString(), Folder + "c.Pak");
}

TEST_F(Convert, EveryTypeCopiesThePicturesAndTheirOffsets) {
    const std::string Wil = Dir / "s.wil", Wzl = Dir / "s.wzl", Pak = Dir / "s.Pak";
    MakeSourceWil(Wil, 8);
    MakeSourceWzl(Wzl);
    // Type 1 (Wis) is not among the cases; each of the other seven reads its source from one of
    // these three archives.
    MakePak(Pak, "pw", 0, false);
    struct Case {
        int Type;
        std::string Source, Target;
        TImageType Kind;
    } Cases[] = {
        {0, Wil, Dir / "t0.Pak", t_Korvelund}, {2, Wzl, Dir / "t2.Pak", t_Korvelund},
        {3, Wil, Dir / "t3.Wzl", t_Wzl},       {4, Wzl, Dir / "t4.Wil", t_Wil},
        {5, Pak, Dir / "t5.Pak", t_Korvelund}, {6, Wil, Dir / "t6.Min", t_Min},
        {7, Wzl, Dir / "t7.Min", t_Min},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Type);
        Prompts.Asked.clear();
        Run(C.Type, C.Source, C.Target);
        // Prompts records message boxes as well as questions. Clearing Asked before each run makes
        // Messages() hold only this conversion's result.
        EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
        auto A = OpenArchive(C.Target, C.Kind, "pw");
        ExpectSamePictures(*A, 8);
    }
    // After the last case the title shows progress as done/total pictures, here Count = 3.
    EXPECT_EQ(Dlg->windowTitle(), "数据转换(3/3)");
    // No temporary file is left behind.
    for (const std::string& Name : FilesIn(Dir))
        EXPECT_EQ(Name.find("~converting"), std::string::npos) << Name;
}

TEST_F(Convert, APackedPakIsConvertedAgainOnlyWhenTheUserSaysSo) {
    const std::string Packed = Dir / "p.Pak", Raw = Dir / "r.Pak";
    // Uniform pictures (all bytes 7) with Compress 1 make the first entry packed. The ASSERTs
    // below confirm that its length field is positive, since the question under test depends on
    // it.
    MakePak(Packed, "pw", 1, true);
    MakePak(Raw, "pw", 0, true);
    {
        auto P = OpenArchive(Packed, t_Korvelund, "pw");
        const Bytes Info = static_cast<TVantz*>(P.get())->GetImageInfo(0);
        ASSERT_EQ(Info.size(), 16u);
        ASSERT_GT(le::GetI32(Info.data() + 12), 0);
    }
    Dlg->SetKind(5);
    Dlg->EditFileDir->setText(QString::fromStdString(Packed));
    Dlg->RadioGroupClick();
    EXPECT_EQ(Dlg->EditSaveDir->text().toStdString(), Dir / "p_Zip.Pak");
    Dlg->EditPassWord->setText("pw");

    // The user declines the "already packed" question. There must be no message, and no target or
    // temporary file left.
    Prompts.YesNoAnswers = {false};
    Dlg->BitBtnOKClick();
    ASSERT_EQ(Prompts.Asked.size(), 1u);
    EXPECT_EQ(Prompts.Asked[0].Kind, "yesno");
    EXPECT_EQ(Prompts.Asked[0].Text.toStdString(),
              "当前Pak文件已经是压缩格式的了, 还要继续转换吗?\r\n" + Packed);
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"p.Pak", "r.Pak"}));

    Prompts.YesNoAnswers = {true};
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    auto A = OpenArchive(Dir / "p_Zip.Pak", t_Korvelund, "pw");
    ASSERT_EQ(A->ImageCount(), Count);
    // The last entry is checked too: a re-conversion packs every picture, not only the first.
    EXPECT_GT(PackedLength(*A, 2), 0);

    // A Pak whose first entry is raw is converted without a question, every picture packed.
    Prompts.Asked.clear();
    Run(5, Raw, Dir / "r_Zip.Pak");
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    // The single recorded prompt is the success message; a Pak whose first entry is raw triggers
    // no question.
    EXPECT_EQ(Prompts.Asked.size(), 1u);
    auto B = OpenArchive(Dir / "r_Zip.Pak", t_Korvelund, "pw");
    ASSERT_EQ(B->ImageCount(), Count);
    for (int i = 0; i < Count; ++i)
        EXPECT_GT(PackedLength(*B, i), 0) << i;
}

TEST_F(Convert, TheTargetDepthNeverLosesColours) {
    const std::string Wil16 = Dir / "w16.wil", Wil24 = Dir / "w24.wil", Wzl = Dir / "s.wzl";
    MakeSourceWil(Wil16, 16);
    MakeSourceWil(Wil24, 24);
    MakeSourceWzl(Wzl);
    struct Case {
        int Type;
        std::string Source, Target;
        int Chosen; // the bit-depth item the user set
        int Header; // the target's depth
        int PictureBits;
    } Cases[] = {
        {0, Wil16, Dir / "a.Pak", 2, 16, 16}, // Pak: the header follows the source
        {0, Wil24, Dir / "b.Pak", 2, 8, 24},  // and each picture keeps its own format
        {6, Wil24, Dir / "c.Min", 0, 32, 32}, // Min: 24 bits as 32, never 8
        {6, Wil16, Dir / "d.Min", 2, 16, 16},
        {4, Wzl, Dir / "e.Wil", 1, 16, 16}, // a WZL source: the user's choice holds
        {7, Wzl, Dir / "f.Min", 2, 32, 32},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Target);
        Prompts.Asked.clear();
        // The depth item is set before Run. Run's SetKind does not reset it, so the case's choice
        // is what the conversion sees.
        Dlg->RadioGroup2Items->button(C.Chosen)->setChecked(true);
        Run(C.Type, C.Source, C.Target);
        ASSERT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
        auto A = OpenArchive(C.Target,
                             C.Type == 4   ? t_Wil
                             : C.Type == 0 ? t_Korvelund
                                           : t_Min,
                             "pw");
        ASSERT_TRUE(A->Initialized());
        // The header depth and each picture's depth are checked separately: in case two, a Pak
        // header of 8 still holds 24-bit pictures.
        EXPECT_EQ(A->BitCount(), C.Header);
        int x = 0, y = 0;
        auto G = A->Get(1, x, y);
        auto* D = dynamic_cast<TDIB*>(G.get());
        ASSERT_TRUE(D);
        EXPECT_EQ(D->BitCount(), C.PictureBits);
        // Entry 1 is 8 x (6 + 1) with offsets (1 - 2, 5 - 1) = (-1, 4).
        EXPECT_EQ(std::tuple(D->Width(), D->Height(), x, y), std::tuple(8, 7, -1, 4));
    }
}

TEST_F(Convert, AnEmptyPasswordBoxUsesTheFallbackPassword) {
    const std::string Wil = Dir / "s.wil", Target = Dir / "t.Pak";
    MakeSourceWil(Wil, 8);
    // An empty password box makes the conversion use the fallback password. The next two checks
    // show that only the fallback opens the result, and the dialog's default password does not.
    Run(0, Wil, Target, "");
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    EXPECT_TRUE(OpenArchive(Target, t_Korvelund, "Quesk3")->Initialized());
    EXPECT_FALSE(OpenArchive(Target, t_Korvelund, "Tarwk7")->Initialized());
    // The fallback opens a Pak source too (whose pictures are packed already).
    Prompts.Asked.clear();
    // The target just made is a Pak with packed pictures, so the "already packed" question is
    // answered yes in advance.
    Prompts.YesNoAnswers = {true};
    Run(5, Target, Dir / "u.Pak", "");
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    ExpectSamePictures(*OpenArchive(Dir / "u.Pak", t_Korvelund, "Quesk3"), 8);
}

TEST_F(Convert, PngPayloadsBecomePicturesWithTransparentPixelsZero) {
    const std::string Wzl = Dir / "png.wzl";
    MakePngWzl(Wzl);
    // Item 2 gives a 32-bit target picture that keeps colours exactly; item 0 gives an 8-bit one,
    // where only non-zero colour is required for the opaque pixels.
    for (int Item : {2, 0}) {
        SCOPED_TRACE(Item);
        const std::string Target = Dir / ("t" + std::to_string(Item) + ".Wil");
        Prompts.Asked.clear();
        Dlg->RadioGroup2Items->button(Item)->setChecked(true);
        Run(4, Wzl, Target);
        ASSERT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
        auto A = OpenArchive(Target, t_Wil);
        ASSERT_EQ(A->ImageCount(), 1);
        int x = 0, y = 0;
        auto G = A->Get(0, x, y);
        auto* D = dynamic_cast<TDIB*>(G.get());
        ASSERT_TRUE(D);
        EXPECT_EQ(D->BitCount(), Item == 2 ? 32 : 8);
        // The offsets written in the hand-made WZL header come through the PNG path unchanged.
        EXPECT_EQ(std::pair(x, y), std::pair(4, -6));
        for (int i = 0; i < 6; ++i) {
            const uint32_t RGB = D->PixelRGB(i % 3, i / 3);
            // The even pixels had alpha 0, so they must read back as 0 at either depth.
            if (i % 2 == 0)
                EXPECT_EQ(RGB, 0u) << i;
            else if (Item == 2)
                EXPECT_EQ(RGB, uint32_t(10 + i) << 16 | 20 << 8 | 30) << i;
            else
                EXPECT_NE(RGB, 0u) << i;
        }
    }
}

TEST_F(Convert, ASourceThatDoesNotOpenMakesNoTarget) {
    const std::string Pak = Dir / "s.Pak";
    MakePak(Pak, "right", 0, false);
    const std::string Damaged = Dir / "d.wzl";
    // Forty bytes of one value are not a valid WZL. Together with a wrong password and a missing
    // file, this covers three ways the source can fail to open.
    WriteBytes(Damaged, Bytes(40, 0x5A));
    struct Case {
        int Type;
        std::string Source;
        QString PassWord;
    } Cases[] = {
        {5, Pak, "wrong"},
        {4, Damaged, "pw"},
        {0, Dir / "missing.wil", "pw"},
    };
    const std::vector<std::string> Before = FilesIn(Dir);
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Source);
        Prompts.Asked.clear();
        Run(C.Type, C.Source, Dir / "t.Pak", C.PassWord);
        ASSERT_EQ(Prompts.Messages().size(), 1);
        const QString M = Prompts.Messages()[0];
        EXPECT_TRUE(M.startsWith("转换失败 ！！！\n打开资源文件失败:\r\n" +
                                 QString::fromStdString(C.Source)))
            << M.toStdString();
        // Nothing is created, not even a temporary file, when the source does not open.
        EXPECT_EQ(FilesIn(Dir), Before);
    }
}

TEST_F(Convert, TheSourceTheOpenArchiveAndExistingFilesAreProtected) {
    const std::string Pak = Dir / "s.Pak", Wil = Dir / "s.wil", Other = Dir / "o.Pak";
    MakePak(Pak, "pw", 0, false);
    MakeSourceWil(Wil, 8);
    MakePak(Other, "pw", 0, false);
    // The source itself.
    Run(5, Pak, Pak);
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换失败 ！！！\n不能覆盖源文件 ！！！"});
    // The open archive.
    const Bytes OtherBefore = ReadBytes(Other);
    // Making Other the open archive makes it an illegal target until g_GameImages is reset.
    g_GameImages = OpenArchive(Other, t_Korvelund, "pw");
    Prompts.Asked.clear();
    Run(0, Wil, Other);
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换失败 ！！！\n不能覆盖当前打开的文件 ！！！"});
    g_GameImages.reset();
    // Another file: replaced only when the user agrees.
    Prompts.Asked.clear();
    Prompts.YesNoAnswers = {false};
    Run(0, Wil, Other);
    ASSERT_EQ(Prompts.Asked.size(), 1u);
    EXPECT_EQ(Prompts.Asked[0].Kind, "yesno");
    // Declining the replacement leaves the existing file byte for byte as it was.
    EXPECT_EQ(ReadBytes(Other), OtherBefore);
    Prompts.YesNoAnswers = {true};
    Run(0, Wil, Other);
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    ExpectSamePictures(*OpenArchive(Other, t_Korvelund, "pw"), 8);
    // While another command is busy nothing happens.
    Prompts.Asked.clear();
    // With the busy flag set, OK does nothing: no question, no message and no target.
    g_boBusy = true;
    Run(0, Wil, Dir / "x.Pak");
    g_boBusy = false;
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_FALSE(FileExists(Dir / "x.Pak"));
}


// Every item text of the dialog is shown whole: each radio button is as wide as its text
// needs, and lies inside its group and the dialog.
TEST_F(Convert, NoItemTextIsCutOff) {
    Dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dlg.get()));
    for (QGroupBox* G : {Dlg->RadioGroup, Dlg->RadioGroup2, Dlg->RadioGroup1}) {
        // The group's right edge must lie inside the dialog's client width, whose last pixel is
        // width() - 1.
        EXPECT_LE(G->geometry().right(), Dlg->width() - 1);
        for (QRadioButton* B : G->findChildren<QRadioButton*>()) {
            SCOPED_TRACE(B->text().toStdString());
            // The button width is compared with its size hint, so a text the style would elide
            // still fails.
            EXPECT_GE(B->width(), B->sizeHint().width());
            EXPECT_LE(B->geometry().right(), G->contentsRect().right());
        }
    }
}

// The depth group after every sequence of three type choices, clicked as the user clicks:
// "Pak -> Pak(压缩)" hides it; "Wil -> Wzl" leaves it as it was; every other type shows it
// ("Wzl -> Wil" too, whose target takes the depth chosen there).
TEST_F(Convert, TheDepthGroupFollowsEveryTypeSequence) {
    Dlg->show();
    // Real clicks on a shown, active window are used, because visibility here depends on the click
    // handlers rather than on SetKind.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dlg.get()));
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 8; ++c) {
                // Shown models the expected state: type 5 hides the depth group, type 3 leaves it
                // unchanged, and any other type shows it. All 8 x 8 x 8 = 512 sequences are
                // walked.
                bool Shown = true; // at start, with "Wzl -> Pak"
                for (int Type : {a, b, c}) {
                    wintest::ClickAt(Dlg->RadioGroupItems->button(Type));
                    ASSERT_EQ(Dlg->Kind(), Type);
                    if (Type == 5)
                        Shown = false;
                    else if (Type != 3)
                        Shown = true;
                    EXPECT_EQ(Dlg->RadioGroup2->isVisible(), Shown) << a << b << c << Type;
                    EXPECT_EQ(Dlg->GroupBox1->isVisible(), Type != 3 && Type != 4);
                }
                // Clicking type 2 restores the start state, so each sequence begins with the depth
                // group shown.
                wintest::ClickAt(Dlg->RadioGroupItems->button(2));
                ASSERT_TRUE(Dlg->RadioGroup2->isVisible());
            }
}

TEST_F(Convert, AFailedWriteNamesTheFileTheUserChose) {
    const std::string Wil = Dir / "s.wil", Wzl = Dir / "s.wzl";
    MakeSourceWil(Wil, 8);
    MakeSourceWzl(Wzl);
    const struct {
        int Type;
        std::string Source, Target, TargetIndex;
        rlim_t Limit;     // the new archive's save fails past it
        const char* Verb; // of the step that failed: the pair's commit record is a save
    } Cases[] = {
        {2, Wzl, Dir / "目标.Pak", "", 400, "不能写入"},
        {3, Wil, Dir / "target.Wzl", Dir / "target.WZX", 100, "不能保存"},
        {6, Wil, Dir / "target.Min", "", 400, "不能写入"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Target);
        Prompts.Asked.clear();
        {
            // The limit is lifted when the scope ends, so only the conversion's own writes run
            // into it.
            TFileSizeLimit Limit(C.Limit);
            Run(C.Type, C.Source, C.Target);
        }
        ASSERT_EQ(Prompts.Messages().size(), 1);
        const QString M = Prompts.Messages()[0];
        const auto Told = [&](const std::string& Path) {
            return M == QString::fromStdString("转换失败 ！！！\n文件“" + Path + "”" + C.Verb +
                                               "：文件超过了系统允许的最大大小");
        };
        // For the Wzl pair the failing file may be the data file or its index. Either may be
        // named, but always under the user's names, never the temporary ones.
        EXPECT_TRUE(Told(C.Target) || (!C.TargetIndex.empty() && Told(C.TargetIndex)))
            << M.toStdString();
        EXPECT_FALSE(M.contains("~converting")) << M.toStdString();
        // The failed write leaves neither the target nor any temporary file.
        EXPECT_FALSE(std::filesystem::exists(C.Target));
        for (const std::string& Name : FilesIn(Dir))
            EXPECT_EQ(Name.find("~converting"), std::string::npos) << Name;
    }
}

// The target is checked again just before it is renamed into place: another program's file
// put there during the conversion (over a target the user let go, or where none stood, so the
// user was never asked) stays, and the conversion fails naming it.
TEST_F(Convert, ATargetAnotherProgramWroteDuringTheConversionStays) {
    const std::string Wil = Dir / "s.wil", Target = Dir / "t.Wzl";
    MakeSourceWil(Wil, 8);
    // Old stands in for a target the user agreed to replace; Theirs is what the other program
    // writes mid-conversion.
    const Bytes Theirs{'t', 'h', 'e', 'i', 'r', 's'}, Old{'o', 'l', 'd'};
    for (const bool Existed : {true, false}) {
        SCOPED_TRACE(Existed ? "over a target the user let go" : "where none stood");
        std::filesystem::remove(Target);
        std::filesystem::remove(Dir / "t.wzx");
        if (Existed) {
            WriteBytes(Target, Old);
            WriteBytes(Dir / "t.wzx", Old);
        }
        Prompts.Asked.clear();
        Prompts.YesNoAnswers = {true};
        // The other program writes at the first save the conversion makes.
        bool Written = false;
        // The hook fires once, at the first Renamed step of a pair commit. It writes the target so
        // that the check just before the final rename finds a file that was not there, or was not
        // the same, when the conversion started.
        g_PairCommitHook = [&](TPairStep S) {
            if (S != TPairStep::Renamed || Written) return;
            Written = true;
            WriteBytes(Target, Theirs);
        };
        Run(3, Wil, Target);
        g_PairCommitHook = nullptr;
        EXPECT_TRUE(Written);
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith("转换失败 ！！！"));
        EXPECT_TRUE(Prompts.Messages()[0].contains("已被其他程序修改"))
            << Prompts.Messages()[0].toStdString();
        // The other program's bytes stay in place, and any old index beside them is also kept.
        EXPECT_EQ(ReadBytes(Target), Theirs);
        if (Existed) {
            EXPECT_EQ(ReadBytes(Dir / "t.wzx"), Old);
        }
        std::vector<std::string> Left = FilesIn(Dir);
        // s.WIX is the WIL source's index. No temporary file and no new t.wzx may remain.
        std::vector<std::string> Want{"s.WIX", "s.wil", "t.Wzl"};
        if (Existed) Want.push_back("t.wzx");
        std::sort(Want.begin(), Want.end());
        EXPECT_EQ(Left, Want);
    }
}
