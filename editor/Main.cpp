/*
 * Main window of an editor for game picture archives: it lays out a folder tree, a file list, a
 * toolbar, a preview, a thumbnail grid and status panes, and hands the archive work to a
 * TArchiveView held in View. Opening goes through OpenArchive, which fills a TOpening with three
 * callbacks (Create picks the kind and builds the archive, Unlock asks for a Pak password,
 * KindText names the format) and passes it to View. The code shares globals: g_GameImages is the
 * open archive, g_nSelectIndex the selected picture, and g_boBusy makes the toolbar handlers
 * return at once. The constructor must run BuildWindow before it wires the dialogs to View and
 * starts TimerStart, whose single shot restores the last browsed folder.
 */
#include "Main.h"
#include "ErrorText.h"

#include "Application.h"
#include "ArchiveView.h"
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
#include "QtText.h"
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

// Made in the constructor and handed to View by reference, then reset in the destructor;
// TimerStartTimer uses its first entry to choose the folder to browse.
std::unique_ptr<TStringList> g_RecentFiles;
// Folder chosen in the tree, set by RzShellTree1Click; while it is empty a double-click in the
// file list opens nothing.
std::string g_sCurrentDir;

namespace {

// An empty path is false without touching the file system; the error_code overload turns failures
// such as a missing folder or no access into false instead of throwing.
bool DirectoryExists(const std::string& Path) {
    std::error_code Ec;
    return !Path.empty() && std::filesystem::is_directory(Path, Ec);
}

// Adds '/' only when it is missing, so "a/b" and "a/b/" both give "a/b/"; an empty string stays
// empty and never becomes the root "/".
std::string WithSlash(std::string Folder) {
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    return Folder;
}

} // namespace

// .wis and .wzl are decided by extension alone; .pak and .min are decided by their first 13 bytes,
// and every other extension, .data included, falls through to t_Wil.
TImageType GetArchiveKind(const std::string& FileName) {
    const std::string Ext = LowerAscii(ExtractFileExt(FileName));
    if (Ext == ".wis") return t_Wis;
    if (Ext == ".wzl") return t_Wzl;
    if (Ext == ".pak" || Ext == ".min") {
        uint8_t Head[13] = {};
        size_t Got = 0;
        {
            // The stream lives only in this block, so it is released as soon as the header is
            // read.
            TFileStream F(FileName, TFileMode::OpenRead);
            // A file shorter than 13 bytes gives a smaller Got while the rest of Head stays zero;
            // both checks get Got so they can tell real bytes from padding.
            Got = F.Read(Head, sizeof Head);
        }
        // A known Pak version makes a .pak a t_Korvelund archive, but a .min with the same header
        // is still read as t_Wil.
        if (PakVersionOf(Head, Got) >= 0) return Ext == ".pak" ? t_Korvelund : t_Wil;
        // Read as a WIL it would only show garbage, or nothing without a word of why.
        if (IsTormalunePakHead(Head, Got)) throw EEngineError(TormalunePakInfo(FileName));
    }
    // Also reached by a .pak or .min whose header matches neither check.
    return t_Wil;
}

// ---- TfrmMain ----

TfrmMain::TfrmMain(const std::string& AppPath) : QMainWindow(nullptr) {
    // Archives are built only through ArchiveFactory, so replacing this member changes what
    // OpenArchive creates.
    ArchiveFactory = CreateGameImages;
    OpenUrl = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
    std::srand(unsigned(std::time(nullptr)));
    // With no path given the folder comes from ProgramFolder beside the executable; a given path
    // gets a trailing slash so later file names can be appended straight on.
    g_sAppPath =
        AppPath.empty() ? ProgramFolder(ExecutableFolder(), "Saldrevik") : WithSlash(AppPath);
    // Only a TGuardedApplication routes its caught exceptions here; the destructor clears the hook
    // so it can never call a destroyed window.
    if (auto* App = qobject_cast<TGuardedApplication*>(QCoreApplication::instance()))
        App->OnException = [this](const std::string& Message) { OnProgramException(Message); };
    // Lets long work elsewhere keep the window responsive by pumping the Qt event loop; cleared
    // again in the destructor.
    g_ProcessMessages = [] { QCoreApplication::processEvents(); };
    g_RecentFiles = std::make_unique<TStringList>();
    // View must exist before BuildWindow, which takes the recent menu, preview, grid, progress bar
    // and status panes from it; PaneWidths lists five panes, matching the five StatusPane members
    // read back later.
    View = new TArchiveView(this,
                            {.PaneWidths = {257, 80, 288, 224, 0},
                             .ProgressFromStart = true,
                             .ReadOnlyPane = 4,
                             .NotReadReason = QStringLiteral("文件格式不受支持，资源文件不能读取")},
                            *g_RecentFiles);
    BuildWindow();
    // The dialogs that edit the archive themselves read it again, and tell it, as the
    // window's own commands do.
    frmInPutManyDlg = new TfrmInPutManyDlg(this);
    frmInPutManyDlg->Recovery = View->RunRecovery();
    frmDelDlg = new TfrmDelDlg(this);
    frmDelDlg->Recovery = View->RunRecovery();
    frmConvertDlg = new TfrmConvertDlg(this);
    frmOutPutDlg = new TfrmOutPutDlg(this);
    // TimerStart is created in BuildWindow, so this start must follow it; the 100 ms single shot
    // lets the window appear before recent files are loaded.
    TimerStart->start();
    QString Caption = QStringLiteral("[Saldrevik] 资源编辑器(Wil, Wis, Wzl, Pak) ");
    // Pointer size 8 marks a 64-bit build in the caption.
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

// Only usable after BuildWindow has made RzToolbar1; Icon carries a QStyle::StandardPixmap value
// as an int.
QToolButton* TfrmMain::AddToolButton(const QString& Caption, int Icon) {
    return ::AddToolButton(RzToolbar1, Caption, QStyle::StandardPixmap(Icon));
}

// Steps run in a fixed order: the toolbar exists before any button is added, ToolButtonOpenFile
// before View builds the recent menu on it, and the status bar panes before StatusPane1 to
// StatusPane5 are read.
void TfrmMain::BuildWindow() {
    QFont Font = WindowFont();
    Font.setPointSize(9);
    setFont(Font);

    SplitterMain = new QSplitter(Qt::Horizontal, this);
    setCentralWidget(SplitterMain);

    SplitterLeft = new QSplitter(Qt::Vertical, SplitterMain);
    ShellModel = new QFileSystemModel(this);
    // Folders and drives only; files are shown in ListBoxFileName, filled by FillFileList.
    ShellModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    ShellModel->setRootPath(QStringLiteral("/"));
    RzShellTree1 = new QTreeView(SplitterLeft);
    RzShellTree1->setModel(ShellModel);
    RzShellTree1->setRootIndex(ShellModel->index(QStringLiteral("/")));
    // Keeps only the name column of the file system model.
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
    auto* TopLayout = AddTightColumn(Top);
    RzToolbar1 = NewToolBar(Top);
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

    View->BuildRecentMenu(ToolButtonOpenFile);
    PopupMenuDown = View->PopupMenuDown;
    View->OnRecentFile = [this](const std::string& Path) { OpenArchive(Path); };
    // View switches the import, batch import and delete buttons through EnableButton, so a button
    // listed in PendingCommands can never be switched on this way.
    View->SetEditButtons({ToolButtonAdd, ToolButtonAddMany, ToolButtonDel},
                         [this](QToolButton* B, bool On) { EnableButton(B, On); });
    // The folder list and the Open button wait while the records are read.
    View->OnReading = [this](bool Reading) {
        ListBoxFileName->setEnabled(!Reading);
        ToolButtonOpenFile->setEnabled(!Reading);
    };
    View->Log = [](const std::string& Message) { WriteLog(Message, true); };
    OnToolCommand(ToolButtonOpenFile, this, [this] { ToolButtonOpenFileClick(); });
    OnToolCommand(RzToolButtonCloseFile, this, [this] { RzToolButtonCloseFileClick(); });
    OnToolCommand(ToolButtonClose, this, [this] { ToolButtonCloseClick(); });
    OnToolCommand(ToolButtonAdd, this, [this] { ToolButtonAddClick(); });
    OnToolCommand(ToolButtonSaveBMP, this, [this] { ToolButtonSaveBMPClick(); });
    OnToolCommand(ToolButtonXY, this, [this] { ToolButtonXYClick(); });
    OnToolCommand(ToolButtonCreateFile, this, [this] { ToolButtonCreateFileClick(); });
    OnToolCommand(RzToolButtonChangeImageSize, this,
                  [this] { RzToolButtonChangeImageSizeClick(); });
    OnToolCommand(RzToolButtonChangeImageSizeAll, this,
                  [this] { RzToolButtonChangeImageSizeAllClick(); });
    OnToolCommand(ToolButtonAddMany, this, [this] { ToolButtonAddManyClick(); });
    OnToolCommand(ToolButtonSaveManyBMP, this, [this] { ToolButtonSaveManyBMPClick(); });
    OnToolCommand(ToolButtonHomePage, this, [this] { ToolButtonHomePageClick(); });
    OnToolCommand(ToolButtonDel, this, [this] { ToolButtonDelClick(); });
    OnToolCommand(ToolButtonConvertData, this, [this] { ToolButtonConvertDataClick(); });
    OnToolCommand(ToolButtonPassWord, this, [this] { ToolButtonPassWordClick(); });
    OnToolCommand(ToolButtonChangePassWord, this, [this] { ToolButtonChangePassWordClick(); });

    // Commands that are not built yet stay disabled.
    PendingCommands = {};
    for (QToolButton* B : PendingCommands)
        B->setEnabled(false);

    auto* RzPanel = new QWidget(Top);
    auto* PanelLayout = AddTightColumn(RzPanel);
    ScrollBox = View->BuildPreview(RzPanel);
    Image = View->Image;
    PopupMenu = View->PopupMenu;
    PopupMenu_Transparent = View->PopupMenu_Transparent;
    View->OnTransparentClick = [this] { PopupMenu_TransparentClick(); };
    ProgressBar = View->BuildProgressBar(RzPanel);
    PanelLayout->addWidget(ScrollBox, 1);
    PanelLayout->addWidget(ProgressBar);
    TopLayout->addWidget(RzPanel, 1);

    DrawGrid = View->BuildGrid(RzSplitter1);
    // Each thumbnail is stretched to fill its whole cell rectangle.
    View->DrawPicture = [](QPainter& P, TGameImages& Images, int Index, const QRect& Rect) {
        int W = Rect.width(), H = Rect.height();
        StretchBlt(Images, Index, P, Rect.left(), Rect.top(), W, H);
    };
    View->OnSelectCell = [this](int C, int R, bool& CanSelect) {
        DrawGridSelectCell(C, R, CanSelect);
    };
    // Ctrl+F in the grid opens the same file search as in the list and tree.
    DrawGrid->OnKeyDown = [this](QKeyEvent* E) { return ListBoxFileNameKeyDown(E); };
    RzSplitter1->addWidget(Top);
    RzSplitter1->addWidget(DrawGrid);
    RzSplitter1->setStretchFactor(1, 1);

    SplitterMain->addWidget(SplitterLeft);
    SplitterMain->addWidget(RzSplitter1);
    SplitterMain->setStretchFactor(1, 1);
    SplitterLeft->setStretchFactor(1, 1);

    View->BuildStatusPanes(statusBar());
    StatusPane1 = View->Panes[0];
    StatusPane2 = View->Panes[1];
    StatusPane3 = View->Panes[2];
    StatusPane4 = View->Panes[3];
    StatusPane5 = View->Panes[4];

    frmInPutDlg = new TfrmInPutDlg(this);
    frmXYDlg = new TfrmXYDlg(this);
    FrmCreateData = new TFrmCreateData(this);
    FrmPassword = new TFrmPassword(this);
    FrmChangePassword = new TFrmChangePassword(this);
    FrmChangePassword->RecoverFromChangedFiles = [this](const std::exception& E, QString& Text) {
        return View->RecoverFromChangedFiles(E, Text);
    };

    TimerStart = new QTimer(this);
    TimerStart->setInterval(100);
    TimerStart->setSingleShot(true);
    // Runs the delayed start-up once, 100 ms after the constructor starts the timer.
    connect(TimerStart, &QTimer::timeout, this, [this] { TimerStartTimer(); });

    // The tree fills itself in the background; the chosen folder is scrolled into view once
    // its parents are listed.
    connect(ShellModel, &QFileSystemModel::directoryLoaded, this, [this] {
        if (RzShellTree1->currentIndex().isValid())
            RzShellTree1->scrollTo(RzShellTree1->currentIndex());
    });
    // Selecting a folder refills the file list; SelectTreeFolder blocks this signal, which is why
    // TimerStartTimer calls RzShellTree1Click itself.
    connect(RzShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { RzShellTree1Click(); });
    connect(ListBoxFileName, &QListWidget::itemDoubleClicked, this,
            [this] { ListBoxFileNameDblClick(); });
    // Moving the splitter shows the selected picture again at the new size.
    connect(RzSplitter1, &QSplitter::splitterMoved, this, [this] { RzSplitter1Resize(); });
    View->KeepGridRows(RzSplitter1);
    // Key presses on the list and tree reach ListBoxFileNameKeyDown through eventFilter.
    ListBoxFileName->installEventFilter(this);
    RzShellTree1->installEventFilter(this);

    // Window 1111 by 711: the left column gets 198 and the right 913; the tree 289 and the list
    // 422; the preview 350 and the grid 361.
    resize(1111, 711);
    SplitterMain->setSizes({198, 1111 - 198});
    SplitterLeft->setSizes({289, 711 - 289});
    RzSplitter1->setSizes({350, 711 - 350});
    PlaceOnScreen(*this, 1111, 711);
}

// All sixteen buttons, in the order they were added to the toolbar.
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

// A button in PendingCommands stays disabled whatever Enabled says.
void TfrmMain::EnableButton(QToolButton* Button, bool Enabled) {
    Button->setEnabled(Enabled && !PendingCommands.count(Button));
}

// View decides; a refused close leaves the window open with its archive.
void TfrmMain::closeEvent(QCloseEvent* Event) {
    Event->setAccepted(View->MayClose());
}

// Only key presses on the file list and the tree are diverted; the handler returns true only for
// Ctrl+F, so every other key reaches the widget as usual.
bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress &&
        (Watched == ListBoxFileName || Watched == RzShellTree1))
        return ListBoxFileNameKeyDown(static_cast<QKeyEvent*>(Event));
    return QMainWindow::eventFilter(Watched, Event);
}

// Exceptions caught by the application are written to the log rather than ending the program.
void TfrmMain::OnProgramException(const std::string& Message) {
    WriteLog(Message, true);
}

// Clears the view directly, unlike the toolbar command, which goes through View->CloseCommand.
void TfrmMain::CloseArchive() {
    View->ClearView();
}

// FilterIndex 1 is the only filter offered; the chosen name is kept in FOpenDialogFileName to
// preset the next dialog, and a cancelled dialog returns an empty name and changes nothing.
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
    View->CloseCommand();
}

void TfrmMain::LetArchiveGo() {
    View->LetArchiveGo();
}

void TfrmMain::ToolButtonAddManyClick() {
    if (!g_GameImages || g_boBusy) return;
    // The dialog starts at the selected picture.
    frmInPutManyDlg->Open(g_nSelectIndex);
    // An archive that could not be read back after a failed import is let go.
    if (frmInPutManyDlg->ArchiveLost()) {
        LetArchiveGo();
        return;
    }
    // The panes speak of the selected cell, none past the last picture.
    View->RefreshStatus(g_nSelectIndex);
}

void TfrmMain::ToolButtonDelClick() {
    if (!g_GameImages || g_boBusy) return;
    frmDelDlg->Open(g_nSelectIndex);
    // An archive that could not be read back after a failed deletion is let go.
    if (frmDelDlg->ArchiveLost()) {
        LetArchiveGo();
        return;
    }
    StatusRefresh();
}

void TfrmMain::ToolButtonConvertDataClick() {
    if (g_boBusy) return;
    frmConvertDlg->Open();
}

// Exports from the current cell to the last picture; with 20 pictures the last index passed is 19.
void TfrmMain::ToolButtonSaveManyBMPClick() {
    if (!g_GameImages || g_boBusy) return;
    frmOutPutDlg->Open(CellIndex(), g_GameImages->ImageCount() - 1);
    // The grid showed its last cells while the export ran.
    DrawGrid->viewport()->update();
}

void TfrmMain::RefreshSelection() {
    View->RefreshSelection();
}

void TfrmMain::StatusRefresh() {
    // Used after a deletion; a batch import refreshes with RefreshStatus instead.
    View->RefreshAfterEdit(g_nSelectIndex);
}

void TfrmMain::ToolButtonCloseClick() {
    close();
}

// The callbacks capture Kind and FileName by reference, so View must run them before this call
// returns; Create sets Kind, which Unlock and KindText then read, so Create has to run first.
void TfrmMain::OpenArchive(const std::string& FileName) {
    TImageType Kind = t_Wil;
    TArchiveView::TOpening How;
    How.Create = [&] {
        Kind = GetArchiveKind(FileName);
        return ArchiveFactory(FileName, Kind);
    };
    // Only Pak archives are unlocked; a stored password is tried first, and without one the user
    // is asked, a cancel ending the opening with TOpeningCancelled and an empty answer replaced by
    // g_sDefaultPakPassword.
    How.Unlock = [&](TGameImages& Images) {
        if (Kind != t_Korvelund) return;
        QString PassWord = Q(GetPakPassword(FileName));
        if (PassWord.isEmpty()) {
            if (!Prompts().InputQuery(this, QStringLiteral("输入密码"), QStringLiteral("输入密码:"),
                                      PassWord, true))
                throw TOpeningCancelled();
            if (PassWord.isEmpty()) PassWord = Q(g_sDefaultPakPassword);
        }
        // Repeats until CheckPassword accepts; an EPakPasswordError is shown and the loop asks
        // again, while any other exception leaves Unlock and ends the opening.
        for (;;) {
            bool Accepted = false;
            try {
                Images.InputPassWord(S(PassWord));
                Accepted = Images.CheckPassword();
            } catch (const EPakPasswordError& E) {
                // A password CP936 cannot hold is refused with a message and asked again.
                ShowMessage(this, ErrorText(E));
            }
            if (Accepted) break;
            // Asked again, saying the password was wrong, preset with the password just
            // tried; the answer is tried as typed, an empty one included.
            if (!Prompts().InputQuery(this, QStringLiteral("输入密码"),
                                      QStringLiteral("密码错误，请重新输入密码:"), PassWord, true))
                throw TOpeningCancelled();
        }
    };
    // Below 16 bits the text says 位色, otherwise 位真彩: an 8-bit Wil gives "Wil 8位色" and a 16-bit Wis
    // "Wis 16位真彩"; Wzl and Pak ignore the bit count, and an unknown kind gives an empty text.
    How.KindText = [&](TGameImages& Images) {
        const int Bits = Images.BitCount();
        const QString Colour = Bits < 16 ? QStringLiteral("位色") : QStringLiteral("位真彩");
        switch (Kind) {
        case t_Wil:
            return QStringLiteral("Wil ") + QString::number(Bits) + Colour;
        case t_Wis:
            return QStringLiteral("Wis ") + QString::number(Bits) + Colour;
        case t_Wzl:
            return QStringLiteral("Wzl");
        case t_Korvelund:
            return QStringLiteral("Pak ");
        case t_Min: // Tormalune's kind: never opened here
            break;
        }
        return QString();
    };
    View->OpenArchive(FileName, How);
}

// These three forward the archive's reading progress to View unchanged.
void TfrmMain::ArchiveBeginRead(TGameImages* Sender) {
    View->ArchiveBeginRead(Sender);
}

void TfrmMain::ArchiveRead(TGameImages* Sender) {
    View->ArchiveRead(Sender);
}

void TfrmMain::ArchiveEndRead(TGameImages* Sender) {
    View->ArchiveEndRead(Sender);
}

void TfrmMain::DrawGridDrawCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect) {
    View->DrawCell(Painter, ACol, ARow, Rect);
}

// SelectPicture reports through InRange whether the cell holds a picture; CanSelect is set to true
// only once a picture is about to be shown, and is otherwise left as the caller passed it.
void TfrmMain::DrawGridSelectCell(int ACol, int ARow, bool& CanSelect) {
    bool InRange = false;
    std::unique_ptr<TGraphic> Picture = View->SelectPicture(ACol, ARow, InRange);
    // Past the last picture the status says that no picture is selected.
    if (!InRange && g_GameImages) {
        View->ShowNoPicture();
        return;
    }
    // A picture that cannot be read: the preview keeps what it showed.
    if (!Picture) return;
    // The index is read only after SelectPicture, which the preview and the status then describe.
    const int Index = g_nSelectIndex;
    try {
        CanSelect = true;
        View->ScrollPreviewHome();
        Image->SetTransparent(PopupMenu_Transparent->isChecked());
        Image->SetPicture(GraphicToImage(*Picture));
        View->ShowPictureInfo(Index);
        // The picture is freed once the preview holds a converted copy and its info is shown.
        Picture.reset();
        std::string Format;
        // Pane four keeps its earlier text when FormatText returns false.
        if (g_GameImages->FormatText(Index, Format))
            StatusPane4->setText(QString::fromStdString(Format));
    } catch (...) {
        // A picture that cannot be shown leaves the preview as it was.
    }
}

void TfrmMain::RzSplitter1Resize() {
    View->ShowSelectedAgain();
}

// Toggling transparency shows the selected picture again, so the preview picks up the new setting.
void TfrmMain::PopupMenu_TransparentClick() {
    RzSplitter1Resize();
}

// ---- Recent files and browsing ----

void TfrmMain::LoadRecentFiles() {
    View->LoadRecentFiles();
}

void TfrmMain::RecentFileMenuClick(QAction* Item) {
    // Each recent-file action carries its path in its data; a null action is ignored.
    if (Item) OpenArchive(S(Item->data().toString()));
}

// A path the model cannot index selects nothing; the blocker keeps currentChanged from firing,
// each parent is expanded so the folder is visible, and the directoryLoaded handler scrolls again
// once parents are listed.
void TfrmMain::SelectTreeFolder(const std::string& Folder) {
    QModelIndex Index = ShellModel->index(Q(Folder));
    if (!Index.isValid()) return;
    const QSignalBlocker Block(RzShellTree1->selectionModel());
    RzShellTree1->setCurrentIndex(Index);
    for (QModelIndex P = Index.parent(); P.isValid(); P = P.parent())
        RzShellTree1->expand(P);
    RzShellTree1->scrollTo(Index);
}

// Stopping a single-shot timer is harmless; passwords load before any archive can open, and from a
// first entry "/games/data/a.wil" the folder "/games/data" is selected, listed, and a.wil picked
// without opening it.
void TfrmMain::TimerStartTimer() {
    TimerStart->stop();
    LoadRecentFiles();
    LoadPakPasswords("");
    if (g_RecentFiles->Count() == 0) return;
    const std::string First = (*g_RecentFiles)[0];
    std::string Folder = ExtractFilePath(First);
    // The size check keeps the root "/" from being cut to an empty string.
    if (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
    if (!DirectoryExists(Folder)) return;
    SelectTreeFolder(Folder);
    RzShellTree1Click();
    const std::string Name = ExtractFileName(First);
    for (int i = 0; i < ListBoxFileName->count(); ++i) {
        // Compared without regard to ASCII case; only the first match is selected.
        if (SameTextAscii(S(ListBoxFileName->item(i)->text()), Name)) {
            ListBoxFileName->setCurrentRow(i);
            break;
        }
    }
}

void TfrmMain::RzShellTree1Click() {
    const QModelIndex Index = RzShellTree1->currentIndex();
    // An invalid index clears g_sCurrentDir and leaves the file list as it was.
    g_sCurrentDir = Index.isValid() ? S(ShellModel->filePath(Index)) : std::string();
    if (!g_sCurrentDir.empty()) FillFileList(g_sCurrentDir);
}

// Lists only .wil, .wis, .wzl and .pak files, extension compared in lower case, skipping folders;
// .min and .data files are not listed though the open dialog accepts .Data. An iteration error
// stops the loop quietly, leaving what was listed so far.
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

// Needs a selected item; the FileExists check ignores a file removed since the list was filled.
void TfrmMain::ListBoxFileNameDblClick() {
    if (g_sCurrentDir.empty()) return;
    QListWidgetItem* Item = ListBoxFileName->currentItem();
    if (!Item || !Item->isSelected()) return;
    const std::string Path = WithSlash(g_sCurrentDir) + S(Item->text());
    if (FileExists(Path)) OpenArchive(Path);
}

// Any key but Ctrl+F returns false so normal handling continues; Ctrl+F is consumed even when the
// search is cancelled or empty.
bool TfrmMain::ListBoxFileNameKeyDown(QKeyEvent* Event) {
    if (Event->key() != Qt::Key_F || !(Event->modifiers() & Qt::ControlModifier)) return false;
    Event->accept();
    QString Answer;
    if (!Prompts().InputQuery(this, QStringLiteral("文件查找"), QStringLiteral("输入文件名称:"),
                              Answer) ||
        Answer.isEmpty())
        return true;
    // Names are compared without extension and with exact case, so typing "hum" or "hum.wil" finds
    // "hum.wil" but not "Hum.wil"; the first match is opened.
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
