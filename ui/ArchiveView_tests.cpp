// GUI tests of the archive view both editors' main windows are built around, on a bare main
// window under the offscreen platform: the opening road and its failures, the grid's cells,
// the refresh after an edit, closing and the busy rule.
#include "ArchiveView.h"

#include "Application.h"
#include "ErrorText.h"
#include "HUtil32.h"
#include "PreviewImage.h"
#include "RecentFiles.h"
#include "StatusPane.h"
#include "TestViewStyle.h"
#include "TestWindow.h"
#include "ThumbGrid.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <filesystem>

namespace {

// A picture of W x H, every pixel colour 7 (never transparent).
std::unique_ptr<TDIB> Plain(int W, int H) {
    // The buffer is filled byte by byte, which gives every pixel colour 7 only because the picture
    // is made with 8 as its third argument.
    auto D = NewArchiveDIB(W, H, 8);
    std::memset(D->PBits(), 7, D->Size());
    return D;
}

// A main window made of the view alone, with the editors' grid and status bar, and an edit
// button.
class TViewWindow : public QMainWindow {
public:
    // The app path global is set first, so it is in place before the view and its parts are built.
    explicit TViewWindow(const std::string& AppPath,
                         TArchiveView::TStyle Style = {.PaneWidths = {257, 80, 288, 224, 0},
                                                       .ReadOnlyPane = 4}) {
        g_sAppPath = AppPath;
        // Recent is declared before View, so the list the view is handed already exists when the
        // constructor body runs.
        View = new TArchiveView(this, std::move(Style), Recent);
        auto* Top = new QWidget(this);
        auto* L = new QVBoxLayout(Top);
        Open = new QToolButton(Top);
        Edit = new QToolButton(Top);
        L->addWidget(Open);
        L->addWidget(Edit);
        L->addWidget(View->BuildPreview(Top));
        L->addWidget(View->BuildProgressBar(Top));
        // The stretch factor of 1 gives the grid whatever height the preview, progress bar and
        // buttons leave over.
        L->addWidget(View->BuildGrid(Top), 1);
        setCentralWidget(Top);
        View->BuildStatusPanes(statusBar());
        View->BuildRecentMenu(Open);
        // Edit is the one button the view may enable or disable by archive kind; the WIS test
        // checks it.
        View->SetEditButtons({Edit}, {});
        // CanSelect is set to true only when SelectPicture returns a picture, so a cell past the
        // last picture is not selected and nothing is shown. The preview gets a blank image of the
        // picture's size, which is what the tests compare. For example, cell (3,1) in ten columns
        // is picture 13, 23 pixels wide.
        View->OnSelectCell = [this](int C, int R, bool& CanSelect) {
            bool InRange = false;
            if (auto Pic = View->SelectPicture(C, R, InRange)) {
                CanSelect = true;
                View->Image->SetPicture(QImage(Pic->Width(), Pic->Height(), QImage::Format_RGB32));
                View->ShowPictureInfo(g_nSelectIndex);
            }
        };
        // The bottom 30 pixels of the cell are left unpainted, so in an 80-pixel cell the red
        // stops at y 50 and the cell number drawn below it can be found.
        View->DrawPicture = [](QPainter& P, TGameImages&, int, const QRect& Rect) {
            P.fillRect(Rect.adjusted(0, 0, 0, -30), Qt::red);
        };
        // A fixed size keeps the grid's geometry the same on every run.
        resize(1000, 700);
    }
    // The archive is a global, so it is dropped here; otherwise the next test would start with
    // this test's archive still open.
    ~TViewWindow() override { g_GameImages.reset(); }
    // Opens a WZL, or an archive made by Make.
    bool OpenFile(const std::string& Path,
                  std::function<std::unique_ptr<TGameImages>()> Make = {}) {
        TArchiveView::TOpening How;
        // The default lambda captures Path by reference, which holds only because OpenArchive
        // calls it before this function returns.
        How.Create = Make ? Make : [&] { return CreateGameImages(Path, t_Wzl); };
        // A fixed kind text lets the tests expect exactly "kind" in pane 3.
        How.KindText = [](TGameImages&) { return QStringLiteral("kind"); };
        return View->OpenArchive(Path, How);
    }
    // Pane 0 is the path, 1 the position, 2 the picture's details, 3 the kind and 4 the read-only
    // pane set by the style.
    QString Pane(int I) const { return View->Panes[size_t(I)]->text(); }

    TStringList Recent;
    TArchiveView* View = nullptr;
    QToolButton* Open = nullptr;
    QToolButton* Edit = nullptr;
};

class ArchiveView : public wintest::TWindowTest<TViewWindow> {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        // The selection globals outlive each test, so they are reset to picture 0 here.
        g_nSelectCol = g_nSelectRow = g_nSelectIndex = 0;
        Start();
    }
};

TEST_F(ArchiveView, OpensAnArchiveAndShowsItsPanesAndRows) {
    const std::string Path = Dir / "a.wzl";
    wintest::MakeWzl(Path, 25, [](int I) { return Plain(10 + I, 12); });
    ASSERT_TRUE(Window->OpenFile(Path));
    ASSERT_TRUE(g_GameImages);
    // 25 pictures in 10 columns fill rows of 10, 10 and 5, which makes 3 rows.
    EXPECT_EQ(Window->View->DrawGrid->ColCount(), 10);
    EXPECT_EQ(Window->View->DrawGrid->RowCount(), 3);
    EXPECT_EQ(Window->Pane(0).toStdString(), Path);
    // The first picture is selected.
    EXPECT_EQ(Window->Pane(1), "1/25");
    EXPECT_EQ(Window->Pane(2), "序号:00000 宽:10 高:12 偏移坐标:0,0");
    EXPECT_EQ(Window->Pane(3), "kind");
    EXPECT_EQ(Window->Pane(4), "");
    EXPECT_FALSE(Window->View->ProgressBar->isVisible());
    EXPECT_FALSE(g_boBusy);
    // The one entry is the archive just opened, added to the recent list.
    EXPECT_EQ(Window->View->PopupMenuDown->actions().size(), 1);
    EXPECT_TRUE(Prompts.Asked.empty());

    // A selected cell shows its picture and says where it stands; past the last picture
    // nothing is shown.
    ASSERT_TRUE(Window->View->DrawGrid->SelectCell(3, 1));
    EXPECT_EQ(Window->Pane(1), "14/25");
    EXPECT_EQ(Window->Pane(2), "序号:00013 宽:23 高:12 偏移坐标:13,-13");
    EXPECT_EQ(Window->View->Image->Picture().size(), QSize(23, 12));

    // Letting the archive go must return the grid to one row, empty the preview and blank all five
    // panes.
    Window->View->LetArchiveGo();
    EXPECT_FALSE(g_GameImages);
    EXPECT_EQ(Window->View->DrawGrid->RowCount(), 1);
    EXPECT_TRUE(Window->View->Image->Picture().isNull());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Window->Pane(i), "") << i;
}

TEST_F(ArchiveView, ANoticeFromTheStartGivesWayToTheOpenedArchive) {
    // The notice is a temporary status bar message, and opening an archive must clear it and bring
    // the panes back into view.
    ShowStartNotice(*Window, QStringLiteral("按钮将显示英文"));
    EXPECT_EQ(Window->statusBar()->currentMessage(), QStringLiteral("按钮将显示英文"));
    const std::string Path = Dir / "a.wzl";
    wintest::MakeWzl(Path, 3, [](int I) { return Plain(10 + I, 12); });
    ASSERT_TRUE(Window->OpenFile(Path));
    EXPECT_EQ(Window->statusBar()->currentMessage(), QString());
    EXPECT_FALSE(Window->View->Panes[0]->isHidden());
    EXPECT_EQ(Window->Pane(0).toStdString(), Path);
}

TEST_F(ArchiveView, DrawsAPictureAndItsNumberInEachCellOfAPicture) {
    const std::string Path = Dir / "a.wzl";
    // With 13 pictures, cell (2,1) is picture 12, the last, and cell (3,1) would be 13, one past
    // the end.
    wintest::MakeWzl(Path, 13, [](int) { return Plain(4, 4); });
    ASSERT_TRUE(Window->OpenFile(Path));
    auto Cell = [&](int C, int R) {
        QImage I(80, 80, QImage::Format_RGB32);
        I.fill(Qt::white);
        QPainter P(&I);
        Window->View->DrawCell(P, C, R, QRect(0, 0, 80, 80));
        return I;
    };
    const QImage Drawn = Cell(2, 1);
    EXPECT_EQ(Drawn.pixel(40, 20), QColor(Qt::red).rgb());
    // The number at the bottom left is black.
    bool Black = false;
    // Only the area below the red fill (y 50 and down) and left of centre is scanned, so black
    // pixels found there come from the number.
    for (int y = 60; y < 80; ++y)
        for (int x = 0; x < 40; ++x)
            Black = Black || Drawn.pixel(x, y) == QColor(Qt::black).rgb();
    EXPECT_TRUE(Black);
    // Past the last picture the cell stays as it was.
    const QImage Empty = Cell(3, 1);
    EXPECT_EQ(Empty.pixel(40, 20), QColor(Qt::white).rgb());
    EXPECT_EQ(Empty.pixel(5, 75), QColor(Qt::white).rgb());
}

TEST_F(ArchiveView, AFailedOpeningLeavesNoArchiveAndTellsWhy) {
    const std::string Good = Dir / "good.wzl", Bad = Dir / "bad.wzl";
    wintest::MakeWzl(Good, 3, [](int) { return Plain(4, 4); });
    ASSERT_TRUE(Window->OpenFile(Good));
    // The picture file holds text and its index holds 40 bytes of 0xff, so neither can be read as
    // an archive.
    wintest::WriteFile(Bad, "not an archive");
    wintest::WriteFile(Dir / "bad.wzx", std::string(40, '\xff'));
    // A failed opening must also drop the archive that was open before it and leave the window as
    // if nothing were open.
    EXPECT_FALSE(Window->OpenFile(Bad));
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(g_boBusy);
    EXPECT_FALSE(Window->View->ProgressBar->isVisible());
    EXPECT_EQ(Window->View->DrawGrid->RowCount(), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Window->Pane(i), "") << i;
    const QStringList M = Prompts.Messages();
    ASSERT_EQ(M.size(), 1);
    EXPECT_TRUE(M[0].startsWith(QString::fromStdString("打开资源文件失败:\r\n" + Bad)))
        << M[0].toStdString();
    // Both stay in the recent list, the newest first.
    ASSERT_EQ(Window->Recent.Count(), 2);
    EXPECT_EQ(Window->Recent[0], Bad);
    // A missing file changes nothing and says nothing.
    EXPECT_FALSE(Window->OpenFile(Dir / "none.wzl"));
    EXPECT_EQ(Prompts.Messages().size(), 1);
}

TEST_F(ArchiveView, NothingOpensWhileACommandRuns) {
    const std::string Path = Dir / "a.wzl";
    wintest::MakeWzl(Path, 3, [](int) { return Plain(4, 4); });
    // While the busy flag is set, opening is refused before any archive is created, and the window
    // may not close.
    g_boBusy = true;
    EXPECT_FALSE(Window->OpenFile(Path));
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(Window->View->MayClose());
    g_boBusy = false;
    EXPECT_TRUE(Window->View->MayClose());
}

// A WZL that its reader found unfit for edits.
class TReadOnlyWzl : public TWzl {
public:
    using TWzl::TWzl;
    void Initialize() override {
        // The base reader runs first, and the archive is marked read-only only after it has
        // loaded, as a damaged index found during reading would be.
        TWzl::Initialize();
        SetReadOnly("damaged index");
    }
};

TEST_F(ArchiveView, AnArchiveThatRefusesEditsSaysSoWhenItOpens) {
    const std::string Path = Dir / "a.wzl";
    wintest::MakeWzl(Path, 3, [](int) { return Plain(4, 4); });
    ASSERT_TRUE(Window->OpenFile(Path, [&] { return std::make_unique<TReadOnlyWzl>(Path); }));
    ASSERT_TRUE(g_GameImages->ReadOnly());
    // The reason given to SetReadOnly appears in pane 4, the ReadOnlyPane chosen in the fixture's
    // style.
    EXPECT_EQ(Window->Pane(4), "damaged index");
    EXPECT_TRUE(Window->View->RefuseReadOnly());
    ASSERT_FALSE(Prompts.Messages().isEmpty());
    EXPECT_TRUE(Prompts.Messages().back().startsWith("文件为只读，不能修改 ！！！"));
}

TEST_F(ArchiveView, TheReadOnlyNoticeLeadsWithItsCauseAndARefusalSaysItOnce) {
    // A long path, whose index is missing.
    const std::string Folder = Dir / std::string(120, 'd');
    std::filesystem::create_directories(Folder);
    const std::string Path = Folder + "/a.wzl";
    wintest::MakeWzl(Path, 3, [](int) { return Plain(4, 4); });
    std::filesystem::remove(Folder + "/a.wzx");
    ASSERT_TRUE(Window->OpenFile(Path));
    ASSERT_TRUE(g_GameImages->ReadOnly());
    const QString Reason = QString::fromStdString("索引文件不存在：文件 “" + Path +
                                                  "” 以只读方式打开，不能修改 ！！！");
    EXPECT_EQ(Window->Pane(4), Reason);
    // Shortened, the notice keeps its cause and drops the end.
    auto* Notice = static_cast<TStatusPane*>(Window->View->ReadOnlyNotice);
    // Narrowing the pane forces it to elide; the shown text must keep its leading cause and end in
    // an ellipsis (U+2026).
    Notice->setFixedWidth(200);
    const QString Shown = Notice->ShownText();
    EXPECT_TRUE(Shown.startsWith("索引文件不存在：")) << Shown.toStdString();
    EXPECT_TRUE(Shown.endsWith(QChar(0x2026))) << Shown.toStdString();
    EXPECT_LT(Shown.size(), Reason.size());
    // A refused edit says once that the file cannot be changed, then the cause.
    EXPECT_TRUE(Window->View->RefuseReadOnly());
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_EQ(
        Prompts.Messages()[0],
        QString::fromStdString("文件为只读，不能修改 ！！！\n索引文件不存在：文件 “" + Path + "”"));
    // The phrase appears once, so the refusal message keeps the notice's cause and drops its own
    // trailing phrase.
    EXPECT_EQ(Prompts.Messages()[0].count("不能修改"), 1);
}

TEST_F(ArchiveView, TheRecentMenuShortensALongPathInItsMiddle) {
    const std::string Short = Dir / "a.wzl";
    std::string Long = Dir.Path();
    // Twelve nested folder names make the path far wider than any menu caption may be.
    for (int i = 0; i < 12; ++i)
        Long += "资源文件备份第" + std::to_string(i) + "批/";
    Long += "怪物图片资源合集.wzl";
    Window->View->AddRecentFile(Short);
    Window->View->AddRecentFile(Long);
    QMenu* Menu = Window->View->PopupMenuDown;
    ASSERT_EQ(Menu->actions().size(), 2);
    // The newest entry comes first, so index 0 is the long path.
    QAction* Item = Menu->actions()[0];
    const QString Path = QString::fromStdString(Long);
    EXPECT_EQ(Item->data().toString(), Path);
    EXPECT_EQ(Item->toolTip(), Path);
    EXPECT_TRUE(Menu->toolTipsVisible());
    // The start of the path and its file name show, the middle gives way.
    const QString Caption = Item->text();
    EXPECT_LT(Caption.size(), Path.size());
    // The caption keeps at least the first 8 characters of the test folder and the whole file
    // name, and must fit the width RecentMenuTextWidth allows.
    EXPECT_TRUE(Caption.startsWith(QString::fromStdString(Dir.Path()).left(8)))
        << Caption.toStdString();
    EXPECT_TRUE(Caption.endsWith("怪物图片资源合集.wzl")) << Caption.toStdString();
    EXPECT_TRUE(Caption.contains(QChar(0x2026)));
    EXPECT_LE(Menu->fontMetrics().horizontalAdvance(Caption), RecentMenuTextWidth(*Menu));
    EXPECT_LT(Menu->sizeHint().width(), Menu->screen()->availableGeometry().width());
    // A short path is shown whole.
    EXPECT_EQ(Menu->actions()[1]->text().toStdString(), Short);
}

TEST_F(ArchiveView, TheRefreshAfterAnEditFollowsThePictureCount) {
    const std::string Path = Dir / "a.wzl";
    wintest::MakeWzl(Path, 25, [](int I) { return Plain(10 + I, 12); });
    ASSERT_TRUE(Window->OpenFile(Path));
    // Row 2, column 4 is picture 24, which is 34 pixels wide.
    ASSERT_TRUE(Window->View->DrawGrid->SelectCell(4, 2));
    g_GameImages->BeginUpdate(0);
    // Ten pictures are added between BeginUpdate and EndUpdate, taking the count from 25 to 35,
    // which needs 4 rows of 10.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(g_GameImages->Add(*Plain(5, 5), 0, 0, 0, nullptr));
    g_GameImages->EndUpdate();
    Window->View->RefreshAfterEdit(g_nSelectIndex);
    EXPECT_EQ(Window->View->DrawGrid->RowCount(), 4);
    EXPECT_EQ(Window->Pane(1), "25/35");
    EXPECT_EQ(Window->Pane(2), "序号:00024 宽:34 高:12 偏移坐标:24,-24");
    // No picture selected any more (it was deleted): nothing is shown.
    Window->View->RefreshAfterEdit(-1);
    EXPECT_TRUE(Window->View->Image->Picture().isNull());
    EXPECT_EQ(Window->Pane(1), "0/35");
    EXPECT_EQ(Window->Pane(2), "");
}

// A WIS archive of four pictures as its reader loads one.
class TQuietWis : public TGameImages {
public:
    explicit TQuietWis(const std::string& FileName) : TGameImages(FileName, t_Wis) {}
    // The archive claims four pictures and marks itself loaded without reading the file, so the
    // one-byte file on disk is never parsed.
    void Initialize() override {
        FImageCount = 4;
        FInitialized = true;
    }
};

TEST_F(ArchiveView, AFailedOpeningLeavesTheWindowAsClosingDoes) {
    int Closed = 0, Cleared = 0;
    Window->View->OnClosed = [&] { ++Closed; };
    Window->View->OnPreviewCleared = [&] { ++Cleared; };
    const std::string Wis = Dir / "a.wis";
    wintest::WriteFile(Wis, "x");
    ASSERT_TRUE(Window->OpenFile(Wis, [&] { return std::make_unique<TQuietWis>(Wis); }));
    // No edits for a WIS archive.
    EXPECT_FALSE(Window->Edit->isEnabled());
    const std::string Bad = Dir / "bad.wzl";
    wintest::WriteFile(Bad, "x");
    EXPECT_FALSE(Window->OpenFile(
        Bad, []() -> std::unique_ptr<TGameImages> { throw std::runtime_error("damaged"); }));
    EXPECT_FALSE(g_GameImages);
    EXPECT_TRUE(Window->Edit->isEnabled());
    // Closed counts the WIS archive being closed once, and the expected message is the path
    // followed by ErrorText of the thrown error.
    EXPECT_EQ(Closed, 1);
    // Opening the second archive emptied the preview, and so did the failure.
    EXPECT_GE(Cleared, 2);
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString("打开资源文件失败:\r\n" + Bad + "\r\n") +
                          ErrorText(std::runtime_error("damaged"))});
}

// The measure by which each editor's window test pins its view tells every value apart: the
// view made with each editor's values, and with each one of them switched to the other's.
TEST_F(ArchiveView, TheMeasureOfTheEditorsViewsTellsEachValueApart) {
    using wintest::TViewBehaviour;
    const std::string Path = Dir / "a.wzl";
    wintest::MakeWzl(Path, wintest::MeasuredPictures, [](int) { return Plain(4, 4); });
    std::vector<TViewBehaviour> Cases;
    // Each editor's behaviour contributes four cases: itself and three copies with one field taken
    // from the other editor, eight cases in all.
    for (const TViewBehaviour& From : {wintest::SaldrevikView, wintest::TormaluneView}) {
        const TViewBehaviour& To =
            From == wintest::SaldrevikView ? wintest::TormaluneView : wintest::SaldrevikView;
        Cases.push_back(From);
        TViewBehaviour B = From;
        B.PaintsWhileBusy = To.PaintsWhileBusy;
        Cases.push_back(B);
        B = From;
        B.NumbersFailedCells = To.NumbersFailedCells;
        Cases.push_back(B);
        B = From;
        B.ProgressStep = To.ProgressStep;
        Cases.push_back(B);
    }
    for (const TViewBehaviour& Want : Cases) {
        SCOPED_TRACE(::testing::PrintToString(Want));
        // A fresh window is built for each case, so the view is constructed with that case's style
        // values.
        Window = std::make_unique<TViewWindow>(
            Dir.Path(), TArchiveView::TStyle{.PaneWidths = {257, 80, 288, 224, 0},
                                             .ProgressStep = Want.ProgressStep,
                                             .PaintWhileBusy = Want.PaintsWhileBusy,
                                             .NumberFailedCells = Want.NumbersFailedCells,
                                             .ReadOnlyPane = 4});
        Window->show();
        // The view is measured only after the window is exposed, since the measure depends on
        // painting.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        EXPECT_EQ(wintest::MeasureView(*Window->View, [&] { return Window->OpenFile(Path); }),
                  Want);
        // The archive is released before the next case's window replaces this one.
        Window->View->LetArchiveGo();
    }
}

} // namespace
