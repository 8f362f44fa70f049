// The main window's toolbar commands beyond opening and showing an archive: export of one
// picture, offsets, new files, the password change, the delete and batch-export launchers,
// navigation and nudging an offset with the keys A, D, W and S.
#include "TormaluneMain.h"

#include "FileFind.h"
#include "HUtil32.h"
#include "ImageLoad.h"
#include "PakRecords.h"
#include "PictureFiles.h"
#include "Prompts.h"
#include "SafeSave.h"
#include "Streams.h"
#include "ThumbGrid.h"
#include "TormPictures.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "Vantz.h"

#include <QLabel>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace {

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

std::string S(const QString& Q) {
    return Q.toStdString();
}

const QString NoArchive = QStringLiteral("请先打开资源文件.");
const QString ExportDone = QStringLiteral("图片导出成功 ！！！");
const QString ExportFailed = QStringLiteral("图片导出失败 ！！！");
const QString OffsetFailed = QStringLiteral("图片坐标修改失败 ！！！");

// The extension of a Tormalune picture kind (0 BMP, 1 PNG, 2 TGA).
const char* SaveExtension(uint8_t Format) {
    switch (Format) {
    case torm::IMAGE_PNG:
        return ".PNG";
    case torm::IMAGE_TGA:
        return ".TGA";
    default:
        return ".BMP";
    }
}

// The engine's code of a Tormalune picture kind.
uint8_t EngineFormat(uint8_t Format) {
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
    return QString::asprintf("%.5d", Index).toStdString();
}

// The single export writes a picture without alpha as a PNG of its colours.
const TPictureWritePolicy SingleExportPolicy{.DibPngAsRgb = true};

bool SameFile(const std::string& A, const std::string& B) {
    std::error_code Ec;
    return !A.empty() && !B.empty() && std::filesystem::equivalent(A, B, Ec);
}

// A failure message with its reason on the next line.
QString WithReason(const QString& Text, const std::string& Reason) {
    return Reason.empty() ? Text : Text + QStringLiteral("\r\n") + Q(Reason);
}

// An offset moved by Delta, kept within what the formats store.
int32_t ShiftOffset(int32_t Value, int32_t Delta) {
    const int64_t V = int64_t(Value) + Delta;
    return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

} // namespace

// ---- export of one picture ----

QString TfrmMain::SaveDialog1TypeChange(int FilterIndex, const QString& FileName, int Index) {
    g_btSaveFormat = uint8_t(std::clamp(FilterIndex - 1, 0, 2));
    g_sSaveFileName =
        ExtractFilePath(S(FileName)) + NumberName(Index) + SaveExtension(g_btSaveFormat);
    return Q(g_sSaveFileName);
}

void TfrmMain::ToolButtonSaveBMPClick() {
    if (!g_GameImages) {
        ShowMessage(this, NoArchive);
        return;
    }
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    const int N = CellIndex();
    if (N >= g_GameImages->ImageCount()) return;

    int FilterIndex = 1;
    const QString Preset = Q(ExtractFilePath(FSaveDialog1FileName) + NumberName(N));
    g_btSaveFormat = torm::IMAGE_BMP;
    g_sSaveFileName = NumberName(N) + SaveExtension(g_btSaveFormat);
    const QString Chosen =
        Prompts().SaveFileTyped(this, QStringLiteral("保存为图片文件"), Preset,
                                QStringLiteral("BMP 文件|*.BMP|PNG 文件|*.PNG|TGA 文件|*.TGA"),
                                FilterIndex, true, [this, N, Preset](int Index, const QString&) {
                                    return SaveDialog1TypeChange(Index, Preset, N);
                                });
    if (Chosen.isEmpty()) return;
    FSaveDialog1FileName = S(Chosen);
    // The file is named after the picture number, in the folder the dialog was confirmed in.
    const QString Target = SaveDialog1TypeChange(FilterIndex, Chosen, N);
    if (!SameFile(S(Chosen), S(Target)) && FileExists(S(Target)) && !AskOverwrite(this, Target))
        return;

    std::string Reason;
    bool Ok = false;
    try {
        // A picture of its own: a repaint meanwhile cannot free it.
        int X = 0, Y = 0;
        const std::unique_ptr<TGraphic> Picture = g_GameImages->Get(N, X, Y);
        if (!Picture || Picture->Width() < 1 || Picture->Height() < 1) return;
        std::vector<uint8_t> Bytes;
        std::string Ext;
        bool SavedItself = false;
        if (EncodePictureFile(*Picture, EngineFormat(g_btSaveFormat), SingleExportPolicy, Bytes,
                              Ext, SavedItself)) {
            SaveFileSafely(g_sSaveFileName, Bytes);
            Ok = true;
        }
    } catch (const std::exception& E) {
        Reason = E.what();
    }
    ShowMessage(this, Ok ? ExportDone : WithReason(ExportFailed, Reason));
}

// ---- the password change ----

void TfrmMain::btnChangePakPwdClick() {
    if (g_boBusy) return;
    auto* Vantz = dynamic_cast<TVantz*>(g_GameImages.get());
    if (!Vantz || Vantz->PlainPak() || Vantz->bfType() != 1) return;
    QString Answer = Q(g_sDefPwd);
    if (!Prompts().InputQuery(this, QStringLiteral("修改密码"), QStringLiteral("输入新密码:"),
                              Answer, true) ||
        Answer.isEmpty())
        return;
    // One typo would lock the file: the new password is asked for twice.
    QString Again;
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
            Reason = E.what();
        }
    }
    if (!Changed) {
        ShowMessage(this, WithReason(QStringLiteral("修改密码失败 ！！！"), Reason));
        return;
    }
    const std::string FileName = Vantz->FileName();
    RzToolButtonCloseFileClick();
    if (!OpenArchive(FileName, S(Answer)) && !FileExists(FileName))
        ShowOpenFailure(this, Q(FileName), QString());
    ShowMessage(this, QStringLiteral("修改密码成功!"));
}

// ---- navigation ----

void TfrmMain::RzToolButtonNextClick() {
    const int Col = DrawGrid->Col(), Row = DrawGrid->Row();
    if (Col < DrawGrid->ColCount() - 1)
        DrawGrid->SelectCell(Col + 1, Row);
    else if (Row < DrawGrid->RowCount() - 1)
        DrawGrid->SelectCell(0, Row + 1);
}

void TfrmMain::RzToolButtonPrevClick() {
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
    SelectImageCell(ParseIntOrDefault(S(Answer), g_nSelectIndex));
}

// ---- nudging an offset ----

void TfrmMain::ImageClick() {
    pnlImageInfo->setFocus();
}

void TfrmMain::NudgeOffset(int Key) {
    if (!g_GameImages) return;
    TBusyGuard Busy;
    if (!Busy.Acquired()) return;
    const int N = CellIndex();
    if (N >= g_GameImages->ImageCount()) return;
    try {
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
        const std::unique_ptr<TGraphic> Pic = g_GameImages->Get(N, X, Y);
        WriteOverlay(Pic ? QString::asprintf("序号:%3d, 大小:%3d x %3d, 偏移坐标 x =%2d, y =%2d", N,
                                             Pic->Width(), Pic->Height(), X, Y)
                         : QString());
    } catch (const std::exception& E) {
        ShowMessage(this, WithReason(OffsetFailed, E.what()));
    }
}

// ---- commands whose dialogs come with the dialogs' units ----

void TfrmMain::ToolButtonXYClick() {}

void TfrmMain::ToolButtonCreateFileClick() {}

void TfrmMain::ToolButtonDelClick() {}

void TfrmMain::ToolButtonSaveManyBMPClick() {
    if (!g_GameImages) ShowMessage(this, NoArchive);
}
