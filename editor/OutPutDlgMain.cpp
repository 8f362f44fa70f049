#include "OutPutDlgMain.h"

#include "Bitmap.h"
#include "DIB.h"
#include "DialogControls.h"
#include "FileFind.h"
#include "GameImages.h"
#include "ImageLoad.h"
#include "PngImage.h"
#include "Prompts.h"
#include "SelectPath.h"
#include "VShare.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>

int32_t g_nRunningThreads = 0;
bool g_boExportStarted = false;

int32_t GetRunningThreadCount() {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    return g_nRunningThreads;
}
void SetRunningThreadCount(int32_t n) {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    g_nRunningThreads = n;
}
void IncRunningThreadCount(int32_t n) {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    g_nRunningThreads += n;
}
void DecRunningThreadCount(int32_t n) {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    g_nRunningThreads -= n;
}

namespace {

const QString ExportDone = QStringLiteral("图片导出成功 ！！！");
const QString ExportFailed = QStringLiteral("图片导出失败 ！！！");

// A worker splits its rest once it has handled more than this many entries.
constexpr int32_t SplitAfter = 500;

std::string NumberName(int32_t Index) {
    return QString::asprintf("%.5d", Index).toStdString();
}

// Number of entries in a range (0 when empty), in 64 bits.
int64_t RangeSize(const TExportRange& R) {
    return R.Max < R.Min ? 0 : int64_t(R.Max) - R.Min + 1;
}

// The PNG's colours as a bitmap; with an alpha channel 32 bits whose fourth bytes are alpha.
TBitmap PngToBitmap(const TPngImage& Png) {
    TBitmap B;
    B.Assign(Png);
    if (Png.HasAlpha()) {
        B.SetPixelFormat(pf32bit);
        for (int y = 0; y < Png.Height(); ++y) {
            const uint8_t* A = Png.AlphaScanline(y);
            uint8_t* Row = B.ScanLine(y);
            for (int x = 0; x < Png.Width(); ++x)
                Row[4 * x + 3] = A[x];
        }
    }
    return B;
}

// Runs a picture's own writer; its error is caught and turned into Error.
template <class F> bool SaveItself(F&& Write, std::string& Error) {
    try {
        Write();
        return true;
    } catch (const std::exception& E) {
        Error = E.what();
    } catch (...) {
        Error = "unknown error";
    }
    return false;
}

// Holds an archive's lock for its lifetime.
class TArchiveLock {
public:
    explicit TArchiveLock(TGameImages& Images) : FImages(Images) { FImages.Lock(); }
    ~TArchiveLock() { FImages.UnLock(); }
    TArchiveLock(const TArchiveLock&) = delete;
    TArchiveLock& operator=(const TArchiveLock&) = delete;

private:
    TGameImages& FImages;
};

// The "Placements" sub-folder of Folder (an existing one found ignoring case), with "/".
std::string PlacementFolderOf(const std::string& Folder) {
    const std::string Found = FindFolderCaseBlind(Folder + "Placements");
    return (Found.empty() ? Folder + "Placements" : Found) + "/";
}

// Makes Folder's "Placements" sub-folder unless it exists; Folder itself is not made.
std::string MakePlacementFolder(const std::string& Folder) {
    const std::string P = PlacementFolderOf(Folder);
    std::error_code Ec;
    std::filesystem::create_directory(P, Ec);
    return P;
}

} // namespace

std::vector<TExportRange> CutExportRanges(int32_t From, int32_t Stop, int32_t Chunk,
                                          int32_t Pieces) {
    std::vector<TExportRange> Out;
    int64_t S = From;
    for (int32_t k = 0; k < Pieces; ++k) {
        const int64_t Max = k == Pieces - 1 ? Stop : std::min<int64_t>(S + Chunk, Stop);
        // A piece beyond the end is empty; its bounds stay within 32 bits.
        if (S > Stop)
            Out.push_back({int32_t(std::min<int64_t>(S, INT_MAX)), Stop});
        else
            Out.push_back({int32_t(S), int32_t(Max)});
        S += int64_t(Chunk) + 1;
    }
    return Out;
}

std::vector<TExportRange> PlanExportRanges(int32_t Start, int32_t Stop, int Processors) {
    const int64_t N = int64_t(Stop) - Start + 1;
    if (N <= 0) return {};
    if (N <= 100) return {{Start, Stop}};
    if (N <= 500) return CutExportRanges(Start, Stop, int32_t(N / 2), 2);
    if (N <= 1000) return CutExportRanges(Start, Stop, int32_t(N / 4), 4);
    const int32_t T = 2 * std::max(Processors, 1) + 1;
    return CutExportRanges(Start, Stop, int32_t(N / T), T);
}

TExportResult ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                          const std::string& PlacementFolder, uint8_t Format, bool Lock,
                          std::string& Error) {
    int X = 0, Y = 0;
    std::unique_ptr<TGraphic> Picture;
    if (Lock) {
        TArchiveLock Guard(Images);
        Picture = Images.Get(Index, X, Y);
    } else {
        Picture = Images.Get(Index, X, Y);
    }
    if (!Picture) return TExportResult::Empty;

    const std::string Name = NumberName(Index);
    bool Ok = true;
    if (!SavePlacement(PlacementFolder + Name + ".txt", {X, Y})) {
        Ok = false;
        Error = "the offset file " + PlacementFolder + Name + ".txt could not be written";
    }
    const auto* Png = dynamic_cast<const TPngImage*>(Picture.get());
    const auto* Dib = dynamic_cast<const TDIB*>(Picture.get());
    const std::string Base = Folder + Name;
    std::string E;
    bool Written = false;
    switch (Format) {
    case IMAGE_PNG:
        if (Png) {
            Written = SaveItself([&] { Png->SaveToFile(Base + ".PNG"); }, E);
        } else if (Dib) {
            TBitmap B;
            B.Assign(*Dib);
            // Raises when the file cannot be created: that ends the worker.
            Written = SaveImageFile(Base + ".PNG", B, IMAGE_PNG);
        }
        break;
    case IMAGE_BMP:
        if (Png) {
            const TBitmap B = PngToBitmap(*Png);
            Written = SaveItself([&] { B.SaveToFile(Base + ".BMP"); }, E);
        } else if (Dib) {
            Written = SaveItself([&] { Dib->SaveToFile(Base + ".BMP"); }, E);
        }
        break;
    case IMAGE_TGA: {
        TBitmap B;
        if (Png)
            B = PngToBitmap(*Png);
        else if (Dib)
            B.Assign(*Dib);
        // The TGA writer takes 24 and 32 bits only; palette and 16-bit pictures would
        // otherwise write nothing.
        if (B.BitCount() != 24 && B.BitCount() != 32) B.SetPixelFormat(pf24bit);
        Written = SaveImageFile(Base + ".TGA", B, IMAGE_TGA);
        break;
    }
    default:
        if (Png)
            Written = SaveItself([&] { Png->SaveToFile(Base + ".PNG"); }, E);
        else if (Dib)
            Written = SaveItself([&] { Dib->SaveToFile(Base + ".BMP"); }, E);
        break;
    }
    if (!Written) {
        Ok = false;
        Error = "picture " + Name + " could not be written" + (E.empty() ? "" : ": " + E);
    }
    return Ok ? TExportResult::Written : TExportResult::Failed;
}

// ---- TSaveToImageFile ----

TSaveToImageFile::TSaveToImageFile(std::string ASavePath, uint8_t AImageFormat, int32_t AMin,
                                   int32_t AMax)
    : m_nMin(AMin), m_nMax(AMax), m_ImageFormat(AImageFormat), m_sSavePath(std::move(ASavePath)) {}

TSaveToImageFile::~TSaveToImageFile() {
    Terminate();
    if (!FThread.joinable()) return;
    // The last owner may be the worker itself only if it outlived the dialog; never wait on
    // oneself.
    if (FThread.get_id() == std::this_thread::get_id())
        FThread.detach();
    else
        FThread.join();
}

void TSaveToImageFile::Start() {
    if (FThread.joinable()) return;
    FThread = std::thread([this] { Execute(); });
}

void TSaveToImageFile::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TSaveToImageFile::SetOnTerminate(QObject* Context,
                                      std::function<void(TSaveToImageFile*)> Handler) {
    FContext = Context;
    FOnTerminate = std::move(Handler);
}

int TSaveToImageFile::ProcessorCount() {
    const int Override = ProcessorOverride;
    if (Override > 0) return Override;
    return std::max(1u, std::thread::hardware_concurrency());
}

void TSaveToImageFile::Fail(int32_t Entries, const std::string& Error) {
    if (Entries <= 0) return;
    if (m_nFailed == 0) {
        FFirstError = Error;
        WriteLog("批量导出图片: " + Error, true);
    }
    m_nFailed += Entries;
}

void TSaveToImageFile::Split(int32_t Index, int32_t Done, int32_t Pieces) {
    const std::vector<TExportRange> Ranges = CutExportRanges(Index, m_nMax, Done / Pieces, Pieces);
    // The count rises before this worker ends, so it cannot reach 0 while parts of the range
    // are unassigned.
    IncRunningThreadCount(Pieces);
    for (const TExportRange& R : Ranges) {
        try {
            auto W = std::make_shared<TSaveToImageFile>(m_sSavePath, m_ImageFormat, R.Min, R.Max);
            W->SetOnTerminate(FContext, FOnTerminate);
            {
                std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
                g_ExportThreads.push_back(W);
            }
            W->Start();
        } catch (const std::exception& E) {
            // No worker runs this piece: its entries are reported, and the count falls.
            DecRunningThreadCount(1);
            Fail(int32_t(RangeSize(R)),
                 std::string("no export worker could be started: ") + E.what());
        }
    }
}

void TSaveToImageFile::Execute() {
    int32_t i = m_nMin;
    try {
        TGameImages* Images = g_GameImages.get();
        if (!Images) {
            Fail(int32_t(RangeSize({m_nMin, m_nMax})), "no archive is open");
        } else if (m_nMax >= m_nMin) {
            const std::string Placements = PlacementFolderOf(m_sSavePath);
            const int Processors = ProcessorCount();
            for (; i <= m_nMax && !Terminated(); ++i) {
                const int32_t Done = i - m_nMin + 1;
                if (Done > SplitAfter && GetRunningThreadCount() < Processors + 1) {
                    const int32_t Pieces = Processors / 2 + 1;
                    if (Pieces > 1) {
                        Split(i, Done, Pieces);
                        i = m_nMax + 1;
                        break;
                    }
                }
                std::string Error;
                const TExportResult R =
                    ExportEntry(*Images, i, m_sSavePath, Placements, m_ImageFormat, true, Error);
                if (++m_nCount % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (R == TExportResult::Failed) Fail(1, Error);
            }
        }
    } catch (const std::exception& E) {
        // The rest of the range is not exported; every entry of it is reported.
        Fail(int32_t(RangeSize({i, m_nMax})),
             "picture " + NumberName(i) + " could not be exported: " + E.what());
    } catch (...) {
        Fail(int32_t(RangeSize({i, m_nMax})),
             "picture " + NumberName(i) + " could not be exported: unknown error");
    }
    if (FContext && FOnTerminate) {
        try {
            QMetaObject::invokeMethod(
                FContext, [Handler = FOnTerminate, this] { Handler(this); }, Qt::QueuedConnection);
        } catch (...) {
            // Nothing can be done without the window thread.
        }
    }
}

// ---- TfrmOutPutDlg ----

TfrmOutPutDlg::TfrmOutPutDlg(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("批量导出图片"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(262, 276);

    RzLabel = new QLabel(QStringLiteral("图片所在文件夹:"), this);
    RzLabel->setGeometry(8, 6, 200, 18);
    EditFileDir = new QLineEdit(this);
    EditFileDir->setGeometry(8, 24, 220, 22);
    EditFileDirButton = new QToolButton(this);
    EditFileDirButton->setText(QStringLiteral("..."));
    EditFileDirButton->setGeometry(230, 24, 24, 22);

    GroupBox1 = new QGroupBox(QStringLiteral("图片编号"), this);
    GroupBox1->setGeometry(8, 50, 246, 50);
    RzLabel1 = new QLabel(QStringLiteral("起始编号:"), GroupBox1);
    RzLabel1->setGeometry(6, 22, 60, 20);
    EditX = new QSpinBox(GroupBox1);
    EditX->setGeometry(64, 20, 56, 22);
    RzLabel2 = new QLabel(QStringLiteral("结束编号:"), GroupBox1);
    RzLabel2->setGeometry(126, 22, 60, 20);
    EditY = new QSpinBox(GroupBox1);
    EditY->setGeometry(184, 20, 56, 22);
    for (QSpinBox* E : {EditX, EditY}) {
        E->setRange(INT_MIN, INT_MAX);
        E->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }

    RadioGroupImageFormat =
        dialogcontrols::MakeRadioGroup(this, QStringLiteral("导出文件格式"),
                                       {QStringLiteral("PNG"), QStringLiteral("BMP"),
                                        QStringLiteral("TGA"), QStringLiteral("自动")},
                                       4, 0, RadioGroupImageFormatItems);
    RadioGroupImageFormat->setGeometry(8, 104, 246, 44);
    RadioGroupImageFormat->setToolTip(
        QStringLiteral("自动模式会根据存储的文件格式导出相应的文件格式"));

    Label1 = new QLabel(QStringLiteral("大批量导出文件时，\n尽量把其他程序全部关闭\n开始导出时，\n"
                                       "不要在操作电脑，等待导出完成"),
                        this);
    Label1->setGeometry(8, 152, 246, 72);
    QFont Bold = Label1->font();
    Bold.setBold(true);
    Label1->setFont(Bold);
    Label1->setStyleSheet(QStringLiteral("color: red;"));

    BitBtnOK2 = new QPushButton(QStringLiteral("高速导出"), this);
    BitBtnOK2->setGeometry(48, 230, 75, 25);
    BitBtnClose = new QPushButton(QStringLiteral("取消"), this);
    BitBtnClose->setGeometry(140, 230, 75, 25);
    BitBtnOK = new QPushButton(QStringLiteral("导出"), this);
    BitBtnOK->setGeometry(48, 230, 75, 25);
    BitBtnOK->hide();
    for (QPushButton* B : {BitBtnOK2, BitBtnClose, BitBtnOK})
        B->setAutoDefault(false);
    BitBtnOK2->setDefault(true); // Return confirms

    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(0, 262, 262, 14);

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);

    connect(EditFileDirButton, &QToolButton::clicked, this, [this] { EditFileDirButtonClick(); });
    connect(BitBtnOK2, &QPushButton::clicked, this, [this] { BitBtnOK2Click(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TfrmOutPutDlg::~TfrmOutPutDlg() {
    const bool Running = Timer1->isActive();
    Timer1->stop();
    // The workers read the open archive: they must be gone before it can be freed.
    FreeWorkers();
    if (Running) {
        SetRunningThreadCount(0);
        g_boExportStarted = false;
        g_boBusy = false;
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
    BitBtnOK2->setEnabled(Enabled);
    BitBtnClose->setEnabled(Enabled);
}

bool TfrmOutPutDlg::PrepareExport(std::string& Folder, int& Start, int& Stop) {
    Folder = EditFileDir->text().trimmed().toStdString();
    Start = EditX->value();
    Stop = EditY->value();
    // An empty folder text would mean the root folder.
    if (Folder.empty()) {
        ShowMessage(this, ExportFailed + QStringLiteral("\nNo target folder was given."));
        return false;
    }
    if (Folder.back() != '/') Folder += '/';
    const int Count = g_GameImages->ImageCount();
    if (Stop < Start || Start < 0 || Stop >= Count) {
        ShowMessage(this, ExportFailed + QString::asprintf("\nThe range %d to %d is not valid: "
                                                           "the archive has pictures 0 to %d.",
                                                           Start, Stop, Count - 1));
        return false;
    }
    return true;
}

void TfrmOutPutDlg::ReportEnd(int32_t Failed, int32_t Total, const std::string& Error) {
    if (Failed <= 0) {
        ShowMessage(this, ExportDone);
        return;
    }
    WriteLog("批量导出图片: " + std::to_string(Failed) + " of " + std::to_string(Total) +
                 " pictures were not exported",
             true);
    ShowMessage(this,
                ExportFailed +
                    QString::asprintf("\n%d of %d pictures were not exported: ", Failed, Total) +
                    QString::fromStdString(Error));
}

void TfrmOutPutDlg::BitBtnOK2Click() {
    if (!g_GameImages || g_boBusy) return;
    g_boExportStarted = false;
    SetButtonsEnabled(false);
    g_boBusy = true;
    const uint8_t Format = uint8_t(std::clamp(ImageFormat(), 0, 3));
    std::string Folder;
    int Start = 0, Stop = 0;
    if (!PrepareExport(Folder, Start, Stop)) {
        g_boBusy = false;
        SetButtonsEnabled(true);
        return;
    }
    FTotal = Stop - Start + 1;
    FNotStarted = 0;
    ProgressBar->setRange(0, FTotal);
    ProgressBar->setValue(0);
    FreeWorkers();

    const std::vector<TExportRange> Ranges =
        PlanExportRanges(Start, Stop, TSaveToImageFile::ProcessorCount());
    SetRunningThreadCount(int32_t(Ranges.size()));
    std::vector<std::shared_ptr<TSaveToImageFile>> Made;
    for (const TExportRange& R : Ranges) {
        auto W = std::make_shared<TSaveToImageFile>(Folder, Format, R.Min, R.Max);
        W->SetOnTerminate(this, [this](TSaveToImageFile* Sender) { ThreadTerminate(Sender); });
        Made.push_back(W);
    }
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        g_ExportThreads = Made;
    }
    MakePlacementFolder(Folder);
    Timer1->start();
    for (const auto& W : Made) {
        try {
            W->Start();
        } catch (const std::exception&) {
            DecRunningThreadCount(1);
            FNotStarted += int32_t(RangeSize({W->m_nMin, W->m_nMax}));
        }
    }
    g_boExportStarted = true;
}

void TfrmOutPutDlg::ThreadTerminate(TSaveToImageFile*) {
    DecRunningThreadCount(1);
}

void TfrmOutPutDlg::Timer1Timer() {
    const int32_t Running = GetRunningThreadCount();
    if (g_boExportStarted) {
        g_boBusy = Running > 0;
        SetButtonsEnabled(!g_boBusy);
    }
    int64_t Done = 0;
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        for (const auto& W : g_ExportThreads)
            Done += W->m_nCount;
    }
    ProgressBar->setValue(int(std::min<int64_t>(Done, ProgressBar->maximum())));
    if (Running > 0 || !g_boExportStarted) return;

    Timer1->stop();
    g_boExportStarted = false;
    // Every worker has ended: the sums below are final.
    std::vector<std::shared_ptr<TSaveToImageFile>> Workers;
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        Workers = g_ExportThreads;
    }
    int32_t Failed = FNotStarted;
    std::string Error = FNotStarted > 0 ? "no export worker could be started" : "";
    for (const auto& W : Workers) {
        W->Terminate();
        W->WaitFor();
        Failed += W->m_nFailed;
        if (Error.empty()) Error = W->FirstError();
    }
    Workers.clear();
    FreeWorkers();
    ReportEnd(Failed, FTotal, Error);
    close();
}

void TfrmOutPutDlg::FreeWorkers() {
    std::vector<std::shared_ptr<TSaveToImageFile>> Workers;
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        Workers.swap(g_ExportThreads);
    }
    for (const auto& W : Workers)
        W->Terminate();
    // Workers split off while the first ones were stopped join the list meanwhile.
    while (!Workers.empty()) {
        for (const auto& W : Workers)
            W->WaitFor();
        Workers.clear();
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        Workers.swap(g_ExportThreads);
    }
}

void TfrmOutPutDlg::BitBtnOKClick() {
    if (!g_GameImages || g_boBusy) return;
    SetButtonsEnabled(false);
    g_boBusy = true;
    const uint8_t Format = uint8_t(std::clamp(ImageFormat(), 0, 3));
    std::string Folder;
    int Start = 0, Stop = 0;
    if (!PrepareExport(Folder, Start, Stop)) {
        g_boBusy = false;
        SetButtonsEnabled(true);
        return;
    }
    const int32_t Total = Stop - Start + 1;
    ProgressBar->setRange(0, Total);
    ProgressBar->setValue(0);
    const std::string Placements = MakePlacementFolder(Folder);
    int32_t Failed = 0;
    std::string FirstError;
    TGameImages& Images = *g_GameImages;
    for (int i = Start; i <= Stop; ++i) {
        ProgressBar->setValue(ProgressBar->value() + 1);
        std::string Error;
        bool Ended = false;
        try {
            if (ExportEntry(Images, i, Folder, Placements, Format, false, Error) ==
                TExportResult::Failed)
                ++Failed;
        } catch (const std::exception& E) {
            // As on a worker: the rest of the range is not exported.
            Error = "picture " + NumberName(i) + " could not be exported: " + E.what();
            Failed += Stop - i + 1;
            Ended = true;
        }
        if (!Error.empty() && FirstError.empty()) {
            FirstError = Error;
            WriteLog("批量导出图片: " + Error, true);
        }
        if (Ended) break;
        if ((i - Start + 1) % 100 == 0) QCoreApplication::processEvents();
    }
    SetButtonsEnabled(true);
    g_boBusy = false;
    ReportEnd(Failed, Total, FirstError);
    close();
}

void TfrmOutPutDlg::EditFileDirButtonClick() {
    QString Folder;
    if (BrowseForFolder(QStringLiteral("浏览文件夹"), QString(), Folder, this))
        EditFileDir->setText(Folder);
}

void TfrmOutPutDlg::BitBtnCloseClick() {
    close();
}

bool TfrmOutPutDlg::CanClose() const {
    return !g_boBusy && GetRunningThreadCount() == 0;
}

void TfrmOutPutDlg::reject() {
    if (!CanClose()) return;
    Timer1->stop();
    TDialogBase::reject();
}

void TfrmOutPutDlg::closeEvent(QCloseEvent* Event) {
    if (!CanClose()) {
        Event->ignore();
        return;
    }
    Timer1->stop();
    TDialogBase::closeEvent(Event);
}
