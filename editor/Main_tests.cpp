// GUI tests of the main window, driven through the prompt interface under the offscreen
// platform: the opening road, the grid and the preview, the recent list, the folder list and
// the start-up timer.
#include "Main.h"

#include "AnsiText.h"
#include "ArchiveView.h"
#include "Drawing.h"
#include "Korvelund.h"
#include "OutPutDlgMain.h"
#include "TestViewStyle.h"
#include "TestWindow.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "WindowPlacement.h"
#include "Wzl.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

constexpr uint8_t Black = 0, Red = 249, Blue = 252;

// Picture I of the generated archives: the left quarter black, the rest red in the top half
// and blue in the bottom half, so the tests see which side is up. Picture 13 is 40 x 30.
std::unique_ptr<TDIB> TestPicture(int I) {
    const int W = I == 13 ? 40 : 20 + (I * 17) % 120;
    const int H = I == 13 ? 30 : 20 + (I * 29) % 110;
    auto D = NewArchiveDIB(W, H, 8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D->ScanLine(y)[x] = x < W / 4 ? Black : (y < H / 2 ? Red : Blue);
    return D;
}

using wintest::ReadFile;
using wintest::WriteFile;

// Writes a WZL/WZX pair of Count pictures made by Make, with offsets (I - 5, -I).
void MakeWzl(const std::string& Path, int Count, uint8_t Compress = 0,
             const wintest::TPictureMaker& Make = TestPicture) {
    wintest::MakeWzl(Path, Count, Make, {-5, 0}, Compress);
}

// A WZL archive that records the pictures it decodes.
class TCountingWzl : public TWzl {
public:
    using TWzl::TWzl;
    TGraphic* GetBitmap(int Index) override {
        Decoded.push_back(Index);
        return TWzl::GetBitmap(Index);
    }
    static inline std::vector<int> Decoded;
};

// A stand-in Pak archive: accepts one password and records every password it was given.
class TFakePak : public TGameImages {
public:
    TFakePak(const std::string& FileName, std::string Good)
        : TGameImages(FileName, t_Korvelund), FGood(std::move(Good)) {}
    void InputPassWord(const std::string& PassWord) override {
        FTried = PassWord;
        Tried.push_back(PassWord);
    }
    bool CheckPassword() override { return FTried == FGood; }
    void Initialize() override {
        FImageCount = 3;
        FInitialized = true;
    }
    static inline std::vector<std::string> Tried;

private:
    std::string FGood, FTried;
};

class MainWindow : public wintest::TWindowTest<TfrmMain> {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        g_PakPasswords.clear();
        // The start-up timer is run by the tests that want it.
        Start([](TfrmMain& W) { W.TimerStart->stop(); });
    }
    QImage GrabGrid() { return Window->DrawGrid->viewport()->grab().toImage(); }
};

TEST_F(MainWindow, HasTheToolbarInOrderWithPendingCommandsDisabled) {
    const QStringList Captions = {
        "打开", "新建", "密码管理", "密码更改", "导入",     "导出", "批量导入", "批量导出",
        "坐标", "删除", "数据转换", "关闭文件", "官方网站", "优化", "优化所有", "退出"};
    auto Buttons = Window->ToolButtons();
    ASSERT_EQ(Buttons.size(), size_t(16));
    for (size_t i = 0; i < Buttons.size(); ++i) {
        EXPECT_EQ(Buttons[i]->text(), Captions[qsizetype(i)]);
        EXPECT_EQ(Buttons[i]->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // The caption fits the button.
        EXPECT_GE(Buttons[i]->width(),
                  Buttons[i]->fontMetrics().horizontalAdvance(Buttons[i]->text()));
        const bool Built = !Window->PendingCommands.count(Buttons[i]);
        EXPECT_EQ(Buttons[i]->isEnabled(), Built) << Captions[qsizetype(i)].toStdString();
    }
    // The commands built so far are enabled without an archive.
    for (QToolButton* B :
         {Window->ToolButtonOpenFile, Window->ToolButtonCreateFile, Window->ToolButtonAdd,
          Window->ToolButtonSaveBMP, Window->ToolButtonXY, Window->RzToolButtonCloseFile,
          Window->ToolButtonHomePage, Window->RzToolButtonChangeImageSize,
          Window->RzToolButtonChangeImageSizeAll, Window->ToolButtonClose})
        EXPECT_TRUE(B->isEnabled()) << B->text().toStdString();
    EXPECT_TRUE(Window->windowTitle().startsWith("[Saldrevik] 资源编辑器(Wil, Wis, Wzl, Pak) "));
    EXPECT_EQ(Window->windowTitle().endsWith(" 64位"), sizeof(void*) == 8);
    // The panes' widths where the bar has room for them: the window at its designed size (the
    // test screen is narrower).
    Window->resize(1111, 711);
    QTest::qWait(20);
    EXPECT_EQ(Window->StatusPane1->width(), 257);
    EXPECT_EQ(Window->StatusPane2->width(), 80);
    EXPECT_EQ(Window->StatusPane3->width(), 288);
    EXPECT_EQ(Window->StatusPane4->width(), 224);
    EXPECT_EQ(Window->DrawGrid->ColCount(), 10);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_EQ(Window->ListBoxFileName->toolTip(), "Ctrl + F 查找文件");
    EXPECT_EQ(Window->PopupMenu_Transparent->text(), "透明显示");
}

// The window at the size it takes on each screen (logical pixels: 1024 x 768 at scale 1 and 2,
// 1600 x 1000 at scale 2): every toolbar command shows inside the window or is reached by a
// click on the overflow button, and runs from there.
TEST_F(MainWindow, EveryToolbarCommandIsWithinReachAndRunsOnSmallAndScaledScreens) {
    MakeWzl(Dir / "a.wzl", 20);
    int Urls = 0;
    Window->OpenUrl = [&Urls](const QUrl&) { return ++Urls > 0; };
    size_t Before = 0;
    // The first prompt the command showed was of Kind (the test cancels every prompt).
    auto Asked = [&](const char* Kind) {
        return [&, Kind] {
            return Prompts.Asked.size() > Before && Prompts.Asked[Before].Kind == Kind;
        };
    };
    TfrmMain& W = *Window;
    const std::vector<std::pair<QToolButton*, std::function<bool()>>> Commands = {
        {W.ToolButtonOpenFile, Asked("open")},
        {W.ToolButtonCreateFile, Asked("dialog")},
        {W.ToolButtonPassWord, Asked("dialog")},
        {W.ToolButtonChangePassWord, Asked("dialog")},
        {W.ToolButtonAdd, Asked("open")},
        {W.ToolButtonSaveBMP, Asked("save")},
        {W.ToolButtonAddMany, Asked("dialog")},
        {W.ToolButtonSaveManyBMP, Asked("dialog")},
        {W.ToolButtonXY, Asked("dialog")},
        {W.ToolButtonDel, Asked("dialog")},
        {W.ToolButtonConvertData, Asked("dialog")},
        {W.RzToolButtonCloseFile, [] { return !g_GameImages; }},
        {W.ToolButtonHomePage, [&Urls] { return Urls == 1; }},
        {W.RzToolButtonChangeImageSize, Asked("message")},
        {W.RzToolButtonChangeImageSizeAll, Asked("message")},
        {W.ToolButtonClose, [&W] { return !W.isVisible(); }},
    };
    ASSERT_EQ(Commands.size(), W.ToolButtons().size());
    for (const QSize Screen : {QSize(1024, 768), QSize(512, 384), QSize(800, 500)}) {
        const std::string Where =
            std::to_string(Screen.width()) + "x" + std::to_string(Screen.height());
        W.show();
        W.resize(SizeInsideArea(QSize(1111, 711), QRect(QPoint(0, 0), Screen)));
        // No archive open, then one open with a cell selected: the buttons' states differ.
        W.RzToolButtonCloseFileClick();
        wintest::ExpectToolbarWithinReach(W, *W.RzToolbar1, W.ToolButtons(), Where);
        W.OpenArchive(Dir / "a.wzl");
        ASSERT_TRUE(g_GameImages);
        ASSERT_TRUE(W.DrawGrid->SelectCell(1, 0));
        const auto Shown =
            wintest::ExpectToolbarWithinReach(W, *W.RzToolbar1, W.ToolButtons(), Where);
        if (Screen.width() < 1024) {
            EXPECT_LT(Shown.size(), Commands.size()) << Where;
        }
        for (const auto& [Button, Ran] : Commands) {
            const std::string What = Where + " " + Button->text().toStdString();
            if (!g_GameImages) {
                W.OpenArchive(Dir / "a.wzl");
                ASSERT_TRUE(g_GameImages) << What;
            }
            Urls = 0;
            Before = Prompts.Asked.size();
            EXPECT_TRUE(wintest::GiveToolCommand(W, *W.RzToolbar1, Button)) << What;
            EXPECT_TRUE(Ran()) << What;
            EXPECT_FALSE(g_boBusy) << What;
        }
    }
    g_GameImages.reset();
}

TEST_F(MainWindow, OpensAWzlAndSizesTheGrid) {
    for (auto [Count, Rows] : {std::pair{25, 3}, {30, 4}, {9, 1}}) {
        const std::string Path = Dir / ("a" + std::to_string(Count) + ".wzl");
        MakeWzl(Path, Count);
        Window->OpenArchive(Path);
        ASSERT_TRUE(g_GameImages) << Count;
        EXPECT_EQ(g_GameImages->ImageCount(), Count);
        EXPECT_EQ(Window->DrawGrid->RowCount(), Rows) << Count;
        EXPECT_EQ(Window->StatusPane1->text().toStdString(), Path);
        // The first picture is selected.
        EXPECT_EQ(Window->StatusPane2->text(), QString("1/%1").arg(Count));
        EXPECT_TRUE(Window->StatusPane3->text().startsWith("序号:00000 "));
        EXPECT_EQ(Window->StatusPane4->text(), "Wzl 8位色 压缩:FALSE");
        // Past the last picture pane 4 names the kind.
        ASSERT_TRUE(Window->DrawGrid->SelectCell(9, Rows - 1));
        EXPECT_EQ(Window->StatusPane4->text(), "Wzl");
        EXPECT_FALSE(g_boBusy);
        EXPECT_FALSE(Window->ProgressBar->isVisible());
        EXPECT_TRUE(Window->ListBoxFileName->isEnabled());
        EXPECT_TRUE(Window->ToolButtonOpenFile->isEnabled());
    }
    EXPECT_TRUE(Prompts.Asked.empty());
}

// A WIS archive as its reader loads one: the index is read without progress events.
class TQuietWis : public TGameImages {
public:
    explicit TQuietWis(const std::string& FileName) : TGameImages(FileName, t_Wis) {}
    void Initialize() override {
        FImageCount = 4;
        FInitialized = true;
    }
};

TEST_F(MainWindow, AnArchiveLoadedWithoutProgressEventsHidesTheProgressBar) {
    const std::string Path = Dir / "quiet.wis";
    WriteFile(Path, "x");
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        return std::make_unique<TQuietWis>(F);
    };
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(Window->StatusPane2->text(), "0/4");
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_TRUE(Window->ListBoxFileName->isEnabled());
    EXPECT_TRUE(Window->ToolButtonOpenFile->isEnabled());
}

// A WIL whose colour count gives no depth is left closed by its reader: it is not shown as an
// open archive of no pictures, which would take edits that are never saved.
TEST_F(MainWindow, AnArchiveItsReaderLeftClosedIsNotOpen) {
    const std::string Path = Dir / "odd.wil";
    {
        TGameImages New(Path, t_Wil);
        ASSERT_TRUE(New.CreateFile(8, ""));
    }
    std::string Bytes = ReadFile(Path);
    ASSERT_GT(Bytes.size(), size_t(52));
    Bytes[48] = 0x01, Bytes[49] = 0x00, Bytes[50] = 0x02, Bytes[51] = 0x00; // 0x20001 colours
    WriteFile(Path, Bytes);
    Window->OpenArchive(Path);
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(g_boBusy);
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_TRUE(Window->StatusPane1->text().isEmpty());
    EXPECT_TRUE(Window->StatusPane4->text().isEmpty());
    EXPECT_EQ(ReadFile(Path), Bytes);
}

// A pair whose index does not fit its data file (here the index of the archive before an
// edit moved its records) opens read-only, and the window says so once.
TEST_F(MainWindow, APairWhoseIndexDoesNotFitOpensReadOnlyWithItsWarning) {
    const std::string Path = Dir / "moved.wzl";
    MakeWzl(Path, 6);
    const std::string Index = IndexPathFor(Path, ".wzx");
    const std::string OldIndex = ReadFile(Index);
    {
        TWzl W(Path);
        W.Initialize();
        ASSERT_TRUE(W.Delete(0, 0, {}));
    }
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    Window->CloseArchive();

    WriteFile(Index, OldIndex);
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(g_GameImages->ReadOnly());
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].contains("索引与数据文件不符"));
    EXPECT_TRUE(Prompts.Messages()[0].contains(QString::fromStdString(Path)));
    // The data file's header counts the pictures it holds now.
    EXPECT_EQ(Window->StatusPane2->text(), "1/5");
}

TEST_F(MainWindow, SelectingACellShowsThePictureAndItsStatus) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 25);
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    ASSERT_TRUE(Window->DrawGrid->SelectCell(3, 1));
    EXPECT_EQ(g_nSelectIndex, 13);
    EXPECT_EQ(Window->StatusPane2->text(), "14/25");
    EXPECT_EQ(Window->StatusPane3->text(), "序号:00013 宽:40 高:30 偏移坐标:8,-13");
    EXPECT_EQ(Window->StatusPane4->text(), "Wzl 8位色 压缩:FALSE");
    const QImage& Shown = Window->Image->Picture();
    ASSERT_EQ(Shown.size(), QSize(40, 30));
    EXPECT_EQ(Window->Image->size(), QSize(40, 30));
    EXPECT_EQ(Shown.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(Shown.pixel(20, 0), qRgb(255, 0, 0));  // top half red: right side up
    EXPECT_EQ(Shown.pixel(20, 29), qRgb(0, 0, 255)); // bottom half blue

    ASSERT_TRUE(Window->DrawGrid->SelectCell(0, 0));
    EXPECT_EQ(Window->StatusPane2->text(), "1/25");
    EXPECT_TRUE(Window->StatusPane3->text().startsWith("序号:00000 "));

    // A cell past the last picture is selected and shows no picture.
    ASSERT_TRUE(Window->DrawGrid->SelectCell(5, 2));
    EXPECT_EQ(g_nSelectIndex, 25);
    EXPECT_EQ(Window->StatusPane2->text(), "0/25");
    EXPECT_TRUE(Window->StatusPane3->text().isEmpty());
    EXPECT_EQ(Window->StatusPane4->text(), "Wzl");
    EXPECT_TRUE(Window->Image->Picture().isNull());
}

TEST_F(MainWindow, ASmallArchiveOpenedAfterALargeOneKeepsNothingOfIt) {
    const std::string Big = Dir / "big.wzl", Small = Dir / "small.wzl";
    WriteFile(Big, "stand-in");
    MakeWzl(Small, 65);
    Window->ArchiveFactory = [](const std::string& F, TImageType Kind) {
        if (F.ends_with("big.wzl"))
            return std::unique_ptr<TGameImages>(std::make_unique<wintest::TBigArchive>(F, 100000));
        return CreateGameImages(F, Kind);
    };
    wintest::ExpectNothingLeftOfTheLastArchive(
        *Window, Prompts, [&] { Window->OpenArchive(Big); }, [&] { Window->OpenArchive(Small); },
        65, "Wzl");
}

// A stand-in archive whose count an edit of the test changes.
class TGrowingArchive : public wintest::TBigArchive {
public:
    using TBigArchive::TBigArchive;
    void SetCount(int Count) { FImageCount = Count; }
};

TEST_F(MainWindow, StatusPane2WidensWhenAnEditAddsADigitToTheCount) {
    const std::string Big = Dir / "big.wzl";
    WriteFile(Big, "stand-in");
    TGrowingArchive* Made = nullptr;
    Window->ArchiveFactory = [&Made](const std::string& F, TImageType) {
        auto A = std::make_unique<TGrowingArchive>(F, 99990);
        Made = A.get();
        return std::unique_ptr<TGameImages>(std::move(A));
    };
    Window->OpenArchive(Big);
    ASSERT_TRUE(g_GameImages && Made);
    auto* Position = static_cast<TStatusPane*>(Window->StatusPane2);
    // A batch import appends pictures: the count reaches six digits.
    Made->SetCount(100000);
    ASSERT_TRUE(Window->DrawGrid->SelectCell(9, 9998));
    Window->View->RefreshStatus(g_nSelectIndex);
    EXPECT_EQ(Position->text(), "99990/100000");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Position->ShownText() == Position->text(); }))
        << Position->ShownText().toStdString() << " in " << Position->width();
    g_GameImages.reset();
}

TEST_F(MainWindow, CompressedPicturesSayTrue) {
    const std::string Path = Dir / "z.wzl";
    MakeWzl(Path, 3, 1);
    Window->OpenArchive(Path);
    ASSERT_TRUE(Window->DrawGrid->SelectCell(1, 0));
    EXPECT_EQ(Window->StatusPane4->text(), "Wzl 8位色 压缩:TRUE");
}

TEST_F(MainWindow, TransparentPreviewLeavesTheBottomLeftColourOut) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 25);
    Window->OpenArchive(Path);
    ASSERT_TRUE(Window->DrawGrid->SelectCell(3, 1));
    QImage Plain = Window->Image->grab().toImage();
    EXPECT_EQ(Plain.pixel(0, 29), qRgb(0, 0, 0));
    Window->PopupMenu_Transparent->trigger();
    EXPECT_TRUE(Window->Image->Transparent());
    QImage Masked = Window->Image->grab().toImage();
    EXPECT_NE(Masked.pixel(0, 29), qRgb(0, 0, 0)); // the black corner colour is not drawn
    EXPECT_EQ(Masked.pixel(20, 29), qRgb(0, 0, 255));
}

// Draws Label in black as a cell label is drawn, on white, and returns the black pixels.
std::vector<QPoint> LabelPixels(const QFont& Font, const QString& Label, int CellH) {
    QImage Ref(80, CellH, QImage::Format_RGB32);
    Ref.fill(Qt::white);
    QPainter P(&Ref);
    P.setFont(Font);
    P.setPen(Qt::black);
    const int Th = P.fontMetrics().height();
    P.drawText(QRect(0, CellH - Th, 82, Th), Qt::AlignLeft | Qt::AlignTop, Label);
    P.end();
    std::vector<QPoint> Result;
    for (int y = 0; y < Ref.height(); ++y)
        for (int x = 0; x < Ref.width(); ++x)
            if (Ref.pixel(x, y) == qRgb(0, 0, 0)) Result.push_back({x, y});
    return Result;
}

TEST_F(MainWindow, PaintsACellWithBlackLeftOutAndItsNumber) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 25);
    Window->OpenArchive(Path);
    const QImage Grid = GrabGrid();
    const QRect Cell = Window->DrawGrid->CellRect(3, 1);
    ASSERT_EQ(Cell.size(), QSize(80, 80));
    auto At = [&](int X, int Y) { return Grid.pixel(Cell.left() + X, Cell.top() + Y); };
    // Picture 13 (40 x 30) at its own size from the cell's top-left corner.
    EXPECT_EQ(At(2, 2), qRgb(255, 255, 255)); // black pixel: not drawn
    EXPECT_EQ(At(20, 2), qRgb(255, 0, 0));
    EXPECT_EQ(At(39, 29), qRgb(0, 0, 255));
    EXPECT_EQ(At(41, 10), qRgb(255, 255, 255)); // right of the picture
    EXPECT_EQ(At(20, 31), qRgb(255, 255, 255)); // below it

    // The label "00013" in black at the bottom-left corner: the pure black pixels of the
    // band at the cell's bottom are exactly those of the number drawn there.
    const QFont Font = Window->DrawGrid->viewport()->font();
    const int Th = QFontMetrics(Font).height();
    auto Matches = [&](const QString& Label) {
        auto Pixels = LabelPixels(Font, Label, 80);
        std::vector<QPoint> Shown;
        for (int y = 80 - Th - 1; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                if (At(x, y) == qRgb(0, 0, 0)) Shown.push_back({x, y});
        return !Pixels.empty() && Pixels == Shown;
    };
    EXPECT_TRUE(Matches("00013"));
    EXPECT_FALSE(Matches("00012"));
    EXPECT_FALSE(Matches("00018"));

    // Cell (5, 2) is past the last picture: nothing painted.
    const QRect Empty = Window->DrawGrid->CellRect(5, 2);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(Grid.pixel(Empty.left() + x, Empty.top() + y), qRgb(255, 255, 255));
}

TEST_F(MainWindow, LargePicturesAreShrunkToTheCell) {
    const std::string Path = Dir / "big.wzl";
    MakeWzl(Path, 1, 0, [](int) {
        auto D = NewArchiveDIB(200, 100, 8);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                D->ScanLine(y)[x] = y < 50 ? Red : Blue;
        return D;
    });
    Window->OpenArchive(Path);
    Window->DrawGrid->SelectCell(1, 0); // keep cell 0 unhighlighted
    const QImage Grid = GrabGrid();
    const QRect Cell = Window->DrawGrid->CellRect(0, 0);
    EXPECT_EQ(Grid.pixel(Cell.left() + 79, Cell.top() + 0), qRgb(255, 0, 0));
    EXPECT_EQ(Grid.pixel(Cell.left() + 79, Cell.top() + 39), qRgb(0, 0, 255));
    EXPECT_EQ(Grid.pixel(Cell.left() + 79, Cell.top() + 41), qRgb(255, 255, 255)); // 80 x 40
}

// While a command runs (the busy flag set) the grid reads nothing from the archive: a repaint
// shows the cells painted before, even with the kept thumbnails dropped, moved with the
// scroll bar. Once the command has ended the grid draws its cells anew by itself.
TEST_F(MainWindow, WhileBusyTheGridShowsTheCellsPaintedBefore) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 250);
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        return std::make_unique<TCountingWzl>(F);
    };
    Window->OpenArchive(Path);
    Window->DrawGrid->SelectCell(9, 2);
    const int Pitch = Window->DrawGrid->RowHeight() + 1;
    // The events the selection left pending are served (the layout, the scroll bar shown).
    ServePendingEvents();
    ASSERT_GE(Window->DrawGrid->verticalScrollBar()->maximum(), 2 * Pitch);
    const QImage Before = GrabGrid();
    const QRect Cell = Window->DrawGrid->CellRect(3, 1);
    EXPECT_EQ(Before.pixel(Cell.left() + 20, Cell.top() + 2), qRgb(255, 0, 0)); // picture 13

    Window->DrawGrid->DropThumbnails();
    TCountingWzl::Decoded.clear();
    g_boBusy = true;
    const QImage During = GrabGrid();
    EXPECT_EQ(During, Before);
    // Scrolled by two rows: the same cells, two rows higher; below them nothing is drawn.
    Window->DrawGrid->verticalScrollBar()->setValue(2 * Pitch);
    const QImage Scrolled = GrabGrid();
    EXPECT_EQ(Scrolled.copy(0, 0, Before.width(), Before.height() - 2 * Pitch),
              Before.copy(0, 2 * Pitch, Before.width(), Before.height() - 2 * Pitch));
    EXPECT_EQ(Scrolled.pixel(5, Scrolled.height() - 5), qRgb(255, 255, 255));
    EXPECT_TRUE(TCountingWzl::Decoded.empty());
    g_boBusy = false;

    EXPECT_TRUE(QTest::qWaitFor([] { return !TCountingWzl::Decoded.empty(); }, HangLimitMs));
    const QImage After = GrabGrid();
    EXPECT_NE(After, Scrolled);
    Window->DrawGrid->DropThumbnails();
    EXPECT_EQ(GrabGrid(), After);
    Window->DrawGrid->verticalScrollBar()->setValue(0);
    EXPECT_EQ(GrabGrid(), Before);
}

// Where Saldrevik's view behaves otherwise than Tormalune's: while a command runs it shows the
// cells painted last, a cell whose picture fails to draw stays as painted so far, and the bar
// moves for every picture read.
TEST_F(MainWindow, TheViewKeepsSaldreviksWaysWithCellsAndProgress) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, wintest::MeasuredPictures);
    EXPECT_EQ(wintest::MeasureView(*Window->View,
                                   [&] {
                                       Window->OpenArchive(Path);
                                       return g_GameImages != nullptr;
                                   }),
              wintest::SaldrevikView);
}

TEST_F(MainWindow, AFailedOpeningLeavesNoArchive) {
    const std::string Good = Dir / "good.wzl";
    MakeWzl(Good, 5);
    Window->OpenArchive(Good);
    ASSERT_TRUE(g_GameImages);
    // Shorter than a WZL header: Initialize fails.
    const std::string Bad = Dir / "bad.wzl";
    WriteFile(Bad, "0123456789");
    Window->OpenArchive(Bad);
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(g_boBusy);
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_TRUE(Window->ListBoxFileName->isEnabled());
    EXPECT_TRUE(Window->ToolButtonOpenFile->isEnabled());
    EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    EXPECT_TRUE(Window->StatusPane1->text().isEmpty());
    EXPECT_TRUE(Window->StatusPane4->text().isEmpty());
    // The failure is told with the path and the reason.
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith(QStringLiteral("打开资源文件失败:\r\n") +
                                                 QString::fromStdString(Bad) + "\r\n"));
    // The failed path stays in the recent list.
    EXPECT_EQ((*g_RecentFiles)[0], Bad);
    // A ".pak" that is no Pak file opens as WIL and fails the same way.
    const std::string NotPak = Dir / "x.pak";
    WriteFile(NotPak, std::string(10, 'x'));
    Window->OpenArchive(NotPak);
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(g_boBusy);
}

TEST_F(MainWindow, AMissingFileOrTheBusyFlagChangesNothing) {
    const std::string Good = Dir / "good.wzl";
    MakeWzl(Good, 5);
    Window->OpenArchive(Good);
    TGameImages* Open = g_GameImages.get();
    Window->OpenArchive(Dir / "missing.wzl");
    EXPECT_EQ(g_GameImages.get(), Open);
    EXPECT_EQ(g_RecentFiles->Count(), 1);

    const std::string Other = Dir / "other.wzl";
    MakeWzl(Other, 7);
    g_boBusy = true;
    Window->OpenArchive(Other);
    EXPECT_EQ(g_GameImages.get(), Open);
    EXPECT_TRUE(g_boBusy); // left as the holder set it
    g_boBusy = false;
}

TEST_F(MainWindow, TheWindowDoesNotCloseWhileBusy) {
    g_boBusy = true;
    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Window->isVisible());
    g_boBusy = false;
    EXPECT_TRUE(Window->close());
}

TEST_F(MainWindow, CloseFileFreesTheArchive) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 25);
    Window->OpenArchive(Path);
    Window->DrawGrid->SelectCell(3, 1);
    Window->RzToolButtonCloseFile->click();
    EXPECT_FALSE(g_GameImages);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    EXPECT_TRUE(Window->Image->Picture().isNull());
    for (QLabel* L :
         {Window->StatusPane1, Window->StatusPane2, Window->StatusPane3, Window->StatusPane4})
        EXPECT_TRUE(L->text().isEmpty());
}

TEST_F(MainWindow, OpenButtonAsksForAFile) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 4);
    Prompts.Answers.push_back(QString::fromStdString(Path));
    Window->ToolButtonOpenFile->click();
    ASSERT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_EQ(Prompts.Asked[0].Kind, "open");
    EXPECT_TRUE(g_GameImages);
    // Cancelled: nothing happens.
    Window->ToolButtonOpenFile->click();
    EXPECT_TRUE(g_GameImages);
}

TEST(ArchiveKind, FollowsTheExtensionAndThePakMagic) {
    TTempFolder Dir;
    struct Case {
        std::string Name, Bytes;
        TImageType Kind;
    } Cases[] = {
        {"a.WZL", "", t_Wzl},
        {"a.Wis", "", t_Wis},
        {"a.wil", "", t_Wil},
        {"a.Data", "", t_Wil},
        {"a.txt", "", t_Wil},
        {"z.pak", "ZOBRA and more", t_Korvelund},
        {"k.Pak", "korvelund", t_Korvelund},
        {"v1.PAK", std::string("\x09KORVELUND\0\0\0", 13), t_Korvelund},
        {"v2.pak", std::string("\x0AKORVELUND2\0\0", 13), t_Korvelund},
        {"v2l.pak", std::string("\x0Akorvelund2\0\0", 13), t_Korvelund},
        {"short.pak", std::string("\x05KORVE", 6), t_Wil},
        {"other.pak", "PK\x03\x04 zip", t_Wil},
        {"empty.pak", "", t_Wil},
    };
    for (const Case& C : Cases) {
        WriteFile(Dir / C.Name, C.Bytes);
        EXPECT_EQ(GetArchiveKind(Dir / C.Name), C.Kind) << C.Name;
    }
}

class PakPasswords : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        TFakePak::Tried.clear();
        WriteFile(Pak, "ZOBRA");
        Window->ArchiveFactory = [this](const std::string& F, TImageType Kind) {
            EXPECT_EQ(Kind, t_Korvelund);
            return std::make_unique<TFakePak>(F, Good);
        };
    }
    std::string Pak = Dir / "GameUI.pak";
    std::string Good = "secret";
};

TEST_F(PakPasswords, TheListedPasswordOpensWithoutAQuestion) {
    g_PakPasswords = {{"C:\\game\\Data\\gameui.PAK", "secret"}};
    Window->OpenArchive(Pak);
    EXPECT_TRUE(g_GameImages);
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_EQ(TFakePak::Tried, std::vector<std::string>{"secret"});
    EXPECT_EQ(Window->StatusPane4->text(), "Pak ");
}

TEST_F(PakPasswords, AnEmptyFirstAnswerMeansTheDefault) {
    Good = "plumverse";
    Prompts.Answers.push_back(QString());
    Window->OpenArchive(Pak);
    EXPECT_TRUE(g_GameImages);
    ASSERT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_EQ(Prompts.Asked[0].Caption, "输入密码");
    EXPECT_EQ(Prompts.Asked[0].Text, "输入密码:");
    EXPECT_TRUE(Prompts.Asked[0].Value.isEmpty());
    EXPECT_TRUE(Prompts.Asked[0].Password);
    EXPECT_EQ(TFakePak::Tried, std::vector<std::string>{"plumverse"});
    // A typed password is not added to the list.
    EXPECT_TRUE(g_PakPasswords.empty());
}

TEST_F(PakPasswords, ARefusedPasswordIsAskedAgainAsTyped) {
    Prompts.Answers = {QString("wrong"), QString(""), QString("secret")};
    Window->OpenArchive(Pak);
    EXPECT_TRUE(g_GameImages);
    ASSERT_EQ(Prompts.Asked.size(), size_t(3));
    EXPECT_EQ(Prompts.Asked[1].Value, "wrong"); // preset with the password just tried
    EXPECT_EQ(Prompts.Asked[2].Value, "");
    // The empty answer of a repeated question is tried as typed, not as the default.
    EXPECT_EQ(TFakePak::Tried, (std::vector<std::string>{"wrong", "", "secret"}));
}

TEST_F(PakPasswords, TheRepeatedQuestionSaysThePasswordWasWrong) {
    Prompts.Answers = {QString("wrong"), QString("secret")};
    Window->OpenArchive(Pak);
    EXPECT_TRUE(g_GameImages);
    ASSERT_EQ(Prompts.Asked.size(), size_t(2));
    EXPECT_EQ(Prompts.Asked[0].Text, "输入密码:");
    EXPECT_EQ(Prompts.Asked[1].Text, "密码错误，请重新输入密码:");
    EXPECT_TRUE(Prompts.Asked[1].Password);
}

// Damaged archives of each kind tell their failure with the path and the reason; a cancelled
// password question tells nothing.
TEST_F(MainWindow, DamagedArchivesTellWhyTheyDidNotOpen) {
    const struct {
        const char* Name;
        std::string Bytes;
    } Cases[] = {
        {"bad.wzl", "0123456789"},
        {"bad.wil", std::string(30, '\x01')},
        {"notpak.pak", std::string(10, 'x')}, // no Pak magic: read as a WIL
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Prompts.Asked.clear();
        Prompts.Answers = {QString("pw")};
        const std::string Path = Dir / C.Name;
        WriteFile(Path, C.Bytes);
        Window->OpenArchive(Path);
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        const QStringList Messages = Prompts.Messages();
        ASSERT_EQ(Messages.size(), 1);
        const QStringList Lines = Messages[0].split(QStringLiteral("\r\n"));
        ASSERT_EQ(Lines.size(), 3) << Messages[0].toStdString();
        EXPECT_EQ(Lines[0], QStringLiteral("打开资源文件失败:"));
        EXPECT_EQ(Lines[1], QString::fromStdString(Path));
        EXPECT_FALSE(Lines[2].isEmpty());
    }
}

// A Pak or Min of Tormalune's family is named as such, as Tormalune names this program's Paks,
// without a password question.
TEST_F(MainWindow, ATormalunePakIsNamedAsTormalunes) {
    const std::string Rest(300, '\x5A');
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Format;
    } Cases[] = {
        {"t.Pak", "TEVU." + Rest, "Pak"},
        {"v.pak", "VANTZ" + Rest, "Pak"},
        {"q.pak", "\"test" + Rest, "Pak"},
        {"m.Min", "TEVU." + Rest, "Min"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Prompts.Asked.clear();
        const std::string Path = Dir / C.Name;
        WriteFile(Path, C.Bytes);
        Window->OpenArchive(Path);
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        EXPECT_EQ(Prompts.Messages(),
                  QStringList{QString::fromStdString("打开资源文件失败:\r\n" + Path +
                                                     "\r\n这是 Tormalune 的 " + C.Format +
                                                     " 文件，本程序不能打开（密码正确也不能）")});
        for (const auto& A : Prompts.Asked)
            EXPECT_NE(A.Kind, "input");
    }
}

TEST_F(MainWindow, AReadOnlyOpeningSaysSoInTheStatusBar) {
    const std::string Path = Dir / "lone.wzl";
    MakeWzl(Path, 3);
    std::filesystem::remove(Dir / "lone.wzx");
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    ASSERT_TRUE(g_GameImages->ReadOnly());
    EXPECT_TRUE(Window->StatusPane5->text().contains(QStringLiteral("只读")));
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    // A writable archive clears it.
    const std::string Other = Dir / "other.wzl";
    MakeWzl(Other, 3);
    Window->OpenArchive(Other);
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(Window->StatusPane5->text().isEmpty());
}

TEST_F(PakPasswords, CancellingLeavesNoArchive) {
    for (int Round = 0; Round < 2; ++Round) {
        Prompts.Asked.clear();
        if (Round == 1) Prompts.Answers = {QString("wrong")}; // then cancel
        Window->OpenArchive(Pak);
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        EXPECT_FALSE(Window->ProgressBar->isVisible());
        EXPECT_EQ(Prompts.Asked.size(), size_t(Round + 1));
    }
}

// A real Pak archive through the opening road.
TEST_F(MainWindow, OpensAPakWithTheListedOrTypedPassword) {
    const std::string Path = Dir / "Items.Pak";
    {
        TKorvelund New(Path);
        ASSERT_TRUE(New.CreateFile(8, "pw"));
    }
    {
        TKorvelund Pak(Path);
        Pak.InputPassWord("pw");
        ASSERT_TRUE(Pak.CheckPassword());
        Pak.Initialize();
        Pak.BeginUpdate(-1);
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(Pak.Add(*TestPicture(i), i, -i, 1, nullptr));
        Pak.EndUpdate();
    }
    g_PakPasswords = {{"D:\\game\\data\\items.pak", "pw"}};
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_EQ(g_GameImages->ImageType(), t_Korvelund);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 2);
    // The first picture is selected; past the last one pane 4 names the kind.
    EXPECT_EQ(Window->StatusPane4->text(), "Pak(3) 8位色 压缩:TRUE");
    ASSERT_TRUE(Window->DrawGrid->SelectCell(2, 1));
    EXPECT_EQ(Window->StatusPane4->text(), "Pak ");
    ASSERT_TRUE(Window->DrawGrid->SelectCell(3, 0));
    EXPECT_EQ(Window->StatusPane3->text(),
              QString::fromUtf8("序号:00003 宽:71 高:107 偏移坐标:3,-3"));
    EXPECT_EQ(Window->StatusPane4->text(), "Pak(3) 8位色 压缩:TRUE");

    // Not listed: a wrong answer is asked again, a password CP936 cannot hold is refused
    // with a message, the right one opens.
    g_PakPasswords.clear();
    Prompts.Answers = {QString("wrong"), QString::fromUtf8("한글"), QString("pw")};
    Window->OpenArchive(Path);
    EXPECT_TRUE(g_GameImages);
    EXPECT_EQ(Prompts.Asked.size(), size_t(4)); // three questions and one message
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_EQ(Prompts.Messages()[0], QString::fromUtf8(PakPasswordRefusedMessage));

    // Cancelled after a wrong answer: no archive.
    Prompts.Asked.clear();
    Prompts.Answers = {QString("wrong")};
    Window->OpenArchive(Path);
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(g_boBusy);
    EXPECT_EQ(Prompts.Asked.size(), size_t(2));
}

TEST_F(MainWindow, RecentListKeepsTwentyNewestFirst) {
    std::vector<std::string> Paths;
    for (int i = 0; i < 22; ++i) {
        Paths.push_back(Dir / ("r" + std::to_string(i) + ".wzl"));
        MakeWzl(Paths.back(), 1);
        Window->OpenArchive(Paths.back());
    }
    ASSERT_EQ(g_RecentFiles->Count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ((*g_RecentFiles)[i], Paths[size_t(21 - i)]);
    // Saved as CP936 text with CR LF, newest first.
    TStringList Saved;
    Saved.LoadFromFile(Dir / "Config.ini");
    ASSERT_EQ(Saved.Count(), 20);
    EXPECT_EQ(Saved[0], Paths[21]);
    EXPECT_NE(ReadFile(Dir / "Config.ini").find(Paths[21] + "\r\n"), std::string::npos);
    auto Menu = Window->PopupMenuDown->actions();
    ASSERT_EQ(Menu.size(), 20);
    EXPECT_EQ(Menu[0]->data().toString().toStdString(), Paths[21]);

    // Reopening the third moves it to the top of the list and of the menu.
    Window->OpenArchive(Paths[19]);
    std::vector<std::string> Expected = {Paths[19], Paths[21], Paths[20]};
    for (int i = 18; i >= 2; --i)
        Expected.push_back(Paths[size_t(i)]);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ((*g_RecentFiles)[i], Expected[size_t(i)]) << i;
    Menu = Window->PopupMenuDown->actions();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Menu[i]->data().toString().toStdString(), Expected[size_t(i)]) << i;
    Saved.LoadFromFile(Dir / "Config.ini");
    EXPECT_EQ(Saved[0], Paths[19]);
}

TEST_F(MainWindow, ARecentPathInOtherLetterCaseMovesTheListedEntry) {
    const std::string Lower = Dir / "case.wzl", Upper = Dir / "CASE.WZL";
    MakeWzl(Lower, 1);
    MakeWzl(Upper, 1);
    const std::string Other = Dir / "other.wzl";
    MakeWzl(Other, 1);
    Window->OpenArchive(Lower);
    Window->OpenArchive(Other);
    Window->OpenArchive(Upper);
    ASSERT_EQ(g_RecentFiles->Count(), 2);
    EXPECT_EQ((*g_RecentFiles)[0], Upper); // the list holds the path as just given
    auto Menu = Window->PopupMenuDown->actions();
    ASSERT_EQ(Menu.size(), 2);
    EXPECT_EQ(Menu[0]->text().toStdString(), Lower); // the moved item keeps its old text
}

TEST_F(MainWindow, LoadRecentFilesDropsMissingFilesAndKeepsTwenty) {
    std::string Text;
    std::vector<std::string> Paths;
    for (int i = 0; i < 25; ++i) {
        Paths.push_back(Dir / ("p" + std::to_string(i) + ".wzl"));
        WriteFile(Paths.back(), "x");
        Text += Paths.back() + (i % 2 ? "\r\n" : "\n");
        if (i == 1) Text += Dir.Path() + "gone.wzl\r\n";
    }
    WriteFile(Dir / "Config.ini", Text);
    Window->LoadRecentFiles();
    auto Menu = Window->PopupMenuDown->actions();
    ASSERT_EQ(Menu.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Menu[i]->text().toStdString(), Paths[size_t(i)]);
    // The file is not rewritten by loading.
    EXPECT_EQ(ReadFile(Dir / "Config.ini"), Text);

    // Clicking an item opens its file; one whose file has gone does nothing.
    MakeWzl(Paths[3], 2);
    Window->RecentFileMenuClick(Menu[3]);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->FileName(), Paths[3]);
}

TEST_F(MainWindow, ConfigIniInCp936AndWithAByteOrderMark) {
    const std::string Chinese = Dir / "资源.wzl";
    WriteFile(Chinese, "x");
    auto Ansi = Utf8ToAnsi(Chinese);
    ASSERT_TRUE(Ansi);
    WriteFile(Dir / "Config.ini", *Ansi + "\r\n");
    Window->LoadRecentFiles();
    ASSERT_EQ(g_RecentFiles->Count(), 1);
    EXPECT_EQ((*g_RecentFiles)[0], Chinese);

    WriteFile(Dir / "Config.ini", "\xEF\xBB\xBF" + Chinese + "\n");
    Window->LoadRecentFiles();
    ASSERT_EQ(g_RecentFiles->Count(), 1);
    EXPECT_EQ((*g_RecentFiles)[0], Chinese);
}

TEST_F(MainWindow, FolderListShowsTheArchivesOnly) {
    const std::string Sub = Dir / "list";
    std::filesystem::create_directories(Sub + "/e.wil");
    for (const char* N : {"a.wil", "b.Wzl", "c.data", "d.pak", "f.WIS", "g.bmp"})
        WriteFile(Sub + "/" + N, "x");
    Window->FillFileList(Sub);
    QStringList Names;
    for (int i = 0; i < Window->ListBoxFileName->count(); ++i)
        Names << Window->ListBoxFileName->item(i)->text();
    Names.sort();
    EXPECT_EQ(Names, QStringList({"a.wil", "b.Wzl", "d.pak", "f.WIS"}));

    // Choosing the folder in the tree lists it.
    Window->ListBoxFileName->clear();
    Window->SelectTreeFolder(Sub);
    Window->RzShellTree1Click();
    EXPECT_EQ(g_sCurrentDir, Sub);
    EXPECT_EQ(Window->ListBoxFileName->count(), 4);
}

TEST_F(MainWindow, DoubleClickAndCtrlFOpenAListedArchive) {
    const std::string Sub = Dir / "find";
    std::filesystem::create_directories(Sub);
    MakeWzl(Sub + "/b.wzl", 3);
    WriteFile(Sub + "/c.wil", "x");
    g_sCurrentDir = Sub;
    Window->FillFileList(Sub);

    QKeyEvent CtrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    // "B" does not find b.wzl: the names compare exactly.
    Prompts.Answers.push_back(QString("B"));
    EXPECT_TRUE(Window->ListBoxFileNameKeyDown(&CtrlF));
    EXPECT_FALSE(g_GameImages);
    ASSERT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_EQ(Prompts.Asked[0].Caption, "文件查找");
    EXPECT_EQ(Prompts.Asked[0].Text, "输入文件名称:");

    Prompts.Answers.push_back(QString("C:\\x\\b.wzl"));
    QApplication::sendEvent(Window->ListBoxFileName, &CtrlF);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->FileName(), Sub + "/b.wzl");
    EXPECT_TRUE(Prompts.Messages().isEmpty());

    // Other keys pass.
    QKeyEvent F(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier);
    EXPECT_FALSE(Window->ListBoxFileNameKeyDown(&F));

    Window->CloseArchive();
    Window->ListBoxFileName->setCurrentRow(-1);
    Window->ListBoxFileNameDblClick(); // nothing selected
    EXPECT_FALSE(g_GameImages);
}

TEST_F(MainWindow, StartUpTimerReturnsToTheLastArchivesFolder) {
    const std::string Sub = Dir / "game";
    std::filesystem::create_directories(Sub);
    MakeWzl(Sub + "/Hum.wzl", 2);
    WriteFile(Sub + "/a.wil", "x");
    WriteFile(Dir / "Config.ini", Sub + "/hum.WZL\r\n");
    WriteFile(Sub + "/hum.WZL", "x"); // the listed spelling exists too
    WriteFile(Dir / "Pak.txt", "x.pak|pw\r\n");
    Window->TimerStart->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->TimerStart->isActive(); }, HangLimitMs));
    EXPECT_EQ(g_sCurrentDir, Sub);
    ASSERT_NE(Window->ListBoxFileName->currentItem(), nullptr);
    EXPECT_TRUE(Window->ListBoxFileName->currentItem()->text().compare("hum.wzl",
                                                                       Qt::CaseInsensitive) == 0);
    EXPECT_EQ(Window->PopupMenuDown->actions().size(), 1);
    ASSERT_EQ(g_PakPasswords.size(), size_t(1));
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "pw");
    EXPECT_FALSE(g_GameImages); // not opened
}

TEST_F(MainWindow, StartUpWithTheFolderGoneLeavesTreeAndListAlone) {
    const std::string Sub = Dir / "gone";
    WriteFile(Dir / "Config.ini", Sub + "/x.wzl\r\n");
    Window->ListBoxFileName->addItem("keep");
    Window->TimerStartTimer();
    EXPECT_EQ(Window->ListBoxFileName->count(), 1);
    EXPECT_TRUE(g_sCurrentDir.empty() || g_sCurrentDir != Sub);
    EXPECT_EQ(Window->PopupMenuDown->actions().size(), 0);
}

TEST_F(MainWindow, UnhandledErrorsGoToTheLog) {
    Window->OnProgramException("boom");
    // An exception thrown by an event handler reaches the same handler.
    QTimer::singleShot(0, Window.get(), [] { throw std::runtime_error("from a handler"); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ReadFile(Dir / "SaldrevikLog.txt").find(" from a handler\r\n") !=
                   std::string::npos;
        },
        HangLimitMs));
    const std::string Log = ReadFile(Dir / "SaldrevikLog.txt");
    EXPECT_NE(Log.find(" boom\r\n"), std::string::npos);
    EXPECT_NE(Log.find(" from a handler\r\n"), std::string::npos);
    EXPECT_TRUE(Prompts.Messages().isEmpty());
}

// The work the grid does over 100,000 pictures is counted, not timed (bench_editor times it):
// opening decodes no picture and draws no cell beyond the first screenful, and each screenful
// scrolled to decodes and draws only its own cells and keeps thumbnails of a few screenfuls.
TEST_F(MainWindow, HundredThousandPicturesDecodeOnlyTheCellsOnScreen) {
    const std::string Path = Dir / "many.wzl";
    MakeWzl(Path, 100000, 0, [](int I) {
        auto D = NewArchiveDIB(4, 2, 8);
        std::fill(D->PBits(), D->PBits() + D->Size(), uint8_t(1 + I % 200));
        return D;
    });
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        return std::make_unique<TCountingWzl>(F);
    };
    // Every cell the view draws, by picture number.
    std::vector<int> Drawn;
    const auto Draw = Window->View->DrawPicture;
    Window->View->DrawPicture = [&](QPainter& P, TGameImages& Images, int Index,
                                    const QRect& Rect) {
        Drawn.push_back(Index);
        Draw(P, Images, Index, Rect);
    };
    TCountingWzl::Decoded.clear();
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 100000);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 10001);
    EXPECT_TRUE(TCountingWzl::Decoded.empty()); // opening decodes nothing

    TThumbGrid* Grid = Window->DrawGrid;
    const int OnScreen = (Grid->VisibleRowCount() + 2) * Grid->ColCount();
    // Thumbnails are kept for the visible rows and a screenful above and below them.
    const int Kept = (3 * Grid->VisibleRowCount() + 4) * Grid->ColCount();
    GrabGrid();
    EXPECT_GT(TCountingWzl::Decoded.size(), size_t(0));
    EXPECT_LE(TCountingWzl::Decoded.size(), size_t(OnScreen));
    EXPECT_EQ(Drawn, TCountingWzl::Decoded);

    for (int Top : {5000, 9990, 123, 7000, 2500, 60}) {
        TCountingWzl::Decoded.clear();
        Drawn.clear();
        Grid->SetTopRow(Top);
        GrabGrid();
        ASSERT_GT(TCountingWzl::Decoded.size(), size_t(0)) << Top;
        EXPECT_LE(TCountingWzl::Decoded.size(), size_t(OnScreen)) << Top;
        EXPECT_EQ(Drawn, TCountingWzl::Decoded) << Top;
        const int First = Grid->TopRow() * 10;
        for (int I : TCountingWzl::Decoded) {
            EXPECT_GE(I, First - 10);
            EXPECT_LT(I, First + OnScreen);
        }
        EXPECT_LE(Grid->ThumbnailCount(), Kept) << Top;
        // Shown again, the screenful is drawn from its thumbnails: nothing is decoded.
        TCountingWzl::Decoded.clear();
        GrabGrid();
        EXPECT_TRUE(TCountingWzl::Decoded.empty()) << Top;
    }
}

// Not a check: with SALD_SCREENSHOT set (run under xvfb-run), saves the window with an
// archive open to that path.
TEST_F(MainWindow, Screenshot) {
    const char* Target = std::getenv("SALD_SCREENSHOT");
    if (!Target || !*Target) GTEST_SKIP() << "SALD_SCREENSHOT not set";
    const std::string Sub = Dir / "data";
    std::filesystem::create_directories(Sub);
    MakeWzl(Sub + "/Hum.wzl", 57);
    WriteFile(Sub + "/Other.wil", "x");
    WriteFile(Sub + "/Other.wzl", "x");
    Window->SelectTreeFolder(Sub);
    Window->RzShellTree1Click();
    Window->ListBoxFileName->setCurrentRow(0);
    Window->OpenArchive(Sub + "/Hum.wzl");
    Window->DrawGrid->SelectCell(3, 1);
    Window->DrawGrid->setFocus();
    QTest::qWait(300);
    EXPECT_TRUE(Window->grab().save(QString::fromUtf8(Target)));
}

// Not a check: with SALD_SCREENSHOT_BUSY set (run under xvfb-run), saves the screen while a
// batch export runs, its dialog moved over the grid and away again, to that path.
TEST_F(MainWindow, ScreenshotDuringACommand) {
    const char* Target = std::getenv("SALD_SCREENSHOT_BUSY");
    if (!Target || !*Target) GTEST_SKIP() << "SALD_SCREENSHOT_BUSY not set";
    const std::string Path = Dir / "Hum.wzl";
    MakeWzl(Path, 57);
    Window->OpenArchive(Path);
    Window->DrawGrid->SelectCell(3, 1);
    QTest::qWait(300);
    TTempFolder Out;
    bool Saved = false;
    Prompts.OnExec = [&](QDialog& D) {
        auto& Dlg = static_cast<TfrmOutPutDlg&>(D);
        Dlg.EditFileDir->setText(QString::fromStdString(Out.Path()));
        Dlg.show();
        const QPoint Grid = Window->DrawGrid->mapToGlobal(QPoint(0, 0));
        Dlg.move(Grid + QPoint(100, 20));
        QTest::qWait(200);
        Dlg.BitBtnOK2Click();
        EXPECT_TRUE(g_boBusy);
        // The dialog moves on: the grid it uncovers is repainted while the export runs.
        Dlg.move(Grid + QPoint(560, 60));
        Window->DrawGrid->viewport()->update();
        QTest::qWait(150);
        EXPECT_TRUE(g_boBusy);
        Saved = QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(Target));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Dlg.Timer1->isActive(); }, HangLimitMs));
        Dlg.hide();
        return 0;
    };
    Window->ToolButtonSaveManyBMP->click();
    EXPECT_TRUE(Saved);
}

TEST_F(MainWindow, AReadOnlyOpeningSaysWhyInTheStatusBar) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 3);
    std::filesystem::remove(Dir / "a.wzx");
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    ASSERT_TRUE(g_GameImages->ReadOnly());
    EXPECT_EQ(Window->StatusPane5->text().toStdString(), g_GameImages->ReadOnlyReason());
    EXPECT_TRUE(Window->StatusPane5->text().contains("索引文件不存在"));
    MakeWzl(Dir / "b.wzl", 3);
    Window->OpenArchive(Dir / "b.wzl");
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(Window->StatusPane5->text().isEmpty());
}

TEST_F(MainWindow, AShortScreenLeavesTheGridThreeRows) {
    MakeWzl(Dir / "a.wzl", 100);
    Window->OpenArchive(Dir / "a.wzl");
    ASSERT_TRUE(g_GameImages);
    // 1024 x 768 at a scale factor of 2.
    Window->resize(512, 384 - 40);
    ServePendingEvents();
    EXPECT_GE(Window->DrawGrid->VisibleRowCount(), 3) << Window->height();
}

} // namespace
