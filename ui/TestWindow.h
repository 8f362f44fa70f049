#pragma once
// For the editors' window tests: small WIL and WZL archives made with the engine, whole-file
// reads and writes, and a fixture around a main window started on a temporary program folder
// with every prompt answered by the test.
#include "ArchiveView.h"
#include "BatchImportDlg.h"
#include "DeleteDialog.h"
#include "ExportDlgBase.h"
#include "GameImages.h"
#include "PreviewImage.h"
#include "Prompts.h"
#include "StatusPane.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "Wil.h"
#include "WindowParts.h"
#include "Wzl.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace wintest {

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

inline std::string ReadFile(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

// A colour of the default palette as 0xRRGGBB.
inline uint32_t PaletteRGB(int Index) {
    const TRGBQuad& C = g_DefaultPalette[size_t(Index)];
    return uint32_t(C.rgbRed) << 16 | uint32_t(C.rgbGreen) << 8 | C.rgbBlue;
}

// Stores the colour 0xRRGGBB at P as the blue, green, red bytes of a 24-bit pixel.
inline void PutRGB(uint8_t* P, uint32_t C) {
    P[0] = uint8_t(C);
    P[1] = uint8_t(C >> 8);
    P[2] = uint8_t(C >> 16);
}

// A left click at the middle of W, delivered to its window at that place as the user's click.
inline void ClickAt(QWidget* W) {
    QWidget* Top = W->window();
    QTest::mouseClick(Top->windowHandle(), Qt::LeftButton, {}, W->mapTo(Top, W->rect().center()));
}

// Picture I of a generated archive.
using TPictureMaker = std::function<std::unique_ptr<TDIB>(int)>;

// Picture I of a generated archive lies at (X0 + I, Y0 - I).
struct TOffsets {
    int X0 = 0, Y0 = 0;
};

// Appends Count pictures made by Make to the archive Images, whose file exists, in one save.
inline void FillArchive(TGameImages& Images, int Count, const TPictureMaker& Make,
                        TOffsets Offsets = {}, uint8_t Compress = 0) {
    Images.Initialize();
    ASSERT_TRUE(Images.Initialized()) << Images.FileName();
    Images.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(Images.Add(*Make(i), Offsets.X0 + i, Offsets.Y0 - i, Compress, nullptr)) << i;
    Images.EndUpdate();
}

// A WZL/WZX pair of Count pictures made by Make (compressed or not).
inline void MakeWzl(const std::string& Path, int Count, const TPictureMaker& Make,
                    TOffsets Offsets = {}, uint8_t Compress = 0,
                    const TArchiveRules& Rules = SaldrevikRules) {
    ASSERT_TRUE(TGameImages(Path, t_Wzl, Rules).CreateFile(8, ""));
    TWzl W(Path, Rules);
    FillArchive(W, Count, Make, Offsets, Compress);
}

// A WIL/WIX pair at Bits of Count pictures made by Make.
inline void MakeWil(const std::string& Path, int Count, int Bits, const TPictureMaker& Make,
                    TOffsets Offsets = {}, const TArchiveRules& Rules = SaldrevikRules) {
    ASSERT_TRUE(TGameImages(Path, t_Wil, Rules).CreateFile(uint8_t(Bits), ""));
    TWil W(Path, Rules);
    FillArchive(W, Count, Make, Offsets);
}

// Damages the zlib stream of picture Index of the compressed WZL at Path (its first bytes
// overwritten), so that the picture cannot be read while its offsets still can.
inline void DamageWzlPicture(const std::string& Path, int Index) {
    int32_t Offset = 0;
    {
        TWzl W(Path);
        W.Initialize();
        ASSERT_TRUE(W.Initialized() && W.Record(Index)) << Path;
        Offset = W.Record(Index)->OffSet;
    }
    std::string Bytes = ReadFile(Path);
    for (int k = 0; k < 8; ++k)
        Bytes.at(size_t(Offset + WzlImageHeaderSize + k)) = '\x5A';
    WriteFile(Path, Bytes);
}

// Another program deletes picture 0 of the WZL at Path; its save replaces the pair. Returns the
// data file's bytes after it.
inline std::string OtherProgramDeletesFirst(const std::string& Path) {
    {
        TWzl Other(Path, SaldrevikRules);
        Other.Initialize();
        EXPECT_TRUE(Other.Delete(0, 0, {})) << Path;
    }
    return ReadFile(Path);
}

// A main window of class TWindow under test, its prompts answered by a TPrompts: Start makes
// it on the fixture's folder and shows it. The fixture ends with no archive open and the busy
// flag clear.
template <class TWindow, class TPrompts = TScriptedPrompts>
class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
    }
    void TearDown() override {
        Window.reset();
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    // Makes the window; Prepare runs before it is shown (timers stopped, recorders put in).
    void Start(const std::function<void(TWindow&)>& Prepare = {}) {
        Window = std::make_unique<TWindow>(Dir.Path());
        if (Prepare) Prepare(*Window);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    TTempFolder Dir;
    TPrompts Prompts;
    std::unique_ptr<TWindow> Window;
};

// A dialog of class TDialog under test, made by the test into Dlg. The fixture ends with the
// dialog gone, no archive open and the busy flag clear.
template <class TDialog> class TDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
    }
    void TearDown() override {
        Dlg.reset();
        g_GameImages.reset();
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }

    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TDialog> Dlg;
};

// A main window that fits its screen: its frame inside the available area, the grid showing
// at least Rows whole rows of cells no lower than the view lets them be, the preview (inside
// its box's frame) at least as high as one of those rows, and the status panes side by side
// inside the bar, none over another and none squeezed to nothing.
inline void ExpectFitsScreen(QMainWindow& Window, const TThumbGrid& Grid,
                             const QScrollArea& Preview, const std::vector<QLabel*>& Panes,
                             int Rows) {
    const QRect Area = Window.screen()->availableGeometry();
    const QRect Frame = Window.frameGeometry();
    EXPECT_TRUE(Area.contains(Frame))
        << Frame.x() << "," << Frame.y() << " " << Frame.width() << "x" << Frame.height() << " in "
        << Area.width() << "x" << Area.height();
    EXPECT_GE(Grid.viewport()->height(), Rows * (Grid.RowHeight() + 1))
        << "grid " << Grid.height() << " in a window of " << Window.height();
    EXPECT_GE(Grid.RowHeight(), TArchiveView::MinRowHeight);
    EXPECT_GE(Preview.height() - 2 * Preview.frameWidth(), Grid.RowHeight())
        << "preview " << Preview.height() << " over a grid of " << Grid.height() << " with rows of "
        << Grid.RowHeight() << " in a window of " << Window.height();
    const QRect Bar = Window.statusBar()->rect();
    for (size_t i = 0; i < Panes.size(); ++i) {
        if (!Panes[i]->isVisible()) continue;
        const QRect Pane = Panes[i]->geometry();
        EXPECT_TRUE(Bar.contains(Pane)) << "pane " << i + 1 << " at " << Pane.x() << " width "
                                        << Pane.width() << " in a bar of " << Bar.width();
        EXPECT_GE(Pane.width(), 20) << "pane " << i + 1;
        for (size_t j = i + 1; j < Panes.size(); ++j) {
            if (Panes[j]->isVisible()) {
                EXPECT_FALSE(Pane.intersects(Panes[j]->geometry()))
                    << "panes " << i + 1 << " and " << j + 1;
            }
        }
    }
}

// Whether Widget shows whole inside Window.
inline bool ShowsInside(QWidget& Window, QWidget& Widget) {
    return Widget.isVisible() &&
           Window.rect().contains(QRect(Widget.mapTo(&Window, QPoint(0, 0)), Widget.size()));
}

// An item of the overflow menu of a toolbar as the user sees it.
struct TMenuItem {
    QString Text;
    bool Enabled = false;
    bool operator==(const TMenuItem&) const = default;
};

// Clicks the overflow button of Bar in Window and, in the menu it opens, the item of Action
// (none: the menu is closed with Escape). The menu's items as it showed them; none when the
// button does not show inside the window or opens no menu.
inline std::vector<TMenuItem> ClickOverflow(QWidget& Window, QToolBar& Bar,
                                            QAction* Action = nullptr) {
    QToolButton* Overflow = ToolBarOverflowButton(&Bar);
    if (!Overflow || !ShowsInside(Window, *Overflow)) return {};
    std::vector<TMenuItem> Items;
    // The menu runs its own event loop once the button is pressed; a button that opens none
    // leaves the timer to die with Guard.
    QObject Guard;
    QTimer::singleShot(0, &Guard, [&] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Menu) return;
        for (QAction* A : Menu->actions())
            if (A->isVisible() && !A->isSeparator()) Items.push_back({A->text(), A->isEnabled()});
        if (Action && Menu->actions().contains(Action) && Action->isEnabled())
            QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(Action).center());
        else
            QTest::keyClick(Menu, Qt::Key_Escape);
    });
    QTest::mouseClick(Overflow, Qt::LeftButton, {}, Overflow->rect().center());
    if (auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) Menu->close();
    return Items;
}

// Every button of Bar (Buttons, in its order) is within the user's reach in Window: it shows
// whole inside the window, or, for the buttons that do not fit, the overflow button shows
// inside the window and its menu lists exactly them in the bar's order, each enabled as its
// button is. Returns the buttons that show.
inline std::vector<QToolButton*> ExpectToolbarWithinReach(QWidget& Window, QToolBar& Bar,
                                                          const std::vector<QToolButton*>& Buttons,
                                                          const std::string& Where) {
    ServePendingEvents();
    std::vector<QToolButton*> Shown;
    std::vector<TMenuItem> Hidden;
    for (QToolButton* B : Buttons) {
        if (ShowsInside(Window, *B) && ShowsInside(Bar, *B))
            Shown.push_back(B);
        else
            Hidden.push_back({B->text(), B->isEnabled()});
    }
    if (!Hidden.empty()) {
        const std::vector<TMenuItem> Items = ClickOverflow(Window, Bar);
        EXPECT_EQ(Items.size(), Hidden.size()) << Where;
        for (size_t i = 0; i < std::min(Items.size(), Hidden.size()); ++i) {
            EXPECT_EQ(Items[i].Text, Hidden[i].Text) << Where << " item " << i;
            EXPECT_EQ(Items[i].Enabled, Hidden[i].Enabled)
                << Where << " " << Items[i].Text.toStdString();
        }
    }
    return Shown;
}

// Gives the command of toolbar button Button of Bar as the user does in Window: a click on
// the button where it shows, else on its item in the overflow menu. False when neither can be
// clicked.
inline bool GiveToolCommand(QWidget& Window, QToolBar& Bar, QToolButton* Button) {
    ServePendingEvents();
    if (ShowsInside(Window, *Button) && ShowsInside(Bar, *Button)) {
        // The left part of a drop-down button gives its command; its arrow lies at the right.
        QTest::mouseClick(Button, Qt::LeftButton, {},
                          QPoint(Button->width() / 3, Button->height() / 2));
        return true;
    }
    bool Listed = false;
    for (const TMenuItem& Item : ClickOverflow(Window, Bar, Button->defaultAction()))
        Listed = Listed || Item.Text == Button->text();
    return Listed;
}

// How a modal dialog stood once shown: its frame, its title, and the buttons and fields that
// did not show whole inside it.
struct TShownDialog {
    QRect Frame;
    QString Title;
    QStringList Outside;
};

// Runs Show, which opens a modal dialog, and reports how that dialog stood; the dialog is then
// closed as Escape closes it. An empty frame when no dialog opened.
inline TShownDialog ShownModalDialog(const std::function<void()>& Show) {
    TShownDialog Shown;
    QObject Guard;
    QTimer::singleShot(0, &Guard, [&] {
        auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!Dialog) return;
        Shown.Frame = Dialog->frameGeometry();
        Shown.Title = Dialog->windowTitle();
        for (QWidget* W : Dialog->findChildren<QWidget*>()) {
            const bool Control = qobject_cast<QAbstractButton*>(W) || qobject_cast<QLineEdit*>(W) ||
                                 qobject_cast<QAbstractSpinBox*>(W);
            if (Control && W->isVisibleTo(Dialog) && !ShowsInside(*Dialog, *W))
                Shown.Outside << W->metaObject()->className() + QStringLiteral(" ") +
                                     (qobject_cast<QAbstractButton*>(W)
                                          ? qobject_cast<QAbstractButton*>(W)->text()
                                          : W->objectName());
        }
        Dialog->reject();
    });
    Show();
    return Shown;
}

// Every kind of prompt the real prompts show over Window, and every dialog Window owns, opens
// with its frame inside the screen's available area and its buttons and fields inside it.
inline void ExpectDialogsInsideScreen(QWidget& Window) {
    const QRect Area = Window.screen()->availableGeometry();
    const QString Filter = QStringLiteral("游戏资源(*.Wil,*.Wzl)|*.Wil;*.Wzl");
    std::vector<std::pair<std::string, std::function<void()>>> Shows = {
        {"open file",
         [&] {
             int F = 1;
             Prompts().OpenFile(&Window, QString(), QString(), Filter, F);
         }},
        {"open files",
         [&] {
             int F = 1;
             Prompts().OpenFiles(&Window, QString(), QString(), Filter, F);
         }},
        {"save file",
         [&] {
             int F = 1;
             Prompts().SaveFileTyped(&Window, QString(), QString(), Filter, F, true, {});
         }},
        {"folder", [&] { Prompts().Folder(&Window, QStringLiteral("选择目录"), QString()); }},
        {"message", [&] { Prompts().Message(&Window, QStringLiteral("图片导入成功 ！！！")); }},
        {"input",
         [&] {
             QString Value;
             Prompts().InputQuery(&Window, QStringLiteral("输入密码"), QStringLiteral("输入密码:"),
                                  Value, true);
         }},
        {"yes/no", [&] { AskOverwrite(&Window, QStringLiteral("/tmp/a.wzl")); }},
    };
    for (QDialog* D : Window.findChildren<QDialog*>())
        Shows.push_back({D->metaObject()->className(), [D] { Prompts().Exec(*D); }});
    for (const auto& [What, Show] : Shows) {
        const TShownDialog Shown = ShownModalDialog(Show);
        ASSERT_FALSE(Shown.Frame.isEmpty()) << What;
        EXPECT_TRUE(Area.contains(Shown.Frame))
            << What << " " << Shown.Title.toStdString() << ": " << Shown.Frame.x() << ","
            << Shown.Frame.y() << " " << Shown.Frame.width() << "x" << Shown.Frame.height()
            << " in " << Area.width() << "x" << Area.height();
        EXPECT_TRUE(Shown.Outside.isEmpty())
            << What << ": " << Shown.Outside.join(", ").toStdString();
    }
}

// Runs the delete dialog Dlg over Start .. Stop in Mode, as its OK button does.
inline void RunDelete(TDeleteDialog& Dlg, int Mode, int Start, int Stop) {
    Dlg.SetMode(Mode);
    Dlg.EditX->setValue(Start);
    Dlg.EditY->setValue(Stop);
    Dlg.BitBtnOKClick();
}

// Answers the batch import dialog Dlg (either editor's): Count empty pictures appended.
template <class TDlg> void RunEmptyBatchImport(TDlg& Dlg, int Count) {
    Dlg.SetContent(3);
    Dlg.SetMode(0);
    Dlg.EditX->setValue(Count);
    Dlg.BitBtnOKClick();
}

// A stand-in archive of Count pictures of 4 x 2 (picture I at (I % 100, -1)) that reads
// nothing from its file: an archive of 100,000 pictures costs a view test nothing.
class TBigArchive : public TGameImages {
public:
    TBigArchive(std::string FileName, int Count, const TArchiveRules& Rules = SaldrevikRules)
        : TGameImages(std::move(FileName), t_Wzl, Rules), FCount(Count) {}
    void Initialize() override {
        FImageCount = FCount;
        FInitialized = true;
    }
    std::unique_ptr<TGraphic> Get(int Index, int& px, int& py) override {
        if (Index < 0 || Index >= FImageCount) return nullptr;
        px = Index % 100;
        py = -1;
        return NewArchiveDIB(4, 2, 8);
    }

private:
    int FCount;
};

// What either editor's window W shows after an archive of 100,000 pictures (OpenBig opens a
// TBigArchive) was closed with a cell near its end selected, and a small one of SmallCount
// pictures opened (OpenSmall), whose kind text is SmallKind: its first picture is selected in
// the grid, the status, the preview and where the batch import, the batch export and the
// single export start. Status pane 2 shows the big archive's positions whole. Ctrl+End then
// selects the empty cell after the last picture, which shows no picture.
template <class TWindow>
void ExpectNothingLeftOfTheLastArchive(TWindow& W, TScriptedPrompts& Prompts,
                                       const std::function<void()>& OpenBig,
                                       const std::function<void()>& OpenSmall, int SmallCount,
                                       const QString& SmallKind) {
    OpenBig();
    ASSERT_TRUE(g_GameImages);
    ASSERT_EQ(g_GameImages->ImageCount(), 100000);
    auto* Position = static_cast<TStatusPane*>(W.StatusPane2);
    ASSERT_TRUE(W.DrawGrid->SelectCell(9, 9987));
    EXPECT_EQ(Position->text(), "99880/100000");
    // The bar lays out its panes anew before the user sees them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Position->ShownText() == Position->text(); }))
        << Position->ShownText().toStdString() << " in " << Position->width();
    // On a bar too narrow for every pane too: the other panes give way.
    const QSize Designed = W.size();
    W.resize(480, Designed.height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Position->ShownText() == Position->text(); }))
        << Position->ShownText().toStdString() << " in " << Position->width() << " of "
        << W.width();
    W.resize(Designed);
    ASSERT_TRUE(W.DrawGrid->SelectCell(8, 9987));
    EXPECT_EQ(g_nSelectIndex, 99878);
    W.RzToolButtonCloseFileClick();
    ASSERT_FALSE(g_GameImages);

    OpenSmall();
    ASSERT_TRUE(g_GameImages);
    ASSERT_EQ(g_GameImages->ImageCount(), SmallCount);
    EXPECT_EQ(W.DrawGrid->Col(), 0);
    EXPECT_EQ(W.DrawGrid->Row(), 0);
    EXPECT_EQ(W.DrawGrid->Selection(), QRect(0, 0, 1, 1));
    EXPECT_EQ(W.DrawGrid->TopRow(), 0);
    EXPECT_EQ(g_nSelectIndex, 0);
    EXPECT_EQ(W.CellIndex(), 0);
    EXPECT_EQ(W.StatusPane2->text(), QString("1/%1").arg(SmallCount));
    EXPECT_TRUE(W.StatusPane3->text().startsWith("序号:00000 宽:"))
        << W.StatusPane3->text().toStdString();
    EXPECT_FALSE(W.Image->Picture().isNull());

    // The dialogs start at that picture.
    int ImportStart = -2, ExportStart = -2;
    Prompts.OnExec = [&](QDialog& D) {
        if (auto* Import = dynamic_cast<TBatchImportDlgBase*>(&D))
            ImportStart = Import->EditX->value();
        if (auto* Export = dynamic_cast<TExportDlgBase*>(&D)) ExportStart = Export->EditX->value();
        return 0;
    };
    W.ToolButtonAddMany->click();
    W.ToolButtonSaveManyBMP->click();
    Prompts.OnExec = nullptr;
    EXPECT_EQ(ImportStart, 0);
    EXPECT_EQ(ExportStart, 0);
    // So does the single export: its file is named after picture 0 (cancelled here).
    Prompts.Asked.clear();
    W.ToolButtonSaveBMP->click();
    ASSERT_FALSE(Prompts.Asked.empty());
    EXPECT_EQ(Prompts.Asked.back().Kind, "save");
    EXPECT_TRUE(Prompts.Asked.back().Value.endsWith("00000"))
        << Prompts.Asked.back().Value.toStdString();

    // Ctrl+End: the empty cell after the last picture; the status shows no picture.
    W.DrawGrid->setFocus();
    QTest::keyClick(W.DrawGrid, Qt::Key_End, Qt::ControlModifier);
    const int Last = W.DrawGrid->RowCount() * W.DrawGrid->ColCount() - 1;
    ASSERT_GE(Last, SmallCount);
    EXPECT_EQ(W.CellIndex(), Last);
    EXPECT_EQ(g_nSelectIndex, Last);
    EXPECT_EQ(W.StatusPane2->text(), QString("0/%1").arg(SmallCount));
    EXPECT_TRUE(W.StatusPane3->text().isEmpty()) << W.StatusPane3->text().toStdString();
    EXPECT_EQ(W.StatusPane4->text(), SmallKind);
    EXPECT_TRUE(W.Image->Picture().isNull());
    // Ctrl+Home: the first picture again.
    QTest::keyClick(W.DrawGrid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(W.StatusPane2->text(), QString("1/%1").arg(SmallCount));
    EXPECT_FALSE(W.Image->Picture().isNull());
}

} // namespace wintest
