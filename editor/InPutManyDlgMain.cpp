#include "InPutManyDlgMain.h"
#include "ErrorText.h"

#include "DialogControls.h"
#include "EditRecovery.h"
#include "EventPump.h"
#include "HUtil32.h"
#include "PictureFiles.h"
#include "Prompts.h"
#include "RangeRules.h"
#include "SelectPath.h"
#include "Streams.h"
#include "VShare.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <stdexcept>

std::unique_ptr<TSortStringList> g_ImageFileList;

using dialogcontrols::SetRadioItems;

namespace {

// Client heights with and without the compression group.
constexpr int HeightPlain = 313;
constexpr int ManyHeightPak = 347;
constexpr int ManyClientWidth = 345;

std::unique_ptr<TDIB> Placeholder() {
    return ArchivePlaceholder(g_GameImages.get());
}

// What the batch import makes of a picture file it cannot use: a missing file, an unreadable
// TGA the placeholder; an unreadable BMP or PNG the placeholder taken as the file's picture.
// TGA white is transparent.
const TPictureLoadPolicy BatchImportPolicy{
    .MissingGivesPlaceholder = true,
    .BadBmp = TPictureLoadPolicy::AsPlaceholder,
    .BadPng = TPictureLoadPolicy::AsPlaceholder,
    .BadTga = TPictureLoadPolicy::Placeholder,
    .TgaWhiteIsTransparent = true,
    .ClearTransparentPixels = true,
};

} // namespace

void LoadImageToDIB(const std::string& FileName, std::unique_ptr<TDIB>& DIB,
                    std::unique_ptr<TDIB>& AlphaDIB) {
    TArchivePicture Picture;
    LoadArchivePicture(FileName, g_GameImages.get(), BatchImportPolicy, Picture);
    DIB = std::move(Picture.Picture);
    AlphaDIB = std::move(Picture.Alpha);
}

// ---- TfrmInPutManyDlg ----

TfrmInPutManyDlg::TfrmInPutManyDlg(QWidget* Parent) : TBatchImportDlgBase(Parent) {
    setFixedSize(ManyClientWidth, HeightPlain);
    // The program makes one dialog; tests may make more, and the list lives while any does.
    if (FInstances++ == 0) g_ImageFileList = std::make_unique<TSortStringList>();

    LayOutBottom();

    connect(EditFileDirButton, &QToolButton::clicked, this, [this] { EditFileDirButtonClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    RadioGroup1Click();
}

TfrmInPutManyDlg::~TfrmInPutManyDlg() {
    if (--FInstances == 0) g_ImageFileList.reset();
}

void TfrmInPutManyDlg::LayOutBottom() {
    const bool Pak = !RadioGroup2->isHidden();
    const int Height = Pak ? ManyHeightPak : HeightPlain;
    PlaceBottom(ManyClientWidth, Height, Pak ? 300 : 260);
}

void TfrmInPutManyDlg::Open(int nIndex) {
    FArchiveLost = false;
    ShowForRange(nIndex, {QStringLiteral("不压缩"), QStringLiteral("压缩")},
                 g_GameImages && g_GameImages->ImageType() == t_Korvelund);
}

void TfrmInPutManyDlg::EditFileDirButtonClick() {
    QString Folder;
    if (BrowseForFolder(QStringLiteral("浏览文件夹"), QString(), Folder, this))
        EditFileDir->setText(Folder);
}

void TfrmInPutManyDlg::GetImportItem(int Content, const std::string& Path,
                                     std::unique_ptr<TDIB>& DIB, std::unique_ptr<TDIB>& AlphaDIB,
                                     int& X, int& Y, TPlacementReader* Placements) {
    DIB.reset();
    AlphaDIB.reset();
    auto Offsets = [&] { return Placements ? Placements->Load(Path) : LoadPlacement(Path); };
    switch (Content) {
    case 0:
    case 1:
        LoadImageToDIB(Path, DIB, AlphaDIB);
        if (Content == 0 && RadioButton1->isChecked()) {
            const TPoint P = Offsets();
            X = P.X;
            Y = P.Y;
        }
        break;
    case 2:
        DIB = Placeholder();
        if (RadioButton1->isChecked()) {
            const TPoint P = Offsets();
            X = P.X;
            Y = P.Y;
        }
        break;
    default:
        DIB = Placeholder();
        break;
    }
}

bool TfrmInPutManyDlg::RunImport(std::string& Failure) {
    const int Compress = std::max(Compression(), 0);
    const int Start = EditX->value(), Stop = EditY->value();

    int DefaultX = 0, DefaultY = 0;
    DefaultOffsets(SplitLimitSaldrevik, DefaultX, DefaultY);

    const int C = Content();
    if (C == 0 || C == 1) {
        g_ImageFileList->Clear();
        std::string Folder = EditFileDir->text().toStdString();
        // An empty folder text scans nothing (it would otherwise mean the root folder).
        if (!Folder.empty()) {
            if (Folder.back() != '/') Folder += '/';
            TThrottledHook Throttle(g_ProcessMessages);
            ScanImageFiles(Folder, *g_ImageFileList);
        }
        g_ImageFileList->StringSort(false);
        // Nothing to import is told as such, never as an import that succeeded.
        Failure = FolderRefusal(Folder, g_ImageFileList->Count()).toStdString();
        if (!Failure.empty()) return false;
    }

    const TImportPlan Plan =
        PlanImport(C, Mode(), Start, Stop, g_ImageFileList->Count(), g_GameImages->ImageCount());
    if (Plan.Count <= 0) return true;

    TGameImages& Images = *g_GameImages;
    bool Begun = false;
    try {
        ProgressBar->setRange(0, Plan.Count);
        ProgressBar->setValue(0);
        QCoreApplication::processEvents();
        Images.BeginUpdate(Plan.Mode == 0 ? -1 : Plan.Start);
        Begun = true;
        TEventThrottle Pump;
        // The placement files' folder is listed once for the whole run.
        TPlacementReader Placements;
        for (int j = 0; j < Plan.Count; ++j) {
            // The caption and the bar follow at a bounded rate, and always reach the end.
            if (Pump.Due() || j == Plan.Count - 1) {
                setWindowTitle(QString::asprintf("批量导入图片(%d/%d)", j + 1, Plan.Count));
                ProgressBar->setValue(j + 1);
                QCoreApplication::processEvents();
            }
            const std::string Path =
                (C == 0 || C == 1) && j < g_ImageFileList->Count() ? (*g_ImageFileList)[j] : "";
            std::unique_ptr<TDIB> DIB, AlphaDIB;
            int X = DefaultX, Y = DefaultY;
            GetImportItem(C, Path, DIB, AlphaDIB, X, Y, &Placements);
            const uint8_t Encr = uint8_t(Compress);
            bool Stored = false;
            switch (Plan.Mode) {
            case 0:
                Stored = Images.Add(*DIB, X, Y, Encr, AlphaDIB.get());
                break;
            case 1:
                Stored = Images.Insert(Plan.Start + j, *DIB, X, Y, Encr, AlphaDIB.get());
                break;
            default:
                Stored = Images.Replace(Plan.Start + j, *DIB, X, Y, Encr, AlphaDIB.get());
                break;
            }
            // A picture the archive cannot store ends the run: importing the rest would
            // shift the numbers after it.
            if (!Stored)
                throw std::runtime_error("第 " + std::to_string(j + 1) + " 张图片" +
                                         (Path.empty() ? std::string() : "（" + Path + "）") +
                                         "不能存入此资源文件");
        }
        Images.EndUpdate();
        return true;
    } catch (const std::exception& E) {
        Failure = ErrorTextUtf8(E);
        FFailureLog = E.what();
        if (Begun) Recover(Images, &E, Failure);
    } catch (...) {
        Failure = "未知错误";
        if (Begun) Recover(Images, nullptr, Failure);
    }
    return false;
}

// Nothing was written (the archive saves crash-safely); the records in memory are read back
// from the file so that they match it again.
void TfrmInPutManyDlg::Recover(TGameImages& Images, const std::exception* E, std::string& Failure) {
    if (!RecoverAfterFailedRun(Images, Recovery, E, Failure)) return;
    FArchiveLost = true;
    FFailureLog += "; the archive could not be read again";
}

void TfrmInPutManyDlg::BitBtnOKClick() {
    // An archive lost by an earlier run is closed: nothing more goes into it.
    if (!g_GameImages || g_boBusy || FArchiveLost) return;
    if (g_GameImages->ReadOnly()) {
        ShowMessage(this, ReadOnlyRefusalText(QStringLiteral("文件是只读的，不能导入图片 ！！！"),
                                              g_GameImages->ReadOnlyReason()));
        return;
    }
    std::string Failure;
    FFailureLog.clear();
    bool Done = false;
    {
        TBusyGuard Busy;
        BitBtnOK->setEnabled(false);
        BitBtnClose->setEnabled(false);
        try {
            Done = RunImport(Failure);
        } catch (const std::exception& E) {
            Failure = ErrorTextUtf8(E);
            FFailureLog = E.what();
        } catch (...) {
            Failure = "未知错误";
        }
        BitBtnOK->setEnabled(true);
        BitBtnClose->setEnabled(true);
    }
    if (!Done) {
        WriteLog("批量导入图片: " + (FFailureLog.empty() ? Failure : FFailureLog), true);
        ShowMessage(this,
                    QStringLiteral("图片导入失败 ！！！\n") + QString::fromStdString(Failure));
        // The main window lets a lost archive go once the dialog is closed.
        if (FArchiveLost) close();
        return;
    }
    ShowMessage(this, QStringLiteral("图片导入成功 ！！！"));
    close();
}
