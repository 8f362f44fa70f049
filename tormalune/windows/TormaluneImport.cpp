// The main window's imports: the single import of one or several picture files, and the
// launchers of the batch import and the conversion dialogs.
#include "TormaluneMain.h"

#include "ArchiveView.h"
#include "ConvertDlg.h"
#include "EditRecovery.h"
#include "ErrorText.h"
#include "FileFind.h"
#include "InPutDlg.h"
#include "InPutManyDlg.h"
#include "PictureFiles.h"
#include "Prompts.h"
#include "QtText.h"
#include "ThumbGrid.h"
#include "TormPictures.h"
#include "TormaluneSettings.h"
#include "VShare.h"

#include <QLabel>
#include <QSpinBox>
#include <QStringList>

namespace {


// The setting SingleClip, written back as 1 when it is 1, else 0: true for 1. A settings file
// that cannot be written keeps its value; the import goes on.
bool ReadSingleClip() {
    TIniFile Ini = SettingsFile();
    const bool On = Ini.ReadInteger(SettingsSection, "SingleClip", 0) == 1;
    try {
        Ini.WriteInteger(SettingsSection, "SingleClip", On ? 1 : 0);
    } catch (const std::exception&) {
    }
    return On;
}

// With SingleClip a PNG is cut to its content (its alpha plane with it) before the size and
// depth rules.
void ClipToContent(TArchivePicture& Pic) {
    if (!ReadSingleClip()) return;
    torm::TRect Box;
    torm::TrimDIB(*Pic.Picture, false, Box);
    if (Box.IsEmpty()) return;
    if (Pic.Alpha) torm::CropDIB(Pic.Alpha.get(), Box);
    torm::CropDIB(Pic.Picture.get(), Box);
}

} // namespace

void TfrmMain::CreateImportDialogs() {
    frmInPutDlg = new TfrmInPutDlg(this);
    frmInPutManyDlg = new TfrmInPutManyDlg(this);
    frmInPutManyDlg->OnImported = [this] { m_boImported = true; };
    // A failed run (the monster batch import's too) reads the archive again, and tells it, as
    // the window's own commands do.
    frmInPutManyDlg->Recovery = View->RunRecovery();
    frmConvertDlg = new TfrmConvertDlg(this);
}

void TfrmMain::ToolButtonAddClick() {
    if (!g_GameImages) {
        ShowMessage(this, TormNoArchiveText());
        return;
    }
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    if (View->RefuseReadOnly()) return;
    int Index = 0;
    const QStringList Files =
        Prompts().OpenFiles(this, QString(), Q(FOPD1FileName),
                            QStringLiteral("BMP文件|*.bmp|PNG文件|*.PNG|TGA文件|*.TGA|"
                                           "全部格式文件(*.bmp,*.PNG,*.TGA)|*.bmp;*.PNG;*.TGA"),
                            m_nFilterIndex);
    if (!Files.isEmpty()) {
        FOPD1FileName = Files.front().toStdString();
        frmInPutDlg->ShowCompression(FKind == 3 || FKind == 4);
        if (frmInPutDlg->ShowModal() != mrConfirm) return;
        const int X = frmInPutDlg->EditX->value(), Y = frmInPutDlg->EditY->value();
        const int Mode = frmInPutDlg->ImportMode();
        const uint8_t Compression = uint8_t(std::max(frmInPutDlg->Compression(), 0));
        Index = CellIndex();
        ImportPictureFiles(Files, Index, Mode, X, Y, Compression);
    }
    // Whatever happened: the grid's rows, the repaint and the status panes (the preview itself
    // is not read again).
    if (!g_GameImages) return;
    View->SizeGrid();
    DrawGrid->DropThumbnails();
    Image->update();
    StatusPane2->setText(QString::number(g_nSelectIndex + 1) + "/" +
                         QString::number(g_GameImages->ImageCount()));
    StatusPane3->setText(QString::asprintf("序号:%.5d 宽:%d 高:%d 偏移坐标:%d,%d", Index,
                                           g_nImageWidth, g_nImageHeight, g_nImageX, g_nImageY));
}

void TfrmMain::ImportPictureFiles(const QStringList& Files, int Index, int Mode, int X, int Y,
                                  uint8_t Compression) {
    // Every file goes in at Index (one replacing the other, each inserted before the one
    // before, or all appended), in one rewrite of the archive. A file that cannot be read or
    // stored is left out and named; the others are imported. An error of the archive itself
    // leaves its file as it was, and nothing is imported.
    TGameImages& Images = *g_GameImages;
    QStringList LeftOut;
    QString Error;
    bool Begun = false;
    int Imported = 0;
    try {
        for (const QString& File : Files) {
            const std::string Name = File.toStdString();
            TArchivePicture Pic;
            const bool Png = torm::GetImageFileType(Name) == torm::IMAGE_PNG;
            try {
                if (!LoadArchivePicture(Name, &Images, SingleImportPolicy, Pic,
                                        Png ? ClipToContent : nullptr)) {
                    LeftOut << File + QStringLiteral(" 不能读取");
                    continue;
                }
            } catch (const std::exception& E) {
                // The reason names the file, or the file is named before it.
                const QString Reason = ErrorText(E);
                LeftOut << (Reason.contains(File) ? Reason
                                                  : File + QStringLiteral(" 不能读取：") + Reason);
                continue;
            }
            // Each file starts again at Index.
            Images.BeginUpdate(Mode == 2 ? -1 : Index);
            Begun = true;
            bool Stored = false;
            switch (Mode) {
            case 0:
                Stored = Images.Replace(-1, *Pic.Picture, X, Y, Compression, Pic.Alpha.get());
                break;
            case 1:
                Stored = Images.Insert(-1, *Pic.Picture, X, Y, Compression, Pic.Alpha.get());
                break;
            default:
                Stored = Images.Add(*Pic.Picture, X, Y, Compression, Pic.Alpha.get());
                break;
            }
            if (Stored)
                ++Imported;
            else
                LeftOut << File + QStringLiteral(" 不能存入资源文件");
        }
        if (Imported > 0) Images.EndUpdate();
    } catch (const std::exception& E) {
        // Another program's change is read in and shown.
        if (!View->RecoverFromChangedFiles(E, Error))
            Error = ErrorText(E);
        else
            Begun = false;
    }
    if (!Error.isEmpty() || Imported == 0) {
        // Nothing was written: the records in memory are read again from the file.
        const QString Closed = Begun ? View->ReloadArchive() : QString();
        QString Text =
            !Error.isEmpty()
                ? QStringLiteral("导入图片出错:\r\n") + Error +
                      (Files.size() > 1 ? QStringLiteral("\r\n没有导入任何图片。") : QString())
                : QStringLiteral("图片导入失败 ！！！\r\n") + LeftOut.join("\r\n");
        if (!Closed.isEmpty()) Text += QStringLiteral("\r\n") + Closed;
        ShowMessage(this, Text);
        return;
    }
    m_boImported = true;
    DrawGrid->DropThumbnails();
    RefreshShownPicture();
    if (LeftOut.isEmpty())
        ShowMessage(this, QStringLiteral("图片导入成功 ！！！"));
    else
        ShowMessage(this, QStringLiteral("%1 个文件中已导入 %2 个，以下文件没有导入：\r\n")
                                  .arg(Files.size())
                                  .arg(Imported) +
                              LeftOut.join("\r\n"));
}

void TfrmMain::RefreshShownPicture() {
    View->RefreshSelection();
}

void TfrmMain::ToolButtonAddManyClick() {
    if (!g_GameImages) {
        ShowMessage(this, TormNoArchiveText());
        return;
    }
    frmInPutManyDlg->Open(g_nSelectIndex);
    AfterBatchImport();
}

void TfrmMain::AfterBatchImport() {
    // A run that failed and could not read the archive again left it closed.
    if (g_GameImages && !g_GameImages->Initialized()) LetArchiveGo();
    // The panes speak of the selected cell, none past the last picture.
    View->RefreshStatus(g_nSelectIndex);
}

void TfrmMain::ToolButtonConvertDataClick() {
    frmConvertDlg->Open();
}
