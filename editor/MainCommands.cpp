// The main window's toolbar commands that do their work here: import and export of one
// picture, offsets, new archives, trimming and the home page; the password dialogs.
#include "Main.h"

#include "ArchiveView.h"
#include "Bitmap.h"
#include "ChangePassword.h"
#include "CreateData.h"
#include "EditRecovery.h"
#include "ErrorText.h"
#include "ExportWorker.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "ImageLoad.h"
#include "InPutDlgMain.h"
#include "Korvelund.h"
#include "NewArchiveTarget.h"
#include "PakHeaderKey2.h"
#include "PassWordManage.h"
#include "PictureFiles.h"
#include "PngImage.h"
#include "Prompts.h"
#include "QtText.h"
#include "SafeSave.h"
#include "Streams.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "Wil.h"
#include "Wzl.h"
#include "XYDlgMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

const QString ImportDone = QStringLiteral("图片导入成功 ！！！");
const QString ImportFailed = QStringLiteral("图片导入失败 ！！！");
const QString ExportDone = QStringLiteral("图片导出成功 ！！！");
const QString ExportDoneBmp = QStringLiteral("图片导出成功！！！");
const QString ExportFailed = QStringLiteral("图片导出失败 ！！！");
const QString OffsetDone = QStringLiteral("图片坐标修改成功 ！！！");
const QString OffsetFailed = QStringLiteral("图片坐标修改失败 ！！！");
const QString CreateDone = QStringLiteral("创建成功 ！！！");
const QString CreateFailed = QStringLiteral("创建失败 ！！！");
const QString TrimDone = QStringLiteral("优化成功 ！！！");
const QString TrimFailed = QStringLiteral("优化失败 ！！！");

std::string NumberName(int Index) {
    return QString::asprintf("%.5d", Index).toStdString();
}

void LogError(const char* What, const std::exception& E) {
    WriteLog(std::string(What) + ": " + E.what(), true);
}

// The single export writes a picture without alpha as an RGB PNG of its colours.
const TPictureWritePolicy SingleExportPolicy{.DibPngAsRgb = true};

// Writes an archive picture as a picture file of kind Format, crash-safe. SavedItself: the
// picture was written as a BMP of its own depth. Errors are raised or False.
bool WritePicture(const TGraphic& Picture, const std::string& Path, uint8_t Format,
                  bool& SavedItself) {
    std::vector<uint8_t> Bytes;
    std::string Ext;
    if (!EncodePictureFile(Picture, Format, SingleExportPolicy, Bytes, Ext, SavedItself))
        return false;
    SaveFileSafely(Path, Bytes);
    return true;
}

} // namespace

int TfrmMain::CellIndex() const {
    return View->CellIndex();
}

bool TfrmMain::RefuseReadOnly() {
    return View->RefuseReadOnly();
}

QString TfrmMain::ReloadArchive() {
    return View->ReloadArchive();
}

namespace {
// A failure message with the lines that say why (those left empty are passed over).
QString WithReasons(QString Text, const QStringList& Reasons) {
    for (const QString& R : Reasons)
        if (!R.isEmpty()) Text += QStringLiteral("\r\n") + R;
    return Text;
}
} // namespace

void TfrmMain::ToolButtonAddClick() {
    if (!g_GameImages) return;
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    if (RefuseReadOnly()) return;
    const QString Name = Prompts().OpenFile(
        this, QString(), Q(FOPD1FileName),
        QStringLiteral("PNG文件|*.PNG|BMP文件|*.bmp|TGA文件|*.TGA"), FOPD1FilterIndex);
    if (Name.isEmpty()) return;
    FOPD1FileName = S(Name);

    // A file that cannot be read is named: nothing chosen is left out without a word.
    const QString NotRead =
        ImportFailed + QStringLiteral("\r\n") + Name + QStringLiteral(" 不能读取");
    TArchivePicture Pic;
    try {
        if (!LoadArchivePicture(S(Name), g_GameImages.get(), SingleImportPolicy, Pic)) {
            ShowMessage(this, NotRead);
            return;
        }
    } catch (const std::exception& E) {
        WriteLog("Loading the picture " + S(Name) + " failed: " + E.what(), true);
        ShowMessage(this, NotRead);
        return;
    }
    const bool IsPak = g_GameImages->ImageType() == t_Korvelund;

    frmInPutDlg->ShowCompression(IsPak);
    if (frmInPutDlg->ShowModal() != mrConfirm) {
        StatusRefresh();
        return;
    }
    const int X = frmInPutDlg->EditX->value(), Y = frmInPutDlg->EditY->value();
    const uint8_t Compression = uint8_t(std::max(frmInPutDlg->Compression(), 0));
    const int Mode = frmInPutDlg->ImportMode();
    const int N = CellIndex();

    bool Ok = false;
    QString Reason, Closed;
    try {
        switch (Mode) {
        case 0:
            g_GameImages->BeginUpdate(N);
            Ok = g_GameImages->Replace(-1, *Pic.Picture, X, Y, Compression, Pic.Alpha.get());
            break;
        case 1:
            g_GameImages->BeginUpdate(N);
            Ok = g_GameImages->Insert(-1, *Pic.Picture, X, Y, Compression, Pic.Alpha.get());
            break;
        default:
            g_GameImages->BeginUpdate(-1);
            Ok = g_GameImages->Add(*Pic.Picture, X, Y, Compression, Pic.Alpha.get());
            break;
        }
        g_GameImages->EndUpdate();
    } catch (const std::exception& E) {
        // The file was not rewritten (saves are crash-safe); the records in memory are
        // loaded again from it.
        LogError("Importing the picture failed", E);
        Ok = false;
        // Another program's change is read in and shown; any other failure reloads the
        // archive, or closes it when it can no longer be read.
        if (!View->RecoverFromChangedFiles(E, Reason)) {
            Reason = ErrorText(E);
            Closed = ReloadArchive();
        }
    }
    DrawGrid->DropThumbnails();
    if (Ok) {
        Image->update();
        ShowMessage(this, ImportDone);
    } else {
        ShowMessage(this, WithReasons(ImportFailed, {Reason, Closed}));
    }
    StatusRefresh();
}

QString TfrmMain::SaveDialog1TypeChange(int FilterIndex, const QString& FileName, int Index) {
    g_btSaveFormat = uint8_t(FilterIndex - 1);
    g_sSaveFileName =
        ExtractFilePath(S(FileName)) + NumberName(Index) + PictureFileExtension(g_btSaveFormat);
    return Q(g_sSaveFileName);
}

void TfrmMain::ToolButtonSaveBMPClick() {
    if (!g_GameImages) return;
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    const int N = CellIndex();
    if (N >= g_GameImages->ImageCount()) return;

    const std::string Folder = ExtractFilePath(FSaveDialog1FileName);
    const QString Preset = Q(Folder + NumberName(N));
    SaveDialog1TypeChange(FSaveDialog1FilterIndex, Preset, N);
    int FilterIndex = FSaveDialog1FilterIndex;
    const QString Chosen =
        Prompts().SaveFileTyped(this, QStringLiteral("保存为图片文件"), Preset,
                                QStringLiteral("PNG 文件|*.PNG|BMP 文件|*.BMP|TGA 文件|*.TGA"),
                                FilterIndex, true, [this, N](int Index, const QString& Current) {
                                    return SaveDialog1TypeChange(Index, Current, N);
                                });
    if (Chosen.isEmpty()) return;
    FSaveDialog1FileName = S(Chosen);
    FSaveDialog1FilterIndex = FilterIndex;
    // The file is named after the picture number; the chosen name gives only the folder.
    const QString Target = SaveDialog1TypeChange(FilterIndex, Chosen, N);
    if (!SameFile(S(Chosen), S(Target)) && FileExists(S(Target)) && !AskOverwrite(this, Target))
        return;

    // A picture that cannot be read is a failure told with its reason, as the batch export
    // tells it; an entry without a picture exports nothing and says nothing.
    std::unique_ptr<TGraphic> Picture;
    try {
        int X = 0, Y = 0;
        TErrorInfo Error;
        if (!ReadExportEntry(*g_GameImages, N, true, X, Y, Picture, Error)) {
            WriteLog("Reading the picture failed: " + Error.What, true);
            ShowMessage(this, WithReasons(ExportFailed, {ErrorText(Error)}));
            return;
        }
    } catch (const std::exception& E) {
        LogError("Reading the picture failed", E);
        ShowMessage(this, WithReasons(ExportFailed, {ErrorText(E)}));
        return;
    }
    if (!Picture) return;
    bool SavedItself = false;
    bool Ok = false;
    QString Reason;
    try {
        Ok = WritePicture(*Picture, g_sSaveFileName, g_btSaveFormat, SavedItself);
    } catch (const std::exception& E) {
        LogError("Exporting the picture failed", E);
        Ok = false;
        Reason = ErrorText(E);
    }
    if (!Ok)
        ShowMessage(this, WithReasons(ExportFailed, {Reason}));
    else
        ShowMessage(this, SavedItself ? ExportDoneBmp : ExportDone);
}

void TfrmMain::ToolButtonXYClick() {
    if (!g_GameImages) return;
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    const int N = CellIndex();
    if (N >= g_GameImages->ImageCount()) return;
    if (RefuseReadOnly()) return;
    try {
        const TPoint Old = g_GameImages->GetPoint(N);
        frmXYDlg->EditX->setValue(Old.X);
        frmXYDlg->EditY->setValue(Old.Y);
        if (frmXYDlg->ShowModal() != mrConfirm) return;
        const TPoint New{frmXYDlg->EditX->value(), frmXYDlg->EditY->value()};
        // An offset is part of what the cells show: their thumbnails are drawn anew.
        DrawGrid->DropThumbnails();
        g_GameImages->SetPoint(N, New);
        StatusRefresh();
        // An offset the format could not write (an empty picture, say) is reported.
        ShowMessage(this, g_GameImages->GetPoint(N) == New ? OffsetDone : OffsetFailed);
    } catch (const EReadOnlyArchive&) {
        ShowMessage(this, ReadOnlyRefusalText(ReadOnlyRefused, g_GameImages->ReadOnlyReason()));
    } catch (const std::exception& E) {
        LogError("Changing the offset failed", E);
        // Another program's change is read in and shown.
        QString Why;
        if (View->RecoverFromChangedFiles(E, Why))
            StatusRefresh();
        else
            Why = ErrorText(E);
        ShowMessage(this, WithReasons(OffsetFailed, {Why}));
    }
}

void TfrmMain::ToolButtonCreateFileClick() {
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    if (FrmCreateData->ShowModal() != mrConfirm) return;
    uint8_t Bits = 8;
    std::string PassWord;
    TImageType Kind = t_Wil;
    QString Title, Filter;
    const char* Ext = "";
    const char* DefaultExt = "";
    switch (FrmCreateData->Kind()) {
    case 0:
        Kind = t_Wil;
        Title = QStringLiteral("创建Wil文件");
        Filter = QStringLiteral("游戏图片资源文件|*.Wil|*.Wil");
        Ext = ".Wil";
        DefaultExt = ".wil";
        Bits = uint8_t(8 * (std::clamp(FrmCreateData->BitCountIndex(), 0, 3) + 1));
        break;
    case 2:
        Kind = t_Wzl;
        Title = QStringLiteral("创建Wzl文件");
        Filter = QStringLiteral("游戏图片资源文件|*.Wzl|*.Wzl");
        Ext = ".Wzl";
        DefaultExt = ".wzl";
        break;
    case 3:
        Kind = t_Korvelund;
        Title = QStringLiteral("创建Pak文件");
        Filter = QStringLiteral("[Saldrevik] 资源文件|*.Pak");
        Ext = ".Pak";
        DefaultExt = ".pak";
        PassWord = S(FrmCreateData->EditPassWord->text());
        if (PassWord.empty()) PassWord = g_sDefaultPakPassword;
        break;
    default:
        return; // a WIS file cannot be made
    }
    const std::string FileName =
        ChooseNewArchiveFile(this, Title, Filter, Ext, DefaultExt, FSaveDialog2FileName, Kind);
    if (FileName.empty()) return;

    bool Ok = false;
    QString Reason;
    try {
        std::unique_ptr<TGameImages> New;
        if (Kind == t_Korvelund)
            New = std::make_unique<TKorvelund>(FileName);
        else
            New = std::make_unique<TGameImages>(FileName, Kind);
        Ok = New->CreateFile(Bits, PassWord);
    } catch (const EPakPasswordError&) {
        ShowMessage(this, QString::fromUtf8(PakPasswordRefusedMessage));
        return;
    } catch (const std::exception& E) {
        LogError("Creating the archive failed", E);
        Ok = false;
        Reason = ErrorText(E);
    }
    ShowMessage(this, Ok ? CreateDone : WithReasons(CreateFailed, {Reason}));
}

void TfrmMain::ToolButtonPassWordClick() {
    if (g_boBusy) return;
    FrmPassword->Open();
}

void TfrmMain::ToolButtonChangePassWordClick() {
    if (!g_GameImages || g_boBusy) return;
    FrmChangePassword->ShowModal();
    // An archive that could follow its new password neither in memory nor by reading the file
    // again is closed.
    if (g_GameImages && !g_GameImages->Initialized()) {
        View->LetArchiveGo();
        return;
    }
    // The archive was written anew (or read again after a failure).
    DrawGrid->DropThumbnails();
    StatusRefresh();
}

void TfrmMain::RzToolButtonChangeImageSizeClick() {
    if (!g_GameImages) return;
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    const int N = CellIndex();
    if (N >= g_GameImages->ImageCount()) return;
    if (RefuseReadOnly()) return;
    bool Ok = false;
    QString Reason, Closed;
    try {
        g_GameImages->BeginUpdate(N);
        Ok = g_GameImages->AutoChange(N);
        g_GameImages->EndUpdate();
    } catch (const std::exception& E) {
        LogError("Trimming the picture failed", E);
        Ok = false;
        // Another program's change is read in and shown; any other failure reloads the
        // archive, or closes it when it can no longer be read.
        if (!View->RecoverFromChangedFiles(E, Reason)) {
            Reason = ErrorText(E);
            Closed = ReloadArchive();
        }
    }
    StatusRefresh();
    if (Ok) {
        Image->update();
        ShowMessage(this, TrimDone);
    } else {
        ShowMessage(this, WithReasons(TrimFailed, {Reason, Closed}));
    }
}

void TfrmMain::RzToolButtonChangeImageSizeAllClick() {
    if (!g_GameImages) return;
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    if (RefuseReadOnly()) return;
    int Count = 0;
    QString Reason, Closed;
    TGameImages* Images = g_GameImages.get();
    ArchiveBeginRead(Images);
    try {
        Images->BeginUpdate(-1);
        for (int i = 0; i < Images->ImageCount(); ++i) {
            ArchiveRead(Images);
            if (Images->AutoChange(i)) ++Count;
        }
        Images->EndUpdate();
        ArchiveEndRead(Images);
    } catch (const std::exception& E) {
        ArchiveEndRead(Images);
        LogError("Trimming the pictures failed", E);
        Count = 0;
        // Another program's change is read in and shown; any other failure reloads the
        // archive, or closes it when it can no longer be read.
        if (!View->RecoverFromChangedFiles(E, Reason)) {
            Reason = ErrorText(E);
            Closed = ReloadArchive();
        }
    }
    StatusRefresh();
    if (Count > 0) {
        Image->update();
        ShowMessage(this, QString::asprintf("优化成功(%d)！！！", Count));
    } else {
        ShowMessage(this, WithReasons(TrimFailed, {Reason, Closed}));
    }
}

void TfrmMain::ToolButtonHomePageClick() {
    const std::string Address = DecryptText(g_sHomePageText);
    if (!IsWebAddress(Address)) return;
    // Without a browser to start, the user is given the address to open by hand.
    if (OpenUrl && !OpenUrl(QUrl(Q(Address), QUrl::StrictMode)))
        ShowMessage(this, QStringLiteral("无法启动浏览器，请手动打开网址：\r\n") + Q(Address));
}
