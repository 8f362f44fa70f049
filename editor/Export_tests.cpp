// Pins the files the single export (导出) and the batch export (批量导出, on the window thread)
// write for every kind of archive picture (8, 16, 24 and 32 bits, a picture with alpha) in
// every picture kind (PNG, BMP, TGA, and the batch's automatic kind): a digest of each file's
// bytes, taken from the program before the two picture writers were merged into one.
#include "Main.h"

#include "OutPutDlgMain.h"
#include "PictureAlphaTestSupport.h"
#include "PngImage.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "WisTestSupport.h"
#include "Wzl.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

// Hashes every byte with 64-bit FNV-1a (offset basis 0xCBF29CE484222325, prime 0x100000001B3). A
// file that cannot be opened gives 0, so a missing export never equals its pinned digest; an empty
// file gives the offset basis.
uint64_t FileDigest(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    if (!F) return 0;
    uint64_t V = 0xCBF29CE484222325ull;
    for (char C; F.get(C);) {
        V ^= uint8_t(C);
        V *= 0x100000001B3ull;
    }
    return V;
}

// The save dialog answered with the file type the test picks.
class TTypedPrompts : public TScriptedPrompts {
public:
    // The filter index the save dialog reports: 1 PNG, 2 BMP, 3 TGA, so Extensions[FileType - 1]
    // is the extension written.
    int FileType = 1;
    QString
    SaveFileTyped(QWidget* Parent, const QString& Title, const QString& FileName,
                  const QString& Filter, int& FilterIndex, bool ConfirmOverwrite,
                  const std::function<QString(int, const QString&)>& OnTypeChange) override {
        // Reports the chosen filter through OnTypeChange, as a user picking it would, then answers
        // through the scripted SaveFile, fed by the path each test pushes onto Answers before
        // clicking.
        FilterIndex = FileType;
        OnTypeChange(FilterIndex, FileName);
        return SaveFile(Parent, Title, FileName, Filter, FilterIndex, ConfirmOverwrite);
    }
};

// A 7 by 5 picture at Bits per pixel with a fixed byte pattern, so every export of it is
// repeatable. Only the RowBytes = 7 * Bits / 8 picture bytes of each row are set, 21 at 24 bits;
// row 1, byte 2 gets (2*37 + 91 + 3) % 256 = 168.
std::unique_ptr<TDIB> Picture(int Bits) {
    const int W = 7, H = 5;
    auto D = NewArchiveDIB(W, H, Bits);
    const size_t RowBytes = size_t(W) * size_t(Bits / 8);
    for (int y = 0; y < H; ++y)
        for (size_t b = 0; b < RowBytes; ++b)
            D->ScanLine(y)[b] = uint8_t((b * 37 + size_t(y) * 91 + 3) % 256);
    return D;
}

// A WZL of five entries: 8, 16, 24 and 32 bits, and 24 bits with an alpha plane.
void MakeWzl(const std::string& Path) {
    ASSERT_TRUE(TGameImages(Path, t_Wzl).CreateFile(8, ""));
    TWzl W(Path);
    W.Initialize();
    // Entries 0 to 3 are added between BeginUpdate and EndUpdate at 8, 16, 24 and 32 bits, each
    // with Bits and -Bits as its two numbers.
    W.BeginUpdate(-1);
    for (int Bits : {8, 16, 24, 32})
        ASSERT_TRUE(W.Add(*Picture(Bits), Bits, -Bits, 0, nullptr));
    // Same 7 by 5 size at 8 bits: columns 0 and 1 are 0, and column x from 2 on is 40*x, from 80
    // up to 240.
    auto Alpha = NewArchiveDIB(7, 5, 8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            Alpha->ScanLine(y)[x] = uint8_t(x < 2 ? 0 : 40 * x);
    ASSERT_TRUE(W.Add(*Picture(24), 1, 2, 0, Alpha.get()));
    W.EndUpdate();
}

// Indexed by FileType - 1 for the single export and by format 0 to 2 for the batch.
const char* const Extensions[] = {".PNG", ".BMP", ".TGA"};

const std::map<std::string, uint64_t> Pinned = {
    {"batch0/00000.PNG", 0x45FA06EC74C95FF7ull},
    {"batch0/00001.PNG", 0x709CBB9F1A66039Aull},
    {"batch0/00002.PNG", 0x7AFAB292ED1C2B0Dull},
    {"batch0/00003.PNG", 0x68094C0979575C57ull},
    {"batch0/00004.PNG", 0x0A5FE727E2468AD9ull},
    {"batch0/Placements/00000.txt", 0x68ADFB6231EBFFAAull},
    {"batch0/Placements/00001.txt", 0x8B600A704C9C48D0ull},
    {"batch0/Placements/00002.txt", 0x74A6365E5524DF0Aull},
    {"batch0/Placements/00003.txt", 0xC4B0EBF65C0E93C4ull},
    {"batch0/Placements/00004.txt", 0xF4A7BCF7E1097DB8ull},
    {"batch1/00000.BMP", 0x1E4FB961ACB79815ull},
    {"batch1/00001.BMP", 0x5B6CA69B8EE7520Dull},
    {"batch1/00002.BMP", 0x492AF35E983CE434ull},
    {"batch1/00003.BMP", 0x41BE9FF84DA1731Full},
    {"batch1/00004.BMP", 0x9912BB6F3B26CB6Eull},
    {"batch1/Placements/00000.txt", 0x68ADFB6231EBFFAAull},
    {"batch1/Placements/00001.txt", 0x8B600A704C9C48D0ull},
    {"batch1/Placements/00002.txt", 0x74A6365E5524DF0Aull},
    {"batch1/Placements/00003.txt", 0xC4B0EBF65C0E93C4ull},
    {"batch1/Placements/00004.txt", 0xF4A7BCF7E1097DB8ull},
    {"batch2/00000.TGA", 0x6C53CC8F88F5B29Cull},
    {"batch2/00001.TGA", 0x3A907375606BDEF0ull},
    {"batch2/00002.TGA", 0xABF4A158F1837C0Bull},
    {"batch2/00003.TGA", 0x078319CE8ED3ECFCull},
    {"batch2/00004.TGA", 0x834B2E1BDC89494Bull},
    {"batch2/Placements/00000.txt", 0x68ADFB6231EBFFAAull},
    {"batch2/Placements/00001.txt", 0x8B600A704C9C48D0ull},
    {"batch2/Placements/00002.txt", 0x74A6365E5524DF0Aull},
    {"batch2/Placements/00003.txt", 0xC4B0EBF65C0E93C4ull},
    {"batch2/Placements/00004.txt", 0xF4A7BCF7E1097DB8ull},
    {"batch3/00000.BMP", 0x1E4FB961ACB79815ull},
    {"batch3/00001.BMP", 0x5B6CA69B8EE7520Dull},
    {"batch3/00002.BMP", 0x492AF35E983CE434ull},
    {"batch3/00003.BMP", 0x41BE9FF84DA1731Full},
    {"batch3/00004.PNG", 0x0A5FE727E2468AD9ull},
    {"batch3/Placements/00000.txt", 0x68ADFB6231EBFFAAull},
    {"batch3/Placements/00001.txt", 0x8B600A704C9C48D0ull},
    {"batch3/Placements/00002.txt", 0x74A6365E5524DF0Aull},
    {"batch3/Placements/00003.txt", 0xC4B0EBF65C0E93C4ull},
    {"batch3/Placements/00004.txt", 0xF4A7BCF7E1097DB8ull},
    {"single1/00000.PNG", 0x45FA06EC74C95FF7ull},
    {"single1/00001.PNG", 0x709CBB9F1A66039Aull},
    {"single1/00002.PNG", 0x7AFAB292ED1C2B0Dull},
    {"single1/00003.PNG", 0x5C659CF5BC32339Full},
    {"single1/00004.PNG", 0x0A5FE727E2468AD9ull},
    {"single2/00000.BMP", 0x1E4FB961ACB79815ull},
    {"single2/00001.BMP", 0x5B6CA69B8EE7520Dull},
    {"single2/00002.BMP", 0x492AF35E983CE434ull},
    {"single2/00003.BMP", 0x41BE9FF84DA1731Full},
    {"single2/00004.BMP", 0x9912BB6F3B26CB6Eull},
    {"single3/00000.TGA", 0x6C53CC8F88F5B29Cull},
    {"single3/00001.TGA", 0x3A907375606BDEF0ull},
    {"single3/00002.TGA", 0xABF4A158F1837C0Bull},
    {"single3/00003.TGA", 0x078319CE8ED3ECFCull},
    {"single3/00004.TGA", 0x834B2E1BDC89494Bull},
};

// The window's batch export dialog run on entries 0 .. Last into Folder (made) as Format.
void RunBatchExport(TfrmMain& Window, const std::string& Folder, int Format, int Last) {
    // The folder is made first so the readers afterwards find it even if nothing is written. EditX
    // and EditY take the first and last entry, so Last 4 covers all five; BitBtnOKClick runs the
    // export before returning.
    std::filesystem::create_directories(Folder);
    TfrmOutPutDlg& Dlg = *Window.frmOutPutDlg;
    Dlg.EditFileDir->setText(QString::fromStdString(Folder));
    Dlg.EditX->setValue(0);
    Dlg.EditY->setValue(Last);
    Dlg.SetImageFormat(Format);
    Dlg.BitBtnOKClick();
}

} // namespace

TEST(Export, SingleAndBatchWriteTheFilesTheyWroteBefore) {
    TestApp();
    // When set, every digest is printed as a line of Pinned's form and the compare is skipped.
    const bool Print = std::getenv("SALD_PRINT_EXPORT_DIGESTS") != nullptr;
    TTempFolder Dir;
    TTypedPrompts Prompts;
    g_boBusy = false;
    TfrmMain Window(Dir.Path());
    Window.TimerStart->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    MakeWzl(Dir / "a.wzl");
    // OpenArchive sets the global g_GameImages the exports read; the ASSERT ends the test if it
    // stayed empty.
    Window.OpenArchive(Dir / "a.wzl");
    ASSERT_TRUE(g_GameImages);
    std::map<std::string, uint64_t> Written;
    // The answer Folder/x only names the folder: each file is named by its entry as five digits
    // and the type's extension, so entry 3 with type 3 gives 00003.TGA. The save button runs the
    // single export for every type.
    for (int Type = 1; Type <= 3; ++Type) {
        const std::string Folder = Dir / ("single" + std::to_string(Type));
        std::filesystem::create_directories(Folder);
        Prompts.FileType = Type;
        for (int i = 0; i < 5; ++i) {
            Window.DrawGrid->SelectCell(i, 0);
            Prompts.Answers.push_back(QString::fromStdString(Folder + "/x"));
            Window.ToolButtonSaveBMP->click();
            const std::string Name =
                QString::asprintf("%.5d", i).toStdString() + Extensions[Type - 1];
            Written["single" + std::to_string(Type) + "/" + Name] = FileDigest(Folder + "/" + Name);
        }
    }
    // Every regular file in the folder is recorded, so an extra picture also changes the map;
    // directory_iterator does not descend, so the Placements files are added by name.
    for (int Format = 0; Format <= 3; ++Format) {
        const std::string Folder = Dir / ("batch" + std::to_string(Format));
        RunBatchExport(Window, Folder, Format, 4);
        for (const auto& E : std::filesystem::directory_iterator(Folder))
            if (E.is_regular_file())
                Written["batch" + std::to_string(Format) + "/" + E.path().filename().string()] =
                    FileDigest(E.path().string());
        for (int i = 0; i < 5; ++i) {
            const std::string Txt = QString::asprintf("Placements/%.5d.txt", i).toStdString();
            Written["batch" + std::to_string(Format) + "/" + Txt] = FileDigest(Folder + "/" + Txt);
        }
    }
    if (Print) {
        for (const auto& [Name, Digest] : Written)
            std::printf("    {\"%s\", 0x%016llXull},\n", Name.c_str(), (unsigned long long)Digest);
        return;
    }
    EXPECT_EQ(Written, Pinned);
}

TEST(Export, ThirtyTwoBitPicturesWithoutAlphaAreWrittenOpaque) {
    TestApp();
    TTempFolder Dir;
    TTypedPrompts Prompts;
    g_boBusy = false;
    TfrmMain Window(Dir.Path());
    Window.TimerStart->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    alphatest::MakeAlphaWzl(Dir / "a.wzl");
    Window.OpenArchive(Dir / "a.wzl");
    ASSERT_TRUE(g_GameImages);
    // The single export writes a picture without a PNG's alpha as a PNG of its colours only.
    auto Expect = [](const std::string& File, bool Png, int i, bool Single) {
        // Entry 0 has alpha that is all zero, entry 1 real alpha; PNG files go to ExpectPng with
        // Single telling the two exports apart, other files to ExpectTga.
        const alphatest::TAlpha A = i ? alphatest::TAlpha::Real : alphatest::TAlpha::AllZero;
        if (Png)
            alphatest::ExpectPng(File, A, Single);
        else
            alphatest::ExpectTga(File, A);
    };
    // The single export: the dialog's first filter is PNG, its third TGA.
    for (const int Type : {1, 3}) {
        const std::string Folder = Dir / ("single" + std::to_string(Type));
        std::filesystem::create_directories(Folder);
        Prompts.FileType = Type;
        // After each click, the last message must be the export's success text before the file is
        // checked.
        for (int i = 0; i < 2; ++i) {
            Window.DrawGrid->SelectCell(i, 0);
            Prompts.Answers.push_back(QString::fromStdString(Folder + "/x"));
            Window.ToolButtonSaveBMP->click();
            EXPECT_EQ(Prompts.Messages().back(), "图片导出成功 ！！！");
            Expect(Folder + (i ? "/00001" : "/00000") + (Type == 1 ? ".PNG" : ".TGA"), Type == 1, i,
                   true);
        }
    }
    // The batch export on the window thread, PNG (0) and TGA (2).
    for (const int Format : {0, 2}) {
        const std::string Folder = Dir / ("batch" + std::to_string(Format));
        // Last 1 limits the batch to entries 0 and 1.
        RunBatchExport(Window, Folder, Format, 1);
        for (int i = 0; i < 2; ++i)
            Expect(Folder + (i ? "/00001" : "/00000") + (Format == 0 ? ".PNG" : ".TGA"),
                   Format == 0, i, false);
    }
}

// The pictures an archive cannot give (those of a WZL cut short before it is opened, of a WIS
// cut short after, of a WZL and a WIL whose index is cut inside its offset table): the single and
// the batch export tell each as a failure with its cause and write no file for it; the pictures the
// archive can give export as they do from the whole file.
TEST(Export, PicturesTheArchiveCannotGiveAreFailuresWithTheirCause) {
    TestApp();
    TTempFolder Dir;
    TTypedPrompts Prompts;
    g_boBusy = false;
    TfrmMain Window(Dir.Path());
    Window.TimerStart->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    // Filled when the WIS case is made; cutting at WisEnds[2] leaves entries 0 to 2 readable and 3
    // and 4 not, as the messages below expect.
    std::vector<int64_t> WisEnds;
    // Make builds Archive; Cut gives the size to cut CutFile to; WhileOpen cuts under the open
    // archive.
    const struct {
        const char* Name;
        std::string Archive;
        std::function<void(const std::string&)> Make;
        // Where the file is cut, and whether after it is opened.
        std::function<int64_t()> Cut;
        bool WhileOpen;
        std::string CutFile = ""; // the file cut: the index, or (empty) the archive
    } Cases[] = {
        {"wzl cut before opening", Dir / "a.wzl", [](const std::string& P) { MakeWzl(P); },
         [&] {
             // One byte past entry 3's image header, read from the whole WZL: its header stays
             // whole, its data does not.
             TWzl W(Dir / "a.wzl");
             W.Initialize();
             return int64_t(W.Record(3)->OffSet) + WzlImageHeaderSize + 1;
         },
         false},
        {"wis cut while open", Dir / "a.wis",
         [&](const std::string& P) {
             WriteBytes(P, BuildTestWis({4, 4, 4, 4, 4}, &WisEnds));
         },
         [&] { return WisEnds[2]; }, true},
        {"wzl index cut inside its table", Dir / "b.wzl", [](const std::string& P) { MakeWzl(P); },
         [&] { return int64_t(std::filesystem::file_size(Dir / "b.wzx")) - 2 * 4 + 2; }, false,
         Dir / "b.wzx"},
        {"wil index cut inside its table", Dir / "c.wil",
         [](const std::string& P) { wintest::MakeWil(P, 5, 8, [](int) { return Picture(8); }); },
         [&] { return int64_t(std::filesystem::file_size(Dir / "c.WIX")) - 2 * 4 + 2; }, false,
         Dir / "c.WIX"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        C.Make(C.Archive);
        // Whole holds the intact archive's export, the reference; Single and Batch hold the
        // exports after the cut.
        const std::string Whole = Dir / (std::string(C.Name) + " whole"),
                          Single = Dir / (std::string(C.Name) + " single"),
                          Batch = Dir / (std::string(C.Name) + " batch");
        for (const std::string& F : {Whole, Single})
            std::filesystem::create_directories(F);
        Prompts.FileType = 2; // BMP
        auto ExportEach = [&](const std::string& Folder) {
            for (int i = 0; i < 5; ++i) {
                Window.DrawGrid->SelectCell(i, 0);
                Prompts.Answers.push_back(QString::fromStdString(Folder + "/x"));
                Window.ToolButtonSaveBMP->click();
            }
        };
        Window.OpenArchive(C.Archive);
        ASSERT_TRUE(g_GameImages);
        ExportEach(Whole);
        ASSERT_EQ(FileNamesIn(Whole).size(), 5u);
        // Computed while the files are whole, since it reads the record table or the index size.
        const int64_t Cut = C.Cut();
        // Except for the WIS case, the archive is closed for the cut and reopened, so it is read
        // afresh from the cut file.
        if (!C.WhileOpen) g_GameImages.reset();
        const std::string CutFile = C.CutFile.empty() ? C.Archive : C.CutFile;
        std::filesystem::resize_file(CutFile, uintmax_t(Cut));
        if (!C.WhileOpen) Window.OpenArchive(C.Archive);
        ASSERT_TRUE(g_GameImages);
        // Clears the recorded prompts so Messages() holds only what the cut exports say.
        Prompts.Asked.clear();

        ExportEach(Single);
        // Archive and index cuts give different causes; both name the file cut.
        const QString Cause = QString::fromStdString(
            "未能从资源文件读出：文件“" + CutFile +
            (C.CutFile.empty() ? "”已损坏：图片记录超出文件末尾" : "”的数据不完整"));
        const QStringList Said = Prompts.Messages();
        // One message per click: entries 0 to 2 succeed, and 3 and 4 fail with their number and
        // Cause.
        ASSERT_EQ(Said.size(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Said[i], i < 3 ? QStringLiteral("图片导出成功！！！")
                                     : QStringLiteral("图片导出失败 ！！！\r\n图片 %1 ")
                                               .arg(QString::asprintf("%.5d", i)) +
                                           Cause)
                << i;
        const std::set<std::string> Kept{"00000.BMP", "00001.BMP", "00002.BMP"};
        EXPECT_EQ(FileNamesIn(Single), Kept);

        Prompts.Asked.clear();
        // One message for the whole batch, counting two failures among five and naming picture
        // 00003; the readable three are still written with their Placements files.
        RunBatchExport(Window, Batch, 1, 4);
        EXPECT_EQ(Prompts.Messages(),
                  QStringList{QStringLiteral(
                                  "图片导出失败 ！！！\n5 张图片中有 2 张未能导出：图片 00003 ") +
                              Cause});
        EXPECT_EQ(FileNamesIn(Batch), Kept);
        EXPECT_EQ(FileNamesIn(Batch + "/Placements"),
                  (std::set<std::string>{"00000.txt", "00001.txt", "00002.txt"}));
        // What the cut archive still gives matches the whole file's export by digest.
        for (const std::string& Name : Kept) {
            EXPECT_EQ(FileDigest(Single + "/" + Name), FileDigest(Whole + "/" + Name)) << Name;
            EXPECT_EQ(FileDigest(Batch + "/" + Name), FileDigest(Whole + "/" + Name)) << Name;
        }
    }
    g_GameImages.reset();
}
