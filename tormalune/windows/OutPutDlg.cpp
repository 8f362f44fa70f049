#include "OutPutDlg.h"

#include "DialogControls.h"
#include "ErrorText.h"
#include "GameImages.h"
#include "Prompts.h"
#include "SelectPath.h"
#include "TormExport.h"
#include "TormPictures.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "WindowQueue.h"

#include <QButtonGroup>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

const QString ExportDone = QStringLiteral("图片导出成功 ！！！");
const QString ExportFailed = QStringLiteral("图片导出失败 ！！！");

} // namespace

TfrmOutPutDlg::TfrmOutPutDlg(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("批量导出图片"));
    setFixedSize(266, 223);

    RzLabel = new QLabel(QStringLiteral("图片所在文件夹:"), this);
    RzLabel->setGeometry(8, 6, 200, 18);
    EditFileDir = new QLineEdit(this);
    EditFileDir->setGeometry(8, 24, 224, 22);
    EditFileDirButton = new QToolButton(this);
    EditFileDirButton->setText(QStringLiteral("..."));
    EditFileDirButton->setGeometry(234, 24, 24, 22);

    GroupBox1 = dialogcontrols::MakeIndexGroup(this, 58, RzLabel1, EditX, RzLabel2, EditY);
    GroupBox1->setGeometry(8, 50, 250, 50);

    RadioGroupImageFormat = dialogcontrols::MakeRadioGroup(
        this, QStringLiteral("导出文件格式"),
        {QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("TGA")}, 3, 0,
        RadioGroupImageFormatItems);
    RadioGroupImageFormat->setGeometry(8, 104, 250, 44);

    BitBtnOK = new QPushButton(QStringLiteral("确定"), this);
    BitBtnOK->setGeometry(48, 164, 75, 25);
    BitBtnClose = new QPushButton(QStringLiteral("取消"), this);
    BitBtnClose->setGeometry(140, 164, 75, 25);
    BitBtnOK->setAutoDefault(false);
    BitBtnClose->setAutoDefault(false);
    BitBtnOK->setDefault(true); // Return confirms

    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(0, 223 - 14, 266, 14);

    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(100);
    connect(FProgressTimer, &QTimer::timeout, this, [this] {
        ProgressBar->setValue(int(std::min<int64_t>(ExportedSoFar(), ProgressBar->maximum())));
    });

    connect(EditFileDirButton, &QToolButton::clicked, this, [this] { EditFileDirButtonClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
}

TfrmOutPutDlg::~TfrmOutPutDlg() {
    // The workers read the open archive: they must be gone before it can be freed.
    if (FWait) {
        FreeExportWorkers();
        SetRunningThreadCount(0);
        FWait->quit();
    }
}

int TfrmOutPutDlg::ImageFormat() const {
    return RadioGroupImageFormatItems->checkedId();
}

void TfrmOutPutDlg::SetImageFormat(int Index) {
    dialogcontrols::SetItemIndex(RadioGroupImageFormatItems, Index);
}

void TfrmOutPutDlg::Open(int nStart, int nStop) {
    EditX->setValue(nStart);
    EditY->setValue(nStop);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ShowModal();
}

void TfrmOutPutDlg::SetButtonsEnabled(bool Enabled) {
    BitBtnOK->setEnabled(Enabled);
    BitBtnClose->setEnabled(Enabled);
}

void TfrmOutPutDlg::BitBtnOKClick() {
    if (!g_GameImages || g_boBusy) return;
    const int Format = std::clamp(ImageFormat(), 0, 2);
    const int Start = EditX->value(), Stop = EditY->value();
    std::string Folder = EditFileDir->text().trimmed().toStdString();
    if (Stop < Start || Start < 0 || Stop >= g_GameImages->ImageCount()) return;
    // An empty text would mean the root folder.
    if (Folder.empty()) {
        ShowMessage(this, ExportFailed + QStringLiteral("\n没有指定保存图片的文件夹。"));
        return;
    }
    if (Folder.back() != '/' && Folder.back() != '\\') Folder += '/';
    // A missing folder is told as such, not as a failure of every picture.
    if (const QString Missing = FolderMissingText(Folder); !Missing.isEmpty()) {
        ShowMessage(this, ExportFailed + QStringLiteral("\n") + Missing);
        return;
    }
    Export(Folder, Start, Stop, Format);
}

void TfrmOutPutDlg::Export(const std::string& Folder, int Start, int Stop, int Format) {
    const int32_t Total = Stop - Start + 1;
    TExportTally Tally;
    {
        TBusyGuard Busy;
        SetButtonsEnabled(false);
        ProgressBar->setRange(0, Total);
        ProgressBar->setValue(0);
        FreeExportWorkers();
        QEventLoop Wait;
        FWait = &Wait;
        const int32_t NotStarted = StartExportWorkers(
            Folder, torm::EngineKind(uint8_t(Format)), Start, Stop, TormaluneExportPolicy(),
            QueueTo(this), [this](TSaveToImageFile* W) { ThreadTerminate(W); });
        // The window stays responsive while the workers write; the last end handler ends the
        // wait.
        FProgressTimer->start();
        const QPointer<TfrmOutPutDlg> Self(this);
        if (GetRunningThreadCount() > 0) Wait.exec();
        // Destroyed meanwhile: its destructor has stopped the workers.
        if (!Self) return;
        FProgressTimer->stop();
        FWait = nullptr;
        Tally = TallyExportWorkers();
        ProgressBar->setValue(int(std::min<int64_t>(ExportedSoFar(), Total)));
        FreeExportWorkers();
        if (NotStarted > 0) {
            Tally.Failed += NotStarted;
            Tally.FailedPictures += NotStarted;
            if (Tally.FirstError.What.empty())
                Tally.FirstError = MakeErrorInfo(TErrorKind::WorkerNotStarted,
                                                 "no export worker could be started");
        }
        if (Tally.FailedPictures < Total) {
            TErrorInfo FlushError;
            if (!FlushExport(Folder, FlushError) && Tally.FirstError.What.empty())
                Tally.FirstError = FlushError;
        }
        SetButtonsEnabled(true);
    }
    // The first failure: its English text for the log, its sentence for the user.
    const TErrorInfo& FirstError = Tally.FirstError;
    const int32_t FailedPictures = Tally.FailedPictures, FailedPlacements = Tally.FailedPlacements;
    if (FirstError.What.empty()) {
        ShowMessage(this, ExportDone);
        return;
    }
    g_ExceptionLog.Add("批量导出图片: " + FirstError.What);
    ShowMessage(this, ExportFailed +
                          QStringLiteral("\n%1 张图片中有 %2 张图片和 %3 个坐标文件未能写入：")
                              .arg(Total)
                              .arg(FailedPictures)
                              .arg(FailedPlacements) +
                          ErrorText(FirstError));
}

void TfrmOutPutDlg::ThreadTerminate(TSaveToImageFile*) {
    DecRunningThreadCount(1);
    if (GetRunningThreadCount() <= 0 && FWait) FWait->quit();
}

void TfrmOutPutDlg::BitBtnCloseClick() {
    close();
}

void TfrmOutPutDlg::EditFileDirButtonClick() {
    QString Folder;
    if (BrowseForFolder(QStringLiteral("浏览文件夹"), QString(), Folder, this))
        EditFileDir->setText(Folder);
}

bool TfrmOutPutDlg::CanClose() const {
    return !g_boBusy;
}
