#include "OutPutDlg.h"

#include "DialogControls.h"
#include "ErrorText.h"
#include "FileFind.h"
#include "GameImages.h"
#include "HUtil32.h"
#include "ImageLoad.h"
#include "PictureFiles.h"
#include "Prompts.h"
#include "SafeSave.h"
#include "SelectPath.h"
#include "TormPictures.h"
#include "TormaluneState.h"
#include "VShare.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

const QString ExportDone = QStringLiteral("图片导出成功 ！！！");
const QString ExportFailed = QStringLiteral("图片导出失败 ！！！");

// Pictures without alpha go to PNG through the PNG unit's bitmap writer, at their own depth.
const TPictureWritePolicy BatchExportPolicy{.DibPngAsRgb = false};

// The engine's picture kind and the file extension of a format of the dialog.
struct TFormatInfo {
    uint8_t EngineKind;
    const char* Ext;
};
TFormatInfo FormatInfo(int Format) {
    switch (Format) {
    case torm::IMAGE_PNG:
        return {IMAGE_PNG, ".PNG"};
    case torm::IMAGE_TGA:
        return {IMAGE_TGA, ".TGA"};
    default:
        return {IMAGE_BMP, ".BMP"};
    }
}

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

    connect(EditFileDirButton, &QToolButton::clicked, this, [this] { EditFileDirButtonClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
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
    int32_t FailedPictures = 0, FailedPlacements = 0;
    // The first failure: its English text for the log, its sentence for the user.
    std::string FirstError;
    QString FirstErrorText;
    const auto Fail = [&](int32_t& Counter, int32_t Entries, const std::string& Error,
                          const QString& Text) {
        Counter += Entries;
        if (FirstError.empty()) {
            FirstError = Error;
            FirstErrorText = Text;
        }
    };
    const auto Number = [](int i) { return QString::fromStdString(PictureNumberName(i)); };
    {
        TBusyGuard Busy;
        SetButtonsEnabled(false);
        ProgressBar->setRange(0, Total);
        ProgressBar->setValue(0);
        FProcessPump.Reset();
        TGameImages& Images = *g_GameImages;
        const TFormatInfo Info = FormatInfo(Format);
        for (int i = Start; i <= Stop; ++i) {
            const std::string Name = Folder + PictureNumberName(i) + Info.Ext;
            std::unique_ptr<TGraphic> Picture;
            TPoint Point;
            try {
                int px = 0, py = 0;
                Picture = Images.Get(i, px, py);
                if (Picture) Point = Images.GetPoint(i);
            } catch (const std::exception& E) {
                // The archive cannot be read on: the rest of the range is not exported.
                Fail(FailedPictures, Stop - i + 1,
                     "picture " + PictureNumberName(i) + " could not be read: " + E.what(),
                     QStringLiteral("图片 %1 不能读取：").arg(Number(i)) + ErrorText(E));
                break;
            }
            FProcessPump.Pump();
            ProgressBar->setValue(ProgressBar->value() + 1);

            std::vector<uint8_t> Bytes;
            if (Picture && Picture->Width() > 0 && Picture->Height() > 0) {
                if (!torm::SavePlacement(Name, Point))
                    Fail(FailedPlacements, 1,
                         "the offset file of " + PictureNumberName(i) + " could not be written",
                         QStringLiteral("图片 %1 的坐标文件未能写入").arg(Number(i)));
                std::string Ext;
                bool SavedItself = false;
                bool Encoded = false;
                std::string Error;
                QString ErrorShown;
                try {
                    Encoded = EncodePictureFile(*Picture, Info.EngineKind, BatchExportPolicy, Bytes,
                                                Ext, SavedItself);
                } catch (const std::exception& E) {
                    Error = E.what();
                    ErrorShown = QStringLiteral("：") + ErrorText(E);
                }
                if (!Encoded) {
                    Fail(FailedPictures, 1,
                         "picture " + PictureNumberName(i) + " could not be encoded" +
                             (Error.empty() ? "" : ": " + Error),
                         QStringLiteral("图片 %1 不能编码").arg(Number(i)) + ErrorShown);
                    continue;
                }
            }
            try {
                ReplaceFileUnflushed(Name, Bytes);
            } catch (const std::exception& E) {
                Fail(FailedPictures, 1, Name + " could not be written: " + E.what(), ErrorText(E));
            }
        }
        if (FailedPictures < Total) {
            try {
                FlushFolder(Folder);
                const std::string Placements = FindFolderCaseBlind(Folder + "Placements");
                if (!Placements.empty()) FlushFolder(Placements);
            } catch (const std::exception& E) {
                Fail(FailedPictures, 0,
                     std::string("the exported files could not be flushed to the disk: ") +
                         E.what(),
                     QStringLiteral("导出的文件未能写入磁盘：") + ErrorText(E));
            }
        }
        SetButtonsEnabled(true);
    }
    if (FirstError.empty()) {
        ShowMessage(this, ExportDone);
        return;
    }
    g_ExceptionLog.Add("批量导出图片: " + FirstError);
    ShowMessage(this, ExportFailed +
                          QStringLiteral("\n%1 张图片中有 %2 张图片和 %3 个坐标文件未能写入：")
                              .arg(Total)
                              .arg(FailedPictures)
                              .arg(FailedPlacements) +
                          FirstErrorText);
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
