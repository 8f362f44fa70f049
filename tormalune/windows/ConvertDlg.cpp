#include "ConvertDlg.h"

#include "Bitmap.h"
#include "ConvertTarget.h"
#include "DepthConversion.h"
#include "DialogControls.h"
#include "ErrorText.h"
#include "EventPump.h"
#include "FileFind.h"
#include "LittleEndian.h"
#include "PakRecords.h"
#include "PictureFiles.h"
#include "PngImage.h"
#include "Prompts.h"
#include "QtText.h"
#include "Streams.h"
#include "TormPictures.h"
#include "TormaluneArchives.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "Vantz.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cstring>
#include <exception>
#include <stdexcept>

using namespace dialogcontrols;

namespace {

constexpr int ConvertClientWidth = 311;
constexpr int HeightTall = 390;
constexpr int HeightShort = 290;

// What each conversion type reads and writes.
struct TConvertType {
    TImageType Source, Target;
    const char* Ending;       // of the proposed target, after the source's folder and name
    const char* SourceFilter; // of the source picker
    const char* TargetFilter; // of the target picker
    const char* TargetExt;    // the extension the target picker gives the chosen name
};

const char* const WilFilter = "Wil资源文件 文件 (*.Wil)|*.Wil";
const char* const WzlFilter = "Wzl资源文件 文件 (*.Wzl)|*.Wzl";
const char* const PakFilter = "Pak资源文件 文件 (*.Pak)|*.Pak";
const char* const MinFilter = "Min资源文件 文件 (*.Min)|*.Min";
const char* const NewPakFilter = "Ferrox资源文件 文件 (*.Pak)|*.Pak";

const TConvertType Types[] = {
    {t_Wil, t_Korvelund, ".Pak", WilFilter, NewPakFilter, ".Pak"},
    {t_Wis, t_Korvelund, ".Pak", "Wis资源文件 文件 (*.Wis)|*.Wis", NewPakFilter, ".Pak"},
    {t_Wzl, t_Korvelund, ".Pak", WzlFilter, NewPakFilter, ".Pak"},
    {t_Wil, t_Wzl, ".Wzl", WilFilter, WzlFilter, ".Wzl"},
    {t_Wzl, t_Wil, ".Wil", WzlFilter, WilFilter, ".Wil"},
    {t_Korvelund, t_Korvelund, "_Zip.Pak", PakFilter, PakFilter, ".Pak"},
    {t_Wil, t_Min, ".Min", WilFilter, MinFilter, ".Min"},
    {t_Wzl, t_Min, ".Min", WzlFilter, MinFilter, ".Min"},
};

const TConvertType& TypeOf(int Kind) {
    return Types[Kind >= 0 && Kind < 8 ? Kind : 2];
}

bool IsVantzKind(TImageType Kind) {
    return Kind == t_Korvelund || Kind == t_Min;
}

// The bits of the bit-depth items.
int BitsOfItem(int Item) {
    return Item == 1 ? 16 : Item == 2 ? 32 : 8;
}

// True when the first entry of a Pak source is packed already: the length field of its image
// header (for the plain variant, its record's X), the 32-bit value at byte 12.
bool FirstEntryPacked(const TVantz& Source) {
    if (Source.bfType() == 0) return false;
    const std::vector<uint8_t> Info = Source.GetImageInfo(0);
    return Info.size() >= 16 && le::GetI32(Info.data() + 12) > 0;
}

} // namespace

TfrmConvertDlg::TfrmConvertDlg(QWidget* Parent) : TConvertDlgBase(Parent) {
    QFont F = font();
    F.setFamily(QStringLiteral("宋体"));
    setFont(F);

    RadioGroup = MakeRadioGroup(this, QStringLiteral("转换类型"),
                                {QStringLiteral("Wil -> Pak"), QStringLiteral("Wis -> Pak"),
                                 QStringLiteral("Wzl -> Pak"), QStringLiteral("Wil -> Wzl"),
                                 QStringLiteral("Wzl -> Wil"), QStringLiteral("Pak -> Pak(压缩)"),
                                 QStringLiteral("Wil -> Min"), QStringLiteral("Wzl -> Min")},
                                2, 2, RadioGroupItems);
    RadioGroup2 = MakeRadioGroup(this, QStringLiteral("颜色位数"),
                                 {QStringLiteral("8位(256色)"), QStringLiteral("16位(64K色)"),
                                  QStringLiteral("32位(全彩色)")},
                                 3, 0, RadioGroup2Items);
    RadioGroup1 =
        MakeRadioGroup(this, QStringLiteral("是否压缩"),
                       {QStringLiteral("不压缩"), QStringLiteral("压缩")}, 4, 1, RadioGroup1Items);
    // The dialog is as wide as its widest group needs, so no item text is cut off.
    int Inner = ConvertClientWidth - 16;
    for (QGroupBox* G : {RadioGroup, RadioGroup2, RadioGroup1})
        Inner = std::max(Inner, G->sizeHint().width());
    FWidth = Inner + 16;
    RadioGroup->setGeometry(8, 4, Inner, 96);
    PlaceFileRows(104, Inner);
    RadioGroup2->setGeometry(8, 194, Inner, 44);
    RadioGroup1->setGeometry(8, 242, Inner, 40);
    PlacePassword(286, Inner);
    OrderTabs({RadioGroup}, {RadioGroup2, RadioGroup1});

    WatchTypes();
    FormCreate();
}

int TfrmConvertDlg::BitDepthItem() const {
    return RadioGroup2Items->checkedId();
}

void TfrmConvertDlg::LayOut(bool Tall) {
    PlaceBottom(FWidth, Tall ? HeightTall : HeightShort, Tall ? 346 : 246);
    // The buttons stay centred in a dialog widened for its texts.
    const int Shift = (FWidth - ConvertClientWidth) / 2;
    BitBtnOK->move(BitBtnOK->x() + Shift, BitBtnOK->y());
    BitBtnClose->move(BitBtnClose->x() + Shift, BitBtnClose->y());
}

void TfrmConvertDlg::FormCreate() {
    EditPassWord->setText(Q(g_sTormaluneDefaultPassword));
    setResult(0);
    const bool Tall = Kind() <= 2;
    RadioGroup1->setVisible(Tall);
    GroupBox1->setVisible(Tall);
    LayOut(Tall);
}

std::string TfrmConvertDlg::ProposedTarget(const std::string& Source) const {
    return ExtractFilePath(Source) + torm::ExtractNameNoExt(Source) + TypeOf(Kind()).Ending;
}

void TfrmConvertDlg::RadioGroupClick() {
    const int Type = Kind();
    // Only a WIL file converts to WZL.
    if (Type == 3 && LowerAscii(ExtractFileExt(EditFileDir->text().toStdString())) != ".wil")
        EditFileDir->clear();
    EditSaveDir->setText(Q(ProposedTarget(EditFileDir->text().toStdString())));
    if (Type == 3 || Type == 4) {
        RadioGroup1->hide();
        GroupBox1->hide();
        // A WIL target from a WZL source takes the depth chosen here: the group is shown.
        if (Type == 4) RadioGroup2->show();
        LayOut(false);
        return;
    }
    RadioGroup1->show();
    GroupBox1->show();
    LayOut(true);
    if (Type == 5) {
        RadioGroup2->hide();
        SetItemIndex(RadioGroup1Items, 1);
        RadioGroup1->setEnabled(false);
    } else {
        RadioGroup2->show();
        RadioGroup1->setEnabled(true);
    }
}

void TfrmConvertDlg::EditFileDirButtonClick() {
    int FilterIndex = 1;
    const QString Name = Prompts().OpenFile(this, QString(), EditFileDir->text(),
                                            Q(TypeOf(Kind()).SourceFilter), FilterIndex);
    if (Name.isEmpty()) return;
    EditFileDir->setText(Name);
    EditSaveDir->setText(Q(ProposedTarget(Name.toStdString())));
}

void TfrmConvertDlg::EditSaveDirButtonClick() {
    const TConvertType& T = TypeOf(Kind());
    int FilterIndex = 1;
    // Replacing an existing file is asked when the conversion starts.
    const QString Name =
        Prompts().SaveFile(this, QStringLiteral("创建Data文件"), EditFileDir->text(),
                           Q(T.TargetFilter), FilterIndex, false);
    if (Name.isEmpty()) return;
    const std::string N = Name.toStdString();
    EditSaveDir->setText(Q(ExtractFilePath(N) + torm::ExtractNameNoExt(N) + T.TargetExt));
}

void TfrmConvertDlg::ConvertImage(TGameImages& Target, std::unique_ptr<TGraphic> Picture,
                                  std::unique_ptr<TDIB>& Result, std::unique_ptr<TDIB>& Alpha) {
    Result.reset();
    Alpha.reset();
    if (auto* Png = dynamic_cast<const TPngImage*>(Picture.get())) {
        TBitmap Bitmap;
        Bitmap.Assign(*Png);
        Result = std::make_unique<TDIB>(Bitmap.DIB());
        if (Png->HasAlpha()) {
            const int W = Result->Width(), H = Result->Height();
            const size_t Bpp = size_t(Result->BitCount() / 8);
            Alpha = NewArchiveDIB(W, H, 8);
            for (int y = 0; y < H; ++y) {
                const uint8_t* A = Png->AlphaScanline(y);
                uint8_t* Row = Alpha->ScanLine(y);
                uint8_t* Pixels = Result->ScanLine(y);
                for (int x = 0; x < W; ++x) {
                    Row[x] = A[x];
                    if (A[x] == 0) std::memset(Pixels + size_t(x) * Bpp, 0, Bpp);
                }
            }
        }
    } else if (dynamic_cast<TDIB*>(Picture.get())) {
        Result.reset(static_cast<TDIB*>(Picture.release()));
    }
    if (!Result) return;
    // 8-bit pictures are read with the default palette: other colours are moved onto it.
    if (Result->BitCount() == 8 && !UsedColorsAreDefault(*Result))
        *Result = ToDefaultPalette(*Result);
    // A WZL, Pak or Min target stores the picture at its own depth (a Min converts it itself).
    if (Target.ImageType() != t_Wil) return;
    const int Bits = Target.BitCount();
    if (Result->BitCount() != Bits && (Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32))
        Result = ConvertToWilDepth(*Result, Bits);
}

bool TfrmConvertDlg::RunConvert(const std::string& SourceName, const std::string& TargetName,
                                std::string& Failure, bool& Cancelled) {
    const int Type = Kind();
    const TConvertType& T = TypeOf(Type);
    std::string PassWord = EditPassWord->text().toStdString();
    if (PassWord.empty()) PassWord = g_sConvertFallbackPassword;
    const uint8_t Compress = uint8_t(std::max(Compression(), 0));

    if (SourceName.empty() || !FileExists(SourceName)) {
        Failure = OpenFailureText(Q(SourceName), QStringLiteral("文件不存在")).toStdString();
        return false;
    }
    if (TargetName.empty() || ExtractFileName(TargetName).empty()) {
        Failure = "没有指定新文件";
        return false;
    }

    // The source opens first: a source that does not open makes no target.
    ProgressBar->setRange(0, 0);
    ProgressBar->setValue(0);
    std::unique_ptr<TGameImages> Source = CreateTormaluneImages(SourceName, T.Source);
    Source->InputPassWord(PassWord);
    std::string Reason;
    try {
        Source->Initialize();
    } catch (const std::exception& E) {
        Reason = ErrorTextUtf8(E);
    }
    if (!Source->Initialized()) {
        if (Reason.empty())
            Reason = IsVantzKind(T.Source) ? "密码错误或不是有效的资源文件" : "不是有效的资源文件";
        Failure = OpenFailureText(Q(SourceName), Q(Reason)).toStdString();
        return false;
    }
    // A Pak whose pictures are packed already is converted again only when the user says so.
    if (Type == 5) {
        const auto* Vantz = dynamic_cast<const TVantz*>(Source.get());
        if (Vantz && FirstEntryPacked(*Vantz) &&
            !Prompts().YesNo(this, QStringLiteral("提示信息"),
                             QStringLiteral("当前Pak文件已经是压缩格式的了, 还要继续转换吗?\r\n") +
                                 Q(SourceName))) {
            Cancelled = true;
            return false;
        }
    }

    // The target never replaces the open archive or the source, and replaces another file
    // only when the user agrees.
    const std::string TargetIndex = IndexFileFor(TargetName, T.Target);
    std::vector<std::string> Targets{TargetName};
    if (!TargetIndex.empty()) Targets.push_back(TargetIndex);
    std::vector<std::string> Sources{SourceName};
    if (const std::string I = IndexFileFor(SourceName, T.Source); !I.empty()) Sources.push_back(I);
    std::vector<TFileIdentity> Seen;
    if (!CheckConvertTarget(this, Targets, Sources, Failure, &Seen)) {
        Cancelled = Failure.empty();
        return false;
    }

    // The depth of the target. A Pak keeps each picture's own format, its header follows the
    // source; a WIL or Min stores every picture at its depth, so a WIL source's depth is kept
    // (24 bits as 32), and for a WZL source, which has no one depth, the user's choice holds.
    const int SourceBits = Source->BitCount();
    if (T.Target == t_Korvelund || T.Target == t_Wzl)
        SetItemIndex(RadioGroup2Items, SourceBits == 16 ? 1 : SourceBits == 32 ? 2 : 0);
    else if (T.Source == t_Wil)
        SetItemIndex(RadioGroup2Items, SourceBits == 16 ? 1 : SourceBits >= 24 ? 2 : 0);
    const int Bits = BitsOfItem(BitDepthItem());
    const int Count = Source->ImageCount();
    ProgressBar->setRange(0, Count);

    // The target is built under a name of its own beside it and renamed into place only when
    // complete.
    const std::string Ext = T.Target == t_Korvelund ? ".Pak"
                            : T.Target == t_Min     ? ".Min"
                            : T.Target == t_Wzl     ? ".Wzl"
                                                    : ".Wil";
    const char* IndexExt = T.Target == t_Wzl ? ".WZX" : T.Target == t_Wil ? ".WIX" : "";
    const std::string Temp = ConvertTempName(TargetName, Ext, IndexExt);
    auto TempFiles = [&] {
        std::vector<std::string> Files{Temp};
        if (const std::string I = IndexFileFor(Temp, T.Target); !I.empty()) Files.push_back(I);
        return Files;
    };
    try {
        {
            std::unique_ptr<TGameImages> Maker =
                IsVantzKind(T.Target)
                    ? std::unique_ptr<TGameImages>(std::make_unique<TVantz>(Temp))
                    : std::make_unique<TGameImages>(Temp, T.Target, TormaluneRules);
            if (!Maker->CreateFile(uint8_t(Bits), PassWord)) {
                RemoveFiles(TempFiles());
                Failure = "\"" + TargetName + "\" 不能创建";
                return false;
            }
        }
        {
            std::unique_ptr<TGameImages> Target = CreateTormaluneImages(Temp, T.Target);
            Target->InputPassWord(PassWord);
            Target->Initialize();
            // A new file that does not open with its own password would be copied into nothing.
            if (!Target->Initialized() || Target->ReadOnly())
                throw std::runtime_error("新文件不能打开");
            Target->BeginUpdate(-1);
            TEventThrottle Pump;
            for (int i = 0; i < Count; ++i) {
                ShowProgress(i, Count, Pump);
                int X = 0, Y = 0;
                std::unique_ptr<TGraphic> Picture = Source->Get(i, X, Y);
                std::unique_ptr<TDIB> Result, Alpha;
                if (Picture) ConvertImage(*Target, std::move(Picture), Result, Alpha);
                // An entry without a picture becomes an empty entry, so the numbers of the
                // pictures after it stay the same.
                if (!Result) {
                    Result = ArchivePlaceholder(Target.get());
                    Alpha.reset();
                    X = Y = 0;
                }
                if (!Target->Add(*Result, X, Y, Compress, Alpha.get()))
                    throw std::runtime_error("图片 " + std::to_string(i) + " 不能存入新文件");
            }
            Target->EndUpdate();
            if (Target->ImageCount() != Count)
                throw std::runtime_error("新文件只有 " + std::to_string(Target->ImageCount()) +
                                         " / " + std::to_string(Count) + " 张图片");
        }
        // Complete. The targets must still be the files the user let be replaced; then the
        // index first, so that the data file never stands beside a stale one.
        RecheckConvertTarget(Targets, Seen);
        if (!TargetIndex.empty()) RenameIntoPlace(IndexFileFor(Temp, T.Target), TargetIndex);
        RenameIntoPlace(Temp, TargetName);
    } catch (const std::exception& E) {
        RemoveFiles(TempFiles());
        // The user chose the target's name; the temporary ones are not theirs.
        RethrowNamingTargets(E, {{Temp, TargetName}, {IndexFileFor(Temp, T.Target), TargetIndex}});
    } catch (...) {
        RemoveFiles(TempFiles());
        throw;
    }
    return true;
}
