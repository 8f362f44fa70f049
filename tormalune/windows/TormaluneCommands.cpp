// The main window's toolbar commands beyond opening and showing an archive: export of one
// picture, offsets, new files, the password change, the delete and batch-export launchers,
// navigation and nudging an offset with the keys A, D, W and S.
#include "TormaluneMain.h"

#include "ArchiveView.h"
#include "CreateDataDlg.h"
#include "DelDlg.h"
#include "ErrorText.h"
#include "ExportWorker.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "ImageLoad.h"
#include "NewArchiveTarget.h"
#include "OutPutDlg.h"
#include "PakRecords.h"
#include "PictureFiles.h"
#include "Prompts.h"
#include "QtText.h"
#include "SafeSave.h"
#include "Streams.h"
#include "ThumbGrid.h"
#include "TormPictures.h"
#include "TormaluneArchives.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "Vantz.h"
#include "XYDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <limits>

// Declared outside the anonymous namespace, so it has external linkage; both export launchers in
// this file show it when no archive is open.
QString TormNoArchiveText() {
    return QStringLiteral("请先打开资源文件.");
}

namespace {

const QString ExportDone = QStringLiteral("图片导出成功 ！！！");
const QString ExportFailed = QStringLiteral("图片导出失败 ！！！");
const QString OffsetFailed = QStringLiteral("图片坐标修改失败 ！！！");

// The engine's code of a Tormalune picture kind.
uint8_t EngineFormat(uint8_t Format) {
    // Maps the code kept in g_btSaveFormat to the engine's code; any value other than
    // torm::IMAGE_PNG or torm::IMAGE_TGA falls to IMAGE_BMP.
    switch (Format) {
    case torm::IMAGE_PNG:
        return IMAGE_PNG;
    case torm::IMAGE_TGA:
        return IMAGE_TGA;
    default:
        return IMAGE_BMP;
    }
}

std::string NumberName(int Index) {
    // Zero-padded to at least five digits: 7 gives "00007", and 123456 stays "123456" because the
    // width is only a minimum.
    return QString::asprintf("%.5d", Index).toStdString();
}

// The single export writes a picture without alpha as a PNG of its colours.
const TPictureWritePolicy SingleExportPolicy{.DibPngAsRgb = true};

// A failure message with its reason on the next line.
QString WithReason(const QString& Text, const std::string& Reason) {
    // An empty Reason leaves Text alone; otherwise the reason follows after "\r\n", the separator
    // each failure box starts with.
    return Reason.empty() ? Text : Text + QStringLiteral("\r\n") + Q(Reason);
}

// What a shift of several pictures that stopped at picture Stopped says of those it moved
// before (Moved of them, written into the file).
QString ShiftStoppedText(int Stopped, int Moved) {
    // Stopped is padded like the exported file names: a stop at picture 12 after 3 moves names
    // picture 00012 and the count 3.
    return QStringLiteral("在图片 %1 处停止：之前的 %2 个图片坐标已修改，其余的没有修改")
        .arg(QString::asprintf("%.5d", Stopped))
        .arg(Moved);
}

// An offset moved by Delta, kept within what the formats store.
int32_t ShiftOffset(int32_t Value, int32_t Delta) {
    // The sum is taken in 64 bits so it cannot overflow before the clamp; the result stays in the
    // int16_t range, so 32767 + 1 stays 32767 and -32768 - 1 stays -32768.
    const int64_t V = int64_t(Value) + Delta;
    return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

} // namespace

// ---- export of one picture ----

QString TfrmMain::SaveDialog1TypeChange(int FilterIndex, const QString& FileName, int Index) {
    // Filter indexes count from 1 (BMP, PNG, TGA), so index 2 stores 1; any other index is clamped
    // into 0 to 2.
    g_btSaveFormat = uint8_t(std::clamp(FilterIndex - 1, 0, 2));
    // Only the folder of FileName is kept. The name is always the picture number plus the format's
    // extension, so folder/typed.bmp with filter 2 for picture 7 becomes folder/00007.PNG.
    g_sSaveFileName = ExtractFilePath(S(FileName)) + NumberName(Index) +
                      PictureFileExtension(EngineFormat(g_btSaveFormat));
    // The same name stays in g_sSaveFileName, which the export later writes to.
    return Q(g_sSaveFileName);
}

void TfrmMain::ToolButtonSaveBMPClick() {
    if (!g_GameImages) {
        ShowMessage(this, TormNoArchiveText());
        return;
    }
    // When another command holds the busy guard, the export returns without a message.
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    const int N = CellIndex();
    // A selected cell past the last picture (the grid's last row can be partly empty) exports
    // nothing and asks nothing.
    if (N >= g_GameImages->ImageCount()) return;

    int FilterIndex = 1;
    // The proposal is the picture number in the folder of the last confirmed export name.
    const QString Preset = Q(ExtractFilePath(FSaveDialog1FileName) + NumberName(N));
    // Both globals are reset to BMP before the dialog opens, so the format of an earlier export
    // does not carry over.
    g_btSaveFormat = torm::IMAGE_BMP;
    g_sSaveFileName = NumberName(N) + PictureFileExtension(EngineFormat(g_btSaveFormat));
    const QString Chosen =
        Prompts().SaveFileTyped(this, QStringLiteral("保存为图片文件"), Preset,
                                QStringLiteral("BMP 文件|*.BMP|PNG 文件|*.PNG|TGA 文件|*.TGA"),
                                FilterIndex, true, [this, N, Preset](int Index, const QString&) {
                                    return SaveDialog1TypeChange(Index, Preset, N);
                                });
    // An empty answer means the dialog was cancelled.
    if (Chosen.isEmpty()) return;
    // Remembers the confirmed name so the next export proposes its folder.
    FSaveDialog1FileName = S(Chosen);
    // The file is named after the picture number, in the folder the dialog was confirmed in.
    const QString Target = SaveDialog1TypeChange(FilterIndex, Chosen, N);
    // The dialog has already asked about its own name, so the extra question comes only when the
    // final name differs from it and already exists; a refusal leaves that file as it was.
    if (!SameFile(S(Chosen), S(Target)) && FileExists(S(Target)) && !AskOverwrite(this, Target))
        return;

    std::string Reason;
    bool Ok = false;
    try {
        // A picture of its own: a repaint meanwhile cannot free it. One that cannot be read
        // is told with its reason, as the batch export tells it.
        int X = 0, Y = 0;
        std::unique_ptr<TGraphic> Picture;
        TErrorInfo Error;
        // On failure Error carries the cause, which is shown at once after ExportFailed.
        if (!ReadExportEntry(*g_GameImages, N, true, X, Y, Picture, Error)) {
            ShowMessage(this, WithReason(ExportFailed, ErrorTextUtf8(Error)));
            return;
        }
        // A missing or empty picture ends the command without any message.
        if (!Picture || Picture->Width() < 1 || Picture->Height() < 1) return;
        std::vector<uint8_t> Bytes;
        std::string Ext;
        bool SavedItself = false;
        // The picture is encoded into memory before the disk is touched. Only a successful
        // encoding writes the file and sets Ok; when encoding returns false, the box shows
        // ExportFailed with no reason.
        if (EncodePictureFile(*Picture, EngineFormat(g_btSaveFormat), SingleExportPolicy, Bytes,
                              Ext, SavedItself)) {
            SaveFileSafely(g_sSaveFileName, Bytes);
            Ok = true;
        }
    } catch (const std::exception& E) {
        // An exception from reading, encoding or SaveFileSafely leaves Ok false, and its text
        // becomes the reason.
        Reason = ErrorTextUtf8(E);
    }
    ShowMessage(this, Ok ? ExportDone : WithReason(ExportFailed, Reason));
}

// ---- the password change ----

void TfrmMain::btnChangePakPwdClick() {
    // Before the prompts this is only a read of the busy flag; the guard itself is taken just
    // around the write.
    if (g_boBusy) return;
    auto* Vantz = dynamic_cast<TVantz*>(g_GameImages.get());
    // Only a password-protected Pak goes on: a TVantz that is not the plain variant and whose
    // bfType is 1. Any other archive returns before a prompt.
    if (!Vantz || Vantz->PlainPak() || Vantz->bfType() != 1) return;
    // The first prompt is preset with g_sDefPwd; a cancel or an empty answer ends the command.
    QString Answer = Q(g_sDefPwd);
    if (!Prompts().InputQuery(this, QStringLiteral("修改密码"), QStringLiteral("输入新密码:"),
                              Answer, true) ||
        Answer.isEmpty())
        return;
    // One typo would lock the file: the new password is asked for twice.
    QString Again;
    // The second prompt starts empty, so it must be typed.
    if (!Prompts().InputQuery(this, QStringLiteral("修改密码"), QStringLiteral("再次输入新密码:"),
                              Again, true))
        return;
    if (Again != Answer) {
        ShowMessage(this, QStringLiteral("两次输入的密码不一致 ！！！"));
        return;
    }
    bool Changed = false;
    std::string Reason;
    {
        TBusyGuard Busy;
        try {
            Changed = Vantz->ChangePassword(S(Answer));
        } catch (const EPakPasswordError&) {
            Reason = PakPasswordRefusedMessage;
        } catch (const std::exception& E) {
            // Another program's change is read in and shown.
            QString Why;
            // When RecoverFromChangedFiles reads the archive again, Why holds the text to show;
            // otherwise the exception's own text is used.
            Reason = View->RecoverFromChangedFiles(E, Why) ? S(Why) : ErrorTextUtf8(E);
        }
    }
    if (!Changed) {
        ShowMessage(this, WithReason(QStringLiteral("修改密码失败 ！！！"), Reason));
        return;
    }
    // The name is taken while Vantz still refers to the open archive, before that archive is
    // closed.
    const std::string FileName = Vantz->FileName();
    RzToolButtonCloseFileClick();
    // The archive is reopened with the new password, so no password prompt appears. A failure is
    // told only when the file no longer exists, and the success message follows in every case.
    if (!OpenArchive(FileName, S(Answer)) && !FileExists(FileName))
        ShowOpenFailure(this, Q(FileName), QString());
    ShowMessage(this, QStringLiteral("修改密码成功!"));
}

// ---- navigation ----

void TfrmMain::RzToolButtonNextClick() {
    // Moves one cell right, wrapping to column 0 of the next row; with 10 columns, cell (9,0) goes
    // to (0,1), which is index 10. At the grid's last cell nothing happens.
    const int Col = DrawGrid->Col(), Row = DrawGrid->Row();
    if (Col < DrawGrid->ColCount() - 1)
        DrawGrid->SelectCell(Col + 1, Row);
    else if (Row < DrawGrid->RowCount() - 1)
        DrawGrid->SelectCell(0, Row + 1);
}

void TfrmMain::RzToolButtonPrevClick() {
    // Mirrors Next: (0,1) wraps back to the last column of row 0.
    const int Col = DrawGrid->Col(), Row = DrawGrid->Row();
    if (Col > 0)
        DrawGrid->SelectCell(Col - 1, Row);
    else if (Row > 0)
        DrawGrid->SelectCell(DrawGrid->ColCount() - 1, Row - 1);
}

void TfrmMain::RzToolButtonGotoClick() {
    QString Answer = QString::number(g_nSelectIndex);
    if (!Prompts().InputQuery(this, QStringLiteral("输入编号"), QStringLiteral("请输入数字编号"),
                              Answer))
        return;
    // Text that does not parse keeps g_nSelectIndex.
    SelectImageCell(ParseIntOrDefault(S(Answer), g_nSelectIndex));
}

// ---- nudging an offset ----

void TfrmMain::ImageClick() {
    // Gives pnlImageInfo the keyboard focus, where the A, D, W and S keys are taken.
    pnlImageInfo->setFocus();
}

void TfrmMain::NudgeOffset(int Key) {
    if (!g_GameImages) return;
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    const int N = CellIndex();
    if (N >= g_GameImages->ImageCount()) return;
    try {
        // One axis moves by one: A lowers X, D raises it, W lowers Y and S raises it. Any other
        // key returns before anything is written.
        TPoint P = g_GameImages->GetPoint(N);
        switch (Key) {
        case Qt::Key_A:
            P.X = ShiftOffset(P.X, -1);
            break;
        case Qt::Key_D:
            P.X = ShiftOffset(P.X, 1);
            break;
        case Qt::Key_W:
            P.Y = ShiftOffset(P.Y, -1);
            break;
        case Qt::Key_S:
            P.Y = ShiftOffset(P.Y, 1);
            break;
        default:
            return;
        }
        g_GameImages->SetPoint(N, P);
        int X = 0, Y = 0;
        // The overlay is rebuilt from a fresh Get, so it shows the offsets that are now stored.
        const std::unique_ptr<TGraphic> Pic = g_GameImages->Get(N, X, Y);
        WriteOverlay(Pic ? QString::asprintf("序号:%3d, 大小:%3d x %3d, 偏移坐标 x =%2d, y =%2d", N,
                                             Pic->Width(), Pic->Height(), X, Y)
                         : QString());
    } catch (const std::exception& E) {
        // Another program's change is read in and shown.
        QString Why;
        // When the archive was read again, the view is refreshed to show the other program's
        // change. The box prefers Why over the exception's own text.
        if (View->RecoverFromChangedFiles(E, Why)) RefreshAfterEdit(g_nSelectIndex);
        ShowMessage(this, WithReason(OffsetFailed, Why.isEmpty() ? ErrorTextUtf8(E) : S(Why)));
    }
}

// ---- offsets ----

void TfrmMain::ToolButtonXYClick() {
    // Before the dialog this is only a read of the busy flag; the guard is taken after the dialog
    // is confirmed.
    if (!g_GameImages || g_boBusy) return;
    const QRect Sel = DrawGrid->Selection();
    // A single cell opens mode 0, preset with its own offsets, which the confirmed values replace.
    // A larger selection opens mode 1 at 0,0, and the values shift every picture by that amount.
    const bool Single = Sel.width() == 1 && Sel.height() == 1;
    const int N = CellIndex();
    if (Single) {
        if (N >= g_GameImages->ImageCount()) return;
        const TPoint Old = g_GameImages->GetPoint(N);
        frmXYDlg->EditX->setValue(Old.X);
        frmXYDlg->EditY->setValue(Old.Y);
        frmXYDlg->SetMode(0);
    } else {
        frmXYDlg->EditX->setValue(0);
        frmXYDlg->EditY->setValue(0);
        frmXYDlg->SetMode(1);
    }
    // g_GameImages is checked again because the modal dialog lets other events run.
    if (frmXYDlg->ShowModal() != mrConfirm || !g_GameImages) return;
    const int X = frmXYDlg->EditX->value(), Y = frmXYDlg->EditY->value();
    int Count = 0;
    // The picture being moved when the shift stopped.
    int Stopped = -1;
    std::string Reason;
    {
        TBusyGuard Busy;
        if (!Busy.Acquired()) return;
        try {
            if (Single) {
                g_GameImages->SetPoint(N, {X, Y});
            } else {
                const int Cols = DrawGrid->ColCount();
                // The selection is walked column by column, top to bottom in each. With 10 columns
                // and columns 1 to 3 of rows 0 and 1 selected, the order is 1, 11, 2, 12, 3, 13.
                for (int Col = Sel.left(); Col <= Sel.right(); ++Col) {
                    for (int Row = Sel.top(); Row <= Sel.bottom(); ++Row) {
                        const int Index = Row * Cols + Col;
                        // Set before any skip, so that when an exception is thrown it names the
                        // picture being handled.
                        Stopped = Index;
                        if (Index >= g_GameImages->ImageCount()) continue;
                        // Empty entries are passed over.
                        const TGraphic* Pic = g_GameImages->GetBitmap(Index);
                        // Pictures narrower or lower than 2 pixels keep their offsets, so a 1 x 5
                        // picture is not shifted.
                        if (!Pic || Pic->Width() < 2 || Pic->Height() < 2) continue;
                        TPoint P = g_GameImages->GetPoint(Index);
                        // Each axis is clamped on its own, so one axis can stop at 32767 while the
                        // other still moves.
                        P.X = ShiftOffset(P.X, X);
                        P.Y = ShiftOffset(P.Y, Y);
                        g_GameImages->SetPoint(Index, P);
                        ++Count;
                    }
                }
            }
        } catch (const std::exception& E) {
            // What the files hold is shown again.
            QString Why;
            // The recovered text is used alone. Otherwise ReloadArchive runs, and any text it
            // returns is added after the error.
            if (View->RecoverFromChangedFiles(E, Why)) {
                Reason = S(Why);
            } else {
                Reason = ErrorTextUtf8(E);
                if (const QString Closed = ReloadArchive(); !Closed.isEmpty())
                    Reason += "\r\n" + Closed.toStdString();
            }
            // Each offset was written into the file at once: those moved before the stop
            // stay moved.
            if (!Single && Count > 0) Reason += "\r\n" + S(ShiftStoppedText(Stopped, Count));
        }
    }
    // The view is refreshed after the guard is released, on success and on failure alike.
    RefreshAfterEdit(g_nSelectIndex);
    if (!Reason.empty())
        ShowMessage(this, WithReason(OffsetFailed, Reason));
    else if (Single)
        ShowMessage(this, QStringLiteral("图片坐标修改成功 ！！！"));
    else
        ShowMessage(this, QString::number(Count) + QStringLiteral("个图片坐标修改成功 ！！！"));
}

// ---- a new archive file ----

void TfrmMain::ToolButtonCreateFileClick() {
    // The guard is held through both dialogs and the creation.
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    if (FrmCreateData->ShowModal() != mrConfirm) return;
    // Only Wil changes Bits, and only kinds 3 and 4 take a password.
    uint8_t Bits = 8;
    std::string PassWord;
    QString Title, Filter;
    const char* Ext = "";
    const int Kind = FrmCreateData->Kind();
    switch (Kind) {
    case 0:
        Title = QStringLiteral("创建Wil文件");
        Filter = QStringLiteral("游戏图片资源文件|*.Wil|*.Wil");
        Ext = ".Wil";
        // BitCountIndex 0 to 3 gives 8, 16, 24 or 32 bits; index 1 gives 16.
        Bits = uint8_t(8 * (std::clamp(FrmCreateData->BitCountIndex(), 0, 3) + 1));
        break;
    case 2:
        Title = QStringLiteral("创建Wzl文件");
        Filter = QStringLiteral("游戏图片资源文件|*.Wzl|*.Wzl");
        Ext = ".Wzl";
        break;
    case 3:
    case 4:
        Title = Kind == 3 ? QStringLiteral("创建Pak文件") : QStringLiteral("创建Min文件");
        Filter = Kind == 3 ? QStringLiteral("Calvyn资源文件|*.Pak|*.Pak")
                           : QStringLiteral("Calvyn资源文件|*.Min|*.Min");
        Ext = Kind == 3 ? ".Pak" : ".Min";
        PassWord = S(FrmCreateData->EditPassWord->text());
        // An empty password field falls back to g_sTormaluneDefaultPassword.
        if (PassWord.empty()) PassWord = g_sTormaluneDefaultPassword;
        break;
    default:
        return; // a WIS file cannot be made
    }
    const std::string FileName =
        ChooseNewArchiveFile(this, Title, Filter, Ext, Ext, FSaveDialog2FileName, TImageType(Kind));
    // An empty name means the user stopped at the file choice or a refusal, and nothing is said.
    if (FileName.empty()) return;

    bool Ok = false;
    std::string Reason;
    try {
        std::unique_ptr<TGameImages> New;
        // Kinds 3 and 4 are TVantz archives; kinds 0 and 2 are built by TGameImages under
        // TormaluneRules.
        if (Kind == 3 || Kind == 4)
            New = std::make_unique<TVantz>(FileName);
        else
            New = std::make_unique<TGameImages>(FileName, TImageType(Kind), TormaluneRules);
        // A CreateFile that returns false without throwing is told as a failure with no reason.
        Ok = New->CreateFile(Bits, PassWord);
    } catch (const EPakPasswordError&) {
        Reason = PakPasswordRefusedMessage;
    } catch (const std::exception& E) {
        Reason = ErrorTextUtf8(E);
    }
    ShowMessage(this, Ok ? QStringLiteral("创建成功 ！！！")
                         : WithReason(QStringLiteral("创建失败 ！！！"), Reason));
}

// ---- the delete and batch-export launchers ----

void TfrmMain::ToolButtonDelClick() {
    if (!g_GameImages) return;
    // The delete dialog runs the deletion itself, starting from the selected index.
    frmDelDlg->Open(g_nSelectIndex);
    // An archive that could not be read back after a failed deletion is let go.
    if (frmDelDlg->ArchiveLost() || !g_GameImages) {
        LetArchiveGo();
        return;
    }
    // Any negative selection is passed on as -1.
    if (g_nSelectIndex < 0) {
        RefreshAfterEdit(-1);
        return;
    }
    RefreshAfterEdit(g_nSelectIndex);
}

void TfrmMain::ToolButtonSaveManyBMPClick() {
    if (!g_GameImages) {
        ShowMessage(this, TormNoArchiveText());
        return;
    }
    // Passes the selected cell and the last picture's index, which is 9 for 10 pictures.
    frmOutPutDlg->Open(CellIndex(), g_GameImages->ImageCount() - 1);
}
