/*
 * Builds the conversion dialog and runs one whole-archive conversion. RunConvert checks the source
 * and the chosen target names, asks CheckConvertTarget whether the target files may be replaced,
 * and opens the source as an archive object of its own. It then creates a fresh archive under a
 * temporary name, copies every record into it, and renames the temporary files onto the chosen
 * names. Kind() picks both the source format and the target: types 0 to 2 make a Pak, and type 3
 * makes a Wzl with its index. FormCreate and WithTargetExt read Kind() again each time the type
 * changes.
 */
#include "ConvertDlgMain.h"

#include "Bitmap.h"
#include "ConvertTarget.h"
#include "DialogControls.h"
#include "EventPump.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "Korvelund.h"
#include "PngImage.h"
#include "Prompts.h"
#include "QtText.h"
#include "Streams.h"
#include "VShare.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <exception>

using namespace dialogcontrols;

namespace {

// The dialog width is the same for every type; the tests expect 305 x 390 for a Pak target and 305
// x 290 for a Wzl target.
constexpr int ConvertClientWidth = 305;
constexpr int ConvertHeightPak = 390;
constexpr int HeightWzl = 290;

// Filters take the "Name (*.Ext)|*.Ext" form that Prompts receives; WzlFilter serves both the Wzl
// source of type 2 and the Wzl target of type 3.
const QString PakFilter = QStringLiteral("[Saldrevik] 资源文件 文件 (*.Pak)|*.Pak");
const QString WzlFilter = QStringLiteral("Wzl资源文件 文件 (*.Wzl)|*.Wzl");

} // namespace

// Builds the controls top to bottom: the four conversion types, the file rows, the compression
// choice, then the password, whose initial text is the default Pak password. The tests find type 2
// checked at start, and clicking button 3 of RadioGroupItems selects Wil -> Wzl.
TfrmConvertDlg::TfrmConvertDlg(QWidget* Parent) : TConvertDlgBase(Parent) {

    RadioGroup = MakeRadioGroup(this, QStringLiteral("转换类型"),
                                {QStringLiteral("Wil -> Pak"), QStringLiteral("Wis -> Pak"),
                                 QStringLiteral("Wzl -> Pak"), QStringLiteral("Wil -> Wzl")},
                                3, 2, RadioGroupItems);
    RadioGroup->setGeometry(8, 4, 289, 66);

    PlaceFileRows(76, 289);

    RadioGroup1 =
        MakeRadioGroup(this, QStringLiteral("是否压缩"),
                       {QStringLiteral("不压缩"), QStringLiteral("压缩")}, 2, 0, RadioGroup1Items);
    RadioGroup1->setGeometry(8, 170, 289, 44);

    PlacePassword(220, 289);
    EditPassWord->setText(Q(g_sDefaultPakPassword));
    OrderTabs({RadioGroup}, {RadioGroup1});

    WatchTypes();
    // FormCreate runs last so that the first layout already matches the type checked at start.
    FormCreate();
}

// Types 0 to 2 show the compression group and GroupBox1 at height 390. Type 3 hides both and
// shrinks the dialog to 290. The third PlaceBottom argument switches between 290 and 176 with the
// type in the same way.
void TfrmConvertDlg::FormCreate() {
    const bool Pak = Kind() != 3;
    const int Height = Pak ? ConvertHeightPak : HeightWzl;
    RadioGroup1->setVisible(Pak);
    GroupBox1->setVisible(Pak);
    PlaceBottom(ConvertClientWidth, Height, Pak ? 290 : 176);
}

std::string TfrmConvertDlg::WithTargetExt(const std::string& Path) const {
    return ExtractFilePath(Path) + ExtractNameNoExt(Path) + (Kind() == 3 ? ".Wzl" : ".Pak");
}

// Relays out the dialog, then renames a target that was already chosen so its extension follows
// the new type. An empty target stays empty rather than becoming a bare extension.
void TfrmConvertDlg::RadioGroupClick() {
    FormCreate();
    const std::string Target = EditSaveDir->text().toStdString();
    if (!Target.empty()) EditSaveDir->setText(Q(WithTargetExt(Target)));
}

void TfrmConvertDlg::EditFileDirButtonClick() {
    QString Filter;
    // Type 1 reads Wis and type 2 reads Wzl; the default covers types 0 and 3, which both read
    // Wil.
    switch (Kind()) {
    case 1:
        Filter = QStringLiteral("Wis资源文件 文件 (*.Wis)|*.Wis");
        break;
    case 2:
        Filter = WzlFilter;
        break;
    default:
        Filter = QStringLiteral("Wil资源文件 文件 (*.Wil)|*.Wil");
        break;
    }
    int FilterIndex = 1;
    const QString Name =
        Prompts().OpenFile(this, QString(), EditFileDir->text(), Filter, FilterIndex);
    // A cancelled dialog returns an empty name and leaves both fields as they were.
    if (Name.isEmpty()) return;
    EditFileDir->setText(Name);
    // Proposes the target beside the source, named after it with the target extension.
    EditSaveDir->setText(Q(WithTargetExt(Name.toStdString())));
}

void TfrmConvertDlg::EditSaveDirButtonClick() {
    int FilterIndex = 1;
    // Replacing an existing file is asked when the conversion starts.
    const QString Name =
        Prompts().SaveFile(this, QStringLiteral("创建Data文件"), EditFileDir->text(),
                           Kind() == 3 ? WzlFilter : PakFilter, FilterIndex, false);
    if (Name.isEmpty()) return;
    // Whatever extension the user typed is replaced with the type's own.
    EditSaveDir->setText(Q(WithTargetExt(Name.toStdString())));
}

void TfrmConvertDlg::ConvertImage(TGameImages&, const TGraphic& Picture, std::unique_ptr<TDIB>& DIB,
                                  std::unique_ptr<TDIB>& Alpha) {
    // Both outputs are reset first. A picture that is neither a DIB nor a PNG therefore leaves DIB
    // null, which RunConvert treats as unreadable.
    DIB.reset();
    Alpha.reset();
    if (auto* D = dynamic_cast<const TDIB*>(&Picture)) {
        DIB = std::make_unique<TDIB>(*D);
        return;
    }
    // A PNG goes through a TBitmap to get its colour DIB. When it has alpha, that channel is
    // copied row by row into a separate 8-bit DIB of the same size, one byte per pixel.
    if (auto* Png = dynamic_cast<const TPngImage*>(&Picture)) {
        TBitmap Bitmap;
        Bitmap.Assign(*Png);
        DIB = std::make_unique<TDIB>(Bitmap.DIB());
        if (Png->HasAlpha()) {
            const int W = DIB->Width(), H = DIB->Height();
            Alpha = NewArchiveDIB(W, H, 8);
            for (int y = 0; y < H; ++y) {
                const uint8_t* A = Png->AlphaScanline(y);
                uint8_t* Row = Alpha->ScanLine(y);
                for (int x = 0; x < W; ++x)
                    Row[x] = A[x];
            }
        }
    }
}

bool TfrmConvertDlg::RunConvert(const std::string& SourceName, const std::string& TargetName,
                                std::string& Failure, bool& Cancelled) {
    const int Type = Kind();
    const bool ToPak = Type != 3;
    // Types 0, 1 and 2 read Wil, Wis and Wzl and write a Korvelund (Pak) archive; type 3 reads Wil
    // and writes Wzl.
    const TImageType SourceKind = Type == 1 ? t_Wis : Type == 2 ? t_Wzl : t_Wil;
    const TImageType TargetKind = ToPak ? t_Korvelund : t_Wzl;
    std::string PassWord = EditPassWord->text().toStdString();
    // An empty password field falls back to the default Pak password, so the new archive always
    // gets one.
    if (PassWord.empty()) PassWord = g_sDefaultPakPassword;
    // Only compression button 1 stores compressed; any other selection stores 0.
    const uint8_t Compress = uint8_t(Compression() == 1 ? 1 : 0);

    // These checks come before anything is shown or created, so a refused name leaves no file
    // behind. A name that is only a folder has no file part and is refused too.
    if (SourceName.empty() || !FileExists(SourceName)) {
        Failure = "文件不存在: " + SourceName;
        return false;
    }
    if (TargetName.empty() || ExtractFileName(TargetName).empty()) {
        Failure = "没有指定新文件";
        return false;
    }

    // The target never replaces the open archive or the source, and replaces another file
    // only when the user agrees.
    const std::string TargetIndex = IndexFileFor(TargetName, TargetKind);
    // When IndexFileFor gives the target an index name, both files are checked. An existing a.WZX
    // is then asked about even when a.Wzl is absent.
    const std::vector<std::string> Targets =
        TargetIndex.empty() ? std::vector<std::string>{TargetName}
                            : std::vector<std::string>{TargetName, TargetIndex};
    // Seen keeps the identities of the files the user agreed to replace, for RecheckConvertTarget
    // just before the rename.
    std::vector<TFileIdentity> Seen;
    if (!CheckConvertTarget(this, Targets, {SourceName, IndexFileFor(SourceName, SourceKind)},
                            Failure, &Seen)) {
        // An empty Failure means the user declined, which ends quietly; otherwise Failure names
        // why the target was refused.
        Cancelled = Failure.empty();
        return false;
    }

    // A 0..0 range shows a busy bar while the source is read. processEvents lets the bar paint
    // before that read.
    ProgressBar->setRange(0, 0);
    ProgressBar->setValue(0);
    QCoreApplication::processEvents();

    std::unique_ptr<TGameImages> Source = CreateGameImages(SourceName, SourceKind);
    Source->Initialize();
    // Nothing has been written yet, so a source that does not open only sets Failure.
    if (!Source->Initialized()) {
        Failure = "文件“" + SourceName + "”不能读取";
        return false;
    }
    const int Count = Source->ImageCount();
    // From here the bar counts pictures from 0 to Count.
    ProgressBar->setRange(0, Count);

    // The target is built under a name of its own in the target's folder and renamed into
    // place only when complete.
    const std::string Ext = ToPak ? ".Pak" : ".Wzl";
    // For a Wzl target, the index extension is passed as well and TempIndex is the temporary index
    // beside Temp. A Pak has no index, so TempFiles holds one name.
    const std::string Temp = ConvertTempName(TargetName, Ext, ToPak ? "" : ".WZX");
    const std::string TempIndex = ToPak ? std::string() : IndexPathFor(Temp, ".wzx");
    const std::vector<std::string> TempFiles =
        ToPak ? std::vector<std::string>{Temp} : std::vector<std::string>{Temp, TempIndex};

    try {
        {
            // This first scope only creates an empty 8-bit archive file with the password. Its
            // object is gone before the file is opened again for writing.
            std::unique_ptr<TGameImages> Maker;
            if (ToPak)
                Maker = std::make_unique<TKorvelund>(Temp);
            else
                Maker = std::make_unique<TGameImages>(Temp, t_Wzl);
            // Temporary files are removed here because this return does not pass through the
            // catch, and the message names the user's target.
            if (!Maker->CreateFile(8, PassWord)) {
                RemoveFiles(TempFiles);
                Failure = "文件“" + TargetName + "”不能创建";
                return false;
            }
        }
        {
            std::unique_ptr<TGameImages> Target;
            if (ToPak)
                Target = std::make_unique<TKorvelund>(Temp);
            else
                Target = std::make_unique<TWzl>(Temp);
            // A new file that does not open with its own password would be copied into
            // nothing.
            Target->InputPassWord(PassWord);
            if (ToPak && !Target->CheckPassword())
                throw std::runtime_error("新文件用它的密码不能打开");
            Target->Initialize();
            // An archive opened read-only could take no pictures, so it fails like one that did
            // not open.
            if (!Target->Initialized() || Target->ReadOnly())
                throw std::runtime_error("新文件不能以写入方式打开");
            Target->BeginUpdate(-1);
            // One throttle serves the whole loop and is handed to ShowProgress on each picture.
            TEventThrottle Pump;
            for (int i = 0; i < Count; ++i) {
                ShowProgress(i, Count, Pump);
                // WIS records are decoded to pictures and added one by one; Wil and Wzl records go
                // to the target's Convert together with their source archive.
                if (SourceKind == t_Wis) {
                    int X = 0, Y = 0;
                    std::unique_ptr<TGraphic> Picture = Source->Get(i, X, Y);
                    std::unique_ptr<TDIB> DIB, Alpha;
                    if (Picture) ConvertImage(*Target, *Picture, DIB, Alpha);
                    // An entry that cannot be read becomes an empty picture, so the numbers
                    // of the pictures after it stay the same.
                    if (!DIB) {
                        DIB = Target->FillDIB();
                        X = Y = 0;
                    }
                    // A failing Add, or no fill picture, ends the whole conversion rather than
                    // leaving a gap in the numbering.
                    if (!DIB || !Target->Add(*DIB, X, Y, Compress, Alpha.get()))
                        throw std::runtime_error("图片 " + std::to_string(i) + " 不能存入新文件");
                } else {
                    Target->Convert(Source->Record(i), Source.get(), Compress);
                }
            }
            Target->EndUpdate();
            // Any record the loop failed to store shows up here. For example, with 4 source
            // pictures and 3 stored, the message names 3 and 4, and the catch removes the
            // temporary files.
            if (Target->RecordCount() != Count)
                throw std::runtime_error("新文件只有 " + std::to_string(Target->RecordCount()) +
                                         " 张图片，应有 " + std::to_string(Count) + " 张");
        }
        // Complete. The targets must still be the files the user let be replaced; then the
        // index first, so that the data file never stands beside a stale one.
        RecheckConvertTarget(Targets, Seen);
        if (!ToPak) RenameIntoPlace(TempIndex, TargetIndex);
        RenameIntoPlace(Temp, TargetName);
    } catch (const std::exception& E) {
        // The temporary files are removed before the error moves on, so only what stood at the
        // target before remains.
        RemoveFiles(TempFiles);
        // The user chose the target's name; the temporary ones are not theirs.
        RethrowNamingTargets(E, {{Temp, TargetName}, {TempIndex, TargetIndex}});
    } catch (...) {
        // Errors not derived from std::exception get the same cleanup and pass on unchanged.
        RemoveFiles(TempFiles);
        throw;
    }
    return true;
}

void TfrmConvertDlg::ConversionFailed(const std::string& Failure) {
    // Each failure reason goes to the log with the conversion prefix; the tests find the English
    // zlib error there.
    WriteLog("数据转换: " + Failure, true);
}
