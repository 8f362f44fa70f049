#include "Main.h"
#include "ErrorText.h"

#include "Application.h"
#include "ChangePassword.h"
#include "ConvertDlgMain.h"
#include "CreateData.h"
#include "DelDlgMain.h"
#include "Drawing.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "InPutDlgMain.h"
#include "InPutManyDlgMain.h"
#include "Korvelund.h"
#include "OutPutDlgMain.h"
#include "PassWordManage.h"
#include "ProgramFolder.h"
#include "Prompts.h"
#include "RecentFiles.h"
#include "StatusPane.h"
#include "Streams.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "WindowParts.h"
#include "WindowPlacement.h"
#include "Wzl.h"
#include "XYDlgMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>
#include <filesystem>

std::unique_ptr<TStringList> g_RecentFiles;
std::string g_sCurrentDir;

namespace {

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

std::string S(const QString& Q) {
    return Q.toStdString();
}

bool DirectoryExists(const std::string& Path) {
    std::error_code Ec;
    return !Path.empty() && std::filesystem::is_directory(Path, Ec);
}

std::string WithSlash(std::string Folder) {
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    return Folder;
}

} // namespace

TImageType GetArchiveKind(const std::string& FileName) {
    const std::string Ext = LowerAscii(ExtractFileExt(FileName));
    if (Ext == ".wis") return t_Wis;
    if (Ext == ".wzl") return t_Wzl;
    if (Ext == ".pak") {
        uint8_t Head[13] = {};
        size_t Got = 0;
        {
            TFileStream F(FileName, TFileMode::OpenRead);
            Got = F.Read(Head, sizeof Head);
        }
        return PakVersionOf(Head, Got) >= 0 ? t_Korvelund : t_Wil;
    }
    return t_Wil;
}

// ---- TfrmMain ----

TfrmMain::TfrmMain(const std::string& AppPath) : QMainWindow(nullptr) {
    ArchiveFactory = CreateGameImages;
    OpenUrl = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
    std::srand(unsigned(std::time(nullptr)));
    g_sAppPath =
        AppPath.empty() ? ProgramFolder(ExecutableFolder(), "Saldrevik") : WithSlash(AppPath);
    if (auto* App = qobject_cast<TGuardedApplication*>(QCoreApplication::instance()))
        App->OnException = [this](const std::string& Message) { OnProgramException(Message); };
    g_ProcessMessages = [] { QCoreApplication::processEvents(); };
    g_RecentFiles = std::make_unique<TStringList>();
    BuildWindow();
    frmInPutManyDlg = new TfrmInPutManyDlg(this);
    frmDelDlg = new TfrmDelDlg(this);
    frmConvertDlg = new TfrmConvertDlg(this);
    frmOutPutDlg = new TfrmOutPutDlg(this);
    TimerStart->start();
    QString Caption = QStringLiteral("[Saldrevik] 资源编辑器(Wil, Wis, Wzl, Pak) ");
    if (sizeof(void*) == 8) Caption += QStringLiteral(" 64位");
    setWindowTitle(Caption);
}

TfrmMain::~TfrmMain() {
    // Its export workers read the open archive; they end with it.
    delete frmOutPutDlg;
    frmOutPutDlg = nullptr;
    g_GameImages.reset();
    g_RecentFiles.reset();
    g_ProcessMessages = nullptr;
    if (auto* App = qobject_cast<TGuardedApplication*>(QCoreApplication::instance()))
        App->OnException = nullptr;
}

QToolButton* TfrmMain::AddToolButton(const QString& Caption, int Icon) {
    return ::AddToolButton(RzToolbar1, Caption, QStyle::StandardPixmap(Icon));
}

void TfrmMain::BuildWindow() {
    QFont Font = WindowFont();
    Font.setPointSize(9);
    setFont(Font);

    SplitterMain = new QSplitter(Qt::Horizontal, this);
    setCentralWidget(SplitterMain);

    SplitterLeft = new QSplitter(Qt::Vertical, SplitterMain);
    ShellModel = new QFileSystemModel(this);
    ShellModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    ShellModel->setRootPath(QStringLiteral("/"));
    RzShellTree1 = new QTreeView(SplitterLeft);
    RzShellTree1->setModel(ShellModel);
    RzShellTree1->setRootIndex(ShellModel->index(QStringLiteral("/")));
    for (int c = 1; c < ShellModel->columnCount(); ++c)
        RzShellTree1->hideColumn(c);
    RzShellTree1->setHeaderHidden(true);
    RzShellTree1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxFileName = new QListWidget(SplitterLeft);
    ListBoxFileName->setToolTip(QStringLiteral("Ctrl + F 查找文件"));
    SplitterLeft->addWidget(RzShellTree1);
    SplitterLeft->addWidget(ListBoxFileName);

    RzSplitter1 = new QSplitter(Qt::Vertical, SplitterMain);
    auto* Top = new QWidget(RzSplitter1);
    auto* TopLayout = new QVBoxLayout(Top);
    TopLayout->setContentsMargins(0, 0, 0, 0);
    TopLayout->setSpacing(0);
    RzToolbar1 = new QToolBar(Top);
    RzToolbar1->setIconSize(QSize(24, 24));
    TopLayout->addWidget(RzToolbar1);

    using SP = QStyle::StandardPixmap;
    ToolButtonOpenFile = AddToolButton(QStringLiteral("打开"), SP::SP_DialogOpenButton);
    ToolButtonCreateFile = AddToolButton(QStringLiteral("新建"), SP::SP_FileIcon);
    ToolButtonPassWord = AddToolButton(QStringLiteral("密码管理"), SP::SP_FileDialogDetailedView);
    ToolButtonChangePassWord =
        AddToolButton(QStringLiteral("密码更改"), SP::SP_FileDialogContentsView);
    ToolButtonAdd = AddToolButton(QStringLiteral("导入"), SP::SP_ArrowDown);
    ToolButtonSaveBMP = AddToolButton(QStringLiteral("导出"), SP::SP_ArrowUp);
    ToolButtonAddMany = AddToolButton(QStringLiteral("批量导入"), SP::SP_FileDialogNewFolder);
    ToolButtonSaveManyBMP = AddToolButton(QStringLiteral("批量导出"), SP::SP_DirOpenIcon);
    ToolButtonXY = AddToolButton(QStringLiteral("坐标"), SP::SP_FileDialogInfoView);
    ToolButtonDel = AddToolButton(QStringLiteral("删除"), SP::SP_TrashIcon);
    ToolButtonConvertData = AddToolButton(QStringLiteral("数据转换"), SP::SP_BrowserReload);
    RzToolButtonCloseFile = AddToolButton(QStringLiteral("关闭文件"), SP::SP_DialogCloseButton);
    ToolButtonHomePage = AddToolButton(QStringLiteral("官方网站"), SP::SP_DriveNetIcon);
    RzToolButtonChangeImageSize = AddToolButton(QStringLiteral("优化"), SP::SP_ArrowRight);
    RzToolButtonChangeImageSizeAll =
        AddToolButton(QStringLiteral("优化所有"), SP::SP_MediaSeekForward);
    ToolButtonClose = AddToolButton(QStringLiteral("退出"), SP::SP_DialogCancelButton);

    PopupMenuDown = new QMenu(this);
    ToolButtonOpenFile->setMenu(PopupMenuDown);
    ToolButtonOpenFile->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButtonOpenFile->setMinimumWidth(ToolButtonOpenFile->minimumWidth() + 14);
    connect(ToolButtonOpenFile, &QToolButton::clicked, this, [this] { ToolButtonOpenFileClick(); });
    connect(PopupMenuDown, &QMenu::triggered, this, [this](QAction* A) { RecentFileMenuClick(A); });
    connect(RzToolButtonCloseFile, &QToolButton::clicked, this,
            [this] { RzToolButtonCloseFileClick(); });
    connect(ToolButtonClose, &QToolButton::clicked, this, [this] { ToolButtonCloseClick(); });
    connect(ToolButtonAdd, &QToolButton::clicked, this, [this] { ToolButtonAddClick(); });
    connect(ToolButtonSaveBMP, &QToolButton::clicked, this, [this] { ToolButtonSaveBMPClick(); });
    connect(ToolButtonXY, &QToolButton::clicked, this, [this] { ToolButtonXYClick(); });
    connect(ToolButtonCreateFile, &QToolButton::clicked, this,
            [this] { ToolButtonCreateFileClick(); });
    connect(RzToolButtonChangeImageSize, &QToolButton::clicked, this,
            [this] { RzToolButtonChangeImageSizeClick(); });
    connect(RzToolButtonChangeImageSizeAll, &QToolButton::clicked, this,
            [this] { RzToolButtonChangeImageSizeAllClick(); });
    connect(ToolButtonAddMany, &QToolButton::clicked, this, [this] { ToolButtonAddManyClick(); });
    connect(ToolButtonSaveManyBMP, &QToolButton::clicked, this,
            [this] { ToolButtonSaveManyBMPClick(); });
    connect(ToolButtonHomePage, &QToolButton::clicked, this, [this] { ToolButtonHomePageClick(); });
    connect(ToolButtonDel, &QToolButton::clicked, this, [this] { ToolButtonDelClick(); });
    connect(ToolButtonConvertData, &QToolButton::clicked, this,
            [this] { ToolButtonConvertDataClick(); });
    connect(ToolButtonPassWord, &QToolButton::clicked, this, [this] { ToolButtonPassWordClick(); });
    connect(ToolButtonChangePassWord, &QToolButton::clicked, this,
            [this] { ToolButtonChangePassWordClick(); });

    // Commands that are not built yet stay disabled.
    PendingCommands = {};
    for (QToolButton* B : PendingCommands)
        B->setEnabled(false);

    auto* RzPanel = new QWidget(Top);
    auto* PanelLayout = new QVBoxLayout(RzPanel);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    PanelLayout->setSpacing(0);
    ScrollBox = new QScrollArea(RzPanel);
    ScrollBox->setWidgetResizable(false);
    ScrollBox->setAlignment(Qt::AlignCenter);
    Image = new TPreviewImage();
    ScrollBox->setWidget(Image);
    PopupMenu = new QMenu(this);
    PopupMenu_Transparent = PopupMenu->addAction(QStringLiteral("透明显示"));
    PopupMenu_Transparent->setCheckable(true);
    Image->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu->popup(Image->mapToGlobal(P)); });
    connect(PopupMenu_Transparent, &QAction::triggered, this,
            [this] { PopupMenu_TransparentClick(); });
    ProgressBar = new QProgressBar(RzPanel);
    ProgressBar->setTextVisible(true);
    ProgressBar->hide();
    PanelLayout->addWidget(ScrollBox, 1);
    PanelLayout->addWidget(ProgressBar);
    TopLayout->addWidget(RzPanel, 1);

    DrawGrid = new TThumbGrid(RzSplitter1);
    DrawGrid->SetColCount(10);
    DrawGrid->SetCellSize(80, 80);
    DrawGrid->SetRowCount(1);
    DrawGrid->OnDrawCell = [this](QPainter& P, int C, int R, const QRect& Rect) {
        DrawGridDrawCell(P, C, R, Rect);
    };
    DrawGrid->OnSelectCell = [this](int C, int R, bool& CanSelect) {
        DrawGridSelectCell(C, R, CanSelect);
    };
    DrawGrid->OnKeyDown = [this](QKeyEvent* E) { return ListBoxFileNameKeyDown(E); };
    // While a command runs the grid reads nothing from the archive and keeps what it showed.
    DrawGrid->IsBusy = [] { return g_boBusy; };
    RzSplitter1->addWidget(Top);
    RzSplitter1->addWidget(DrawGrid);
    RzSplitter1->setStretchFactor(1, 1);

    SplitterMain->addWidget(SplitterLeft);
    SplitterMain->addWidget(RzSplitter1);
    SplitterMain->setStretchFactor(1, 1);
    SplitterLeft->setStretchFactor(1, 1);

    auto MakePane = [this](int Width) { return AddStatusPane(statusBar(), Width); };
    StatusPane1 = MakePane(257);
    StatusPane2 = MakePane(80);
    StatusPane3 = MakePane(288);
    StatusPane4 = MakePane(224);
    StatusPane5 = MakePane(0);

    frmInPutDlg = new TfrmInPutDlg(this);
    frmXYDlg = new TfrmXYDlg(this);
    FrmCreateData = new TFrmCreateData(this);
    FrmPassword = new TFrmPassword(this);
    FrmChangePassword = new TFrmChangePassword(this);

    TimerStart = new QTimer(this);
    TimerStart->setInterval(100);
    TimerStart->setSingleShot(true);
    connect(TimerStart, &QTimer::timeout, this, [this] { TimerStartTimer(); });

    // The tree fills itself in the background; the chosen folder is scrolled into view once
    // its parents are listed.
    connect(ShellModel, &QFileSystemModel::directoryLoaded, this, [this] {
        if (RzShellTree1->currentIndex().isValid())
            RzShellTree1->scrollTo(RzShellTree1->currentIndex());
    });
    connect(RzShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { RzShellTree1Click(); });
    connect(ListBoxFileName, &QListWidget::itemDoubleClicked, this,
            [this] { ListBoxFileNameDblClick(); });
    connect(RzSplitter1, &QSplitter::splitterMoved, this, [this] { RzSplitter1Resize(); });
    ListBoxFileName->installEventFilter(this);
    RzShellTree1->installEventFilter(this);

    resize(1111, 711);
    SplitterMain->setSizes({198, 1111 - 198});
    SplitterLeft->setSizes({289, 711 - 289});
    RzSplitter1->setSizes({350, 711 - 350});
    PlaceOnScreen(*this, 1111, 711);
}

std::vector<QToolButton*> TfrmMain::ToolButtons() const {
    return {ToolButtonOpenFile,
            ToolButtonCreateFile,
            ToolButtonPassWord,
            ToolButtonChangePassWord,
            ToolButtonAdd,
            ToolButtonSaveBMP,
            ToolButtonAddMany,
            ToolButtonSaveManyBMP,
            ToolButtonXY,
            ToolButtonDel,
            ToolButtonConvertData,
            RzToolButtonCloseFile,
            ToolButtonHomePage,
            RzToolButtonChangeImageSize,
            RzToolButtonChangeImageSizeAll,
            ToolButtonClose};
}

void TfrmMain::EnableButton(QToolButton* Button, bool Enabled) {
    Button->setEnabled(Enabled && !PendingCommands.count(Button));
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    if (g_boBusy || GetRunningThreadCount() > 0)
        Event->ignore();
    else
        Event->accept();
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress &&
        (Watched == ListBoxFileName || Watched == RzShellTree1))
        return ListBoxFileNameKeyDown(static_cast<QKeyEvent*>(Event));
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::OnProgramException(const std::string& Message) {
    WriteLog(Message, true);
}

void TfrmMain::CloseArchive() {
    StatusPane1->clear();
    StatusPane2->clear();
    StatusPane3->clear();
    StatusPane4->clear();
    StatusPane5->clear();
    g_GameImages.reset();
    DrawGrid->SetRowCount(1);
    DrawGrid->DropThumbnails(true);
    Image->Clear();
}

void TfrmMain::ToolButtonOpenFileClick() {
    if (g_boBusy) return;
    int FilterIndex = 1;
    const QString Name = Prompts().OpenFile(
        this, QString(), Q(FOpenDialogFileName),
        QStringLiteral("游戏资源(*.Wil,*.Wis,*.Wzl,*.Pak,*.Data)|*.Wil;*.Wis;*.Wzl;*.Pak;*.Data"),
        FilterIndex);
    if (Name.isEmpty()) return;
    FOpenDialogFileName = S(Name);
    OpenArchive(S(Name));
}

void TfrmMain::RzToolButtonCloseFileClick() {
    if (!g_GameImages || g_boBusy) return;
    LetArchiveGo();
}

void TfrmMain::LetArchiveGo() {
    CloseArchive();
    EnableButton(ToolButtonAdd, true);
    EnableButton(ToolButtonAddMany, true);
    EnableButton(ToolButtonDel, true);
}

void TfrmMain::ToolButtonAddManyClick() {
    if (!g_GameImages || g_boBusy) return;
    frmInPutManyDlg->Open(g_nSelectIndex);
    // An archive that could not be read back after a failed import is let go.
    if (frmInPutManyDlg->ArchiveLost()) {
        LetArchiveGo();
        return;
    }
    StatusRefresh();
}

void TfrmMain::ToolButtonDelClick() {
    if (!g_GameImages || g_boBusy) return;
    frmDelDlg->Open(g_nSelectIndex);
    // An archive that could not be read back after a failed deletion is let go.
    if (frmDelDlg->ArchiveLost()) {
        LetArchiveGo();
        return;
    }
    if (g_nSelectIndex < 0) {
        const int Count = g_GameImages->ImageCount();
        StatusPane2->setText(QStringLiteral("0/") + QString::number(Count));
        StatusPane3->clear();
        DrawGrid->SetRowCount(Count / DrawGrid->ColCount() + 1);
        DrawGrid->DropThumbnails();
        // The deleted picture leaves the preview.
        Image->Clear();
        return;
    }
    StatusRefresh();
}

void TfrmMain::ToolButtonConvertDataClick() {
    if (g_boBusy) return;
    frmConvertDlg->Open();
}

void TfrmMain::ToolButtonSaveManyBMPClick() {
    if (!g_GameImages || g_boBusy) return;
    frmOutPutDlg->Open(CellIndex(), g_GameImages->ImageCount() - 1);
    // The grid showed its last cells while the export ran.
    DrawGrid->viewport()->update();
}

void TfrmMain::RefreshSelection() {
    Image->Clear();
    g_nImageWidth = g_nImageHeight = g_nImageX = g_nImageY = 0;
    if (!g_GameImages) return;
    if (g_nSelectIndex < 0 || g_nSelectIndex >= g_GameImages->ImageCount()) return;
    bool CanSelect = true;
    DrawGridSelectCell(g_nSelectCol, g_nSelectRow, CanSelect);
}

void TfrmMain::StatusRefresh() {
    if (!g_GameImages) return;
    const int Count = g_GameImages->ImageCount();
    DrawGrid->SetRowCount(Count / DrawGrid->ColCount() + 1);
    // Every command that refreshes may have changed the pictures.
    DrawGrid->DropThumbnails();
    RefreshSelection();
    StatusPane2->setText(QString::number(g_nSelectIndex + 1) + "/" + QString::number(Count));
    StatusPane3->setText(QString::asprintf("序号:%.5d 宽:%d 高:%d 偏移坐标:%d,%d", g_nSelectIndex,
                                           g_nImageWidth, g_nImageHeight, g_nImageX, g_nImageY));
}

void TfrmMain::ToolButtonCloseClick() {
    close();
}

namespace {
// The user cancelled the password question: the opening ends without a message.
struct TOpeningCancelled {};
} // namespace

void TfrmMain::OpenArchive(const std::string& FileName) {
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    if (!FileExists(FileName)) return;
    if (g_GameImages) CloseArchive();
    AddRecentFile(FileName);
    // The archive is built in a local and becomes g_GameImages only once it has loaded, so a
    // failed opening leaves no archive open.
    std::unique_ptr<TGameImages> Images;
    try {
        const TImageType Kind = GetArchiveKind(FileName);
        Images = ArchiveFactory(FileName, Kind);
        if (!Images) throw std::runtime_error("文件类型无法识别");
        ProgressBar->setMaximum(0);
        ProgressBar->setValue(0);
        ProgressBar->show();
        QCoreApplication::processEvents();
        Images->OnBeginRead = [this](TGameImages* A) { ArchiveBeginRead(A); };
        Images->OnRead = [this](TGameImages* A) { ArchiveRead(A); };
        Images->OnEndRead = [this](TGameImages* A) { ArchiveEndRead(A); };
        if (Kind == t_Korvelund) {
            QString PassWord = Q(GetPakPassword(FileName));
            if (PassWord.isEmpty()) {
                if (!Prompts().InputQuery(this, QStringLiteral("输入密码"),
                                          QStringLiteral("输入密码:"), PassWord, true))
                    throw TOpeningCancelled();
                if (PassWord.isEmpty()) PassWord = Q(g_sDefaultPakPassword);
            }
            for (;;) {
                bool Accepted = false;
                try {
                    Images->InputPassWord(S(PassWord));
                    Accepted = Images->CheckPassword();
                } catch (const EPakPasswordError& E) {
                    // A password CP936 cannot hold is refused with a message and asked again.
                    ShowMessage(this, ErrorText(E));
                }
                if (Accepted) break;
                // Asked again, saying the password was wrong, preset with the password just
                // tried; the answer is tried as typed, an empty one included.
                if (!Prompts().InputQuery(this, QStringLiteral("输入密码"),
                                          QStringLiteral("密码错误，请重新输入密码:"), PassWord,
                                          true))
                    throw TOpeningCancelled();
            }
        }
        Images->Initialize();
        // A WIS archive loads its index without progress events: the bar shown above goes.
        ArchiveEndRead(Images.get());
        // A reader that leaves the archive closed (a WIL colour count of no known depth) has
        // not opened it: shown as open it would take edits that are never saved.
        if (!Images->Initialized()) throw std::runtime_error("文件格式不受支持，资源文件不能读取");
        // An archive that refuses edits says so where the user looks before editing.
        StatusPane5->setText(Images->ReadOnly() ? QStringLiteral("只读打开：不能修改此文件")
                                                : QString());

        const int Bits = Images->BitCount();
        const QString Colour = Bits < 16 ? QStringLiteral("位色") : QStringLiteral("位真彩");
        switch (Kind) {
        case t_Wil:
            StatusPane4->setText(QStringLiteral("Wil ") + QString::number(Bits) + Colour);
            break;
        case t_Wis:
            StatusPane4->setText(QStringLiteral("Wis ") + QString::number(Bits) + Colour);
            break;
        case t_Wzl:
            StatusPane4->setText(QStringLiteral("Wzl"));
            break;
        case t_Korvelund:
            StatusPane4->setText(QStringLiteral("Pak "));
            break;
        case t_Min: // Tormalune's kind: never opened here
            break;
        }
        EnableButton(ToolButtonAdd, Kind != t_Wis);
        EnableButton(ToolButtonAddMany, Kind != t_Wis);
        EnableButton(ToolButtonDel, Kind != t_Wis);

        g_GameImages = std::move(Images);
        DrawGrid->SetRowCount(g_GameImages->ImageCount() / DrawGrid->ColCount() + 1);
        DrawGrid->DropThumbnails(true);
        Image->update();
        StatusPane1->setText(Q(FileName));
        StatusPane2->setText(QStringLiteral("0/") + QString::number(g_GameImages->ImageCount()));
        // Files found damaged (an index that does not fit its data file, entries left
        // empty) open read-only; the user is told once, over the open archive.
        if (!g_GameImages->OpenWarning().empty()) ShowMessage(this, Q(g_GameImages->OpenWarning()));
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
        g_GameImages.reset();
        DrawGrid->DropThumbnails(true);
        StatusPane4->clear();
        StatusPane5->clear();
        ProgressBar->hide();
        ListBoxFileName->setEnabled(true);
        ToolButtonOpenFile->setEnabled(true);
        if (!Cancelled) ShowOpenFailure(this, Q(FileName), Reason);
    }
}

void TfrmMain::ArchiveBeginRead(TGameImages* Sender) {
    ProgressBar->setMaximum(Sender->ImageCount());
    ProgressBar->setValue(0);
    ProgressBar->show();
    ListBoxFileName->setEnabled(false);
    ToolButtonOpenFile->setEnabled(false);
    QCoreApplication::processEvents();
    FProgressPosition = 0;
    FProgressPump.Start();
}

void TfrmMain::ArchiveRead(TGameImages*) {
    ++FProgressPosition;
    // The bar is redrawn and pending messages processed a few dozen times a second, not once
    // per picture: an archive of 100,000 pictures would otherwise spend its time repainting.
    if (!FProgressPump.Due()) return;
    ProgressBar->setValue(std::min(FProgressPosition, ProgressBar->maximum()));
    QCoreApplication::processEvents();
}

void TfrmMain::ArchiveEndRead(TGameImages*) {
    ProgressBar->hide();
    ListBoxFileName->setEnabled(true);
    ToolButtonOpenFile->setEnabled(true);
}

void TfrmMain::DrawGridDrawCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect) {
    if (!g_GameImages || g_boBusy) return;
    const int Index = ACol + ARow * DrawGrid->ColCount();
    if (Index < 0 || Index >= g_GameImages->ImageCount()) return;
    try {
        int W = Rect.width(), H = Rect.height();
        StretchBlt(*g_GameImages, Index, Painter, Rect.left(), Rect.top(), W, H);
        DrawCellNumber(Painter, Rect, Index);
    } catch (...) {
        // A cell that cannot be painted stays as painted so far.
    }
}

void TfrmMain::DrawGridSelectCell(int ACol, int ARow, bool& CanSelect) {
    if (!g_GameImages) return;
    g_nSelectCol = ACol;
    g_nSelectRow = ARow;
    g_nSelectIndex = ACol + ARow * DrawGrid->ColCount();
    g_nImageX = 0;
    g_nImageY = 0;
    const int Index = g_nSelectIndex;
    if (Index < 0 || Index >= g_GameImages->ImageCount()) return;
    try {
        std::unique_ptr<TGraphic> Picture;
        {
            // Export workers read the archive under its lock.
            std::lock_guard<TGameImages> Guard(*g_GameImages);
            Picture = g_GameImages->Get(Index, g_nImageX, g_nImageY);
        }
        if (!Picture) return;
        g_nImageWidth = Picture->Width();
        g_nImageHeight = Picture->Height();
        CanSelect = true;
        ScrollBox->horizontalScrollBar()->setValue(0);
        ScrollBox->verticalScrollBar()->setValue(0);
        Image->SetTransparent(PopupMenu_Transparent->isChecked());
        Image->SetPicture(GraphicToImage(*Picture));
        StatusPane2->setText(QString::number(Index + 1) + "/" +
                             QString::number(g_GameImages->ImageCount()));
        StatusPane3->setText(QString::asprintf("序号:%.5d 宽:%d 高:%d 偏移坐标:%d,%d", Index,
                                               g_nImageWidth, g_nImageHeight, g_nImageX,
                                               g_nImageY));
        Picture.reset();
        std::string Format;
        if (g_GameImages->FormatText(Index, Format))
            StatusPane4->setText(QString::fromStdString(Format));
    } catch (...) {
        // A picture that cannot be shown leaves the preview as it was.
    }
}

void TfrmMain::RzSplitter1Resize() {
    bool CanSelect = true;
    DrawGridSelectCell(g_nSelectCol, g_nSelectRow, CanSelect);
}

void TfrmMain::PopupMenu_TransparentClick() {
    RzSplitter1Resize();
}

// ---- Recent files and browsing ----

void TfrmMain::SaveRecentFiles() {
    ::SaveRecentFiles(*g_RecentFiles, RecentFilesFileName(g_sAppPath));
}

void TfrmMain::BuildRecentMenu() {
    ::BuildRecentMenu(*PopupMenuDown, *g_RecentFiles);
}

void TfrmMain::LoadRecentFiles() {
    ::LoadRecentFiles(*g_RecentFiles, RecentFilesFileName(g_sAppPath), false);
    BuildRecentMenu();
}

void TfrmMain::AddRecentFile(const std::string& Path) {
    ::AddRecentFile(*g_RecentFiles, *PopupMenuDown, RecentFilesFileName(g_sAppPath), Path);
}

void TfrmMain::RecentFileMenuClick(QAction* Item) {
    if (Item) OpenArchive(S(Item->data().toString()));
}

void TfrmMain::SelectTreeFolder(const std::string& Folder) {
    QModelIndex Index = ShellModel->index(Q(Folder));
    if (!Index.isValid()) return;
    const QSignalBlocker Block(RzShellTree1->selectionModel());
    RzShellTree1->setCurrentIndex(Index);
    for (QModelIndex P = Index.parent(); P.isValid(); P = P.parent())
        RzShellTree1->expand(P);
    RzShellTree1->scrollTo(Index);
}

void TfrmMain::TimerStartTimer() {
    TimerStart->stop();
    LoadRecentFiles();
    LoadPakPasswords("");
    if (g_RecentFiles->Count() == 0) return;
    const std::string First = (*g_RecentFiles)[0];
    std::string Folder = ExtractFilePath(First);
    if (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
    if (!DirectoryExists(Folder)) return;
    SelectTreeFolder(Folder);
    RzShellTree1Click();
    const std::string Name = ExtractFileName(First);
    for (int i = 0; i < ListBoxFileName->count(); ++i) {
        if (SameTextAscii(S(ListBoxFileName->item(i)->text()), Name)) {
            ListBoxFileName->setCurrentRow(i);
            break;
        }
    }
}

void TfrmMain::RzShellTree1Click() {
    const QModelIndex Index = RzShellTree1->currentIndex();
    g_sCurrentDir = Index.isValid() ? S(ShellModel->filePath(Index)) : std::string();
    if (!g_sCurrentDir.empty()) FillFileList(g_sCurrentDir);
}

void TfrmMain::FillFileList(const std::string& Folder) {
    if (Folder.empty()) return;
    const std::string Dir = WithSlash(Folder);
    ListBoxFileName->clear();
    std::error_code Ec;
    std::filesystem::directory_iterator It(Dir, Ec), End;
    for (; !Ec && It != End; It.increment(Ec)) {
        const std::string Name = It->path().filename().string();
        if (Name == "." || Name == "..") continue;
        std::error_code DirEc;
        if (It->is_directory(DirEc)) continue;
        const std::string Ext = LowerAscii(ExtractFileExt(Name));
        if (Ext == ".wil" || Ext == ".wis" || Ext == ".wzl" || Ext == ".pak")
            ListBoxFileName->addItem(Q(Name));
    }
}

void TfrmMain::ListBoxFileNameDblClick() {
    if (g_sCurrentDir.empty()) return;
    QListWidgetItem* Item = ListBoxFileName->currentItem();
    if (!Item || !Item->isSelected()) return;
    const std::string Path = WithSlash(g_sCurrentDir) + S(Item->text());
    if (FileExists(Path)) OpenArchive(Path);
}

bool TfrmMain::ListBoxFileNameKeyDown(QKeyEvent* Event) {
    if (Event->key() != Qt::Key_F || !(Event->modifiers() & Qt::ControlModifier)) return false;
    Event->accept();
    QString Answer;
    if (!Prompts().InputQuery(this, QStringLiteral("文件查找"), QStringLiteral("输入文件名称:"),
                              Answer) ||
        Answer.isEmpty())
        return true;
    const std::string Name = ExtractNameNoExt(S(Answer));
    for (int i = 0; i < ListBoxFileName->count(); ++i) {
        if (ExtractNameNoExt(S(ListBoxFileName->item(i)->text())) == Name) {
            ListBoxFileName->setCurrentRow(i);
            ListBoxFileNameDblClick();
            break;
        }
    }
    return true;
}
