// GUI tests of the main window's commands, driven through the prompt interface under the
// offscreen platform: import and export of one picture (round trips through every archive
// kind), offsets, new archives, trimming, the home page, and what each command shows.
#include "Main.h"

#include "Application.h"
#include "ArchiveView.h"
#include "Bitmap.h"
#include "ConvertDlgMain.h"
#include "CreateData.h"
#include "DelDlgMain.h"
#include "Drawing.h"
#include "FileFind.h"
#include "ImageLoad.h"
#include "InPutDlgMain.h"
#include "InPutManyDlgMain.h"
#include "Korvelund.h"
#include "OtherProgramTestSupport.h"
#include "PakHeaderKey2.h"
#include "PngImage.h"
#include "QtText.h"
#include "TestFocus.h"
#include "TestWindow.h"
#include "ThumbGrid.h"
#include "TormaluneArchives.h"
#include "VShare.h"
#include "Wil.h"
#include "Wzl.h"
#include "XYDlgMain.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using wintest::ReadFile;
using wintest::WriteFile;
using wintest::PaletteRGB;
using wintest::PutRGB;

// Colour of pixel (X, Y) of the test pictures: default-palette colours in blocks, black in
// the left column, so that every depth holds them and the tests see which side is up.
uint32_t TestColour(int X, int Y) {
    static const int Entries[] = {249, 250, 252, 255, 251, 7, 147, 95};
    if (X == 0) return 0;
    return PaletteRGB(Entries[(X / 4 + 2 * (Y / 3)) % 8]);
}

// A 24-bit picture of W x H in the test colours.
std::unique_ptr<TDIB> Picture24(int W, int H) {
    auto D = std::make_unique<TDIB>(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            PutRGB(D->ScanLine(y) + 3 * x, TestColour(x, y));
    return D;
}

// The same picture in 8 bits on the default palette.
std::unique_ptr<TDIB> Picture8(int W, int H) {
    auto D = NewArchiveDIB(W, H, 8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D->ScanLine(y)[x] = NearestDefaultPaletteIndex(TestColour(x, y));
    return D;
}

// Writes the test picture as a BMP (24 or 8 bits), PNG or TGA file.
std::string MakePictureFile(const TTempFolder& Dir, const std::string& Name, int W, int H) {
    const std::string Path = Dir / Name;
    const std::string Ext = LowerAscii(ExtractFileExt(Name));
    if (Ext == ".bmp") {
        (Name.find("8") != std::string::npos ? Picture8(W, H) : Picture24(W, H))->SaveToFile(Path);
    } else {
        TBitmap B;
        B.Assign(*Picture24(W, H));
        EXPECT_TRUE(SaveImageFile(Path, B, IMAGE_BY_EXTENSION));
    }
    return Path;
}

// An RGBA PNG of 16 x 8: columns 0 to 7 opaque, 8 to 15 fully transparent (with colours
// that the import must clear), and a block of alpha 128 in rows 4 to 7, columns 2 to 5.
std::string MakeAlphaPng(const TTempFolder& Dir, const std::string& Name) {
    TPngImage Png(COLOR_RGBALPHA, 16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            PutRGB(Png.Scanline(y) + 3 * x, TestColour(x, y) | 0x010101);
            Png.AlphaScanline(y)[x] = x >= 8 ? 0 : (y >= 4 && x >= 2 && x < 6 ? 128 : 255);
        }
    Png.SaveToFile(Dir / Name);
    return Dir / Name;
}

// A WZL archive of Count 20 x 12 pictures with offsets (i, -i).
void MakeWzlOf20x12(const std::string& Path, int Count) {
    wintest::MakeWzl(Path, Count, [](int) { return Picture8(20, 12); });
}

// The archive at Path loaded afresh from the disk.
std::unique_ptr<TGameImages> LoadFromDisk(const std::string& Path, TImageType Kind,
                                          const std::string& PassWord = "pw") {
    auto A = CreateGameImages(Path, Kind);
    if (Kind == t_Korvelund) {
        A->InputPassWord(PassWord);
        EXPECT_TRUE(A->CheckPassword());
    }
    A->Initialize();
    return A;
}

// The error of a save on a full disk; with Vanish the archive's files are removed first, so
// that it cannot be read again.
[[noreturn]] void FailSave(const TGameImages& A, bool Vanish) {
    if (Vanish) {
        std::filesystem::remove(A.FileName());
        if (!A.IndexFileName().empty()) std::filesystem::remove(A.IndexFileName());
    }
    throw EStreamError(MakeErrorInfo(
        TErrorKind::FileWrite, "Cannot write \"" + A.FileName() + "\": No space left on device",
        A.FileName(), ENOSPC));
}

// A WZL archive whose next save fails, as on a full disk; with CutShort its data file is
// found cut to half its size after the failure, so that it reads again read-only.
class TFailingWzl : public TWzl {
public:
    using TWzl::TWzl;
    void EndUpdate() override {
        if (FailNext) {
            FailNext = false;
            if (CutShort)
                std::filesystem::resize_file(FileName(),
                                             std::filesystem::file_size(FileName()) / 2);
            FailSave(*this, Vanish);
        }
        TWzl::EndUpdate();
    }
    static inline bool FailNext = false;
    static inline bool Vanish = false;
    static inline bool CutShort = false;
};

class TFailingPak : public TKorvelund {
public:
    using TKorvelund::TKorvelund;
    void EndUpdate() override {
        if (FailNext) {
            FailNext = false;
            FailSave(*this, false);
        }
        TKorvelund::EndUpdate();
    }
    static inline bool FailNext = false;
};

// The scripted prompts, with the export dialog's file type chosen by the test.
class TCommandPrompts : public TScriptedPrompts {
public:
    // The file type (1-based) picked in the next save dialogs; none keeps the preset.
    std::deque<int> FileTypes;
    // Names the dialog showed after each type change.
    QStringList TypeChangeNames;
    QString
    SaveFileTyped(QWidget* Parent, const QString& Title, const QString& FileName,
                  const QString& Filter, int& FilterIndex, bool ConfirmOverwrite,
                  const std::function<QString(int, const QString&)>& OnTypeChange) override {
        if (!FileTypes.empty()) {
            FilterIndex = FileTypes.front();
            FileTypes.pop_front();
            TypeChangeNames << OnTypeChange(FilterIndex, FileName);
        }
        return SaveFile(Parent, Title, FileName, Filter, FilterIndex, ConfirmOverwrite);
    }
};

namespace {
// Answers the offset dialog with (X, Y).
std::function<int(QDialog&)> AnswerOffset(int X, int Y) {
    return [=](QDialog& D) {
        auto& Dlg = static_cast<TfrmXYDlg&>(D);
        Dlg.EditX->setValue(X);
        Dlg.EditY->setValue(Y);
        return mrConfirm;
    };
}

} // namespace

class Commands : public wintest::TWindowTest<TfrmMain, TCommandPrompts> {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        g_PakPasswords.clear();
        g_nSelectCol = g_nSelectRow = g_nSelectIndex = 0;
        g_nImageX = g_nImageY = g_nImageWidth = g_nImageHeight = 0;
        TFailingWzl::FailNext = false;
        TFailingWzl::Vanish = false;
        TFailingWzl::CutShort = false;
        TFailingPak::FailNext = false;
        Start([this](TfrmMain& W) {
            W.TimerStart->stop();
            W.OpenUrl = [this](const QUrl& Url) {
                Opened << Url.toString();
                return true;
            };
        });
    }

    // An edit of the selected cell that fails, and the start of its failure box (the command's
    // failure text and its separator).
    struct TEditCase {
        const char* Name;
        std::function<void()> Run;
        QString Head;
    };
    // The edits Names, in their order: "offset", "import" (of PictureFile), "trim", "delete",
    // "blank" and "batch import".
    std::vector<TEditCase> EditCases(const std::vector<std::string>& Names,
                                     const std::string& PictureFile) {
        const auto RunDelete = [this](int Mode, int Start, int Stop) {
            Prompts.OnExec = [=](QDialog& D) {
                wintest::RunDelete(static_cast<TfrmDelDlg&>(D), Mode, Start, Stop);
                return D.result();
            };
            Window->ToolButtonDel->click();
        };
        const TEditCase All[] = {
            {"offset",
             [this] {
                 Prompts.OnExec = AnswerOffset(5, 6);
                 Window->ToolButtonXY->click();
             },
             "图片坐标修改失败 ！！！\r\n"},
            {"import", [=, this] { Import(PictureFile, 0, 0, 0); }, "图片导入失败 ！！！\r\n"},
            {"trim", [this] { Window->RzToolButtonChangeImageSize->click(); },
             "优化失败 ！！！\r\n"},
            {"delete", [=] { RunDelete(0, 1, 1); }, "图片删除失败 ！！！\n"},
            {"blank", [=] { RunDelete(1, 1, 2); }, "图片删除失败 ！！！\n"},
            {"batch import",
             [this] {
                 Prompts.OnExec = [](QDialog& D) {
                     wintest::RunEmptyBatchImport(static_cast<TfrmInPutManyDlg&>(D), 2);
                     return D.result();
                 };
                 Window->ToolButtonAddMany->click();
             },
             "图片导入失败 ！！！\n"},
        };
        std::vector<TEditCase> Chosen;
        for (const std::string& N : Names)
            for (const TEditCase& C : All)
                if (N == C.Name) Chosen.push_back(C);
        return Chosen;
    }
    // Opens an archive (a Pak with the password "pw") and checks it opened.
    void Open(const std::string& Path) {
        g_PakPasswords = {{Path, "pw"}};
        Window->OpenArchive(Path);
        ASSERT_TRUE(g_GameImages) << Path;
    }
    // Makes an empty archive of a kind and opens it.
    void OpenNew(const std::string& Path, TImageType Kind, int Bits = 8) {
        if (Kind == t_Korvelund) {
            TKorvelund New(Path);
            ASSERT_TRUE(New.CreateFile(8, "pw"));
        } else {
            TGameImages New(Path, Kind);
            ASSERT_TRUE(New.CreateFile(uint8_t(Bits), ""));
        }
        Open(Path);
    }
    void SelectCell(int Index) {
        Window->DrawGrid->SelectCell(Index % 10, Index / 10);
        ASSERT_EQ(Window->CellIndex(), Index);
    }
    // Answers the import dialog; records whether its compression group showed.
    void AnswerImport(int Mode, int X, int Y, int Compression = 0, int Result = mrConfirm) {
        Prompts.OnExec = [=, this](QDialog& D) {
            auto* Dlg = dynamic_cast<TfrmInPutDlg*>(&D);
            EXPECT_NE(Dlg, nullptr);
            if (!Dlg) return 0;
            CompressionShown = !Dlg->RadioGroup1->isHidden();
            DialogHeight = Dlg->height();
            Dlg->EditX->setValue(X);
            Dlg->EditY->setValue(Y);
            Dlg->SetImportMode(Mode);
            if (Compression >= 0) Dlg->SetCompression(Compression);
            return Result;
        };
    }
    void Import(const std::string& File, int Mode, int X, int Y, int Compression = 0) {
        Prompts.Answers.push_back(Q(File));
        AnswerImport(Mode, X, Y, Compression);
        Window->ToolButtonAdd->click();
        EXPECT_FALSE(g_boBusy);
    }
    // Exports the current cell as file type Type (1 PNG, 2 BMP, 3 TGA), answering Typed.
    void Export(int Type, const std::string& Typed) {
        Prompts.FileTypes.push_back(Type);
        Prompts.Answers.push_back(Q(Typed));
        Window->ToolButtonSaveBMP->click();
        EXPECT_FALSE(g_boBusy);
    }
    QString LastMessage() const {
        const QStringList M = Prompts.Messages();
        return M.isEmpty() ? QString() : M.back();
    }

    QStringList Opened;
    bool CompressionShown = false;
    int DialogHeight = 0;
};

// ---- Round trips: picture file -> archive -> picture file ----

struct TArchiveCase {
    const char* Name;
    TImageType Kind;
    int Bits; // WIL depth
};

TEST_F(Commands, PictureFilesRoundTripThroughEveryArchiveKind) {
    const TArchiveCase Cases[] = {
        {"a.wzl", t_Wzl, 8},
        {"b8.wil", t_Wil, 8},
        {"c16.wil", t_Wil, 16},
        {"d.pak", t_Korvelund, 8},
    };
    const std::string Sources[] = {
        MakePictureFile(Dir, "s24.bmp", 20, 12), MakePictureFile(Dir, "s8.bmp", 20, 12),
        MakePictureFile(Dir, "s.png", 20, 12), MakePictureFile(Dir, "s.tga", 20, 12)};
    const char* Formats[] = {".PNG", ".BMP", ".TGA"};
    for (const TArchiveCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir / C.Name;
        OpenNew(Path, C.Kind, C.Bits);
        for (int s = 0; s < 4; ++s) {
            Prompts.Asked.clear();
            Import(Sources[s], 2, 10 + s, -20 - s);
            ASSERT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"}) << Sources[s];
        }
        ASSERT_EQ(g_GameImages->ImageCount(), 4);
        // The offsets are in the file.
        auto Disk = LoadFromDisk(Path, C.Kind);
        ASSERT_EQ(Disk->ImageCount(), 4);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(Disk->GetPoint(s), (TPoint{10 + s, -20 - s})) << s;

        const std::string Out = Dir / (std::string("out-") + C.Name);
        std::filesystem::create_directories(Out);
        for (int s = 0; s < 4; ++s) {
            SelectCell(s);
            for (int f = 0; f < 3; ++f) {
                SCOPED_TRACE(Sources[s] + Formats[f]);
                Export(f + 1, Out + "/typed-name.xyz");
                EXPECT_TRUE(LastMessage().startsWith("图片导出成功"))
                    << LastMessage().toStdString();
                const std::string File = Out + "/0000" + std::to_string(s) + Formats[f];
                EXPECT_EQ(g_sSaveFileName, File);
                TBitmap B;
                ASSERT_TRUE(LoadImageFile(File, B, IMAGE_BY_EXTENSION));
                ASSERT_EQ(B.Width(), 20);
                ASSERT_EQ(B.Height(), 12);
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 20; ++x) {
                        const uint32_t Got = B.PixelRGB(x, y);
                        uint32_t Want = TestColour(x, y);
                        uint32_t Mask = 0xFFFFFF;
                        if (C.Bits == 16) {
                            // 5-6-5 keeps the high bits; an 8-bit picture taken to 16 bits
                            // keeps every channel of a colour that is not black at least 8.
                            Mask = 0xF8FCF8;
                            if (s == 1 && Want != 0) {
                                uint32_t R = std::max(Want >> 16 & 0xF8, 8u);
                                uint32_t G = std::max(Want >> 8 & 0xFC, 8u);
                                uint32_t Bl = (Want & 0xFF) < 16 ? 8 : (Want & 0xF8);
                                Want = R << 16 | G << 8 | Bl;
                            }
                        }
                        ASSERT_EQ(Got & Mask, Want & Mask) << x << "," << y;
                    }
            }
        }
        EXPECT_FALSE(std::filesystem::exists(Out + "/typed-name.xyz"));
    }
}

TEST_F(Commands, AlphaPicturesRoundTripThroughWzlAndPak) {
    const std::string Source = MakeAlphaPng(Dir, "alpha.png");
    for (auto [Name, Kind] : {std::pair{"alpha.wzl", t_Wzl}, {"alpha.pak", t_Korvelund}}) {
        SCOPED_TRACE(Name);
        OpenNew(Dir / Name, Kind);
        Import(Source, 2, 3, 4);
        ASSERT_EQ(LastMessage(), "图片导入成功 ！！！");
        SelectCell(0);
        const std::string Out = Dir / (std::string("out-") + Name);
        std::filesystem::create_directories(Out);
        Export(1, Out + "/x.png");
        ASSERT_EQ(LastMessage(), "图片导出成功 ！！！");
        TPngImage Png;
        Png.LoadFromFile(Out + "/00000.PNG");
        ASSERT_TRUE(Png.HasAlpha());
        ASSERT_EQ(Png.Width(), 16);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t Want = x >= 8 ? 0 : (y >= 4 && x >= 2 && x < 6 ? 128 : 255);
                // WZL keeps a half-width alpha plane: only the Pak keeps every value, and
                // the WZL columns beside a change of alpha are blends.
                const bool Exact =
                    Kind == t_Korvelund || (x != 7 && x != 15 && !(y >= 4 && (x == 1 || x == 5)));
                if (Exact) {
                    ASSERT_EQ(Png.PixelAlpha(x, y), Want) << x << "," << y;
                }
                // Fully transparent pixels are stored black; the others keep their colour.
                ASSERT_EQ(Png.PixelRGB(x, y), x >= 8 ? 0u : (TestColour(x, y) | 0x010101))
                    << x << "," << y;
            }
        // As BMP the alpha travels in the fourth byte of 32-bit pixels.
        Export(2, Out + "/x.bmp");
        EXPECT_EQ(LastMessage(), "图片导出成功 ！！！");
        TBitmap B;
        ASSERT_TRUE(LoadImageFile(Out + "/00000.BMP", B, IMAGE_BMP));
        ASSERT_EQ(B.BitCount(), 32);
        EXPECT_EQ(B.ScanLine(0)[4 * 0 + 3], 255);
        EXPECT_EQ(B.ScanLine(0)[4 * 9 + 3], 0);
        if (Kind == t_Korvelund) {
            EXPECT_EQ(B.ScanLine(5)[4 * 3 + 3], 128);
        }
        Window->RzToolButtonCloseFile->click();
    }
}

TEST_F(Commands, PalettedPicturesAreStoredInTheDefaultPalette) {
    OpenNew(Dir / "p.wzl", t_Wzl);
    // Entries that share a colour with an earlier entry show whether indices are kept.
    int Duplicate = -1;
    for (int j = 1; j < 256 && Duplicate < 0; ++j)
        for (int i = 0; i < j; ++i)
            if (PaletteRGB(i) == PaletteRGB(j)) Duplicate = j;

    struct Case {
        const char* Name;
        int Bits;
        bool OwnPalette;
    } Cases[] = {
        {"own8.bmp", 8, true}, {"def8.bmp", 8, false}, {"one.bmp", 1, true}, {"four.bmp", 4, true}};
    // The colours: palette entries 0 to 3 of each picture.
    const uint32_t Colours[] = {0x000000, PaletteRGB(249), PaletteRGB(252), PaletteRGB(255)};
    int Count = 0;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDIB D(8, 6, C.Bits);
        if (C.OwnPalette) {
            for (int i = 0; i < 4; ++i) {
                D.ColorTable()[size_t(i)] = {uint8_t(Colours[i]), uint8_t(Colours[i] >> 8),
                                             uint8_t(Colours[i] >> 16), 0};
            }
            D.SetColorCount(1 << std::min(C.Bits, 8));
        } else {
            D.ColorTable() = g_DefaultPalette;
        }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                int Index = (x + y) % (C.Bits == 1 ? 2 : 4);
                if (!C.OwnPalette && x == 7 && Duplicate > 0) Index = Duplicate;
                uint8_t* Row = D.ScanLine(y);
                if (C.Bits == 8) Row[x] = uint8_t(Index);
                if (C.Bits == 4) Row[x / 2] |= uint8_t(Index << (x % 2 ? 0 : 4));
                if (C.Bits == 1) Row[0] |= uint8_t(Index << (7 - x));
            }
        D.SaveToFile(Dir / C.Name);
        Import(Dir / C.Name, 2, 0, 0);
        ASSERT_EQ(LastMessage(), "图片导入成功 ！！！");
        int px = 0, py = 0;
        auto Got = g_GameImages->Get(Count++, px, py);
        auto* G = dynamic_cast<TDIB*>(Got.get());
        ASSERT_NE(G, nullptr);
        ASSERT_EQ(G->BitCount(), 8);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                if (!C.OwnPalette) {
                    // Indices on the default palette are stored as they are.
                    ASSERT_EQ(G->ScanLine(y)[x], D.ScanLine(y)[x]) << x << "," << y;
                } else {
                    ASSERT_EQ(G->PixelRGB(x, y), D.PixelRGB(x, y)) << x << "," << y;
                    ASSERT_EQ(PaletteRGB(G->ScanLine(y)[x]), D.PixelRGB(x, y));
                }
            }
    }
}

TEST_F(Commands, SixteenBitPicturesWithOtherMasksAreStoredAs565) {
    OpenNew(Dir / "m.wzl", t_Wzl);
    TDIB D(8, 4, 16);
    D.SetBitMasks(0x7C00, 0x03E0, 0x001F); // 5-5-5, as 16-bit BMP files hold them
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint16_t V = x < 4 ? 0x7C00 : 0x001F; // red, blue
            D.ScanLine(y)[2 * x] = uint8_t(V);
            D.ScanLine(y)[2 * x + 1] = uint8_t(V >> 8);
        }
    D.SaveToFile(Dir / "555.bmp");
    Import(Dir / "555.bmp", 2, 0, 0);
    ASSERT_EQ(LastMessage(), "图片导入成功 ！！！");
    int px = 0, py = 0;
    auto Got = g_GameImages->Get(0, px, py);
    ASSERT_TRUE(Got);
    EXPECT_EQ(static_cast<TDIB&>(*Got).PixelRGB(0, 0) & 0xF80000, 0xF80000u);
    EXPECT_EQ(static_cast<TDIB&>(*Got).PixelRGB(7, 3) & 0x0000F8, 0x0000F8u);
}

TEST_F(Commands, EightBitWilWidensToAMultipleOfFour) {
    OpenNew(Dir / "w.wil", t_Wil, 8);
    Import(MakePictureFile(Dir, "odd.png", 10, 5), 2, 0, 0);
    ASSERT_EQ(LastMessage(), "图片导入成功 ！！！");
    int px = 0, py = 0;
    auto Got = g_GameImages->Get(0, px, py);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->Width(), 12);
    EXPECT_EQ(static_cast<TDIB&>(*Got).PixelRGB(9, 0), TestColour(9, 0));
    EXPECT_EQ(static_cast<TDIB&>(*Got).PixelRGB(11, 0), 0u);
}

// ---- Import ----

TEST_F(Commands, ImportModesAndTheirMessagesAndRefresh) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf20x12(Path, 5);
    Open(Path);
    const std::string Pic = MakePictureFile(Dir, "p.bmp", 24, 16);
    SelectCell(2);
    const std::string Before = ReadFile(Path);

    // Append ignores the cell.
    Import(Pic, 2, 7, 8);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    EXPECT_EQ(g_GameImages->ImageCount(), 6);
    EXPECT_EQ(g_GameImages->GetPoint(5), (TPoint{7, 8}));
    EXPECT_FALSE(CompressionShown);
    EXPECT_EQ(DialogHeight, 170);
    EXPECT_EQ(Window->StatusPane2->text(), "3/6");
    EXPECT_TRUE(Window->StatusPane3->text().startsWith("序号:00002 宽:20 高:12 偏移坐标:"));
    EXPECT_EQ(Prompts.Asked[0].Kind, "open");

    // Insert at the cell.
    Import(Pic, 1, 1, 1);
    EXPECT_EQ(g_GameImages->ImageCount(), 7);
    EXPECT_EQ(g_GameImages->GetPoint(2), (TPoint{1, 1}));
    EXPECT_EQ(g_GameImages->GetPoint(3), (TPoint{2, -2}));

    // Overwrite at the cell of the last picture replaces it.
    SelectCell(6);
    Import(Pic, 0, 9, 9);
    EXPECT_EQ(LastMessage(), "图片导入成功 ！！！");
    EXPECT_EQ(g_GameImages->ImageCount(), 7);
    EXPECT_EQ(g_GameImages->GetPoint(6), (TPoint{9, 9}));

    // Past the last picture it fails and the archive keeps its pictures.
    SelectCell(8);
    const std::string Kept = ReadFile(Path);
    Import(Pic, 0, 5, 5);
    EXPECT_EQ(LastMessage(), "图片导入失败 ！！！");
    EXPECT_EQ(g_GameImages->ImageCount(), 7);
    EXPECT_EQ(ReadFile(Path), Kept);
    EXPECT_NE(ReadFile(Path), Before);
    EXPECT_EQ(LoadFromDisk(Path, t_Wzl)->ImageCount(), 7);
}

TEST_F(Commands, ImportCancelledShowsNothingAndAnUnreadableFileIsNamed) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf20x12(Path, 3);
    Open(Path);
    const std::string Before = ReadFile(Path);
    // The open dialog cancelled.
    Window->ToolButtonAdd->click();
    // The options dialog cancelled: the status is refreshed all the same.
    Window->StatusPane2->clear();
    Prompts.Answers.push_back(Q(MakePictureFile(Dir, "p.bmp", 8, 8)));
    AnswerImport(2, 0, 0, 0, 0);
    Window->ToolButtonAdd->click();
    EXPECT_EQ(Window->StatusPane2->text(), "1/3");
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    // A damaged BMP, TGA or PNG is named as not imported; a damaged PNG is logged too.
    QStringList Told;
    for (const char* Name : {"bad.bmp", "bad.tga", "bad.png"}) {
        WriteFile(Dir / Name, "not a picture at all, just some bytes");
        Prompts.Answers.push_back(Q(Dir / Name));
        Window->ToolButtonAdd->click();
        EXPECT_FALSE(g_boBusy);
        Told << "图片导入失败 ！！！\r\n" + Q(Dir / Name) + " 不能读取";
    }
    EXPECT_EQ(Prompts.Messages(), Told);
    EXPECT_EQ(ReadFile(Path), Before);
    EXPECT_EQ(g_GameImages->ImageCount(), 3);
    EXPECT_NE(ReadFile(Dir / "SaldrevikLog.txt").find("bad.png"), std::string::npos);
}

TEST_F(Commands, ACellPastTheLastPictureShowsNoneAfterACancelledCommand) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf20x12(Path, 25);
    Open(Path);
    Window->DrawGrid->setFocus();
    QTest::keyClick(Window->DrawGrid, Qt::Key_End, Qt::ControlModifier);
    ASSERT_GE(g_nSelectIndex, 25);
    const QString Picture = Q(MakePictureFile(Dir, "p.bmp", 8, 8));
    const struct {
        const char* Name;
        QToolButton* Button;
    } Cases[] = {{"批量导入", Window->ToolButtonAddMany},
                 {"删除", Window->ToolButtonDel},
                 {"导入", Window->ToolButtonAdd}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Prompts.Answers.push_back(Picture); // the picture 导入 asks for
        int Shown = 0;
        Prompts.OnExec = [&Shown](QDialog&) { return ++Shown, 0; }; // the dialog cancelled
        C.Button->click();
        Prompts.Answers.clear();
        EXPECT_EQ(Shown, 1);
        EXPECT_EQ(Window->StatusPane2->text(), "0/25");
        EXPECT_TRUE(Window->StatusPane3->text().isEmpty())
            << Window->StatusPane3->text().toStdString();
        EXPECT_EQ(Window->StatusPane4->text(), "Wzl");
        EXPECT_TRUE(Window->Image->Picture().isNull());
    }
    EXPECT_EQ(g_GameImages->ImageCount(), 25);
}

TEST_F(Commands, TinyPicturesBecomeOneByOne) {
    OpenNew(Dir / "t.wil", t_Wil, 8);
    Import(MakePictureFile(Dir, "tiny.bmp", 2, 2), 2, 0, 0);
    EXPECT_EQ(LastMessage(), "图片导入成功 ！！！");
    int px = 0, py = 0;
    auto Got = g_GameImages->Get(0, px, py);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->Width(), 1);
    EXPECT_EQ(Got->Height(), 1);
}

TEST_F(Commands, PakImportsShowAndUseTheCompressionChoice) {
    OpenNew(Dir / "c.pak", t_Korvelund);
    const std::string Pic = MakePictureFile(Dir, "p.bmp", 24, 16);
    Import(Pic, 2, 0, 0, 1);
    EXPECT_TRUE(CompressionShown);
    EXPECT_EQ(DialogHeight, 206);
    Import(Pic, 2, 0, 0, 0);
    auto* Pak = dynamic_cast<TKorvelund*>(g_GameImages.get());
    ASSERT_NE(Pak, nullptr);
    ASSERT_TRUE(Pak->GetImageInfo(0) && Pak->GetImageInfo(1));
    EXPECT_GT(Pak->GetImageInfo(0)->Length(), 0);
    EXPECT_LE(Pak->GetImageInfo(1)->Length(), 0);
    EXPECT_EQ(Prompts.Messages(), (QStringList{"图片导入成功 ！！！", "图片导入成功 ！！！"}));
}

TEST_F(Commands, AFailedSaveLeavesTheFileAndReloadsIt) {
    const std::string Path = Dir / "f.wzl";
    MakeWzlOf20x12(Path, 4);
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        return std::make_unique<TFailingWzl>(F);
    };
    Open(Path);
    const std::string Data = ReadFile(Path), Index = ReadFile(Dir / "f.wzx");
    TFailingWzl::FailNext = true;
    Import(MakePictureFile(Dir, "p.bmp", 24, 16), 2, 0, 0);
    // The cause is told as every full disk is.
    EXPECT_EQ(Prompts.Messages(),
              QStringList{Q("图片导入失败 ！！！\r\n文件“" + Path + "”不能写入：磁盘空间不足")});
    EXPECT_EQ(ReadFile(Path), Data);
    EXPECT_EQ(ReadFile(Dir / "f.wzx"), Index);
    // What is shown is what the file holds, and the archive reads again.
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 4);
    EXPECT_EQ(g_GameImages->RecordCount(), 4);
    int px = 0, py = 0;
    EXPECT_TRUE(g_GameImages->Get(3, px, py));
    EXPECT_EQ(Window->StatusPane2->text(), "1/4");
    EXPECT_NE(ReadFile(Dir / "SaldrevikLog.txt").find("No space left on device"),
              std::string::npos);
    // The next import works.
    Import(MakePictureFile(Dir, "p.bmp", 24, 16), 2, 0, 0);
    EXPECT_EQ(LastMessage(), "图片导入成功 ！！！");
    EXPECT_EQ(LoadFromDisk(Path, t_Wzl)->ImageCount(), 5);
}

TEST_F(Commands, AFailedSaveOfAPakReloadsItWithItsPassword) {
    const std::string Path = Dir / "f.pak";
    {
        TKorvelund New(Path);
        ASSERT_TRUE(New.CreateFile(8, "typed"));
    }
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        return std::make_unique<TFailingPak>(F);
    };
    // Opened with a typed password that is not listed.
    Prompts.Answers.push_back(QString("typed"));
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    const std::string Data = ReadFile(Path);
    Prompts.Asked.clear();
    TFailingPak::FailNext = true;
    Import(MakePictureFile(Dir, "p.bmp", 24, 16), 2, 0, 0);
    EXPECT_EQ(Prompts.Messages(),
              QStringList{Q("图片导入失败 ！！！\r\n文件“" + Path + "”不能写入：磁盘空间不足")});
    EXPECT_EQ(ReadFile(Path), Data);
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(g_GameImages->Initialized());
    EXPECT_EQ(g_GameImages->ImageCount(), 0);
    EXPECT_EQ(g_GameImages->RecordCount(), 0);
    for (const auto& A : Prompts.Asked)
        EXPECT_NE(A.Kind, "input"); // not asked for the password again
}

TEST_F(Commands, ReadOnlyArchivesRefuseEdits) {
    const std::string Path = Dir / "r.wzl";
    MakeWzlOf20x12(Path, 3);
    std::filesystem::remove(Dir / "r.wzx"); // without its index the archive opens read-only
    Open(Path);
    ASSERT_TRUE(g_GameImages->ReadOnly());
    const std::string Before = ReadFile(Path);
    SelectCell(0);
    Window->ToolButtonAdd->click();
    Window->ToolButtonXY->click();
    Window->RzToolButtonChangeImageSize->click();
    Window->RzToolButtonChangeImageSizeAll->click();
    // Adding, an offset and both trims are refused with the reason the archive opened
    // read-only.
    EXPECT_EQ(
        Prompts.Messages(),
        QStringList(4, QString::fromStdString(
                           "文件为只读，不能修改 ！！！\n索引文件不存在：文件 “" + Path + "”")));
    for (const auto& A : Prompts.Asked)
        EXPECT_EQ(A.Kind, "message");
    EXPECT_EQ(ReadFile(Path), Before);
    EXPECT_FALSE(g_boBusy);
}

// ---- Export ----

TEST_F(Commands, ExportNamesTheFileAfterThePictureNumber) {
    const std::string Path = Dir / "e.wzl";
    MakeWzlOf20x12(Path, 9);
    Open(Path);
    SelectCell(7);
    const std::string Out = Dir / "out";
    std::filesystem::create_directories(Out);
    Export(2, Out + "/whatever.png");
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功！！！"}); // the picture saved itself
    EXPECT_TRUE(std::filesystem::exists(Out + "/00007.BMP"));
    EXPECT_EQ(g_btSaveFormat, IMAGE_BMP);
    // The type change named the file in the dialog's folder.
    EXPECT_EQ(Prompts.TypeChangeNames, QStringList{"00007.BMP"});
    // The next export starts in the folder of the last one, with the last type.
    Prompts.Answers.push_back(Q(Out + "/again"));
    Window->ToolButtonSaveBMP->click();
    TScriptedPrompts::TAsked Save;
    for (const auto& A : Prompts.Asked)
        if (A.Kind == "save") Save = A;
    EXPECT_EQ(Save.Caption, "保存为图片文件");
    EXPECT_EQ(Save.Value.toStdString(), Out + "/00007");
    EXPECT_EQ(g_sSaveFileName, Out + "/00007.BMP");
    EXPECT_FALSE(g_boBusy);

    // The rule itself.
    EXPECT_EQ(Window->SaveDialog1TypeChange(3, "/x/y/name.bmp", 12), "/x/y/00012.TGA");
    EXPECT_EQ(g_btSaveFormat, IMAGE_TGA);
    EXPECT_EQ(Window->SaveDialog1TypeChange(1, "/x/y/name.bmp", 12), "/x/y/00012.PNG");
    EXPECT_EQ(Window->SaveDialog1TypeChange(2, "/x/y/", 100000), "/x/y/100000.BMP");
}

TEST_F(Commands, ExportAsksBeforeReplacingAnotherFileAndReportsFailures) {
    const std::string Path = Dir / "e.wzl";
    MakeWzlOf20x12(Path, 3);
    Open(Path);
    SelectCell(1);
    WriteFile(Dir / "00001.PNG", "keep");
    // Typed another name: replacing 00001.PNG is asked; no keeps it.
    Prompts.YesNoAnswers.push_back(false);
    Export(1, Dir / "typed.png");
    EXPECT_EQ(ReadFile(Dir / "00001.PNG"), "keep");
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    Prompts.YesNoAnswers.push_back(true);
    Export(1, Dir / "typed.png");
    EXPECT_EQ(LastMessage(), "图片导出成功 ！！！");
    EXPECT_NE(ReadFile(Dir / "00001.PNG"), "keep");

    // A folder that does not exist: the export fails, says why, and leaves nothing.
    for (int Type : {1, 2, 3}) {
        Export(Type, Dir / "missing/x");
        EXPECT_EQ(LastMessage(),
                  Q("图片导出失败 ！！！\r\n文件夹“" + (Dir / "missing") + "”不存在"))
            << Type;
    }
    EXPECT_FALSE(std::filesystem::exists(Dir / "missing"));
    // TGA of an 8-bit picture is written as 24 bits.
    Export(3, Dir / "t");
    EXPECT_EQ(LastMessage(), "图片导出成功 ！！！");
    TBitmap B;
    ASSERT_TRUE(LoadImageFile(Dir / "00001.TGA", B, IMAGE_TGA));
    EXPECT_EQ(B.PixelRGB(5, 0), TestColour(5, 0));
    for (const auto& E : std::filesystem::directory_iterator(Dir.Path()))
        EXPECT_EQ(E.path().filename().string().find(".tmp"), std::string::npos);
}

// A picture whose stored bytes cannot be read is not exported, and the box says why; an
// entry without a picture exports nothing and says nothing.
TEST_F(Commands, AnExportOfAPictureThatCannotBeReadSaysWhy) {
    const std::string Path = Dir / "d.wzl";
    wintest::MakeWzl(
        Path, 3, [](int) { return Picture8(20, 12); }, {}, 1);
    wintest::DamageWzlPicture(Path, 1);
    Open(Path);
    SelectCell(1);
    Export(1, Dir / "x");
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出失败 ！！！\r\n压缩数据已损坏"});
    EXPECT_FALSE(std::filesystem::exists(Dir / "00001.PNG"));
    EXPECT_NE(ReadFile(Dir / "SaldrevikLog.txt").find("Reading the picture failed"),
              std::string::npos);
    // The others export as before.
    SelectCell(2);
    Export(1, Dir / "x");
    EXPECT_EQ(LastMessage(), "图片导出成功 ！！！");
    EXPECT_FALSE(g_boBusy);
}

// ---- Offsets ----

TEST_F(Commands, OffsetsAreWrittenAndReported) {
    const std::string Path = Dir / "o.wzl";
    MakeWzlOf20x12(Path, 4);
    Open(Path);
    SelectCell(2);
    int Shown[2] = {};
    Prompts.OnExec = [&](QDialog& D) {
        auto* Dlg = dynamic_cast<TfrmXYDlg*>(&D);
        EXPECT_NE(Dlg, nullptr);
        if (!Dlg) return 0;
        Shown[0] = Dlg->EditX->value();
        Shown[1] = Dlg->EditY->value();
        Dlg->EditX->setValue(-300);
        Dlg->EditY->setValue(25);
        return mrConfirm;
    };
    Window->StatusPane3->setText("unchanged");
    Window->ToolButtonXY->click();
    EXPECT_EQ(Shown[0], 2);
    EXPECT_EQ(Shown[1], -2);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片坐标修改成功 ！！！"});
    EXPECT_EQ(Prompts.Asked[0].Caption, "偏移坐标");
    EXPECT_EQ(LoadFromDisk(Path, t_Wzl)->GetPoint(2), (TPoint{-300, 25}));
    // The status pane shows the offsets just written.
    EXPECT_TRUE(Window->StatusPane3->text().endsWith("偏移坐标:-300,25"));
    EXPECT_FALSE(g_boBusy);

    // Cancelled: nothing.
    Prompts.OnExec = nullptr;
    Window->ToolButtonXY->click();
    EXPECT_EQ(Prompts.Messages().size(), 1);

    // An empty picture has no offset to write: reported as a failure.
    const std::string Empty = Dir / "empty.wzl";
    {
        TGameImages New(Empty, t_Wzl);
        ASSERT_TRUE(New.CreateFile(8, ""));
        TWzl W(Empty);
        W.Initialize();
        W.BeginUpdate(-1);
        ASSERT_TRUE(W.Add(*Picture8(2, 2), 0, 0, 0, nullptr));
        W.EndUpdate();
    }
    Open(Empty);
    SelectCell(0);
    Prompts.OnExec = [](QDialog& D) {
        static_cast<TfrmXYDlg&>(D).EditX->setValue(5);
        return mrConfirm;
    };
    Window->ToolButtonXY->click();
    EXPECT_EQ(LastMessage(), "图片坐标修改失败 ！！！");
    EXPECT_FALSE(g_boBusy);
}

// The import and offset dialogs open each time with the focus in X, its value selected: "9 Tab 9"
// typed at a second opening gives 9,9, whatever the first opening held, and although the first
// left the focus in Y, where its own typing ended.
TEST_F(Commands, TheImportAndOffsetDialogsTakeTypedOffsetsAtEveryOpening) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf20x12(Path, 3);
    Open(Path);
    const std::string Pic = MakePictureFile(Dir, "p.bmp", 24, 16);
    const struct {
        const char *X, *Y;
        TPoint Want;
    } Rounds[] = {{"5", "6", {5, 6}}, {"9", "9", {9, 9}}};
    for (const auto& R : Rounds) {
        SCOPED_TRACE(R.X);
        const auto Type = [&R](QDialog& D) {
            return testfocus::TypeTwoFieldsAndConfirm(D, R.X, R.Y);
        };
        // The import appends (its default mode) with the offsets typed.
        Prompts.Answers.push_back(Q(Pic));
        Prompts.OnExec = Type;
        Window->ToolButtonAdd->click();
        EXPECT_EQ(LastMessage(), "图片导入成功 ！！！");
        const int Last = g_GameImages->ImageCount() - 1;
        EXPECT_EQ(g_GameImages->GetPoint(Last), R.Want);
        // The offset dialog, on one picture: the second opening shows what the first wrote.
        SelectCell(1);
        Prompts.OnExec = Type;
        Window->ToolButtonXY->click();
        EXPECT_EQ(LastMessage(), "图片坐标修改成功 ！！！");
        EXPECT_EQ(LoadFromDisk(Path, t_Wzl)->GetPoint(1), R.Want);
    }
    EXPECT_EQ(LoadFromDisk(Path, t_Wzl)->ImageCount(), 5);
}

// ---- New archives ----

TEST_F(Commands, NewArchivesOfEveryKind) {
    const std::string Open0 = Dir / "open.wzl";
    MakeWzlOf20x12(Open0, 2);
    Open(Open0);
    const std::string OpenBytes = ReadFile(Open0);
    struct Case {
        int Kind, BitIndex;
        QString Password;
        std::string Typed, Made;
        TImageType Type;
        int Bits;
        QString Title;
    } Cases[] = {
        {0, 1, "", "w16", "w16.wil", t_Wil, 16, "创建Wil文件"},
        {0, 3, "", "w32.Wil", "w32.Wil", t_Wil, 32, "创建Wil文件"},
        {0, 0, "", "w8", "w8.wil", t_Wil, 8, "创建Wil文件"},
        {2, 2, "", "z", "z.wzl", t_Wzl, 8, "创建Wzl文件"},
        {3, 0, "secret", "p", "p.pak", t_Korvelund, 8, "创建Pak文件"},
        {3, 0, "", "d", "d.pak", t_Korvelund, 8, "创建Pak文件"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Made);
        Prompts.Asked.clear();
        Prompts.OnExec = [&](QDialog& D) {
            auto& Dlg = dynamic_cast<TFrmCreateData&>(D);
            Dlg.SetKind(C.Kind);
            Dlg.RadioGroupClick();
            Dlg.SetBitCountIndex(C.BitIndex);
            Dlg.EditPassWord->setText(C.Password);
            return mrConfirm;
        };
        Prompts.Answers.push_back(Q(Dir / C.Typed));
        Window->ToolButtonCreateFile->click();
        EXPECT_EQ(Prompts.Messages(), QStringList{"创建成功 ！！！"});
        ASSERT_GE(Prompts.Asked.size(), size_t(2));
        EXPECT_EQ(Prompts.Asked[1].Caption, C.Title);
        const std::string Made = Dir / C.Made;
        ASSERT_TRUE(std::filesystem::exists(Made));
        auto New = LoadFromDisk(Made, C.Type,
                                C.Password.isEmpty() ? "plumverse" : C.Password.toStdString());
        EXPECT_TRUE(New->Initialized());
        EXPECT_EQ(New->ImageCount(), 0);
        EXPECT_EQ(New->BitCount(), C.Bits);
        EXPECT_EQ(GetArchiveKind(Made), C.Type);
        EXPECT_FALSE(g_boBusy);
    }
    // The open archive stays open and unchanged.
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->FileName(), Open0);
    EXPECT_EQ(ReadFile(Open0), OpenBytes);
    // The next dialog is preset with the last name, with the kind's extension.
    Prompts.Answers.clear();
    Prompts.OnExec = [](QDialog& D) {
        dynamic_cast<TFrmCreateData&>(D).SetKind(2);
        return mrConfirm;
    };
    Prompts.Asked.clear();
    Window->ToolButtonCreateFile->click();
    ASSERT_EQ(Prompts.Asked.size(), size_t(2));
    EXPECT_EQ(Prompts.Asked[1].Value.toStdString(), Dir / "d.Wzl");
}

TEST_F(Commands, NewArchivesNeverReplaceFilesUnasked) {
    const std::string Open0 = Dir / "open.wzl";
    MakeWzlOf20x12(Open0, 2);
    Open(Open0);
    const std::string OpenBytes = ReadFile(Open0);
    auto Answer = [this](int Kind, const std::string& Name) {
        Prompts.Asked.clear();
        Prompts.OnExec = [Kind](QDialog& D) {
            dynamic_cast<TFrmCreateData&>(D).SetKind(Kind);
            return mrConfirm;
        };
        Prompts.Answers.push_back(Q(Name));
        Window->ToolButtonCreateFile->click();
        EXPECT_FALSE(g_boBusy);
    };
    // The open archive, or its index, is refused.
    Answer(2, Open0);
    EXPECT_EQ(Prompts.Messages(), QStringList{"不能覆盖当前打开的文件 ！！！"});
    Answer(2, Dir / "open"); // the extension added gives the open archive again
    EXPECT_EQ(Prompts.Messages(), QStringList{"不能覆盖当前打开的文件 ！！！"});
    Answer(3, Dir / "open.wzx"); // its index
    EXPECT_EQ(Prompts.Messages(), QStringList{"不能覆盖当前打开的文件 ！！！"});
    EXPECT_EQ(ReadFile(Open0), OpenBytes);

    // An existing file is replaced only when the user says yes.
    WriteFile(Dir / "keep.wil", "keep");
    Prompts.YesNoAnswers.push_back(false);
    Answer(0, Dir / "keep.wil");
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    EXPECT_EQ(ReadFile(Dir / "keep.wil"), "keep");
    // An existing index beside a new data file counts too.
    WriteFile(Dir / "idx.wzx", "index");
    Prompts.YesNoAnswers.push_back(false);
    Answer(2, Dir / "idx");
    EXPECT_EQ(ReadFile(Dir / "idx.wzx"), "index");
    EXPECT_FALSE(std::filesystem::exists(Dir / "idx.wzl"));
    Prompts.YesNoAnswers.push_back(true);
    Answer(0, Dir / "keep.wil");
    EXPECT_EQ(Prompts.Messages(), QStringList{"创建成功 ！！！"});
    EXPECT_EQ(LoadFromDisk(Dir / "keep.wil", t_Wil)->ImageCount(), 0);

    // A file that cannot be made is told with the reason, as the log has it in English.
    Answer(2, Dir / "missing/c");
    EXPECT_EQ(Prompts.Messages(),
              QStringList{Q("创建失败 ！！！\r\n文件夹“" + (Dir / "missing") + "”不存在")});
    EXPECT_NE(ReadFile(Dir / "SaldrevikLog.txt").find("Creating the archive failed"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Dir / "missing"));

    // Cancelled dialogs: nothing.
    Prompts.OnExec = nullptr;
    Prompts.Asked.clear();
    Window->ToolButtonCreateFile->click();
    Prompts.OnExec = [](QDialog&) { return mrConfirm; };
    Window->ToolButtonCreateFile->click(); // save dialog cancelled
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    EXPECT_EQ(ReadFile(Open0), OpenBytes);
}

TEST_F(Commands, APakPasswordCp936CannotHoldIsRefused) {
    Prompts.OnExec = [](QDialog& D) {
        auto& Dlg = dynamic_cast<TFrmCreateData&>(D);
        Dlg.SetKind(3);
        Dlg.EditPassWord->setText(QString::fromUtf8("한글"));
        return mrConfirm;
    };
    Prompts.Answers.push_back(Q(Dir / "k.pak"));
    Window->ToolButtonCreateFile->click();
    EXPECT_EQ(Prompts.Messages(), QStringList{QString::fromUtf8(PakPasswordRefusedMessage)});
    EXPECT_FALSE(std::filesystem::exists(Dir / "k.pak"));
}

TEST(CreateDataDialog, ShowsTheGroupsOfTheKindAndNeverConfirmsWis) {
    TestApp();
    TFrmCreateData Dlg;
    Dlg.show();
    EXPECT_EQ(Dlg.windowTitle(), "新建");
    EXPECT_EQ(Dlg.Kind(), 0);
    EXPECT_EQ(Dlg.BitCountIndex(), 0);
    EXPECT_EQ(Dlg.EditPassWord->text(), "plumverse");
    EXPECT_EQ(Dlg.EditPassWord->echoMode(), QLineEdit::Password);
    // Before the first click both groups show.
    EXPECT_TRUE(Dlg.RadioGroupBitCount->isVisible());
    EXPECT_TRUE(Dlg.GroupBox1->isVisible());
    struct Case {
        int Kind;
        bool Bits, Password, Buttons;
    } Cases[] = {{1, false, false, false},
                 {3, false, true, true},
                 {2, false, false, true},
                 {0, true, false, true}};
    for (const Case& C : Cases) {
        Dlg.RadioGroupItems->button(C.Kind)->click();
        EXPECT_EQ(Dlg.RadioGroupBitCount->isVisible(), C.Bits) << C.Kind;
        EXPECT_EQ(Dlg.GroupBox1->isVisible(), C.Password) << C.Kind;
        EXPECT_EQ(Dlg.BitBtnOK->isEnabled(), C.Buttons) << C.Kind;
        EXPECT_EQ(Dlg.BitBtnClose->isEnabled(), C.Buttons) << C.Kind;
    }
    // Confirm closes with 10.
    QTimer::singleShot(0, &Dlg, [&] { Dlg.BitBtnOK->click(); });
    EXPECT_EQ(Dlg.exec(), mrConfirm);
}

// ---- Trimming ----

// A WZL archive whose picture Bordered (or none) has black borders around its content.
void MakeTrimArchive(const std::string& Path, int Count, int Bordered) {
    TGameImages New(Path, t_Wzl);
    ASSERT_TRUE(New.CreateFile(8, ""));
    TWzl W(Path);
    W.Initialize();
    W.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i) {
        auto D = NewArchiveDIB(20, 20, 8);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool Inside = i != Bordered || (x >= 5 && x < 15 && y >= 6 && y < 12);
                D->ScanLine(y)[x] = Inside ? 249 : 0;
            }
        ASSERT_TRUE(W.Add(*D, 1, 2, 0, nullptr));
    }
    W.EndUpdate();
}

TEST_F(Commands, TrimOneAndAll) {
    const std::string Path = Dir / "t.wzl";
    MakeTrimArchive(Path, 3, 1);
    Open(Path);
    // All: only picture 1 has borders.
    Window->RzToolButtonChangeImageSizeAll->click();
    EXPECT_EQ(Prompts.Messages(), QStringList{"优化成功(1)！！！"});
    EXPECT_FALSE(g_boBusy);
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_TRUE(Window->ToolButtonOpenFile->isEnabled());
    EXPECT_EQ(Window->StatusPane2->text(), "1/3");
    auto Disk = LoadFromDisk(Path, t_Wzl);
    int px = 0, py = 0;
    auto P = Disk->Get(1, px, py);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Width(), 12);
    EXPECT_EQ(P->Height(), 8);
    EXPECT_EQ(px, 1 + 4);
    EXPECT_EQ(py, 2 + 5);

    // Again: nothing left to trim.
    Window->RzToolButtonChangeImageSizeAll->click();
    EXPECT_EQ(LastMessage(), "优化失败 ！！！");

    // One: at the cell.
    MakeTrimArchive(Path, 3, 2);
    Open(Path);
    SelectCell(0);
    Prompts.Asked.clear();
    Window->RzToolButtonChangeImageSize->click();
    EXPECT_EQ(LastMessage(), "优化失败 ！！！");
    SelectCell(2);
    Window->RzToolButtonChangeImageSize->click();
    EXPECT_EQ(LastMessage(), "优化成功 ！！！");
    EXPECT_EQ(LoadFromDisk(Path, t_Wzl)->Get(2, px, py)->Width(), 12);
    EXPECT_EQ(Window->StatusPane2->text(), "3/3");
    EXPECT_FALSE(g_boBusy);
    // Past the last picture: nothing.
    SelectCell(5);
    Prompts.Asked.clear();
    Window->RzToolButtonChangeImageSize->click();
    Window->ToolButtonXY->click();
    Export(1, Dir / "x");
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    EXPECT_FALSE(g_boBusy);
}

TEST_F(Commands, AFailedTrimReloadsTheArchive) {
    const std::string Path = Dir / "t.wzl";
    MakeTrimArchive(Path, 3, 1);
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        return std::make_unique<TFailingWzl>(F);
    };
    Open(Path);
    const std::string Before = ReadFile(Path);
    TFailingWzl::FailNext = true;
    Window->RzToolButtonChangeImageSizeAll->click();
    EXPECT_EQ(Prompts.Messages(),
              QStringList{Q("优化失败 ！！！\r\n文件“" + Path + "”不能写入：磁盘空间不足")});
    EXPECT_EQ(ReadFile(Path), Before);
    ASSERT_TRUE(g_GameImages);
    int px = 0, py = 0;
    auto P = g_GameImages->Get(1, px, py);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Width(), 20);
    EXPECT_FALSE(g_boBusy);
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_TRUE(Window->ListBoxFileName->isEnabled());
}

TEST_F(Commands, AnArchiveThatCannotBeReadAgainIsClosedAndTheUserIsTold) {
    const std::string Path = Dir / "v.wzl";
    const std::string Picture = MakePictureFile(Dir, "p.bmp", 24, 16);
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        return std::make_unique<TFailingWzl>(F);
    };
    const std::string Full = "文件“" + Path + "”不能写入：磁盘空间不足";
    const std::string Closed =
        "资源文件不能重新读取，已关闭：文件“" + Path + "”不能再次读取（文件已被改动或移走）";
    const struct {
        const char* Command;
        std::function<void()> Run;
        std::string Message;
    } Cases[] = {
        {"import", [&] { Import(Picture, 2, 0, 0); },
         "图片导入失败 ！！！\r\n" + Full + "\r\n" + Closed},
        {"trim", [&] { Window->RzToolButtonChangeImageSize->click(); },
         "优化失败 ！！！\r\n" + Full + "\r\n" + Closed},
        {"trim all", [&] { Window->RzToolButtonChangeImageSizeAll->click(); },
         "优化失败 ！！！\r\n" + Full + "\r\n" + Closed},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Command);
        MakeTrimArchive(Path, 3, 1);
        Open(Path);
        SelectCell(1);
        Prompts.Asked.clear();
        TFailingWzl::FailNext = TFailingWzl::Vanish = true;
        C.Run();
        TFailingWzl::Vanish = false;
        EXPECT_EQ(Prompts.Messages(), QStringList{Q(C.Message)});
        // The window is left as closing leaves it.
        EXPECT_FALSE(g_GameImages);
        EXPECT_EQ(Window->StatusPane1->text(), QString());
        EXPECT_FALSE(g_boBusy);
    }
    EXPECT_NE(ReadFile(Dir / "SaldrevikLog.txt").find("Reading the archive again failed"),
              std::string::npos);
}

// ---- Conditions, busy flag, home page ----

TEST_F(Commands, CommandsWhoseConditionsFailReturnWithoutAMessage) {
    // No archive.
    Window->ToolButtonAdd->click();
    Window->ToolButtonSaveBMP->click();
    Window->ToolButtonXY->click();
    Window->RzToolButtonChangeImageSize->click();
    Window->RzToolButtonChangeImageSizeAll->click();
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_FALSE(g_boBusy);
    // Busy.
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf20x12(Path, 3);
    Open(Path);
    const std::string Before = ReadFile(Path);
    SelectCell(1);
    g_boBusy = true;
    Prompts.Answers.push_back(Q(MakePictureFile(Dir, "p.bmp", 8, 8)));
    AnswerImport(2, 0, 0);
    for (QToolButton* B : {Window->ToolButtonAdd, Window->ToolButtonSaveBMP, Window->ToolButtonXY,
                           Window->ToolButtonCreateFile, Window->RzToolButtonChangeImageSize,
                           Window->RzToolButtonChangeImageSizeAll, Window->RzToolButtonCloseFile})
        B->click();
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_TRUE(g_boBusy); // left as its holder set it
    EXPECT_TRUE(g_GameImages);
    // The home page ignores the busy flag.
    Window->ToolButtonHomePage->click();
    EXPECT_EQ(Opened.size(), 1);
    g_boBusy = false;
    EXPECT_EQ(ReadFile(Path), Before);
}

// After every command that changes the archive, the preview and the status panes show what
// the archive now holds at the selected cell.
TEST_F(Commands, PreviewAndStatusShowTheArchiveAfterEveryEdit) {
    const std::string Pic = MakePictureFile(Dir, "p.bmp", 24, 16);
    const struct {
        const char* Name;
        std::function<void()> Run;
    } Cases[] = {
        {"offsets",
         [&] {
             Prompts.OnExec = [](QDialog& D) {
                 auto* Dlg = dynamic_cast<TfrmXYDlg*>(&D);
                 if (!Dlg) return 0;
                 Dlg->EditX->setValue(-31);
                 Dlg->EditY->setValue(44);
                 return mrConfirm;
             };
             Window->ToolButtonXY->click();
         }},
        {"trim", [&] { Window->RzToolButtonChangeImageSize->click(); }},
        {"replace", [&] { Import(Pic, 0, 3, 4); }},
        {"insert", [&] { Import(Pic, 1, 5, 6); }},
        {"fill",
         [&] {
             Prompts.OnExec = [](QDialog& D) {
                 auto* Dlg = dynamic_cast<TfrmDelDlg*>(&D);
                 if (!Dlg) return 0;
                 Dlg->EditX->setValue(1);
                 Dlg->EditY->setValue(1);
                 Dlg->SetMode(1);
                 Dlg->BitBtnOKClick();
                 return 0;
             };
             Window->ToolButtonDel->click();
         }},
        {"delete",
         [&] {
             Prompts.OnExec = [](QDialog& D) {
                 auto* Dlg = dynamic_cast<TfrmDelDlg*>(&D);
                 if (!Dlg) return 0;
                 Dlg->EditX->setValue(1);
                 Dlg->EditY->setValue(1);
                 Dlg->SetMode(0);
                 Dlg->BitBtnOKClick();
                 return 0;
             };
             Window->ToolButtonDel->click();
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir / (std::string(C.Name) + ".wzl");
        MakeTrimArchive(Path, 3, 1);
        Open(Path);
        SelectCell(1);
        const QImage Before = Window->Image->Picture();
        C.Run();
        EXPECT_FALSE(g_boBusy);
        ASSERT_TRUE(g_GameImages);
        const int Index = g_nSelectIndex;
        if (Index < 0) {
            // The selected picture was deleted: it leaves the preview.
            EXPECT_TRUE(Window->Image->Picture().isNull());
            EXPECT_TRUE(Window->StatusPane3->text().isEmpty());
            continue;
        }
        int px = 0, py = 0;
        auto Now = g_GameImages->Get(Index, px, py);
        ASSERT_TRUE(Now);
        EXPECT_EQ(Window->Image->Picture(), GraphicToImage(*Now));
        if (std::string(C.Name) != "offsets") {
            EXPECT_NE(Window->Image->Picture(), Before);
        }
        EXPECT_EQ(Window->StatusPane3->text(),
                  QString::asprintf("序号:%.5d 宽:%d 高:%d 偏移坐标:%d,%d", Index, Now->Width(),
                                    Now->Height(), px, py));
    }
}

TEST_F(Commands, HomePageOpensOnlyWebAddresses) {
    const std::string Address = DecryptText(g_sHomePageText);
    ASSERT_TRUE(IsWebAddress(Address));
    Window->ToolButtonHomePage->click();
    EXPECT_EQ(Opened, QStringList{Q(Address)});
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_TRUE(QUrl(Opened[0]).scheme() == "http" || QUrl(Opened[0]).scheme() == "https");
}

TEST_F(Commands, HomePageWithoutABrowserGivesTheAddress) {
    const std::string Address = DecryptText(g_sHomePageText);
    Window->OpenUrl = [](const QUrl&) { return false; };
    Window->ToolButtonHomePage->click();
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QStringLiteral("无法启动浏览器，请手动打开网址：\r\n") + Q(Address)});
}

TEST_F(Commands, CloseAndExit) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf20x12(Path, 3);
    Open(Path);
    Window->RzToolButtonCloseFile->click();
    EXPECT_FALSE(g_GameImages);
    EXPECT_TRUE(Window->ToolButtonAdd->isEnabled());
    g_boBusy = true;
    Window->ToolButtonClose->click();
    EXPECT_TRUE(Window->isVisible());
    g_boBusy = false;
    Window->ToolButtonClose->click();
    EXPECT_FALSE(Window->isVisible());
}

// Not a check: with SALD_SCREENSHOT set (run under xvfb-run), imports a picture into a new
// archive and saves the window showing it in the grid to that path.
TEST_F(Commands, Screenshot) {
    const char* Target = std::getenv("SALD_SCREENSHOT");
    if (!Target || !*Target) GTEST_SKIP() << "SALD_SCREENSHOT not set";
    const std::string Path = Dir / "导入.wzl";
    MakeWzlOf20x12(Path, 3);
    Open(Path);
    // A picture whose top half is red and bottom half blue, with a black left quarter.
    TDIB D(60, 40, 24);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            PutRGB(D.ScanLine(y) + 3 * x, x < 15 ? 0 : (y < 20 ? 0xFF0000 : 0x0000FF));
    D.SaveToFile(Dir / "red-over-blue.bmp");
    Import(Dir / "red-over-blue.bmp", 2, 5, 6);
    ASSERT_EQ(LastMessage(), "图片导入成功 ！！！");
    Window->DrawGrid->SelectCell(3, 0);
    Window->DrawGrid->setFocus();
    QTest::qWait(300);
    EXPECT_TRUE(Window->grab().save(QString::fromUtf8(Target)));
    // The dialogs beside it, the import dialog as a Pak archive shows it.
    Window->frmInPutDlg->ShowCompression(true);
    for (auto [Dialog, Suffix] :
         {std::pair<QDialog*, const char*>{Window->frmInPutDlg, "-input.png"},
          {Window->frmXYDlg, "-xy.png"},
          {Window->FrmCreateData, "-new.png"}}) {
        Dialog->show();
        QTest::qWait(100);
        EXPECT_TRUE(Dialog->grab().save(QString::fromUtf8(Target) + Suffix));
        Dialog->hide();
    }
}

} // namespace

// ---- The grid's kept thumbnails ----

namespace {

// Picture I of the thumbnail tests: 20 x 12, columns 0 to 3 black, the rest one colour of
// its own.
constexpr uint8_t ThumbColours[] = {249, 250, 252, 251, 7, 147, 95, 180, 120, 60, 30, 200};
std::unique_ptr<TDIB> ThumbPicture(int I) {
    auto D = NewArchiveDIB(20, 12, 8);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            D->ScanLine(y)[x] = x < 4 ? 0 : ThumbColours[I];
    return D;
}

} // namespace

// After every edit the cells show what the archive now holds: the thumbnails kept for the
// cells already seen are dropped. Before it, a repaint of cells already seen draws nothing
// anew.
TEST_F(Commands, CellsShowTheArchiveAfterEveryEdit) {
    const QRgb Imported = 0xFF000000 | TestColour(10, 5);
    auto Colour = [](int I) { return QRgb(0xFF000000 | PaletteRGB(ThumbColours[I])); };
    struct Case {
        const char* Name;
        int Cell;
        std::function<void()> Run;
        // The colour expected at (X, Y) of cell Cell after the command.
        int X, Y;
        QRgb Expected;
    };
    const std::string PictureFile = MakePictureFile(Dir, "new.bmp", 20, 12);
    const Case Cases[] = {
        {"import", 2, [&] { Import(PictureFile, 0, 0, 0); }, 10, 5, Imported},
        {"delete", 0,
         [&] {
             Prompts.OnExec = [](QDialog& D) {
                 auto& Dlg = static_cast<TfrmDelDlg&>(D);
                 Dlg.SetMode(0);
                 Dlg.BitBtnOKClick();
                 return 0;
             };
             Window->ToolButtonDel->click();
         },
         10, 5, Colour(1)},
        {"offset", 3,
         [&] {
             Prompts.OnExec = [](QDialog& D) {
                 static_cast<TfrmXYDlg&>(D).EditX->setValue(7);
                 return mrConfirm;
             };
             Window->ToolButtonXY->click();
         },
         10, 5, Colour(3)},
        {"trim", 4, [&] { Window->RzToolButtonChangeImageSize->click(); }, 1, 5, Colour(4)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir / (std::string(C.Name) + ".wzl");
        {
            TGameImages New(Path, t_Wzl);
            ASSERT_TRUE(New.CreateFile(8, ""));
            TWzl W(Path);
            W.Initialize();
            W.BeginUpdate(-1);
            for (int i = 0; i < 12; ++i)
                ASSERT_TRUE(W.Add(*ThumbPicture(i), i, -i, 0, nullptr));
            W.EndUpdate();
        }
        Open(Path);
        SelectCell(C.Cell);
        TThumbGrid* Grid = Window->DrawGrid;
        const QRect Cell = Grid->CellRect(C.Cell, 0);
        auto At = [&](const QImage& G, int X, int Y) {
            return G.pixel(Cell.left() + X, Cell.top() + Y);
        };
        const QImage Before = Grid->viewport()->grab().toImage();
        EXPECT_EQ(At(Before, 10, 5), Colour(C.Cell));
        EXPECT_GT(Grid->ThumbnailCount(), 0);
        // A repaint of the cells already seen draws from the kept thumbnails.
        int Drawn = 0;
        const auto Draw = Grid->OnDrawCell;
        Grid->OnDrawCell = [&](QPainter& P, int Col, int Row, const QRect& R) {
            ++Drawn;
            Draw(P, Col, Row, R);
        };
        EXPECT_EQ(Grid->viewport()->grab().toImage(), Before);
        EXPECT_EQ(Drawn, 0);

        Prompts.Asked.clear();
        C.Run();
        EXPECT_EQ(Prompts.Messages().size(), 1);
        EXPECT_FALSE(g_boBusy);
        const QImage After = Grid->viewport()->grab().toImage();
        EXPECT_GT(Drawn, 0);
        EXPECT_EQ(At(After, C.X, C.Y), C.Expected);
        Grid->OnDrawCell = Draw;
        Window->CloseArchive();
    }
}

// ---- Another editor on the same archive ----

namespace {
const char* const RefusedBecauseChanged = "已被其他程序修改或删除，本次修改没有写入";
} // namespace

// Tormalune (the engine's archive class under its rules) and this window edit one archive in
// turn: each edit that follows the other's is refused, the window reads the archive again and
// shows the other's change, the next edit goes through, and no edit is undone.
TEST_F(Commands, TwoEditorsOnOneArchiveNeverUndoEachOther) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf20x12(Path, 60);
    Open(Path);
    TWzl Other(Path, TormaluneRules);
    Other.Initialize();
    ASSERT_TRUE(Other.Initialized());

    // The other editor deletes picture 0; its save replaces the pair.
    ASSERT_TRUE(Other.Delete(0, 0, {}));
    const std::string Deleted = ReadFile(Path);
    SelectCell(5);
    Prompts.OnExec = AnswerOffset(55, 66);
    Window->ToolButtonXY->click();
    const QString Expected = QStringLiteral("图片坐标修改失败 ！！！\r\n文件“") + Q(Path) + "”" +
                             RefusedBecauseChanged + QStringLiteral("\r\n已从磁盘重新读取资源文件");
    EXPECT_EQ(LastMessage(), Expected);
    EXPECT_EQ(ReadFile(Path), Deleted);
    // Read again: the other editor's delete shows.
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 59);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 6);
    EXPECT_EQ(g_GameImages->GetPoint(0), (TPoint{1, -1}));
    EXPECT_FALSE(g_boBusy);

    // The same edit again goes through.
    WaitPastFileTimes(Path);
    Window->ToolButtonXY->click();
    EXPECT_EQ(LastMessage(), "图片坐标修改成功 ！！！");
    EXPECT_EQ(LoadFromDisk(Path, t_Wzl)->GetPoint(5), (TPoint{55, 66}));

    // Now the other editor's offset is refused: it reads the file again and writes.
    WaitPastFileTimes(Path);
    EXPECT_THROW(Other.SetPoint(7, {1, 2}), EFileChanged);
    Other.Reload();
    EXPECT_EQ(Other.GetPoint(5), (TPoint{55, 66}));
    Other.SetPoint(7, {1, 2});

    // This window's import is refused, shows the other's offset, then goes through.
    WaitPastFileTimes(Path);
    const std::string Png = MakePictureFile(Dir, "new.png", 9, 7);
    Import(Png, 2, 3, 4);
    EXPECT_EQ(LastMessage(), QStringLiteral("图片导入失败 ！！！\r\n文件“") + Q(Path) + "”" +
                                 RefusedBecauseChanged +
                                 QStringLiteral("\r\n已从磁盘重新读取资源文件"));
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 59);
    EXPECT_EQ(g_GameImages->GetPoint(7), (TPoint{1, 2}));
    Import(Png, 2, 3, 4);
    EXPECT_EQ(LastMessage(), "图片导入成功 ！！！");

    // Every edit of both is in the file.
    const auto Disk = LoadFromDisk(Path, t_Wzl);
    EXPECT_EQ(Disk->ImageCount(), 60);
    EXPECT_EQ(Disk->GetPoint(0), (TPoint{1, -1}));
    EXPECT_EQ(Disk->GetPoint(5), (TPoint{55, 66}));
    EXPECT_EQ(Disk->GetPoint(7), (TPoint{1, 2}));
    EXPECT_EQ(Disk->GetPoint(59), (TPoint{3, 4}));
}

// Another program cuts the archive's data file short: the edit is refused, the archive is read
// again and is now read-only, and the window tells it as a fresh opening of the file tells it:
// the read-only notice, and the warning of the opening's box, which follows the refusal in the
// failure box.
TEST_F(Commands, AnArchiveReadAgainTellsWhatAFreshOpeningTells) {
    const std::string PictureFile = MakePictureFile(Dir, "new.bmp", 20, 12);
    const auto Cases =
        EditCases({"offset", "import", "trim", "delete", "batch import"}, PictureFile);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir / (std::string(C.Name) + ".wzl");
        MakeWzlOf20x12(Path, 12);
        Open(Path);
        ASSERT_FALSE(g_GameImages->ReadOnly());
        EXPECT_TRUE(Window->View->ReadOnlyNotice->text().isEmpty());
        SelectCell(1);
        ApplyOtherChange(TOtherChange::CutShort, Path, {});
        Prompts.Asked.clear();
        C.Run();
        const QStringList Told = Prompts.Messages();
        ASSERT_TRUE(g_GameImages);
        EXPECT_TRUE(g_GameImages->ReadOnly());
        const QString Notice = Window->View->ReadOnlyNotice->text();
        EXPECT_FALSE(g_boBusy);

        // What a fresh opening of the file tells.
        Window->CloseArchive();
        Prompts.Asked.clear();
        Open(Path);
        const QStringList Fresh = Prompts.Messages();
        ASSERT_EQ(Fresh.size(), 1);
        EXPECT_FALSE(Fresh[0].isEmpty());
        EXPECT_EQ(Notice, Window->View->ReadOnlyNotice->text());
        EXPECT_FALSE(Notice.isEmpty());
        EXPECT_EQ(Told, QStringList{C.Head + QStringLiteral("文件“") + Q(Path) + "”" +
                                    RefusedBecauseChanged +
                                    QStringLiteral("\r\n已从磁盘重新读取资源文件\r\n") + Fresh[0]});
        Window->CloseArchive();
    }
}

// A save that fails (a full disk) after which the archive's data file is found cut short: the
// archive read again is read-only, and the failure box and the read-only notice tell it as a
// fresh opening of the file tells it, in the dialogs that edit the archive themselves as in
// the window's own import.
TEST_F(Commands, AFailedSaveReadAgainReadOnlyTellsWhatAFreshOpeningTells) {
    Window->ArchiveFactory = [](const std::string& F, TImageType K) {
        return K == t_Wzl ? std::make_unique<TFailingWzl>(F) : CreateGameImages(F, K);
    };
    const std::string PictureFile = MakePictureFile(Dir, "new.bmp", 20, 12);
    const auto Cases = EditCases({"import", "delete", "blank", "batch import"}, PictureFile);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir / (std::string(C.Name) + ".wzl");
        MakeWzlOf20x12(Path, 12);
        Open(Path);
        ASSERT_FALSE(g_GameImages->ReadOnly());
        SelectCell(1);
        TFailingWzl::FailNext = true;
        TFailingWzl::CutShort = true;
        Prompts.Asked.clear();
        C.Run();
        TFailingWzl::CutShort = false;
        const QStringList Told = Prompts.Messages();
        ASSERT_TRUE(g_GameImages);
        EXPECT_TRUE(g_GameImages->ReadOnly());
        const QString Notice = Window->View->ReadOnlyNotice->text();
        EXPECT_FALSE(g_boBusy);

        // What a fresh opening of the file tells.
        Window->CloseArchive();
        Prompts.Asked.clear();
        Open(Path);
        const QStringList Fresh = Prompts.Messages();
        ASSERT_EQ(Fresh.size(), 1);
        EXPECT_FALSE(Fresh[0].isEmpty());
        EXPECT_FALSE(Notice.isEmpty());
        EXPECT_EQ(Notice, Window->View->ReadOnlyNotice->text());
        EXPECT_EQ(Told, QStringList{C.Head + QStringLiteral("文件“") + Q(Path) +
                                    QStringLiteral("”不能写入：磁盘空间不足\r\n") + Fresh[0]});
        Window->CloseArchive();
    }
}

// Files another program removed cannot be read again: the window closes the archive and says
// so; nothing is written.
TEST_F(Commands, AnArchiveRemovedByAnotherProgramIsClosedWithItsReason) {
    const std::string Path = Dir / "gone.wzl";
    MakeWzlOf20x12(Path, 3);
    Open(Path);
    std::filesystem::remove(Path);
    std::filesystem::remove(IndexFileFor(Path, t_Wzl));
    SelectCell(1);
    Prompts.OnExec = AnswerOffset(5, 6);
    Window->ToolButtonXY->click();
    const QString M = LastMessage();
    EXPECT_TRUE(M.startsWith(QStringLiteral("图片坐标修改失败 ！！！\r\n文件“") + Q(Path) + "”" +
                             RefusedBecauseChanged))
        << M.toStdString();
    EXPECT_TRUE(M.contains(QStringLiteral("资源文件不能重新读取，已关闭："))) << M.toStdString();
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(std::filesystem::exists(Path));
    EXPECT_FALSE(g_boBusy);
}

// Pictures of the failure boxes that tell a cause, into the folder SALD_FAILURE_SHOTS names:
// each message as the program's message box shows it.
TEST_F(Commands, FailureBoxesScreenshots) {
    const char* Folder = std::getenv("SALD_FAILURE_SHOTS");
    if (!Folder || !*Folder) GTEST_SKIP() << "SALD_FAILURE_SHOTS not set";
    InstallQtTranslations(*qApp);
    Window->ArchiveFactory = [](const std::string& F, TImageType K) {
        return K == t_Wzl ? std::make_unique<TFailingWzl>(F) : CreateGameImages(F, K);
    };
    const std::string Picture = MakePictureFile(Dir, "p.bmp", 24, 16);
    // Import on a full disk, then with the archive gone before the reload.
    const std::string Wzl = Dir / "存档.wzl";
    for (bool Vanish : {false, true}) {
        MakeWzlOf20x12(Wzl, 3);
        Open(Wzl);
        TFailingWzl::FailNext = true;
        TFailingWzl::Vanish = Vanish;
        Import(Picture, 2, 0, 0);
    }
    TFailingWzl::Vanish = false;
    // A Tormalune Pak.
    WriteFile(Dir / "t.Pak", "TEVU." + std::string(300, '\x5A'));
    Window->OpenArchive(Dir / "t.Pak");
    // A conversion whose target cannot grow.
    MakeWzlOf20x12(Dir / "c.wzl", 3);
    auto* Convert = Window->frmConvertDlg;
    Convert->SetKind(2);
    Convert->EditFileDir->setText(Q(Dir / "c.wzl"));
    Convert->EditSaveDir->setText(Q(Dir / "转换.Pak"));
    {
        TFileSizeLimit Limit(400);
        Convert->BitBtnOKClick();
    }
    // An offset edit after another program cut the archive short: read again, now read-only.
    Window->ArchiveFactory = CreateGameImages;
    const std::string Cut = Dir / "cut.wzl";
    MakeWzlOf20x12(Cut, 12);
    Open(Cut);
    SelectCell(1);
    ApplyOtherChange(TOtherChange::CutShort, Cut, {});
    Prompts.OnExec = AnswerOffset(5, 6);
    Window->ToolButtonXY->click();
    const QStringList Messages = Prompts.Messages();
    ASSERT_EQ(Messages.size(), 5);
    const char* Names[] = {"import-full-disk", "import-archive-closed", "tormalune-pak",
                           "convert-target-named", "offset-read-again-read-only"};
    for (int i = 0; i < Messages.size(); ++i) {
        // As the program's prompt shows a message.
        const auto Box = NewMessageBox(Window.get(), Messages[i]);
        Box->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Box->grab().save(Q(std::string(Folder) + "/saldrevik-" + Names[i] + ".png")));
    }
}
