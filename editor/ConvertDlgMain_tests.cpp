// Tests of the conversion dialog: every conversion type on small archives made here, read
// back picture by picture; the layout and target names; refusals of existing, open and
// source files; failures, which leave the target as it was.
#include "ConvertDlgMain.h"

#include "Korvelund.h"
#include "LittleEndian.h"
#include "Main.h"
#include "SafeSave.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "VShare.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {


// Picture i: 8 x (6 + i) bits, pixel bytes 3*i + row + column, offsets (i - 2, 5 - i).
std::unique_ptr<TDIB> Picture(int i, int Bits) {
    // Each row holds 8 pixels of Bits/8 bytes, so Bits bytes are filled. For example, picture 1,
    // row 2, byte 0 holds 3 + 2 + 0 + 1 = 6.
    auto D = NewArchiveDIB(8, 6 + i, Bits);
    for (int y = 0; y < D->Height(); ++y)
        for (int b = 0; b < 8 * Bits / 8; ++b)
            D->ScanLine(y)[b] = uint8_t(3 * i + y + b + 1);
    return D;
}

// Every archive made here holds four pictures, and the dialog's caption and progress bar are
// checked against this count.
constexpr int Count = 4;

// Creates an empty archive of the given bit depth with no password, then opens it again and adds
// pictures 0 to 3 uncompressed. A failed ASSERT_TRUE returns from this helper at once.
void MakeWil(const std::string& Path, int Bits) {
    ASSERT_TRUE(TGameImages(Path, t_Wil).CreateFile(uint8_t(Bits), ""));
    TWil W(Path);
    W.Initialize();
    W.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(W.Add(*Picture(i, Bits), i - 2, 5 - i, 0, nullptr));
    W.EndUpdate();
}

// Always 8-bit. Compress 1 stores the pictures compressed, which the dz.wzl case and the
// damaged-stream test rely on.
void MakeWzl(const std::string& Path, uint8_t Compress) {
    TGameImages(Path, t_Wzl).CreateFile(8, "");
    TWzl W(Path);
    W.Initialize();
    W.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(W.Add(*Picture(i, 8), i - 2, 5 - i, Compress, nullptr));
    W.EndUpdate();
}

// A WIS file of the same pictures: 512 header bytes, raw records, then the index.
void MakeWis(const std::string& Path) {
    std::string F(512, '\xAB'), Index;
    auto Put32 = [](std::string& B, int32_t V) {
        uint8_t P[4];
        le::PutI32(P, V);
        B.append(reinterpret_cast<char*>(P), 4);
    };
    for (int i = 0; i < Count; ++i) {
        auto D = Picture(i, 8);
        // Each index entry is three 32-bit little-endian values: the record's offset in F, its
        // pixel byte count 8 * height, and 0.
        Put32(Index, int32_t(F.size()));
        Put32(Index, 8 * D->Height());
        Put32(Index, 0);
        // Each record header is 12 bytes. Width 8, height and the two offsets go in as 16-bit
        // values from byte 4, and bytes 0 to 3 stay zero.
        uint8_t H[12] = {0};
        le::PutI16(H + 4, 8);
        le::PutI16(H + 6, int16_t(D->Height()));
        le::PutI16(H + 8, int16_t(i - 2));
        le::PutI16(H + 10, int16_t(5 - i));
        F.append(reinterpret_cast<char*>(H), 12);
        // Rows top first.
        for (int y = 0; y < D->Height(); ++y)
            F.append(reinterpret_cast<const char*>(D->ScanLine(y)), 8);
    }
    // The index follows the last record, and its offsets point back into F.
    wintest::WriteFile(Path, F + Index);
}

// Every picture of the archive at Path equals Picture(i, Bits) with its offsets.
void ExpectSamePictures(const std::string& Path, TImageType Kind, int Bits,
                        const std::string& PassWord) {
    auto A = CreateGameImages(Path, Kind);
    // Only a Pak is opened with the password, which must pass CheckPassword before Initialize; the
    // other kinds are opened without it.
    if (Kind == t_Korvelund) {
        A->InputPassWord(PassWord);
        ASSERT_TRUE(A->CheckPassword());
    }
    A->Initialize();
    ASSERT_TRUE(A->Initialized());
    ASSERT_EQ(A->ImageCount(), Count);
    for (int i = 0; i < Count; ++i) {
        SCOPED_TRACE(i);
        int x = 0, y = 0;
        auto G = A->Get(i, x, y);
        auto* D = dynamic_cast<TDIB*>(G.get());
        ASSERT_TRUE(D);
        auto Want = Picture(i, Bits);
        EXPECT_EQ(std::pair(x, y), std::pair(i - 2, 5 - i));
        ASSERT_EQ(D->Width(), 8);
        ASSERT_EQ(D->Height(), Want->Height());
        ASSERT_EQ(D->BitCount(), Bits);
        for (int r = 0; r < D->Height(); ++r)
            EXPECT_EQ(std::memcmp(D->ScanLine(r), Want->ScanLine(r), size_t(Bits)), 0) << r;
    }
}

class ConvertDlg : public ::testing::Test {
protected:
    // g_sAppPath points at the temporary folder, so the log written on failure lands there.
    // g_boBusy is cleared because the dialog does nothing while it is set.
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_sAppPath = Dir.Path();
        Dlg = std::make_unique<TfrmConvertDlg>();
    }
    // The dialog goes before the shared archive. TearDown also checks that no run left g_boBusy
    // set.
    void TearDown() override {
        Dlg.reset();
        g_GameImages.reset();
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    // Sets every input the way a user would and presses OK. The target is padded with spaces, so
    // each run also shows that they are dropped. Compress is the id of the compression button.
    void Run(int Kind, const std::string& Source, const std::string& Target, int Compress = 0,
             const QString& PassWord = "pw1") {
        Dlg->SetKind(Kind);
        Dlg->RadioGroup1Items->button(Compress)->setChecked(true);
        Dlg->EditPassWord->setText(PassWord);
        Dlg->EditFileDir->setText(QString::fromStdString(Source));
        Dlg->EditSaveDir->setText(" " + QString::fromStdString(Target) + " ");
        Dlg->BitBtnOKClick();
    }
    // Only the target files and the sources stay in the folder: no temporary files.
    void ExpectNoTemporaryFiles() {
        // Temporary names contain "~converting", which no source or target made here does.
        for (const auto& E : std::filesystem::directory_iterator(Dir.Path()))
            EXPECT_EQ(E.path().string().find("~converting"), std::string::npos) << E.path();
    }
    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmConvertDlg> Dlg;
};

} // namespace

TEST_F(ConvertDlg, EveryTypeCopiesThePicturesAndOffsets) {
    // Kind is the dialog type, SourceBits the depth written and expected back, and TargetKind how
    // the result is opened to read it back.
    struct Case {
        int Kind, SourceBits;
        const char* Source;
        TImageType TargetKind;
        const char* Target;
    } Cases[] = {
        {0, 8, "a.wil", t_Korvelund, "a.Pak"},   {0, 16, "b.wil", t_Korvelund, "b.Pak"},
        {1, 8, "c.wis", t_Korvelund, "c.Pak"},   {2, 8, "d.wzl", t_Korvelund, "d.Pak"},
        {2, 8, "dz.wzl", t_Korvelund, "dz.Pak"}, {3, 8, "e.wil", t_Wzl, "e.Wzl"},
        {3, 24, "f.wil", t_Wzl, "f.Wzl"},
    };
    // Each case runs with compression off and then on. In the second round the first round's
    // target stands and is replaced with a yes.
    for (int Compress : {0, 1})
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Source) + " compress " + std::to_string(Compress));
            const std::string Source = Dir / C.Source;
            if (C.Kind == 1)
                MakeWis(Source);
            else if (C.Kind == 2)
                MakeWzl(Source, std::string(C.Source) == "dz.wzl" ? 1 : 0);
            else
                MakeWil(Source, C.SourceBits);
            Prompts.Asked.clear();
            Prompts.YesNoAnswers = {true}; // the second round replaces the first's target
            Run(C.Kind, Source, Dir / C.Target, Compress);
            EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
            // After a success, the caption shows Count of Count and the controls are enabled
            // again.
            EXPECT_EQ(Dlg->windowTitle(), QString::asprintf("数据转换(%d/%d)", Count, Count));
            EXPECT_EQ(Dlg->ProgressBar->value(), Count);
            EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
            EXPECT_TRUE(Dlg->EditFileDir->isEnabled());
            ExpectSamePictures(Dir / C.Target, C.TargetKind, C.SourceBits, "pw1");
        }
    ExpectNoTemporaryFiles();
}

TEST_F(ConvertDlg, AnEmptyPasswordUsesTheDefault) {
    MakeWis(Dir / "a.wis");
    // An empty password field stores g_sDefaultPakPassword, and the new Pak must open with it.
    Run(1, Dir / "a.wis", Dir / "a.Pak", 0, "");
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    ExpectSamePictures(Dir / "a.Pak", t_Korvelund, 8, g_sDefaultPakPassword);
}

TEST_F(ConvertDlg, LayoutAndTargetNamesFollowTheType) {
    // The starting state is type 2 at 305 x 390 with the default password. Switching to type 3
    // renames the proposed target and hides the groups used only for a Pak.
    EXPECT_EQ(Dlg->windowTitle(), "数据转换");
    EXPECT_EQ(Dlg->Kind(), 2);
    EXPECT_EQ(Dlg->size(), QSize(305, 390));
    EXPECT_EQ(Dlg->EditPassWord->text(), QString::fromStdString(g_sDefaultPakPassword));
    Dlg->SetKind(0);
    // Prompts.Answers supplies the file that the open dialog returns.
    Prompts.Answers = {QString("/x/y/a.Wil")};
    Dlg->EditFileDirButtonClick();
    EXPECT_EQ(Dlg->EditFileDir->text(), "/x/y/a.Wil");
    EXPECT_EQ(Dlg->EditSaveDir->text(), "/x/y/a.Pak");
    Dlg->RadioGroupItems->button(3)->click();
    EXPECT_EQ(Dlg->EditSaveDir->text(), "/x/y/a.Wzl");
    EXPECT_EQ(Dlg->size(), QSize(305, 290));
    EXPECT_TRUE(Dlg->RadioGroup1->isHidden());
    EXPECT_TRUE(Dlg->GroupBox1->isHidden());
    Prompts.Answers = {QString("/z/b.dat")};
    Dlg->EditSaveDirButtonClick();
    EXPECT_EQ(Dlg->EditSaveDir->text(), "/z/b.Wzl");
    // Asked[1] is the save dialog; its starting value is the source path.
    ASSERT_EQ(Prompts.Asked.size(), size_t(2));
    EXPECT_EQ(Prompts.Asked[1].Caption, "创建Data文件");
    EXPECT_EQ(Prompts.Asked[1].Value, "/x/y/a.Wil");
    // Open resets the caption left by a conversion.
    Dlg->setWindowTitle("数据转换(4/4)");
    Dlg->Open();
    EXPECT_EQ(Dlg->windowTitle(), "数据转换");
}

TEST_F(ConvertDlg, AnExistingTargetIsReplacedOnlyWhenConfirmed) {
    MakeWil(Dir / "a.wil", 8);
    // Each round leaves only one file of the Wzl pair in place. With no answer scripted, the
    // single yes/no question is declined and the file keeps its content.
    for (const char* Existing : {"a.Wzl", "a.WZX"}) {
        SCOPED_TRACE(Existing);
        // Both spellings of the index name are removed, so only Existing stands.
        std::filesystem::remove(Dir / "a.Wzl");
        std::filesystem::remove(Dir / "a.wzx");
        std::filesystem::remove(Dir / "a.WZX");
        wintest::WriteFile(Dir / Existing, "keep me");
        Prompts.Asked.clear();
        Run(3, Dir / "a.wil", Dir / "a.Wzl");
        ASSERT_EQ(Prompts.Asked.size(), size_t(1));
        EXPECT_EQ(Prompts.Asked[0].Kind, "yesno");
        EXPECT_TRUE(Prompts.Messages().isEmpty());
        EXPECT_EQ(wintest::ReadFile(Dir / Existing), "keep me");
        EXPECT_FALSE(g_boBusy);
        EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
    }
    // Confirmed: the index that stands there, in its own case, is the one replaced.
    Prompts.Asked.clear();
    Prompts.YesNoAnswers = {true};
    Run(3, Dir / "a.wil", Dir / "a.Wzl");
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    // No lower-case a.wzx appears, because the new index took the name a.WZX that already stood.
    EXPECT_FALSE(std::filesystem::exists(Dir / "a.wzx"));
    ExpectSamePictures(Dir / "a.Wzl", t_Wzl, 8, "");
    ExpectNoTemporaryFiles();
}

TEST_F(ConvertDlg, TheOpenArchiveAndTheSourceAreNeverReplaced) {
    MakeWil(Dir / "a.wil", 8);
    MakeWzl(Dir / "b.Wzl", 0);
    const std::string Before = wintest::ReadFile(Dir / "b.Wzl");
    auto Open = std::make_unique<TWzl>(Dir / "b.Wzl");
    Open->Initialize();
    g_GameImages = std::move(Open);
    // Both questions are answered yes, so only the open-archive rule can stop the conversion.
    Prompts.YesNoAnswers = {true, true};
    Run(3, Dir / "a.wil", Dir / "b.Wzl");
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换失败 ！！！\n不能覆盖当前打开的文件 ！！！"});
    EXPECT_EQ(wintest::ReadFile(Dir / "b.Wzl"), Before);
    g_GameImages.reset();
    // A target that is the source under another name (a link) is refused too.
    std::filesystem::create_symlink(Dir / "b.Wzl", Dir / "c.Pak");
    Prompts.Asked.clear();
    // Type 2 reads b.Wzl and writes c.Pak, which leads to the same file.
    Run(2, Dir / "b.Wzl", Dir / "c.Pak");
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换失败 ！！！\n不能覆盖源文件 ！！！"});
    EXPECT_EQ(wintest::ReadFile(Dir / "b.Wzl"), Before);
}

TEST_F(ConvertDlg, FailuresAreReportedAndLeaveTheTargetAsItWas) {
    // A missing source.
    Run(0, Dir / "missing.wil", Dir / "missing.Pak");
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("转换失败 ！！！"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "missing.Pak"));

    // A WZL source with a damaged zlib stream, over an existing target the user let go.
    const std::string Source = Dir / "z.wzl";
    // Picture 2 is stored compressed, and eight bytes just after its record header are overwritten
    // so its zlib stream fails to decode.
    MakeWzl(Source, 1);
    {
        TWzl W(Source);
        W.Initialize();
        const int32_t Off = W.Record(2)->OffSet;
        std::string B = wintest::ReadFile(Source);
        for (int k = 0; k < 8; ++k)
            B[size_t(Off + WzlImageHeaderSize + k)] = '\x5A';
        wintest::WriteFile(Source, B);
    }
    // The user agrees to replace this target, yet it must keep its content after the failure.
    wintest::WriteFile(Dir / "z.Pak", "old archive");
    Prompts.Asked.clear();
    Prompts.YesNoAnswers = {true};
    Run(2, Source, Dir / "z.Pak");
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("转换失败 ！！！"));
    EXPECT_FALSE(g_boBusy);
    EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
    EXPECT_TRUE(Dlg->RadioGroup->isEnabled());
    EXPECT_EQ(wintest::ReadFile(Dir / "z.Pak"), "old archive");
    ExpectNoTemporaryFiles();
    // The zlib error reaches the message in Chinese and the log in English.
    EXPECT_TRUE(Prompts.Messages()[0].contains("压缩数据已损坏"));
    EXPECT_NE(wintest::ReadFile(Dir / "SaldrevikLog.txt").find("data error"), std::string::npos);
}

TEST_F(ConvertDlg, NothingHappensWhileBusy) {
    // With g_boBusy set, OK asks nothing and writes nothing, and the flag stays as it was.
    MakeWil(Dir / "a.wil", 8);
    g_boBusy = true;
    Run(0, Dir / "a.wil", Dir / "a.Pak");
    EXPECT_TRUE(g_boBusy);
    g_boBusy = false;
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_FALSE(std::filesystem::exists(Dir / "a.Pak"));
}

TEST(ConvertButton, ShowsTheDialogAndLeavesTheOpenArchiveAlone) {
    TestApp();
    g_boBusy = false;
    TTempFolder Dir;
    TScriptedPrompts Prompts;
    auto Window = std::make_unique<TfrmMain>(Dir.Path());
    Window->TimerStart->stop();
    EXPECT_FALSE(Window->PendingCommands.count(Window->ToolButtonConvertData));
    EXPECT_TRUE(Window->ToolButtonConvertData->isEnabled());
    MakeWil(Dir / "a.wil", 8);
    MakeWzl(Dir / "open.wzl", 0);
    Window->OpenArchive(Dir / "open.wzl");
    ASSERT_TRUE(g_GameImages);
    TGameImages* Open = g_GameImages.get();
    // The main window's button runs the dialog through OnExec, which converts once and returns 0.
    // The open archive must afterwards be the same object with the same pictures.
    Prompts.OnExec = [&](QDialog& D) {
        auto& Dlg = static_cast<TfrmConvertDlg&>(D);
        EXPECT_EQ(Dlg.windowTitle(), "数据转换");
        Dlg.SetKind(0);
        Dlg.EditFileDir->setText(QString::fromStdString(Dir / "a.wil"));
        Dlg.EditSaveDir->setText(QString::fromStdString(Dir / "a.Pak"));
        Dlg.BitBtnOKClick();
        return 0;
    };
    Window->ToolButtonConvertData->click();
    EXPECT_EQ(Prompts.Messages(), QStringList{"转换成功 ！！！"});
    EXPECT_EQ(g_GameImages.get(), Open);
    EXPECT_EQ(g_GameImages->ImageCount(), Count);
    ExpectSamePictures(Dir / "a.Pak", t_Korvelund, 8, g_sDefaultPakPassword);
    // While busy nothing is shown.
    Prompts.Asked.clear();
    g_boBusy = true;
    // Calling the handler directly while busy shows no dialog, so Prompts records nothing.
    Window->ToolButtonConvertDataClick();
    g_boBusy = false;
    EXPECT_TRUE(Prompts.Asked.empty());
    Window.reset();
}

TEST_F(ConvertDlg, AFailedWriteNamesTheFileTheUserChose) {
    MakeWzl(Dir / "w.wzl", 0);
    MakeWil(Dir / "l.wil", 8);
    const struct {
        int Kind;
        std::string Source, Target, TargetIndex;
        // A size limit makes the new archive's save fail. The message must name the user's target,
        // never a temporary name.
        rlim_t Limit;     // the new archive's save fails past it
        const char* Verb; // of the step that failed: the pair's commit record is a save
    } Cases[] = {
        {2, Dir / "w.wzl", Dir / "目标.Pak", "", 400, "不能写入"},
        {3, Dir / "l.wil", Dir / "target.Wzl", Dir / "target.WZX", 100, "不能保存"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Target);
        Prompts.Asked.clear();
        {
            TFileSizeLimit Limit(C.Limit);
            Run(C.Kind, C.Source, C.Target);
        }
        ASSERT_EQ(Prompts.Messages().size(), 1);
        const QString M = Prompts.Messages()[0];
        const auto Told = [&](const std::string& Path) {
            return M == QString::fromStdString("转换失败 ！！！\n文件“" + Path + "”" + C.Verb +
                                               "：文件超过了系统允许的最大大小");
        };
        // For a Wzl target, either file of the pair may be the one whose save failed.
        EXPECT_TRUE(Told(C.Target) || (!C.TargetIndex.empty() && Told(C.TargetIndex)))
            << M.toStdString();
        EXPECT_FALSE(M.contains("~converting")) << M.toStdString();
        EXPECT_FALSE(std::filesystem::exists(C.Target));
        ExpectNoTemporaryFiles();
    }
}

// The target is checked again just before it is renamed into place: another program's file
// put there during the conversion (over a target the user let go, or where none stood, so the
// user was never asked) stays, the conversion fails naming it, and no temporary file is left.
TEST_F(ConvertDlg, ATargetAnotherProgramWroteDuringTheConversionStays) {
    MakeWil(Dir / "a.wil", 8);
    for (const bool Existed : {true, false}) {
        SCOPED_TRACE(Existed ? "over a target the user let go" : "where none stood");
        std::filesystem::remove(Dir / "a.Wzl");
        std::filesystem::remove(Dir / "a.wzx");
        if (Existed) {
            wintest::WriteFile(Dir / "a.Wzl", "old archive");
            wintest::WriteFile(Dir / "a.wzx", "old index");
        }
        Prompts.Asked.clear();
        Prompts.YesNoAnswers = {true};
        // The other program writes at the first save the conversion makes.
        bool Written = false;
        // The hook runs during the pair commit, and on the first Renamed step it writes a.Wzl
        // itself.
        g_PairCommitHook = [&](TPairStep S) {
            if (S != TPairStep::Renamed || Written) return;
            Written = true;
            wintest::WriteFile(Dir / "a.Wzl", "another program's archive");
        };
        Run(3, Dir / "a.wil", Dir / "a.Wzl");
        g_PairCommitHook = nullptr;
        EXPECT_TRUE(Written);
        EXPECT_EQ(Prompts.Asked.size(), Existed ? size_t(2) : size_t(1));
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith("转换失败 ！！！"));
        EXPECT_TRUE(Prompts.Messages()[0].contains("已被其他程序修改"))
            << Prompts.Messages()[0].toStdString();
        // The other program's archive is kept. When the old index stood, it keeps its old content
        // rather than the new index.
        EXPECT_EQ(wintest::ReadFile(Dir / "a.Wzl"), "another program's archive");
        EXPECT_EQ(std::filesystem::exists(Dir / "a.wzx"), Existed);
        if (Existed) {
            EXPECT_EQ(wintest::ReadFile(Dir / "a.wzx"), "old index");
        }
        ExpectNoTemporaryFiles();
    }
}
