/*
 * Implements the batch import of pictures into the open archive. The dialog collects a folder, an
 * index range, a content kind, a mode and the automatic frame-group counts. ImportFiles marks the
 * program busy and hands over to RunFiles. RunFiles sorts the folder's picture files into
 * g_ImageFileList, plans the range and opens one update on the archive, then asks GetImportItem
 * for each item's picture and offsets before adding, inserting or replacing it. An automatic run
 * first builds a union content box in g_SameCutRect, which GetImportItem reads while FAutoRun is
 * set. A failure after the update began reads the archive back through Recover, and FLast keeps
 * the outcome for BitBtnOKClick to report.
 */
#include "InPutManyDlg.h"

#include "DialogControls.h"
#include "EditRecovery.h"
#include "ErrorText.h"
#include "EventPump.h"
#include "HUtil32.h"
#include "IniFile.h"
#include "PictureFiles.h"
#include "Prompts.h"
#include "RangeRules.h"
#include "SelectPath.h"
#include "Streams.h"
#include "TormPictures.h"
#include "TormaluneSettings.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "Vantz.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <stdexcept>

using dialogcontrols::SetRadioItems;

namespace {

// LayOutBottom pairs this fixed width with one of the two heights, depending on whether
// RadioGroup2 is shown.
constexpr int ManyClientWidth = 345;
// Heights with the compression group (Pak and Min archives) and without it.
constexpr int ManyHeightPak = 400;
constexpr int HeightPlain = 355;

// What Tormalune's import makes of a picture file it cannot use: a missing file or an
// unreadable TGA gives the placeholder; a BMP or PNG that cannot be read ends the run. TGA
// white is transparent; a transparent PNG pixel keeps its colour (the alpha plane marks it).
const TPictureLoadPolicy ImportPolicy{
    .MissingGivesPlaceholder = true,
    .BadBmp = TPictureLoadPolicy::Raise,
    .BadPng = TPictureLoadPolicy::Raise,
    .BadTga = TPictureLoadPolicy::Placeholder,
    .TgaWhiteIsTransparent = true,
    .ClearTransparentPixels = false,
};

// The trimmed text of an edit as a whole number: Value and true, or false.
bool FieldNumber(const QLineEdit* Edit, int32_t& Value) {
    // Spaces around the number are dropped before parsing, so " 12 " reads as 12.
    return TryParseDecimal(Edit->text().trimmed().toStdString(), Value);
}

// The edit's number, 0 when its text is none.
int FieldOrZero(const QLineEdit* Edit) {
    // Empty or non-numeric text gives 0, so "abc" counts as no frames or no empties.
    int32_t V = 0;
    return FieldNumber(Edit, V) ? V : 0;
}

QLineEdit* CountEdit(QWidget* Parent, const QString& Text, int X) {
    auto* E = new QLineEdit(Text, Parent);
    E->setGeometry(X, 18, 30, 22);
    return E;
}

QLabel* GroupLabel(QWidget* Parent, const QString& Text, int X, int W) {
    auto* L = new QLabel(Text, Parent);
    L->setGeometry(X, 20, W, 20);
    return L;
}

// Korvelund and Min images are the kinds Open treats as Pak archives when it decides whether the
// compression group appears.
bool IsTormalunePak(const TGameImages& A) {
    return A.ImageType() == t_Korvelund || A.ImageType() == t_Min;
}

} // namespace

// Each value read is written straight back, so a settings file that lacks the keys ends up holding
// the defaults.
void LoadOffsetDefaults() {
    TIniFile Ini = SettingsFile();
    g_nOffsetX = Ini.ReadInteger(SettingsSection, "OffsetX", DefaultOffsetX);
    g_nOffsetY = Ini.ReadInteger(SettingsSection, "OffsetY", DefaultOffsetY);
    // A program folder without write access keeps the values read.
    try {
        Ini.WriteInteger(SettingsSection, "OffsetX", g_nOffsetX);
        Ini.WriteInteger(SettingsSection, "OffsetY", g_nOffsetY);
    } catch (const std::exception&) {
    }
}

void LoadImageToDIB(const std::string& FileName, std::unique_ptr<TDIB>& DIB,
                    std::unique_ptr<TDIB>& AlphaDIB) {
    // The alpha plane is cleared first, so the early return for an empty file never keeps the
    // previous picture's alpha.
    AlphaDIB.reset();
    // An empty entry is exported as a 0-byte file: it comes back as an empty entry.
    std::error_code Ec;
    // Only a regular file whose size reads as exactly 0 takes this path. A missing file goes on to
    // LoadArchivePicture, which gives the placeholder under ImportPolicy.
    if (!FileName.empty() && std::filesystem::is_regular_file(FileName, Ec) &&
        std::filesystem::file_size(FileName, Ec) == 0 && !Ec) {
        DIB = ArchivePlaceholder(g_GameImages.get());
        return;
    }
    TArchivePicture Picture;
    // Errors raised for a bad BMP or PNG leave this function; inside a run they reach RunFiles'
    // handler and end the run.
    LoadArchivePicture(FileName, g_GameImages.get(), ImportPolicy, Picture);
    DIB = std::move(Picture.Picture);
    AlphaDIB = std::move(Picture.Alpha);
}

// ---- TfrmInPutManyDlg ----

TfrmInPutManyDlg::TfrmInPutManyDlg(QWidget* Parent) : TBatchImportDlgBase(Parent) {
    chkAutoImport = new QCheckBox(QStringLiteral("自动识别"), this);
    chkAutoImport->setGeometry(240, 54, 97, 18);

    grpAutoImport = new QGroupBox(this);
    grpAutoImport->setGeometry(8, 254, 329, 46);
    lbl2 = GroupLabel(grpAutoImport, QStringLiteral("方向数:"), 8, 44);
    EditDirs = CountEdit(grpAutoImport, QStringLiteral("8"), 52);
    lbl1 = GroupLabel(grpAutoImport, QStringLiteral("帧数:"), 88, 32);
    EditGroupCount = CountEdit(grpAutoImport, QStringLiteral("4"), 120);
    lbl3 = GroupLabel(grpAutoImport, QStringLiteral("空图数:"), 156, 44);
    EditEmptyCount = CountEdit(grpAutoImport, QStringLiteral("6"), 200);
    chkSameCutRect = new QCheckBox(QStringLiteral("相同截取范围"), grpAutoImport);
    chkSameCutRect->setGeometry(236, 20, 92, 20);
    // The group starts with 8 directions, 4 frames and 6 empties, and it stays disabled until 自动识别
    // is checked.
    grpAutoImport->setEnabled(false);
    // The dialog filters key presses on the two count edits, so eventFilter can repair their text
    // before the key is handled.
    EditGroupCount->installEventFilter(this);
    EditEmptyCount->installEventFilter(this);

    SetRadioItems(RadioGroup2, RadioGroup2Items,
                  {QStringLiteral("不压缩"), QStringLiteral("压缩1"), QStringLiteral("压缩2")}, 3,
                  1);
    // The group is hidden at first, so LayOutBottom lays the dialog out at the plain height.
    RadioGroup2->hide();
    LayOutBottom();

    // The folder of the last batch import.
    EditFileDir->setText(QString::fromStdString(
        SettingsFolder(SettingsFile().ReadString(SettingsSection, "LoadPath", ""))));

    connect(chkAutoImport, &QCheckBox::clicked, this, [this] { chkAutoImportClick(); });
    connect(chkSameCutRect, &QCheckBox::clicked, this, [this] { chkSameCutRectClick(); });
    connect(EditFileDirButton, &QToolButton::clicked, this, [this] { EditFileDirButtonClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    // This runs once so that the enabled state of 自动识别 matches the initial content choice.
    RadioGroup1Click();
}

void TfrmInPutManyDlg::LayOutBottom() {
    const bool Pak = !RadioGroup2->isHidden();
    const int Height = Pak ? ManyHeightPak : HeightPlain;
    RadioGroup2->setGeometry(8, 302, 329, 40);
    // With the compression group shown, PlaceBottom gets 345, 400, 350; with it hidden, it gets
    // 345, 355, 308.
    PlaceBottom(ManyClientWidth, Height, Pak ? 350 : 308);
}

void TfrmInPutManyDlg::Open(int nIndex) {
    // A Pak of the newer layout packs with zlib or not; the other archives know two kinds.
    const auto* Vantz = dynamic_cast<const TVantz*>(g_GameImages.get());
    // A TVantz whose bfType is 0, and any archive that is not a TVantz, gets the three-item list.
    const QStringList Items = Vantz && Vantz->bfType() != 0
                                  ? QStringList{QStringLiteral("不压缩"), QStringLiteral("压缩")}
                                  : QStringList{QStringLiteral("不压缩"), QStringLiteral("压缩1"),
                                                QStringLiteral("压缩2")};
    ShowForRange(nIndex, Items, g_GameImages && IsTormalunePak(*g_GameImages));
}

void TfrmInPutManyDlg::RadioGroup1Click() {
    TBatchImportDlgBase::RadioGroup1Click();
    // Content 1 is pictures alone. Switching away from it unchecks 自动识别 and calls its handler, so
    // the group is disabled too.
    const bool Pictures = Content() == 1;
    chkAutoImport->setEnabled(Pictures);
    if (!Pictures && chkAutoImport->isChecked()) {
        chkAutoImport->setChecked(false);
        chkAutoImportClick();
    }
}

void TfrmInPutManyDlg::chkAutoImportClick() {
    grpAutoImport->setEnabled(chkAutoImport->isChecked());
}

void TfrmInPutManyDlg::chkSameCutRectClick() {
    g_boSameCutRect = chkSameCutRect->isChecked();
}

// Only text that is not a number is repaired. The frames become 10 minus the empties, then the
// empties are recomputed from that, each floored at 0. For example, empties 6 gives frames 4 and
// empties 6, while empties 12 gives frames 0 and empties 10.
void TfrmInPutManyDlg::EditGroupCountKeyPress() {
    int32_t V = 0;
    if (FieldNumber(EditGroupCount, V)) return;
    EditGroupCount->setText(QString::number(std::max(0, 10 - FieldOrZero(EditEmptyCount))));
    EditEmptyCount->setText(QString::number(std::max(0, 10 - FieldOrZero(EditGroupCount))));
}

void TfrmInPutManyDlg::EditEmptyCountKeyPress() {
    int32_t V = 0;
    if (FieldNumber(EditEmptyCount, V) && (V < -11 || V > -1)) return;
    // The empties are set to 10 minus the frames, floored at 0.
    EditEmptyCount->setText(QString::number(std::max(0, 10 - FieldOrZero(EditGroupCount))));
}

bool TfrmInPutManyDlg::eventFilter(QObject* Watched, QEvent* Event) {
    // The repair runs before the key is processed, and the event still goes on to the base filter.
    if (Event->type() == QEvent::KeyPress) {
        if (Watched == EditGroupCount) EditGroupCountKeyPress();
        if (Watched == EditEmptyCount) EditEmptyCountKeyPress();
    }
    return TBatchImportDlgBase::eventFilter(Watched, Event);
}

void TfrmInPutManyDlg::EditFileDirButtonClick() {
    QString Folder = EditFileDir->text().trimmed();
    // A cancelled browse changes nothing, not even the remembered folder.
    if (!BrowseForFolder(QStringLiteral("浏览文件夹"), QString(), Folder, this)) return;
    EditFileDir->setText(Folder);
    try {
        SettingsFile().WriteString(SettingsSection, "LoadPath", Folder.toStdString());
    } catch (const std::exception&) {
        // Remembering the folder for the next start is not worth stopping for.
    }
    TStringList Files;
    torm::ScanImageFiles(Folder.toStdString(), Files);
    // The folder's files are split across 8 directions. For example, 40 files give 5 frames per
    // group and 10 - 5 = 5 empties, while 96 files give 12 frames and 0 empties.
    const int Groups = Files.Count() / 8;
    EditDirs->setText(QStringLiteral("8"));
    EditGroupCount->setText(QString::number(Groups));
    EditEmptyCount->setText(QString::number(std::max(0, 10 - Groups)));
}

void TfrmInPutManyDlg::GetImportItem(int Content, const std::string& Path,
                                     std::unique_ptr<TDIB>& DIB, std::unique_ptr<TDIB>& AlphaDIB,
                                     int& X, int& Y, TPlacementReader* Placements) {
    // Both planes are reset first, so a content kind that sets only DIB keeps no alpha from an
    // earlier item.
    DIB.reset();
    AlphaDIB.reset();
    // The lookup is deferred, so a placement file is read only when RadioButton1 is checked.
    auto Offsets = [&] { return Placements ? Placements->Load(Path) : torm::LoadPlacement(Path); };
    switch (Content) {
    case 0:
        LoadImageToDIB(Path, DIB, AlphaDIB);
        if (RadioButton1->isChecked()) {
            const TPoint P = Offsets();
            X = P.X;
            Y = P.Y;
        }
        break;
    case 1: {
        LoadImageToDIB(Path, DIB, AlphaDIB);
        // The union box applies to the automatic run it was made for.
        if (FAutoRun && g_boSameCutRect) {
            X = 0;
            Y = 0;
            // An empty entry stays empty.
            if (!g_SameCutRect.IsEmpty() && DIB->Width() > 0 && DIB->Height() > 0) {
                torm::CropDIB(DIB.get(), g_SameCutRect);
                torm::CropDIB(AlphaDIB.get(), g_SameCutRect);
            }
            break;
        }
        torm::TRect Box;
        // The box comes from the alpha plane when there is one, since the picture keeps its
        // colours under transparent pixels.
        torm::TrimDIB(AlphaDIB ? *AlphaDIB : *DIB, false, Box);
        // Offsets follow the box only once the automatic run has filled g_SameCutRect. For
        // example, a 100 x 80 picture with content at (30, 20) and offsets 24, -50 gets X = 30 +
        // 24 - 50 = 4 and Y = 20 - 50 - 50 = -80.
        if (!Box.IsEmpty() && !g_SameCutRect.IsEmpty()) {
            X = Box.Left + g_nOffsetX - DIB->Width() / 2;
            Y = Box.Top + g_nOffsetY - DIB->Height() * 5 / 8;
        }
        // The cut is applied even when the offsets were left at the previous item's values.
        if (!Box.IsEmpty()) {
            torm::CropDIB(DIB.get(), Box);
            torm::CropDIB(AlphaDIB.get(), Box);
        }
        break;
    }
    case 2:
        // Offsets alone store the placeholder, placed by the placement file when RadioButton1 is
        // checked.
        DIB = ArchivePlaceholder(g_GameImages.get());
        if (RadioButton1->isChecked()) {
            const TPoint P = Offsets();
            X = P.X;
            Y = P.Y;
        }
        break;
    default:
        DIB = ArchivePlaceholder(g_GameImages.get());
        break;
    }
}

bool TfrmInPutManyDlg::ImportFiles(const std::string& Folder, int Start, int Stop, int Content,
                                   int Frames, int Empties, int X, int Y, int Compression, int Mode,
                                   bool Auto) {
    // Returning here leaves FLast untouched, so LastImport still describes the previous run.
    if (!g_GameImages || !g_GameImages->Initialized() || g_boBusy) return false;
    FLast = {};
    // The union box is cleared before and after the run, so a box from another run never reaches
    // GetImportItem.
    g_SameCutRect = {};
    {
        TBusyGuard Busy;
        // RunFiles pumps events, so the buttons are disabled to keep a second run from starting
        // inside this one.
        BitBtnOK->setEnabled(false);
        BitBtnClose->setEnabled(false);
        RunFiles(Folder, Start, Stop, Content, Frames, Empties, X, Y, Compression, Mode, Auto);
        BitBtnOK->setEnabled(true);
        BitBtnClose->setEnabled(true);
    }
    FAutoRun = false;
    g_SameCutRect = {};
    // The dialog closes even after a failure; BitBtnOKClick reports the outcome afterwards.
    close();
    return true;
}

void TfrmInPutManyDlg::RunFiles(const std::string& Folder, int Start, int Stop, int Content,
                                int Frames, int Empties, int X, int Y, int Compression, int Mode,
                                bool Auto) {
    TGameImages& Images = *g_GameImages;
    bool Begun = false;
    try {
        // A read-only archive is refused through the catch below, before Begun is set, so no
        // recovery runs.
        if (Images.ReadOnly())
            throw std::runtime_error(
                ReadOnlyRefusalText(ReadOnlyRefused, Images.ReadOnlyReason()).toStdString());
        if (Content == 0 || Content == 1) {
            g_ImageFileList.Clear();
            // An empty folder text scans nothing (it would otherwise mean the root folder).
            if (!Folder.empty()) {
                TThrottledHook Throttle(g_ProcessMessages);
                torm::ScanImageFiles(Folder, g_ImageFileList);
            }
            // By the numbers in the names; names of the same number in name order.
            g_ImageFileList.StringSort(false);
            g_ImageFileList.NumberSort(false);
            // Nothing to import is told as such, never as an import that succeeded.
            const QString Refusal = FolderRefusal(Folder, g_ImageFileList.Count());
            if (!Refusal.isEmpty()) {
                FLast.Failed = true;
                FLast.Failure = Refusal.toStdString();
                return;
            }
        }
        // PlanImport turns the mode, the index range and the two counts into the mode, start, last
        // and count actually used. A count of 0 or less ends the run with nothing written and no
        // failure.
        const TImportPlan Plan =
            PlanImport(Content, Mode, Start, Stop, g_ImageFileList.Count(), Images.ImageCount());
        const int n = Plan.Count;
        if (n <= 0) return;
        // The automatic import groups the pictures of the folder; empty pictures and offsets
        // alone have none.
        const bool Automatic = Auto && (Content == 0 || Content == 1);

        ProgressBar->setRange(0, n);
        ProgressBar->setValue(0);
        // An append begins the update at -1; an insert or overwrite begins at its first index.
        Images.BeginUpdate(Plan.Mode == 0 ? -1 : Plan.Start);
        Begun = true;

        if (Automatic) {
            grpAutoImport->setEnabled(false);
            // The union of the content boxes, each symmetric about its picture's middle.
            for (int i = 0; i < n; ++i) {
                std::unique_ptr<TDIB> DIB, Alpha;
                LoadImageToDIB(g_ImageFileList[i], DIB, Alpha);
                torm::TRect Box;
                // The true argument asks for the symmetric box, unlike GetImportItem's own trim,
                // which passes false.
                torm::TrimDIB(Alpha ? *Alpha : *DIB, true, Box);
                if (Box.IsEmpty()) continue;
                if (g_SameCutRect.IsEmpty()) {
                    g_SameCutRect = Box;
                } else {
                    // For example, boxes (10, 5, 50, 60) and (20, 0, 40, 70) give the union (10,
                    // 0, 50, 70).
                    g_SameCutRect = {std::min(g_SameCutRect.Left, Box.Left),
                                     std::min(g_SameCutRect.Top, Box.Top),
                                     std::max(g_SameCutRect.Right, Box.Right),
                                     std::max(g_SameCutRect.Bottom, Box.Bottom)};
                }
            }
        }
        // FAutoRun is set only after the box is complete, because GetImportItem crops to
        // g_SameCutRect while it is true.
        FAutoRun = Automatic;

        // An overwrite stops at its stop: the entries after it belong to someone else.
        const int64_t Last = Plan.Mode == 2 ? Plan.Last : INT64_MAX;
        int64_t Position = Plan.Start;
        // Compression is clamped into a byte, so -1 becomes 0 and 300 becomes 255.
        const uint8_t Encr = uint8_t(std::clamp(Compression, 0, 255));
        auto Store = [&](const TDIB& Picture, int PX, int PY, const TDIB* Alpha,
                         const std::string& Path) {
            bool Stored = false;
            switch (Plan.Mode) {
            case 0:
                Stored = Images.Add(Picture, PX, PY, Encr, Alpha);
                break;
            case 1:
                Stored = Images.Insert(int(Position), Picture, PX, PY, Encr, Alpha);
                break;
            default:
                Stored = Images.Replace(int(Position), Picture, PX, PY, Encr, Alpha);
                break;
            }
            // A picture the archive cannot store ends the run: importing the rest would shift
            // the numbers after it.
            if (!Stored)
                throw std::runtime_error((Path.empty() ? std::string("空图片") : Path) +
                                         " 不能存入资源文件");
            // Position advances in every mode; for an append it is only a count, since Add takes
            // no index.
            ++Position;
            ++FLast.Written;
        };

        TEventThrottle Pump;
        // The placement files' folder is listed once for the whole run.
        TPlacementReader Placements = torm::PlacementReader();
        for (int i = 0; i < n; ++i) {
            // The caption and bar update whenever the throttle allows, and always on the last
            // item, so the run ends showing n/n.
            if (Pump.Due() || i == n - 1) {
                setWindowTitle(QString::asprintf("批量导入图片(%d/%d)", i + 1, n));
                ProgressBar->setValue(i + 1);
                QCoreApplication::processEvents();
            }
            if (Position > Last) {
                FLast.NotFitted = n - i;
                break;
            }
            // Contents 2 and 3, and items past the end of the file list, get an empty path.
            const std::string Path = (Content == 0 || Content == 1) && i < g_ImageFileList.Count()
                                         ? g_ImageFileList[i]
                                         : std::string();
            std::unique_ptr<TDIB> DIB, Alpha;
            // X and Y carry over between items, so an item that sets no offset takes the previous
            // one's.
            GetImportItem(Content, Path, DIB, Alpha, X, Y, &Placements);
            Store(*DIB, X, Y, Alpha.get(), Path);
            // Empties follow after every Frames-th picture; with Frames 4 that is after items 3,
            // 7, 11 and so on. They stop early at an overwrite's last index.
            if (Automatic && Empties >= 1 && Frames >= 1 && i % Frames == Frames - 1) {
                const std::unique_ptr<TDIB> Empty = ArchivePlaceholder(g_GameImages.get());
                for (int e = 0; e < Empties && Position <= Last; ++e)
                    Store(*Empty, 0, 0, nullptr, std::string());
            }
        }
        // The whole run is saved here at once.
        Images.EndUpdate();
        return;
    } catch (const std::exception& E) {
        FLast.Failure = ErrorTextUtf8(E);
        // Only a run that began its update reads the archive back.
        if (Begun) Recover(Images, &E);
    } catch (...) {
        FLast.Failure = "未知错误";
        if (Begun) Recover(Images, nullptr);
    }
    FLast.Failed = true;
    // Written is reset, so a failed run reports no entries as written.
    FLast.Written = 0;
    FAutoRun = false;
}

// Nothing was written (every save is crash-safe); the records in memory are read back from
// the file so that they match it again.
void TfrmInPutManyDlg::Recover(TGameImages& Images, const std::exception* E) {
    // A true result from RecoverAfterFailedRun marks the archive as lost for the main window.
    if (RecoverAfterFailedRun(Images, Recovery, E, FLast.Failure)) FLast.ArchiveLost = true;
}

void TfrmInPutManyDlg::BitBtnOKClick() {
    std::string Folder = EditFileDir->text().toStdString();
    // A trailing slash is added, so "pics" becomes "pics/"; an empty text stays empty, and
    // RunFiles then scans nothing.
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    int X = 0, Y = 0;
    // The offsets start from the defaults for Tormalune's split limit, and GetImportItem may
    // replace them item by item.
    DefaultOffsets(SplitLimitTormalune, X, Y);
    const bool Auto = chkAutoImport->isChecked();
    const bool Ran = ImportFiles(Folder, EditX->value(), EditY->value(), Content(),
                                 FieldOrZero(EditGroupCount), FieldOrZero(EditEmptyCount), X, Y,
                                 std::max(Compression(), 0), std::max(Mode(), 0), Auto);
    // A run refused for no archive or a busy program shows no message.
    if (Ran) {
        if (FLast.Failed) {
            ShowMessage(this, QStringLiteral("图片导入失败 ！！！\n") +
                                  QString::fromStdString(FLast.Failure));
        } else {
            if (OnImported) OnImported();
            QString Text = QStringLiteral("图片导入成功 ！！！");
            if (FLast.NotFitted > 0)
                Text += QStringLiteral("\n%1 张图片超出结束编号, 没有导入").arg(FLast.NotFitted);
            ShowMessage(this, Text);
        }
    }
    // This re-enables the automatic group that RunFiles disabled.
    if (Auto) grpAutoImport->setEnabled(true);
}
