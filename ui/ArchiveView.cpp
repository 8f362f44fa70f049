#include "ArchiveView.h"

#include "EditRecovery.h"
#include "ErrorText.h"
#include "ExportWorker.h"
#include "PreviewImage.h"
#include "Prompts.h"
#include "QtText.h"
#include "RecentFiles.h"
#include "StatusPane.h"
#include "Streams.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "WindowParts.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>
#include <mutex>
#include <stdexcept>

TArchiveView::TArchiveView(QMainWindow* Window, TStyle Style, TStringList& Recent)
    : QObject(Window), FWindow(Window), FStyle(std::move(Style)), FRecent(Recent) {}

// ---- building ----

QScrollArea* TArchiveView::BuildPreview(QWidget* Parent, QWidget* Ground) {
    ScrollBox = new QScrollArea(Parent);
    // On a short screen the preview gives room to the grid's rows (KeepGridRows).
    ScrollBox->setMinimumHeight(1);
    if (FStyle.PreviewOnGround && Ground) {
        ScrollBox->setWidgetResizable(true);
        ScrollBox->setFrameShape(QFrame::StyledPanel);
        ScrollBox->setWidget(Ground);
        Image = new TPreviewImage(Ground);
    } else {
        ScrollBox->setWidgetResizable(false);
        ScrollBox->setAlignment(Qt::AlignCenter);
        Image = new TPreviewImage();
        ScrollBox->setWidget(Image);
    }
    PopupMenu = new QMenu(FWindow);
    PopupMenu_Transparent = PopupMenu->addAction(QStringLiteral("透明显示"));
    PopupMenu_Transparent->setCheckable(true);
    Image->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu->popup(Image->mapToGlobal(P)); });
    connect(PopupMenu_Transparent, &QAction::triggered, this, [this] {
        if (OnTransparentClick) OnTransparentClick();
    });
    return ScrollBox;
}

QProgressBar* TArchiveView::BuildProgressBar(QWidget* Parent) {
    ProgressBar = new QProgressBar(Parent);
    if (FStyle.SlimProgress) {
        ProgressBar->setFixedHeight(8);
        ProgressBar->setTextVisible(false);
    } else {
        ProgressBar->setTextVisible(true);
    }
    ProgressBar->hide();
    return ProgressBar;
}

TThumbGrid* TArchiveView::BuildGrid(QWidget* Parent) {
    DrawGrid = new TThumbGrid(Parent);
    DrawGrid->SetColCount(10);
    DrawGrid->SetCellSize(CellSize, CellSize);
    DrawGrid->SetRowCount(1);
    DrawGrid->OnDrawCell = [this](QPainter& P, int C, int R, const QRect& Rect) {
        DrawCell(P, C, R, Rect);
    };
    DrawGrid->OnSelectCell = [this](int C, int R, bool& CanSelect) {
        if (OnSelectCell) OnSelectCell(C, R, CanSelect);
    };
    // While a command runs the grid reads nothing from the archive and keeps what it showed.
    if (!FStyle.PaintWhileBusy) DrawGrid->IsBusy = [] { return g_boBusy; };
    return DrawGrid;
}

void TArchiveView::BuildStatusPanes(QStatusBar* Bar) {
    // On a bar too narrow for every pane, the read-only notice keeps room as a pane of four
    // fifths of the path's width would: its cause stays readable. Where the bar has room (the
    // window at its designed size), the panes of their own width keep it and the notice takes
    // the rest.
    const int NoticeShare = FStyle.PaneWidths.empty() ? -1 : FStyle.PaneWidths.front() * 4 / 5;
    for (size_t i = 0; i < FStyle.PaneWidths.size(); ++i)
        Panes.push_back(AddStatusPane(Bar, FStyle.PaneWidths[i],
                                      int(i) == FStyle.ReadOnlyPane ? NoticeShare : -1));
    TStatusPane* Notice = nullptr;
    if (FStyle.ReadOnlyPane >= 0) {
        Notice = static_cast<TStatusPane*>(Panes[size_t(FStyle.ReadOnlyPane)]);
    } else {
        Notice = new TStatusPane(Bar);
        Bar->addPermanentWidget(Notice, std::max(1, NoticeShare));
        Notice->hide();
    }
    // A reason leads with its cause: a shortened notice keeps it in view.
    Notice->SetElideMode(Qt::ElideRight);
    ReadOnlyNotice = Notice;
}

void TArchiveView::KeepGridRows(QSplitter* Splitter) {
    FSplitter = Splitter;
    Splitter->installEventFilter(this);
}

bool TArchiveView::eventFilter(QObject* Watched, QEvent* Event) {
    // The splitter shares out its new size after its filters ran: the rows are fitted after.
    // A window gets its first size before it is shown (its resize event comes before it is
    // visible): the rows are fitted when it shows too.
    if (Watched == FSplitter && (Event->type() == QEvent::Resize || Event->type() == QEvent::Show))
        QMetaObject::invokeMethod(
            this, [this] { FitGridRows(); }, Qt::QueuedConnection);
    return QObject::eventFilter(Watched, Event);
}

void TArchiveView::FitGridRows() {
    // Only the sizes the user meets count: the layout passes through others before the
    // window is shown.
    if (!FSplitter->isVisible()) return;
    const QList<int> Sizes = FSplitter->sizes();
    if (Sizes.size() != 2) return;
    const int Total = Sizes[0] + Sizes[1];
    if (Total <= 0) return;
    // Besides its rows the grid needs its frame and a horizontal scroll bar (a narrow window
    // shows one); besides the preview the pane above holds the toolbar and the preview box's
    // frame.
    const int GridExtra =
        2 * DrawGrid->frameWidth() + DrawGrid->horizontalScrollBar()->sizeHint().height();
    // A pane the user dragged shut no longer lays out its parts: its least height holds them
    // with the box at its least.
    const QWidget* Pane = FSplitter->widget(0);
    const int PaneLeast = Pane->minimumSizeHint().height();
    const int Above = (Sizes[0] >= PaneLeast ? Sizes[0] - ScrollBox->height()
                                             : PaneLeast - ScrollBox->minimumHeight()) +
                      2 * ScrollBox->frameWidth();
    auto GridNeed = [&](int Row) { return MinGridRows * (Row + 1) + GridExtra; };
    auto Fits = [&](int Row) { return Above + Row + GridNeed(Row) <= Total; };
    int Row = CellSize;
    while (Row > MinRowHeight && !Fits(Row))
        --Row;
    if (Row != DrawGrid->RowHeight()) DrawGrid->SetCellSize(DrawGrid->ColWidth(), Row);
    const int Need = GridNeed(Row);
    // With lowered rows the preview's row of height is what they were lowered for.
    if (Sizes[1] >= Need && (Row == CellSize || Sizes[0] >= Above + Row)) return;
    const int Grid = std::min(Need, Total);
    FSplitter->setSizes({Total - Grid, Grid});
}

QString TArchiveView::ReadOnlyText(const TGameImages& Images) {
    if (!Images.ReadOnly()) return {};
    if (!Images.ReadOnlyReason().empty()) return Q(Images.ReadOnlyReason());
    if (!Images.OpenWarning().empty()) return Q(Images.OpenWarning());
    return QStringLiteral("只读打开：不能修改此文件");
}

void TArchiveView::BuildRecentMenu(QToolButton* OpenButton) {
    PopupMenuDown = new QMenu(FWindow);
    // A shortened path shows whole under the mouse.
    PopupMenuDown->setToolTipsVisible(true);
    OpenButton->setMenu(PopupMenuDown);
    OpenButton->setPopupMode(QToolButton::MenuButtonPopup);
    OpenButton->setMinimumWidth(OpenButton->minimumWidth() + 14);
    connect(PopupMenuDown, &QMenu::triggered, this, [this](QAction* Item) {
        if (Item && OnRecentFile) OnRecentFile(Item->data().toString().toStdString());
    });
}

void TArchiveView::SetEditButtons(std::vector<QToolButton*> Buttons,
                                  std::function<void(QToolButton*, bool)> Enable) {
    FEditButtons = std::move(Buttons);
    FEnable = std::move(Enable);
}

void TArchiveView::EnableEditButtons(bool Enabled) {
    for (QToolButton* B : FEditButtons) {
        if (FEnable)
            FEnable(B, Enabled);
        else
            B->setEnabled(Enabled);
    }
}

// ---- opening and closing ----

bool TArchiveView::OpenArchive(const std::string& FileName, const TOpening& How) {
    TBusyGuard Busy;
    if (!Busy.Acquired()) return false;
    if (!FileExists(FileName)) return false;
    if (g_GameImages) ClearView();
    AddRecentFile(FileName);
    // The archive is built in a local and becomes g_GameImages only once it has loaded, so a
    // failed opening leaves no archive open, and nothing reads a half-open one meanwhile.
    std::unique_ptr<TGameImages> Images;
    try {
        Images = How.Create();
        if (!Images) throw std::runtime_error("文件类型无法识别");
        if (FStyle.ProgressFromStart) {
            ProgressBar->setMaximum(0);
            ProgressBar->setValue(0);
            ProgressBar->show();
            QCoreApplication::processEvents();
        }
        Images->OnBeginRead = [this](TGameImages* A) { ArchiveBeginRead(A); };
        Images->OnRead = [this](TGameImages* A) { ArchiveRead(A); };
        Images->OnEndRead = [this](TGameImages* A) { ArchiveEndRead(A); };
        if (How.Unlock) How.Unlock(*Images);
        Images->Initialize();
        // A reader that loads without progress events (a WIS index) leaves the bar shown.
        ArchiveEndRead(Images.get());
        // A reader that leaves the archive closed has not opened it: shown as open it would
        // take edits that are never saved.
        if (!Images->Initialized())
            throw std::runtime_error(
                (How.WhyNotRead ? How.WhyNotRead(*Images) : FStyle.NotReadReason).toStdString());
        FKindText = How.KindText(*Images);
        Panes[3]->setText(FKindText);
        EnableEditButtons(Images->ImageType() != t_Wis);

        g_GameImages = std::move(Images);
        const QString Warning = TellReadState();
        SizeGrid();
        DrawGrid->DropThumbnails(true);
        Image->update();
        // A notice from the start gives way to the archive's panes.
        FWindow->statusBar()->clearMessage();
        Panes[0]->setText(Q(FileName));
        Panes[1]->setText(QStringLiteral("0/") + QString::number(g_GameImages->ImageCount()));
        FitCountPane();
        if (OnOpened) OnOpened(*g_GameImages);
        // The new archive starts at its first picture: the grid's current cell, the status,
        // the preview and what the commands and dialogs take all speak of it (an empty archive:
        // of no picture). Nothing is left of the last archive's selection.
        DrawGrid->horizontalScrollBar()->setValue(0);
        DrawGrid->SetTopRow(0);
        DrawGrid->SelectCell(0, 0);
        // The warning is told once, in a box over the open archive.
        if (!Warning.isEmpty()) ShowMessage(FWindow, Warning);
        return true;
    } catch (...) {
        // Opening catches every error: the half-opened archive is freed, and unless the user
        // cancelled the password question, the failure is told with its reason.
        QString Reason;
        bool Cancelled = false;
        try {
            throw;
        } catch (const TOpeningCancelled&) {
            Cancelled = true;
        } catch (const std::exception& E) {
            Reason = ErrorText(E);
        } catch (...) {
        }
        Images.reset();
        ProgressBar->hide();
        if (OnReading) OnReading(false);
        // The window is left as closing leaves it.
        LetArchiveGo();
        if (!Cancelled) ShowOpenFailure(FWindow, Q(FileName), Reason);
        return false;
    }
}

void TArchiveView::ClearView() {
    for (QLabel* Pane : Panes)
        Pane->clear();
    ReadOnlyNotice->clear();
    if (FStyle.ReadOnlyPane < 0) ReadOnlyNotice->hide();
    g_GameImages.reset();
    FKindText.clear();
    FitCountPane();
    DrawGrid->SetRowCount(1);
    // No cell of the archive let go stays selected (with no archive the selection event does
    // nothing).
    DrawGrid->SelectCell(0, 0);
    g_nSelectCol = g_nSelectRow = g_nSelectIndex = 0;
    g_nImageWidth = g_nImageHeight = g_nImageX = g_nImageY = 0;
    DrawGrid->DropThumbnails(true);
    ClearPreview();
}

void TArchiveView::FitCountPane() {
    if (Panes.size() < 2) return;
    auto* Pane = static_cast<TStatusPane*>(Panes[1]);
    const int Designed = FStyle.PaneWidths.size() > 1 ? FStyle.PaneWidths[1] : 0;
    if (Designed <= 0) return;
    int Need = 0;
    if (g_GameImages) {
        // The widest position of the archive: as many digits before the "/" as after it.
        const QString Count = QString::number(g_GameImages->ImageCount());
        Need =
            Pane->fontMetrics().horizontalAdvance(Count + "/" + Count) + 2 * Pane->frameWidth() + 6;
    }
    // However narrow the bar, the position shows whole; the other panes give way.
    Pane->setMinimumWidth(Need);
    const int Width = std::max(Designed, Need);
    if (Width == Pane->maximumWidth()) return;
    Pane->SetWidth(Width);
    // A narrower bar shares its room by the panes' stretch: the pane's share grows with it.
    auto* Bar = qobject_cast<QStatusBar*>(Pane->parentWidget());
    if (!Bar || FStyle.ReadOnlyPane == 1) return;
    Bar->removeWidget(Pane);
    Bar->insertWidget(1, Pane, TStatusPane::Share(Width));
    Pane->show();
}

void TArchiveView::LetArchiveGo() {
    ClearView();
    EnableEditButtons(true);
    if (OnClosed) OnClosed();
}

void TArchiveView::CloseCommand() {
    if (!g_GameImages || g_boBusy) return;
    LetArchiveGo();
}

QString TArchiveView::TellReadState() {
    if (!g_GameImages) return {};
    // An archive that refuses edits says why where the user looks before editing.
    ReadOnlyNotice->setText(ReadOnlyText(*g_GameImages));
    if (FStyle.ReadOnlyPane < 0) ReadOnlyNotice->setVisible(g_GameImages->ReadOnly());
    // Files found damaged (an index that does not fit its data file, entries left empty)
    // open read-only with a warning.
    return Q(g_GameImages->OpenWarning());
}

QString TArchiveView::ReloadArchive() {
    if (!g_GameImages) return {};
    // What the cells show comes from the files again.
    DrawGrid->DropThumbnails();
    QString Closed;
    const bool Read =
        ReloadAfterFailedEdit(*g_GameImages, [this, &Closed](const std::string& Reason) {
            if (Log) Log("Reading the archive again failed: " + Reason);
            Closed = ArchiveClosedText(Reason);
            LetArchiveGo();
        });
    // Read again, the archive is told as an opening tells it.
    return Read ? TellReadState() : Closed;
}

bool TArchiveView::RecoverFromChangedFiles(const std::exception& E, QString& Text) {
    if (!g_GameImages || ErrorInfoOf(E).Kind != TErrorKind::FileChangedByOther) return false;
    Text = ErrorText(E);
    bool Lost = false;
    DrawGrid->DropThumbnails();
    ReloadAfterFailedEdit(*g_GameImages, [&](const std::string& Reason) {
        Lost = true;
        Text += QStringLiteral("\r\n") + ArchiveClosedText(Reason);
        if (Log) Log("Reading the archive again failed: " + Reason);
        LetArchiveGo();
    });
    if (!Lost) {
        Text += QStringLiteral("\r\n已从磁盘重新读取资源文件");
        // Read again, the archive is told as an opening tells it.
        if (const QString Warning = TellReadState(); !Warning.isEmpty())
            Text += QStringLiteral("\r\n") + Warning;
        SizeGrid();
    }
    return true;
}

TRunRecovery TArchiveView::RunRecovery() {
    return {.ChangedFiles = [this](const std::exception& E,
                                   QString& Text) { return RecoverFromChangedFiles(E, Text); },
            .Reload = [this] { return ReloadArchive(); }};
}

bool TArchiveView::RefuseReadOnly() {
    if (!g_GameImages || !g_GameImages->ReadOnly()) return false;
    ShowMessage(FWindow, ReadOnlyRefusalText(ReadOnlyRefused, g_GameImages->ReadOnlyReason()));
    return true;
}

bool TArchiveView::MayClose() const {
    return !g_boBusy && GetRunningThreadCount() == 0;
}

// ---- reading ----

void TArchiveView::ArchiveBeginRead(TGameImages* Sender) {
    FReadCount = 0;
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(std::max(0, Sender->ImageCount()));
    ProgressBar->show();
    // Brings the bar at the foot of the preview into view.
    ScrollBox->verticalScrollBar()->setValue(ScrollBox->height());
    if (OnReading) OnReading(true);
    QCoreApplication::processEvents();
    FProgressPump.Start();
}

void TArchiveView::ArchiveRead(TGameImages*) {
    ++FReadCount;
    // The bar is redrawn and pending messages processed a few dozen times a second at most,
    // not once per picture: an archive of 100,000 pictures would otherwise spend its time
    // repainting.
    if (FReadCount % std::max(1, FStyle.ProgressStep) != 0 || !FProgressPump.Due()) return;
    ProgressBar->setValue(std::min(FReadCount, ProgressBar->maximum()));
    QCoreApplication::processEvents();
}

void TArchiveView::ArchiveEndRead(TGameImages*) {
    ProgressBar->setValue(ProgressBar->maximum());
    ProgressBar->hide();
    if (OnReading) OnReading(false);
}

// ---- the grid and the preview ----

int TArchiveView::CellIndex() const {
    return DrawGrid->Row() * DrawGrid->ColCount() + DrawGrid->Col();
}

void TArchiveView::SizeGrid() {
    if (!g_GameImages) return;
    DrawGrid->SetRowCount(g_GameImages->ImageCount() / DrawGrid->ColCount() + 1);
    // An edit may have given the count another digit: status pane 2 keeps its positions whole.
    FitCountPane();
}

void TArchiveView::DrawCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect) {
    if (!g_GameImages) return;
    if (g_boBusy && !FStyle.PaintWhileBusy) return;
    const int Index = ACol + ARow * DrawGrid->ColCount();
    if (Index < 0 || Index >= g_GameImages->ImageCount()) return;
    try {
        // Export workers may read the archive meanwhile (a window that paints while busy):
        // they take its lock too.
        std::lock_guard<TGameImages> Guard(*g_GameImages);
        if (DrawPicture) DrawPicture(Painter, *g_GameImages, Index, Rect);
    } catch (...) {
        // A picture that cannot be drawn leaves its cell as painted so far.
        if (!FStyle.NumberFailedCells) return;
    }
    DrawCellNumber(Painter, Rect, Index);
}

std::unique_ptr<TGraphic> TArchiveView::SelectPicture(int ACol, int ARow, bool& InRange) {
    InRange = false;
    if (!g_GameImages) return nullptr;
    const int Index = ACol + ARow * DrawGrid->ColCount();
    g_nSelectCol = ACol;
    g_nSelectRow = ARow;
    g_nSelectIndex = Index;
    g_nImageX = 0;
    g_nImageY = 0;
    if (Index < 0 || Index >= g_GameImages->ImageCount()) return nullptr;
    InRange = true;
    std::unique_ptr<TGraphic> Picture;
    try {
        // Export workers read the archive under its lock.
        std::lock_guard<TGameImages> Guard(*g_GameImages);
        Picture = g_GameImages->Get(Index, g_nImageX, g_nImageY);
    } catch (...) {
        // A picture that cannot be read is not shown.
        return nullptr;
    }
    if (!Picture) return nullptr;
    g_nImageWidth = Picture->Width();
    g_nImageHeight = Picture->Height();
    return Picture;
}

void TArchiveView::ClearPreview() {
    Image->Clear();
    if (OnPreviewCleared) OnPreviewCleared();
}

void TArchiveView::ScrollPreviewHome() {
    ScrollBox->horizontalScrollBar()->setValue(0);
    ScrollBox->verticalScrollBar()->setValue(0);
}

void TArchiveView::ShowPictureInfo(int Index) {
    if (!g_GameImages) return;
    Panes[1]->setText(QString::number(Index + 1) + "/" +
                      QString::number(g_GameImages->ImageCount()));
    Panes[2]->setText(QString::asprintf("序号:%.5d 宽:%d 高:%d 偏移坐标:%d,%d", Index,
                                        g_nImageWidth, g_nImageHeight, g_nImageX, g_nImageY));
}

void TArchiveView::ShowNoPicture() {
    ClearPreview();
    if (!g_GameImages) return;
    Panes[1]->setText(QStringLiteral("0/") + QString::number(g_GameImages->ImageCount()));
    Panes[2]->clear();
    Panes[3]->setText(FKindText);
}

void TArchiveView::ShowSelectedAgain() {
    bool CanSelect = true;
    if (OnSelectCell) OnSelectCell(g_nSelectCol, g_nSelectRow, CanSelect);
}

void TArchiveView::RefreshSelection() {
    ClearPreview();
    g_nImageWidth = g_nImageHeight = g_nImageX = g_nImageY = 0;
    if (!g_GameImages) return;
    if (g_nSelectIndex < 0 || g_nSelectIndex >= g_GameImages->ImageCount()) return;
    ShowSelectedAgain();
}

void TArchiveView::RefreshAfterEdit(int Index) {
    if (!g_GameImages) return;
    SizeGrid();
    // The edit may have changed what every cell shows.
    DrawGrid->DropThumbnails();
    if (Index < 0 || Index >= g_GameImages->ImageCount()) {
        // The deleted picture leaves the preview and the status, and a cell past the last
        // picture shows none.
        ShowNoPicture();
        return;
    }
    RefreshSelection();
    ShowPictureInfo(Index);
}

void TArchiveView::RefreshStatus(int Index) {
    if (!g_GameImages) return;
    SizeGrid();
    DrawGrid->DropThumbnails();
    if (Index >= g_GameImages->ImageCount()) {
        // A cell past the last picture shows none.
        ShowNoPicture();
        return;
    }
    RefreshSelection();
    ShowPictureInfo(Index);
}

// ---- recent files ----

void TArchiveView::LoadRecentFiles() {
    ::LoadRecentFiles(FRecent, RecentFilesFileName(g_sAppPath), FStyle.CreateRecentFile);
    ::BuildRecentMenu(*PopupMenuDown, FRecent);
}

void TArchiveView::AddRecentFile(const std::string& Path) {
    ::AddRecentFile(FRecent, *PopupMenuDown, RecentFilesFileName(g_sAppPath), Path);
}
