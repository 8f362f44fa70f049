/*
 * Builds and runs the main window of an archive viewer: the toolbar, the animation and
 * quick-search groups, the preview, the thumbnail grid and the status panes, with most archive
 * handling passed to a TArchiveView. Opening goes through OpenArchive, which gives View a TOpening
 * of callbacks: Create picks the kind from the extension and header, Unlock asks for a Pak or Min
 * password, and KindText and WhyNotRead supply the texts, after which View calls back OnOpened.
 * Choosing a grid cell runs DrawGridSelectCell, which places the picture in the preview, draws the
 * guides, writes the red overlay onto imgGround's bitmap and fills the status panes. The grid,
 * preview and status text share globals such as g_GameImages, g_nSelectIndex and the g_nImage*
 * size and offset values. The constructor must create View before BuildWindow, and BuildWindow
 * must run before ReadSettings, because the settings fill the monster menu and show grp1.
 */
#include "TormaluneMain.h"

#include "Application.h"
#include "ArchiveView.h"
#include "ConfigDlg.h"
#include "CreateDataDlg.h"
#include "DelDlg.h"
#include "Drawing.h"
#include "EditRecovery.h"
#include "ErrorText.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "OutPutDlg.h"
#include "PngImage.h"
#include "ProgramFolder.h"
#include "Prompts.h"
#include "QtText.h"
#include "RecentFiles.h"
#include "SpriteTables.h"
#include "StatusPane.h"
#include "Streams.h"
#include "ThumbGrid.h"
#include "TormaluneArchives.h"
#include "TormaluneSettings.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "Vantz.h"
#include "WindowParts.h"
#include "WindowPlacement.h"
#include "Wzl.h"
#include "XYDlg.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

// The program's name, put into the window title by the constructor.
const char* const Ferrox = "Tormalune";

namespace {

// An empty path is never a folder; otherwise the folder counts as present when the case-blind
// search finds it.
bool DirectoryExists(const std::string& Path) {
    return !Path.empty() && !FindFolderCaseBlind(Path).empty();
}

// The colour of a button's face, which the preview's background is filled with.
QColor ButtonFace() {
    // The palette's button colour, used to fill the preview ground and every fresh overlay bitmap,
    // so the overlay blends with the ground.
    return QApplication::palette().color(QPalette::Button);
}

} // namespace

// Maps a file name to the kind number used across the window: 1 for .wis, 2 for .wzl, 3 for .pak,
// 4 for .min and 0 for anything else, which is read as a WIL. The extension is lowered first, so
// ".PAK" counts as ".pak". A .pak or .min whose first bytes fail IsVantzFile also gives 0.
uint8_t GetArchiveKind(const std::string& FileName) {
    const std::string Ext = LowerAscii(ExtractFileExt(FileName));
    if (Ext == ".wis") return 1;
    if (Ext == ".pak" || Ext == ".min") {
        // At most five header bytes are read; a shorter file gives Got below 5, and IsVantzFile
        // receives that count.
        uint8_t Head[5] = {};
        size_t Got = 0;
        {
            TFileStream F(FileName, TFileMode::OpenRead);
            Got = F.Read(Head, sizeof Head);
        }
        if (!IsVantzFile(Head, Got)) return 0;
        return Ext == ".min" ? 4 : 3;
    }
    if (Ext == ".wzl") return 2;
    return 0;
}

// Fits a picture into a grid cell, keeping its shape and centring it. Example with Rect 79 x 79 (a
// cell of 80 x 80) and a picture of 160 x 40: the width is larger, so W = 80 and H = round(40 * 80
// / 160) = 20, placed at left + 0 and top + 30. A picture no larger than the cell keeps its own
// size and is only centred. Equal sides take the else branch.
QRect CellPictureRect(int GW, int GH, const QRect& Rect) {
    // The cell's right and bottom edges belong to it: one pixel more each way than Rect.
    const int CellW = Rect.width() + 1, CellH = Rect.height() + 1;
    int W = GW, H = GH;
    if (GW > CellW || GH > CellH) {
        if (GW > GH) {
            W = CellW;
            H = int(std::nearbyint(double(GH) * CellH / GW));
        } else {
            W = int(std::nearbyint(double(GW) * CellW / GH));
            H = CellH;
        }
    }
    return QRect(Rect.left() + (CellW - W) / 2, Rect.top() + (CellH - H) / 2, W, H);
}

// ---- TPreviewGround ----

TPreviewGround::TPreviewGround(QWidget* Parent) : QWidget(Parent) {
    // paintEvent fills the whole widget itself, so Qt's automatic fill is turned off.
    setAutoFillBackground(false);
}

// The button colour goes down first, then the overlay bitmap at the origin; a bitmap smaller than
// the widget leaves the rest in the button colour.
void TPreviewGround::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.fillRect(rect(), ButtonFace());
    if (!Bitmap.isNull()) P.drawImage(0, 0, Bitmap);
}

// The base handler runs first; OnClick is the hook that BuildWindow points at ImageClick.
void TPreviewGround::mousePressEvent(QMouseEvent* Event) {
    QWidget::mousePressEvent(Event);
    if (OnClick) OnClick();
}

// ---- TfrmMain: start-up and shut-down ----

TfrmMain::TfrmMain(const std::string& AppPath) : QMainWindow(nullptr) {
    // The kind number from GetArchiveKind is cast straight to TImageType, so both must use the
    // same numbering.
    ArchiveFactory = [](const std::string& FileName, uint8_t Kind) {
        return CreateTormaluneImages(FileName, TImageType(Kind));
    };
    setWindowTitle(QString::asprintf("%s 资源编辑器（只限于查看，不适合编辑！）", Ferrox));
    std::srand(unsigned(std::time(nullptr)));
    // An empty AppPath falls back to the program folder found from the executable; a given path
    // gets a trailing separator.
    g_sAppPath =
        AppPath.empty() ? ProgramFolder(ExecutableFolder(), "Tormalune") : WithSeparator(AppPath);
    // Exceptions caught by the application go to g_ExceptionLog through OnProgramException; the
    // destructor removes this hook, which holds this.
    if (auto* App = qobject_cast<TGuardedApplication*>(QCoreApplication::instance()))
        App->OnException = [this](const std::string& Message) { OnProgramException(Message); };
    // Long operations can call g_ProcessMessages to keep the window responsive; the destructor
    // clears it.
    g_ProcessMessages = [] { QCoreApplication::processEvents(); };
    g_ExceptionLog.Clear();
    g_RecentFiles.Clear();
    g_sDefPwd.clear();
    // The selection and picture globals start at cell 0 with no size or offset, whatever an
    // earlier window left in them.
    g_nSelectCol = g_nSelectRow = g_nSelectIndex = 0;
    g_nImageX = g_nImageY = g_nImageWidth = g_nImageHeight = 0;
    // View must exist before BuildWindow, which asks it for the recent menu, preview, grid,
    // progress bar and status panes.
    View = new TArchiveView(this,
                            {.PaneWidths = {257, 80, 280, 0},
                             .PreviewOnGround = true,
                             .SlimProgress = true,
                             .ProgressStep = 99,
                             .PaintWhileBusy = true,
                             .NumberFailedCells = true,
                             .CreateRecentFile = true},
                            g_RecentFiles);
    BuildWindow();
    // The delete dialog reads the archive again, and tells it, as the window's own commands do.
    frmDelDlg = new TfrmDelDlg(this);
    frmDelDlg->Recovery = View->RunRecovery();
    frmOutPutDlg = new TfrmOutPutDlg(this);
    frmXYDlg = new TfrmXYDlg(this);
    FrmCreateData = new TFrmCreateData(this);
    // This runs after View exists, because the import dialogs take View->RunRecovery().
    CreateImportDialogs();
    PlaceOnScreen(*this, 868, 768);
    // The recent menu was attached to the open button in BuildWindow, so loading must come after
    // it.
    LoadRecentFiles();
    setAcceptDrops(true);
    // ReadSettings changes grp1, RzToolbar1 and pmLoadByMonName, which BuildWindow created.
    ReadSettings();
    m_boImported = false;
    // Close stays disabled until OnOpened enables it for an open archive.
    RzToolButtonCloseFile->setEnabled(false);
    m_nFilterIndex = 0;
}

// Playback is stopped before the archive is released. The exception log is written to LogFileName
// only when it holds entries.
TfrmMain::~TfrmMain() {
    SetPlaying(false);
    g_GameImages.reset();
    if (g_ExceptionLog.Count() > 0) {
        try {
            g_ExceptionLog.SaveToFile(LogFileName);
        } catch (const std::exception&) {
            // Nowhere left to tell it.
        }
    }
    g_ExceptionLog.Clear();
    g_RecentFiles.Clear();
    g_ProcessMessages = nullptr;
    // The hook's lambda holds this, so it is removed before the window is gone.
    if (auto* App = qobject_cast<TGuardedApplication*>(QCoreApplication::instance()))
        App->OnException = nullptr;
}

void TfrmMain::ReadSettings() {
    // A write that fails (a program folder without write access) ends the creation steps
    // that read the settings; the window opens all the same.
    try {
        TIniFile Ini = SettingsFile();
        const std::string GamePath = Ini.ReadString(SettingsSection, "GamePath", "");
        // Each value read is written back at once, so the settings file holds every key after the
        // first run. m_sGamePath takes the value through SettingsFolder, while the raw text goes
        // back unchanged.
        m_sGamePath = SettingsFolder(GamePath);
        Ini.WriteString(SettingsSection, "GamePath", GamePath);
        const bool QuickLoad = Ini.ReadBool(SettingsSection, "QuickLoad", false);
        Ini.WriteBool(SettingsSection, "QuickLoad", QuickLoad);
        // QuickLoad shows the quick-search group and allows the toolbar's context menu, which pops
        // up the monster menu.
        grp1->setVisible(QuickLoad);
        RzToolbar1->setContextMenuPolicy(QuickLoad ? Qt::CustomContextMenu
                                                   : Qt::PreventContextMenu);
        // The default password is the text the password prompt in OpenArchive starts with.
        g_sDefPwd = Ini.ReadString(SettingsSection, "DefPwd", "");
        // This needs m_sGamePath, which was set just above; an empty path builds no menu.
        BuildMonsterMenu();
    } catch (const std::exception& E) {
        OnProgramException(E.what());
    }
}

void TfrmMain::OnProgramException(const std::string& Message) {
    // Messages are only collected here; the destructor saves them to the log file.
    g_ExceptionLog.Add(Message);
}

void TfrmMain::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    FormShow();
}

void TfrmMain::FormShow() {
    // The grid gets the focus each time the window is shown, so keys act on the grid first.
    DrawGrid->setFocus();
}

void TfrmMain::ToolButtonCloseClick() {
    close();
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // View decides: a refusal keeps the window open.
    Event->setAccepted(View->MayClose());
}

// ---- the window ----

QToolButton* TfrmMain::AddToolButton(const QString& Caption, int Icon) {
    // The icon is passed as an int and cast back to a standard pixmap for the shared helper.
    return ::AddToolButton(RzToolbar1, Caption, QStyle::StandardPixmap(Icon));
}

// Builds every widget in place, wires every command and hooks into View, and starts the one-second
// column timer. The order matters: the toolbar buttons must exist before SetEditButtons and
// OnToolCommand, and imgGround before BuildPreview.
void TfrmMain::BuildWindow() {
    QFont Font = WindowFont();
    Font.setPixelSize(12);
    setFont(Font);

    RzSplitter1 = new QSplitter(Qt::Vertical, this);
    setCentralWidget(RzSplitter1);
    auto* Top = new QWidget(RzSplitter1);
    auto* TopLayout = AddTightColumn(Top);
    RzToolbar1 = NewToolBar(Top);
    // Off by default; ReadSettings turns it on when QuickLoad is set.
    RzToolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    TopLayout->addWidget(RzToolbar1);

    using SP = QStyle::StandardPixmap;
    ToolButtonOpenFile = AddToolButton(QStringLiteral("打开"), SP::SP_DialogOpenButton);
    ToolButtonCreateFile = AddToolButton(QStringLiteral("新建"), SP::SP_FileIcon);
    ToolButtonAdd = AddToolButton(QStringLiteral("导入"), SP::SP_ArrowDown);
    ToolButtonSaveBMP = AddToolButton(QStringLiteral("导出"), SP::SP_ArrowUp);
    ToolButtonAddMany = AddToolButton(QStringLiteral("批量导入"), SP::SP_FileDialogNewFolder);
    ToolButtonSaveManyBMP = AddToolButton(QStringLiteral("批量导出"), SP::SP_DirOpenIcon);
    ToolButtonXY = AddToolButton(QStringLiteral("坐标"), SP::SP_FileDialogInfoView);
    ToolButtonDel = AddToolButton(QStringLiteral("删除"), SP::SP_TrashIcon);
    ToolButtonConvertData = AddToolButton(QStringLiteral("数据转换"), SP::SP_BrowserReload);
    RzToolButtonPrev = AddToolButton(QStringLiteral("上一张"), SP::SP_ArrowLeft);
    RzToolButtonGoto = AddToolButton(QStringLiteral("定位"), SP::SP_FileDialogContentsView);
    RzToolButtonNext = AddToolButton(QStringLiteral("下一张"), SP::SP_ArrowRight);
    btnConfig = AddToolButton(QStringLiteral("设置参数"), SP::SP_FileDialogDetailedView);
    btnChangePakPwd = AddToolButton(QStringLiteral("修改密码"), SP::SP_DialogApplyButton);
    RzToolButtonCloseFile = AddToolButton(QStringLiteral("关闭文件"), SP::SP_DialogCloseButton);
    // OnOpened enables this only for kinds 3 and 4.
    btnChangePakPwd->setEnabled(false);

    View->BuildRecentMenu(ToolButtonOpenFile);
    PopupMenuDown = View->PopupMenuDown;
    View->OnRecentFile = [this](const std::string& Path) { OpenArchive(Path, ""); };
    // View enables and disables these three through EnableButton, which also keeps any button with
    // a pending command disabled.
    View->SetEditButtons({ToolButtonAdd, ToolButtonAddMany, ToolButtonDel},
                         [this](QToolButton* B, bool On) { EnableButton(B, On); });
    // After a close, the import flag and the buttons that need an open archive return to their
    // start state.
    View->OnClosed = [this] {
        m_boImported = false;
        btnChangePakPwd->setEnabled(false);
        RzToolButtonCloseFile->setEnabled(false);
    };
    View->Log = [this](const std::string& Message) { OnProgramException(Message); };
    pmLoadByMonName = new QMenu(this);
    // The click position is mapped to screen coordinates for popup.
    connect(RzToolbar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { pmLoadByMonName->popup(RzToolbar1->mapToGlobal(P)); });

    OnToolCommand(ToolButtonOpenFile, this, [this] { ToolButtonOpenFileClick(); });
    OnToolCommand(ToolButtonCreateFile, this, [this] { ToolButtonCreateFileClick(); });
    OnToolCommand(ToolButtonSaveBMP, this, [this] { ToolButtonSaveBMPClick(); });
    OnToolCommand(ToolButtonSaveManyBMP, this, [this] { ToolButtonSaveManyBMPClick(); });
    OnToolCommand(ToolButtonXY, this, [this] { ToolButtonXYClick(); });
    OnToolCommand(ToolButtonDel, this, [this] { ToolButtonDelClick(); });
    OnToolCommand(RzToolButtonPrev, this, [this] { RzToolButtonPrevClick(); });
    OnToolCommand(RzToolButtonGoto, this, [this] { RzToolButtonGotoClick(); });
    OnToolCommand(RzToolButtonNext, this, [this] { RzToolButtonNextClick(); });
    OnToolCommand(btnConfig, this, [this] { btnConfigClick(); });
    OnToolCommand(btnChangePakPwd, this, [this] { btnChangePakPwdClick(); });
    OnToolCommand(RzToolButtonCloseFile, this, [this] { RzToolButtonCloseFileClick(); });
    OnToolCommand(ToolButtonAdd, this, [this] { ToolButtonAddClick(); });
    OnToolCommand(ToolButtonAddMany, this, [this] { ToolButtonAddManyClick(); });
    OnToolCommand(ToolButtonConvertData, this, [this] { ToolButtonConvertDataClick(); });
    // Every command is built: none waits for its dialog.
    PendingCommands = {};

    RzPanel = new QWidget(Top);
    auto* PanelLayout = AddTightColumn(RzPanel);
    auto* Middle = new QHBoxLayout();
    Middle->setContentsMargins(0, 0, 0, 0);
    Middle->setSpacing(0);
    BuildAnimationGroup();
    Middle->addWidget(grpAnimation);

    // Created without a parent; BuildPreview receives it together with RzPanel.
    imgGround = new TPreviewGround();
    ScrollBox = View->BuildPreview(RzPanel, imgGround);
    // eventFilter watches imgGround for resizes, Image for clicks and pnlImageInfo for the A, D, W
    // and S keys.
    imgGround->installEventFilter(this);
    imgGround->OnClick = [this] { ImageClick(); };
    Image = View->Image;
    Image->setToolTip(QStringLiteral("可使用按键微调坐标:A(左),D(右),W(上),S(下)"));
    Image->installEventFilter(this);
    pnlImageInfo = new QLabel(imgGround);
    // The label is a tiny focusable key receiver on the ground; SetPlaying and DrawGridSelectCell
    // clear its text.
    pnlImageInfo->setGeometry(0, 0, 10, 1);
    pnlImageInfo->setFocusPolicy(Qt::StrongFocus);
    pnlImageInfo->setStyleSheet(QStringLiteral("color: red"));
    pnlImageInfo->installEventFilter(this);
    PopupMenu = View->PopupMenu;
    PopupMenu_Transparent = View->PopupMenu_Transparent;
    View->OnTransparentClick = [this] { PopupMenu_TransparentClick(); };
    Middle->addWidget(ScrollBox, 1);

    BuildQuickSearchGroup();
    Middle->addWidget(grp1);
    PanelLayout->addLayout(Middle, 1);
    ProgressBar = View->BuildProgressBar(RzPanel);
    PanelLayout->addWidget(ProgressBar);
    TopLayout->addWidget(RzPanel, 1);

    DrawGrid = View->BuildGrid(RzSplitter1);
    View->DrawPicture = [](QPainter& P, TGameImages& Images, int Index, const QRect& Rect) {
        // The archive's own copy of the picture, neither copied nor freed here.
        TGraphic* Pic = Images.GetBitmap(Index);
        if (!Pic) return;
        const QRect R = CellPictureRect(Pic->Width(), Pic->Height(), Rect);
        // PNG pictures are scaled into an image and drawn at the rectangle's corner; other
        // graphics draw themselves into the rectangle.
        if (dynamic_cast<TPngImage*>(Pic))
            P.drawImage(R.topLeft(), ScaleGraphic(*Pic, R.width(), R.height()));
        else
            DrawGraphic(*Pic, P, R.left(), R.top(), R.width(), R.height());
    };
    // View asks the window whether a cell may be selected; only DrawGridSelectCell sets CanSelect
    // to true.
    View->OnSelectCell = [this](int C, int R, bool& CanSelect) {
        DrawGridSelectCell(C, R, CanSelect);
    };
    // The overlay describes the picture shown; it goes with it.
    View->OnPreviewCleared = [this] { WipeOverlay(); };
    RzSplitter1->addWidget(Top);
    RzSplitter1->addWidget(DrawGrid);
    RzSplitter1->setStretchFactor(1, 1);
    // 368 pixels go to the top part and the rest of the 660-pixel height to the grid, matching the
    // height given to resize below.
    RzSplitter1->setSizes({368, 660 - 368});
    connect(RzSplitter1, &QSplitter::splitterMoved, this, [this] { RzSplitter1Resize(); });
    View->KeepGridRows(RzSplitter1);

    View->BuildStatusPanes(statusBar());
    StatusPane1 = View->Panes[0];
    StatusPane2 = View->Panes[1];
    StatusPane3 = View->Panes[2];
    StatusPane4 = View->Panes[3];

    // Every second, Timer1Timer adjusts the grid's column count to its width and updates the
    // coordinates button.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    // SetPlaying sets this timer's interval and starts and stops it.
    tmrPlay = new QTimer(this);
    ConnectBrowser();
    resize(863, 660);
}

// Ranges: a start frame of 0 to 32767, an interval of 10 to 32767 milliseconds in steps of 50, and
// 1 to 32767 frames.
void TfrmMain::BuildAnimationGroup() {
    grpAnimation = new QGroupBox(QStringLiteral("播放动画"), RzPanel);
    auto* L = new QGridLayout(grpAnimation);
    auto Spin = [this](int Min, int Max, int Value) {
        auto* S = new QSpinBox(grpAnimation);
        S->setRange(Min, Max);
        S->setValue(Value);
        return S;
    };
    udStartFrame = Spin(0, 32767, 0);
    udInterval = Spin(10, 32767, 100);
    udInterval->setSingleStep(50);
    udFrameCount = Spin(1, 32767, 6);
    L->addWidget(new QLabel(QStringLiteral("起始帧"), grpAnimation), 0, 0);
    L->addWidget(udStartFrame, 0, 1);
    L->addWidget(new QLabel(QStringLiteral("间隔"), grpAnimation), 1, 0);
    L->addWidget(udInterval, 1, 1);
    L->addWidget(new QLabel(QStringLiteral("帧数"), grpAnimation), 2, 0);
    L->addWidget(udFrameCount, 2, 1);
    btnPlay = new QPushButton(QStringLiteral("播放"), grpAnimation);
    btnStop = new QPushButton(QStringLiteral("停止"), grpAnimation);
    btnStop->setEnabled(false);
    L->addWidget(btnPlay, 3, 0);
    L->addWidget(btnStop, 3, 1);
    chkCyclePlay = new QCheckBox(QStringLiteral("循环播放"), grpAnimation);
    chkShowLine = new QCheckBox(QStringLiteral("显示辅助线"), grpAnimation);
    chkTransparent = new QCheckBox(QStringLiteral("透明显示"), grpAnimation);
    chkOffset = new QCheckBox(QStringLiteral("显示偏移"), grpAnimation);
    L->addWidget(chkCyclePlay, 4, 0, 1, 2);
    L->addWidget(chkShowLine, 5, 0, 1, 2);
    L->addWidget(chkTransparent, 6, 0, 1, 2);
    L->addWidget(chkOffset, 7, 0, 1, 2);
    connect(btnPlay, &QPushButton::clicked, this, [this] { SetPlaying(true); });
    connect(btnStop, &QPushButton::clicked, this, [this] { SetPlaying(false); });
    // Any change to the three spin boxes stops playback, so a new start frame or interval applies
    // only at the next Play.
    for (QSpinBox* S : {udStartFrame, udInterval, udFrameCount})
        connect(S, &QSpinBox::valueChanged, this, [this] { SetPlaying(false); });
    connect(chkShowLine, &QCheckBox::clicked, this, [this] { chkShowLineClick(); });
    // The offset box shares the guide-line handler: both only redraw the selected picture.
    connect(chkOffset, &QCheckBox::clicked, this, [this] { chkShowLineClick(); });
    connect(chkTransparent, &QCheckBox::clicked, this, [this] { chkTransparentClick(); });
    // Part of the window, but no command shows it.
    grpAnimation->hide();
}

// The quick-search group stays hidden unless ReadSettings finds QuickLoad on.
void TfrmMain::BuildQuickSearchGroup() {
    grp1 = new QGroupBox(QStringLiteral("快速检索资源"), RzPanel);
    auto* L = new QGridLayout(grp1);
    cbbCategory = new QComboBox(grp1);
    cbbCategory->addItems({QStringLiteral("人物"), QStringLiteral("怪物"), QStringLiteral("NPC"),
                           QStringLiteral("武器"), QStringLiteral("头发")});
    // No category is chosen at the start.
    cbbCategory->setCurrentIndex(-1);
    cbbFileList = new QComboBox(grp1);
    rgSex = new QGroupBox(QStringLiteral("性别"), grp1);
    auto* SexLayout = new QHBoxLayout(rgSex);
    rgSexItems = new QButtonGroup(rgSex);
    for (int i = 0; i < 2; ++i) {
        auto* B = new QRadioButton(i == 0 ? QStringLiteral("男") : QStringLiteral("女"), rgSex);
        rgSexItems->addButton(B, i);
        SexLayout->addWidget(B);
    }
    rgSexItems->button(0)->setChecked(true);
    cbbNameList = new QComboBox(grp1);
    cbbActionList = new QComboBox(grp1);
    stat1 = new QLabel(grp1);
    btnBatch = new QPushButton(QStringLiteral("批处理导入"), grp1);
    btnPath = new QLineEdit(grp1);
    btnBatch->hide();
    btnPath->hide();
    L->addWidget(new QLabel(QStringLiteral("种类"), grp1), 0, 0);
    L->addWidget(cbbCategory, 0, 1);
    L->addWidget(new QLabel(QStringLiteral("文件名"), grp1), 1, 0);
    L->addWidget(cbbFileList, 1, 1);
    L->addWidget(rgSex, 2, 0, 1, 2);
    L->addWidget(new QLabel(QStringLiteral("名称"), grp1), 3, 0);
    L->addWidget(cbbNameList, 3, 1);
    L->addWidget(new QLabel(QStringLiteral("动作"), grp1), 4, 0);
    L->addWidget(cbbActionList, 4, 1);
    L->addWidget(btnPath, 5, 0, 1, 2);
    L->addWidget(btnBatch, 6, 0, 1, 2);
    L->setRowStretch(7, 1);
    L->addWidget(stat1, 8, 0, 1, 2);
    grp1->hide();
}

// The buttons in toolbar order, as BuildWindow added them.
std::vector<QToolButton*> TfrmMain::ToolButtons() const {
    return {ToolButtonOpenFile, ToolButtonCreateFile, ToolButtonAdd,
            ToolButtonSaveBMP,  ToolButtonAddMany,    ToolButtonSaveManyBMP,
            ToolButtonXY,       ToolButtonDel,        ToolButtonConvertData,
            RzToolButtonPrev,   RzToolButtonGoto,     RzToolButtonNext,
            btnConfig,          btnChangePakPwd,      RzToolButtonCloseFile};
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    // Placement in PlaceImage depends on the ground's size, so a resize redraws the selection.
    if (Watched == imgGround && Event->type() == QEvent::Resize) {
        RzSplitter1Resize();
    } else if (Watched == Image && Event->type() == QEvent::MouseButtonPress) {
        ImageClick();
    } else if (Watched == pnlImageInfo && Event->type() == QEvent::KeyPress) {
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        // The nudge keys are consumed here so they reach no other handler; other keys go on to the
        // base filter.
        if (Key == Qt::Key_A || Key == Qt::Key_D || Key == Qt::Key_S || Key == Qt::Key_W) {
            NudgeOffset(Key);
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::EnableButton(QToolButton* Button, bool Enabled) {
    // A button waiting for its command stays disabled even when On is true.
    Button->setEnabled(Enabled && !PendingCommands.count(Button));
}

// ---- recent and dropped files ----

void TfrmMain::LoadRecentFiles() {
    View->LoadRecentFiles();
}

void TfrmMain::RecentFileMenuClick(QAction* Item) {
    // The action's data holds the archive path.
    if (Item) OpenArchive(S(Item->data().toString()), "");
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* Event) {
    // Any drag with URLs is accepted here; non-local URLs are left out when the drop arrives.
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* Event) {
    std::vector<std::string> Files;
    for (const QUrl& Url : Event->mimeData()->urls())
        if (Url.isLocalFile()) Files.push_back(S(Url.toLocalFile()));
    Event->acceptProposedAction();
    DropFiles(Files);
}

// For each dropped file the extension is replaced by ".wzl": "/d/Hum.wil" becomes "/d/Hum.wzl",
// and a case-blind search may find "/d/HUM.WZL". When nothing is found the composed name is tried
// as it is. Files are tried in order, and the first one that opens ends the loop.
void TfrmMain::DropFiles(const std::vector<std::string>& Files) {
    for (const std::string& File : Files) {
        // The path is taken whole; its ".wzl" sibling is found in any letter case.
        const std::string Ext = ExtractFileExt(File);
        const std::string Wzl = File.substr(0, File.size() - Ext.size()) + ".wzl";
        const std::string Found = FindFileCaseBlind(Wzl);
        if (OpenArchive(Found.empty() ? Wzl : Found, "")) {
            m_boImported = false;
            break;
        }
    }
}

// ---- opening and closing ----

void TfrmMain::ToolButtonOpenFileClick() {
    // A busy window ignores the command.
    if (g_boBusy) return;
    const QString Name = Prompts().OpenFile(
        this, QString(), Q(FOpenDialogFileName),
        QStringLiteral("WIL文件格式(*.Wil)|*.Wil|WIS文件格式(*.Wis)|*.Wis|Wzl文件格式(*.Wzl)|*.Wzl|"
                       "Pak文件格式(*.Pak)|*.Pak|Min文件格式(*.Min)|*.Min|"
                       "所有支持的文件(Wil,Wis,Wzl,Pak,Min)|*.Wil;*.Wis;*.Wzl;*.Pak;*.Min"),
        FOpenDialogFilterIndex);
    if (Name.isEmpty()) return;
    FOpenDialogFileName = S(Name);
    // The import flag is reset only when the archive actually opened.
    if (OpenArchive(S(Name), "")) m_boImported = false;
}

// Refused while busy, and when the open archive's file name equals this one as strings. The
// callbacks below run inside View->OpenArchive and share Kind by reference: Create sets it before
// Unlock, KindText and OnOpened read it.
bool TfrmMain::OpenArchive(const std::string& FileName, const std::string& Password) {
    if (g_boBusy) return false;
    if (g_GameImages && g_GameImages->FileName() == FileName) return false;
    uint8_t Kind = 0;
    TArchiveView::TOpening How;
    How.Create = [&] {
        Kind = GetArchiveKind(FileName);
        btnChangePakPwd->setEnabled(false);
        // A ".Pak" or ".Min" of no known kind is not read as a WIL.
        const std::string Ext = LowerAscii(ExtractFileExt(FileName));
        // GetArchiveKind returns 0 for a .pak or .min without the expected header, which would
        // open it as a WIL, so it fails here instead.
        if (Kind == 0 && (Ext == ".pak" || Ext == ".min"))
            throw std::runtime_error("文件类型无法识别");
        return ArchiveFactory(FileName, Kind);
    };
    // Only kinds 3 and 4 are locked. A password passed in is used as it is; otherwise the user is
    // asked, starting from g_sDefPwd, and a cancel throws TOpeningCancelled. An empty answer means
    // the default password.
    How.Unlock = [&](TGameImages& Images) {
        if (Kind != 3 && Kind != 4) return;
        QString Pw = Q(g_sDefPwd);
        if (Password.empty()) {
            if (!Prompts().InputQuery(this, QStringLiteral("输入密码"), QStringLiteral("输入密码:"),
                                      Pw, true))
                throw TOpeningCancelled();
        } else {
            Pw = Q(Password);
        }
        if (Pw.isEmpty()) Pw = Q(g_sTormaluneDefaultPassword);
        Images.InputPassWord(S(Pw));
    };
    How.KindText = [&](TGameImages& Images) {
        const int Bits = Images.BitCount();
        // Sixteen bits or more count as true colour: an 8-bit WIL reads "Wil 8位色". The Wzl, Pak
        // and Min texts carry no bit count.
        const QString Colour = Bits >= 16 ? QStringLiteral("真彩") : QStringLiteral("位色");
        switch (Kind) {
        case 0:
            return QStringLiteral("Wil ") + QString::number(Bits) + Colour;
        case 1:
            return QStringLiteral("Wis ") + QString::number(Bits) + Colour;
        case 2:
            return QStringLiteral("Wzl");
        case 3:
            return QStringLiteral("Pak ");
        default:
            return QStringLiteral("Min ");
        }
    };
    How.WhyNotRead = [](TGameImages& Images) {
        // A Pak or Min archive tells why it did not open.
        const auto* Vantz = dynamic_cast<const TVantz*>(&Images);
        return Vantz && Vantz->OpenFailure() ? ErrorText(*Vantz->OpenFailure())
                                             : QStringLiteral("文件格式不受支持");
    };
    // The lambda refers to Kind on this stack frame, so it is removed right after the call.
    View->OnOpened = [&](TGameImages&) {
        FKind = Kind;
        btnChangePakPwd->setEnabled(Kind == 3 || Kind == 4);
        RzToolButtonCloseFile->setEnabled(true);
    };
    const bool Opened = View->OpenArchive(FileName, How);
    View->OnOpened = nullptr;
    return Opened;
}

void TfrmMain::RzToolButtonCloseFileClick() {
    View->CloseCommand();
}

void TfrmMain::LetArchiveGo() {
    View->LetArchiveGo();
}

QString TfrmMain::ReloadArchive() {
    return View->ReloadArchive();
}

void TfrmMain::RefreshAfterEdit(int Index) {
    View->RefreshAfterEdit(Index);
}

// ---- the grid and the preview ----

int TfrmMain::CellIndex() const {
    return View->CellIndex();
}

void TfrmMain::DrawGridDrawCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect) {
    View->DrawCell(Painter, ACol, ARow, Rect);
}

// With offsets shown, the ground's centre plus the offset is the origin when the picture fits in
// half the ground, a quarter in when it fits the whole ground, else 20 pixels in. Example with a
// 400-wide ground and X = -30: W 150 gives 170, W 300 gives 70, W 500 gives -10. Without offsets
// the picture is centred, or put at 0 when it is larger than the ground.
void TfrmMain::PlaceImage(int W, int H, int X, int Y) {
    const QRect G(0, 0, imgGround->width(), imgGround->height());
    int Left = G.left(), Top = G.top();
    if (chkOffset->isChecked()) {
        auto Axis = [](int GStart, int GSize, int Size, int Offset) {
            if (GSize / 2 >= Size) return GStart + GSize / 2 + Offset;
            if (GSize >= Size) return GStart + GSize / 4 + Offset;
            return GStart + 20 + Offset;
        };
        Left = Axis(G.left(), G.width(), W, X);
        Top = Axis(G.top(), G.height(), H, Y);
    } else {
        Left = G.width() >= W ? G.left() + (G.width() - W) / 2 : G.left();
        Top = G.height() >= H ? G.top() + (G.height() - H) / 2 : G.top();
    }
    Image->move(Left, Top);
}

void TfrmMain::WipeOverlay() {
    // At least 1 x 1, so an unsized ground still gets a valid bitmap.
    QImage Fresh(imgGround->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    Fresh.fill(ButtonFace());
    imgGround->Bitmap = Fresh;
    FOverlayText.clear();
    imgGround->update();
}

void TfrmMain::WriteOverlay(const QString& Text) {
    // When the ground was resized, a fresh bitmap of the new size takes the old content at its
    // top-left corner.
    if (imgGround->Bitmap.isNull() || imgGround->Bitmap.size() != imgGround->size()) {
        QImage Fresh(imgGround->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        Fresh.fill(ButtonFace());
        QPainter P(&Fresh);
        if (!imgGround->Bitmap.isNull()) P.drawImage(0, 0, imgGround->Bitmap);
        imgGround->Bitmap = Fresh;
    }
    FOverlayText = Text;
    QPainter P(&imgGround->Bitmap);
    P.setFont(font());
    const QFontMetrics M(font());
    // The text goes out as one line: its line break is not drawn.
    QString Line = Text;
    Line.remove('\r').remove('\n');
    // The strip is at least 100 spaces wide, so a shorter text fully covers a longer one drawn
    // before it.
    const int Width = std::max(M.horizontalAdvance(QString(100, ' ')), M.horizontalAdvance(Line));
    P.fillRect(QRect(5, 5, Width, M.height()), ButtonFace());
    P.setPen(Qt::red);
    P.drawText(QRect(5, 5, Width, M.height()), Qt::AlignLeft | Qt::AlignTop, Line);
    imgGround->update();
}

// Three outcomes: a cell outside the pictures shows that none is selected; a picture that cannot
// be read clears the preview; otherwise the picture is placed, drawn, described in the overlay and
// the panes, and the cell may be selected.
void TfrmMain::DrawGridSelectCell(int ACol, int ARow, bool& CanSelect) {
    if (!g_GameImages) return;
    bool InRange = false;
    std::unique_ptr<TGraphic> Pic = View->SelectPicture(ACol, ARow, InRange);
    const int Index = g_nSelectIndex;
    // Previous and next are enabled by position, even when the cell holds no picture.
    RzToolButtonPrev->setEnabled(Index > 0);
    RzToolButtonNext->setEnabled(Index < g_GameImages->ImageCount() - 1);
    if (!InRange) {
        // The status says that no picture is selected.
        View->ShowNoPicture();
        pnlImageInfo->clear();
        return;
    }
    if (!Pic) {
        View->ClearPreview();
        return;
    }
    SetPlaying(false);
    // Signals are blocked so the valueChanged connection does not run SetPlaying a second time.
    udStartFrame->blockSignals(true);
    // Indexes above the spin box's maximum of 32767 are clamped to it.
    udStartFrame->setValue(std::min(Index, udStartFrame->maximum()));
    udStartFrame->blockSignals(false);
    const int W = Pic->Width(), H = Pic->Height();
    CanSelect = true;

    Image->Clear();
    View->ScrollPreviewHome();
    PlaceImage(W, H, g_nImageX, g_nImageY);
    QImage Shown = GraphicToImage(*Pic);
    const bool IsPng = dynamic_cast<TPngImage*>(Pic.get()) != nullptr;
    if (!IsPng) {
        // Wipes the previous overlay and guides.
        WipeOverlay();
        Image->SetTransparent(PopupMenu_Transparent->isChecked());
    }
    // Shown holds its own pixels, so the graphic can be freed here.
    Pic.reset();
    if (chkShowLine->isChecked() && !Shown.isNull()) {
        {
            // A dotted XOR frame one pixel inside the picture's bounds is drawn on the ground
            // bitmap around where Image sits.
            QPainter P(&imgGround->Bitmap);
            QPen Pen(Qt::black);
            Pen.setStyle(Qt::DotLine);
            P.setPen(Pen);
            P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            P.drawRect(QRect(Image->x(), Image->y(), W, H).adjusted(0, 0, -1, -1));
        }
        // The centre cross goes onto the displayed copy only; the archive's picture is not
        // touched.
        QPainter P(&Shown);
        QPen Pen(Qt::black);
        Pen.setStyle(Qt::DotLine);
        P.setPen(Pen);
        P.drawLine(0, H / 2, W, H / 2);
        P.drawLine(W / 2, 0, W / 2, H);
    }
    Image->SetPicture(Shown);
    // WriteOverlay removes the line break, so this shows as a single line.
    WriteOverlay(QString::asprintf("序号:%3d, \r\n大小:%3d x %3d, 偏移坐标 x =%2d, y =%2d", Index,
                                   W, H, g_nImageX, g_nImageY));
    View->ShowPictureInfo(Index);
    ShowFormatText(Index);
}

// Keep set to true means there is no answer and the pane keeps its text; an empty string with Keep
// false clears the pane. For a Pak(2) record, bytes 12 to 15 are a little-endian size: 00 01 00 00
// gives 256, which reads as compressed, while zero or less does not.
QString TfrmMain::FormatTextOf(int Index, bool& Keep) {
    Keep = false;
    if (auto* Vantz = dynamic_cast<TVantz*>(g_GameImages.get())) {
        if (Vantz->PlainPak()) return QStringLiteral("Min 16位色");
        if (Vantz->bfType() == 0) return QString::asprintf("Pak(1) %d位色", Vantz->BitCount());
        const std::vector<uint8_t> Info = Vantz->GetImageInfo(Index);
        if (Info.size() < 16) return {};
        const char* Depth = FormatCodeText(Info[0]);
        if (!Depth) return {};
        const int32_t DataSize = int32_t(uint32_t(Info[12]) | uint32_t(Info[13]) << 8 |
                                         uint32_t(Info[14]) << 16 | uint32_t(Info[15]) << 24);
        return QStringLiteral("Pak(2) ") + QString::fromUtf8(Depth) + QStringLiteral(" 压缩:") +
               QString::fromUtf8(BoolToText(DataSize > 0));
    }
    if (g_GameImages->ImageType() == t_Wzl) {
        std::string Text;
        if (g_GameImages->FormatText(Index, Text)) return Q(Text);
    }
    Keep = true;
    return {};
}

void TfrmMain::ShowFormatText(int Index) {
    bool Keep = false;
    const QString Text = FormatTextOf(Index, Keep);
    if (!Keep) StatusPane4->setText(Text);
}

// Redraws the selected picture, so placement, guides and transparency follow the current settings.
void TfrmMain::RzSplitter1Resize() {
    View->ShowSelectedAgain();
}

void TfrmMain::chkShowLineClick() {
    RzSplitter1Resize();
}

void TfrmMain::PopupMenu_TransparentClick() {
    // The menu item toggles itself when it is triggered.
    chkTransparent->setChecked(PopupMenu_Transparent->isChecked());
    RzSplitter1Resize();
}

void TfrmMain::chkTransparentClick() {
    // Keeps the check box and the menu item in step, whichever one changed.
    PopupMenu_Transparent->setChecked(chkTransparent->isChecked());
    RzSplitter1Resize();
}

// With 10 columns, index 23 selects column 3 of row 2. The row is clamped to the last row, and a
// negative index clamps to column 0 and row 0.
void TfrmMain::SelectImageCell(int Index) {
    const int Cols = DrawGrid->ColCount();
    const int Col = std::clamp(Index % Cols, 0, Cols - 1);
    const int Row = std::clamp(Index / Cols, 0, DrawGrid->RowCount() - 1);
    DrawGrid->SelectCell(Col, Row);
}

void TfrmMain::Timer1Timer() {
    // One column per 80 pixels after a 10-pixel margin, at least one: a width of 863 gives 10.
    const int Cols = std::max(1, (DrawGrid->width() - 10) / 80);
    if (Cols != DrawGrid->ColCount()) {
        DrawGrid->SetColCount(Cols);
        // The rows follow the new column count, and the current cell stays on the picture
        // shown, so that the commands act on the picture the user sees.
        if (g_GameImages) {
            // The +1 adds a row even on an exact multiple: 20 pictures in 10 columns give 3 rows.
            DrawGrid->SetRowCount(g_GameImages->ImageCount() / Cols + 1);
            if (g_nSelectIndex >= 0) SelectImageCell(g_nSelectIndex);
        }
    }
    // After an import, the coordinates button stays disabled until an open or close resets
    // m_boImported.
    EnableButton(ToolButtonXY, !m_boImported);
}

// ---- settings, the monster menu, the animation ----

void TfrmMain::BuildMonsterMenu() {
    if (m_sGamePath.empty()) return;
    m_sGamePath = WithSeparator(m_sGamePath);
    const std::string Data = FindFolderCaseBlind(m_sGamePath + "Data");
    if (!DirectoryExists(m_sGamePath) || Data.empty()) return;
    QString Previous;
    QMenu* Group = nullptr;
    QActionGroup* Radio = nullptr;
    for (const TMonsterItem& M : g_MonsterTable) {
        const QString Caption = QStringLiteral("MON") + QString::number(M.nAppearance / 10 + 1);
        if (!Group || Caption != Previous) {
            Group = pmLoadByMonName->addMenu(Caption);
            Group->menuAction()->setData(Q(m_sGamePath + "Data/") + Caption);
            Group->menuAction()->setToolTip(Group->menuAction()->data().toString());
            Radio = new QActionGroup(Group);
            Radio->setExclusive(true);
            connect(Group, &QMenu::triggered, this, [this](QAction* A) { MonsterMenuClick(A); });
            Previous = Caption;
        }
        const int32_t F = GetMonsterFrameOffset(M.nAppearance);
        QAction* Item =
            Group->addAction(QString::asprintf("%s [%d]", std::string(M.sName).c_str(), F));
        Item->setCheckable(true);
        Item->setData(F);
        Radio->addAction(Item);
    }
}

// The extensions are tried in g_ArchiveExts order; the first file found is opened and the cell at
// the item's frame offset is selected. When that file is already open, OpenArchive refuses and
// only the selection moves.
void TfrmMain::MonsterMenuClick(QAction* Item) {
    if (!Item) return;
    Item->setChecked(true);
    const int Tag = Item->data().toInt();
    auto* Group = qobject_cast<QMenu*>(Item->parent());
    if (!Group) return;
    const std::string Hint = S(Group->menuAction()->data().toString());
    for (std::string_view Ext : g_ArchiveExts) {
        const std::string Found = FindFileCaseBlind(Hint + std::string(Ext));
        if (!Found.empty()) {
            OpenArchive(Found, "");
            SelectImageCell(Tag);
            return;
        }
    }
    ShowMessage(this, QStringLiteral("资源文件不存在(.pak,.wis,.wil,.wzl):\r\n") + Q(Hint));
}

void TfrmMain::SetPlaying(bool On) {
    btnPlay->setEnabled(!On);
    btnStop->setEnabled(On);
    // The interval is taken from its spin box on every call; the frame restarts from the start
    // frame only when playback begins.
    tmrPlay->setInterval(udInterval->value());
    if (On) m_nPlayFrame = udStartFrame->value();
    if (On)
        tmrPlay->start();
    else
        tmrPlay->stop();
    pnlImageInfo->clear();
}

void TfrmMain::btnConfigClick() {
    // The settings dialog is created at its first use; only an accepted dialog reads the game path
    // again.
    if (!frmConfig) frmConfig = new TfrmConfig(this);
    if (frmConfig->Open() != QDialog::Accepted) return;
    m_sGamePath = WithSeparator(ReadGamePath(SettingsFile()));
}
