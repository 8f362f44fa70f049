#include "MainUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ErrorText.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "ProgramFolder.h"
#include "QtText.h"
#include "WindowPlacement.h"

const char* const MakerWebAddress = "www.quenbrisk.example";

namespace {
std::string WithSlash(const std::string& Folder) {
    return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

std::string ApplicationFolder() {
    return QCoreApplication::applicationDirPath().toStdString();
}

bool IsFolder(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

} // namespace

TfrmMain::TfrmMain(QWidget* Parent, const std::string& ExeFolder) : QMainWindow(Parent) {
    setWindowTitle(QStringLiteral("Quenbrisk ") + QString::fromLatin1(MakerWebAddress));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont F;
    F.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    F.setPixelSize(12);
    setFont(F);

    auto* Client = new QWidget(this);
    auto* Layout = new QVBoxLayout(Client);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    Panel1 = new QWidget(Client);
    Panel1->setFixedHeight(64);
    Label1 = new QLabel(Panel1);
    // Four lines of 12-pixel text; the CJK fallback fonts have taller lines than the panel's
    // height was made for, so the label starts higher to show all four.
    Label1->setGeometry(12, 3, 420, 60);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setText(QStringLiteral("1、用Wil/Wzl等工具导出所有图片到某文件夹，比如：mywzl\n"
                                   "2、修改mywzl文件夹下的图片信息后，拖入mywzl文件夹到本窗口来"
                                   "创建新Wzl\n"
                                   "3、可以同时拖入多个文件夹\n"
                                   "4、1x1像素的图片将被识别为空图片"));
    btnStartMakeWzl = new QPushButton(QStringLiteral("创建"), Panel1);
    btnStartMakeWzl->setGeometry(480, 21, 75, 25);
    // Anchored to the top right corner of the panel.
    Panel1->installEventFilter(this);
    Layout->addWidget(Panel1);

    MemoLog = new QPlainTextEdit(Client);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log only shows; folders dropped on it go to the window's drop handler.
    MemoLog->setReadOnly(true);
    MemoLog->setAcceptDrops(false);
    MemoLog->viewport()->setAcceptDrops(false);
    MemoLog->viewport()->installEventFilter(this);
    Layout->addWidget(MemoLog, 1);

    lvTasks = new QTableWidget(0, 3, Client);
    lvTasks->setFixedHeight(168);
    lvTasks->setHorizontalHeaderLabels(
        {QStringLiteral("路径"), QStringLiteral("生成文件"), QStringLiteral("图片数量")});
    lvTasks->setColumnWidth(0, 322);
    lvTasks->setColumnWidth(1, 130);
    lvTasks->setColumnWidth(2, 100);
    lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTasks->setShowGrid(true);
    lvTasks->verticalHeader()->hide();
    lvTasks->verticalHeader()->setDefaultSectionSize(18);
    lvTasks->horizontalHeader()->setHighlightSections(false);
    lvTasks->setAcceptDrops(false);
    lvTasks->viewport()->setAcceptDrops(false);
    Layout->addWidget(lvTasks);
    setCentralWidget(Client);

    StatusBar = new QStatusBar(this);
    setStatusBar(StatusBar);
    pbProcTasks = new QProgressBar(StatusBar);
    pbProcTasks->setTextVisible(false);
    pbProcTasks->setFixedWidth(98);
    pbProcTasks->setRange(0, 100);
    pbProcTasks->setValue(0);
    StatusBar->addWidget(pbProcTasks);

    PlaceOnScreen(*this, 573, 386);

    connect(btnStartMakeWzl, &QPushButton::clicked, this, &TfrmMain::btnStartMakeWzlClick);

    // The builders' hand-offs arrive here, on the window thread.
    g_OutputMessage = [this](const std::string& Line) { OutputMessage(Line); };
    g_ErrorText = [](const std::exception& E) { return ErrorTextUtf8(E); };
    g_StepProgress = [this] { StepProgress(); };
    g_AllDone = [this] { m_boAllDone = true; };

    setAcceptDrops(true);
    btnStartMakeWzl->setEnabled(false);
    g_sOutputPath = ProgramFolder(ExeFolder);
    // Files written elsewhere than the program folder are told where they went.
    g_boOutputElsewhere =
        g_sOutputPath != WithSlash(ExeFolder.empty() ? ApplicationFolder() : ExeFolder);
    m_boAllDone = false;
    g_nMaxThreads = std::min(GetProcessorCount(), 32);

    tmrProcTask = new QTimer(this);
    tmrProcTask->setInterval(100);
    connect(tmrProcTask, &QTimer::timeout, this, &TfrmMain::tmrProcTaskTimer);
    tmrProcTask->start();
}

TfrmMain::~TfrmMain() {
    FinishAllBuilds(false);
    g_OutputMessage = nullptr;
    g_ErrorText = nullptr;
    g_StepProgress = nullptr;
    g_AllDone = nullptr;
}

int TfrmMain::GetProcessorCount() {
    unsigned N = std::thread::hardware_concurrency();
    return N == 0 ? 1 : int(std::min<unsigned>(N, INT_MAX));
}

std::string TfrmMain::ProgramFolder(const std::string& ExeFolder) {
    return ::ProgramFolder(WithSlash(ExeFolder.empty() ? ApplicationFolder() : ExeFolder),
                           "Quenbrisk");
}

void TfrmMain::QueueToWindow(std::function<void()> Proc) {
    // Called on builder threads. The calls wait in one queue, in order; the first of a run
    // posts a wake-up to the window thread, which runs every waiting call. The wake-up is
    // posted under the lock, so everything the poster did happens before the window thread
    // takes the lock to run the calls (the window thread never waits for this lock long).
    std::lock_guard<std::mutex> L(m_HandOffLock);
    bool Wake = m_HandOffs.empty();
    m_HandOffs.push_back(std::move(Proc));
    if (Wake) QMetaObject::invokeMethod(this, "DrainHandOffs", Qt::QueuedConnection);
}

void TfrmMain::DrainHandOffs() {
    std::vector<std::function<void()>> Calls;
    {
        std::lock_guard<std::mutex> L(m_HandOffLock);
        Calls.swap(m_HandOffs);
    }
    for (auto& C : Calls)
        C();
}

void TfrmMain::OutputMessage(const std::string& Line) {
    MemoLog->appendPlainText(Q(Line));
}

void TfrmMain::StepProgress() {
    pbProcTasks->setValue(pbProcTasks->value() + 1);
}

void TfrmMain::MemoLogDblClick() {
    MemoLog->clear();
}

bool TfrmMain::TaskExists(const QString& WzlFile) const {
    for (int R = 0; R < lvTasks->rowCount(); ++R)
        if (QTableWidgetItem* I = lvTasks->item(R, 1))
            if (I->text().compare(WzlFile, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void TfrmMain::DropFolders(const QStringList& Paths) {
    for (const QString& Dropped : Paths) {
        std::string Path = Dropped.toStdString();
        if (Path.empty() || !IsFolder(Path)) continue;
        std::string Dir = Path.back() == '/' ? Path : Path + "/";
        if (FindFolderCaseBlind(Dir + "Placements").empty()) continue;
        // The start button stays disabled while a batch runs.
        if (m_ProcList.empty() && !m_boClosing) btnStartMakeWzl->setEnabled(true);
        std::string Trimmed = Dir.substr(0, Dir.size() - 1);
        std::string WzlFile = ExtractFileName(Trimmed) + ".wzl";
        if (TaskExists(Q(WzlFile))) {
            OutputMessage("存在重复的文件 " + Dir + " ！");
            continue;
        }
        const TFolderPictures Pictures = ScanFolderPictures(Dir);
        if (Pictures.FileCount <= 0) continue;
        const int32_t N = Pictures.EntryCount();
        OutputMessage("添加任务 " + Path + " ...");
        // Numbers missing below the highest picture become empty entries; say which.
        const auto Gaps = Pictures.Gaps();
        int64_t Missing = 0;
        for (size_t G = 0; G < Gaps.size(); ++G) {
            Missing += int64_t(Gaps[G].second) - Gaps[G].first + 1;
            if (G < 10)
                OutputMessage("缺少图片 " + PictureNumberName(Gaps[G].first) +
                              (Gaps[G].second > Gaps[G].first
                                   ? "-" + PictureNumberName(Gaps[G].second)
                                   : std::string()) +
                              "，生成空图片 ...");
        }
        if (Gaps.size() > 10)
            OutputMessage("共缺少图片 " + std::to_string(Missing) + " 张，生成空图片 ...");
        int Row = lvTasks->rowCount();
        lvTasks->insertRow(Row);
        lvTasks->setItem(Row, 0, new QTableWidgetItem(Q(Dir)));
        lvTasks->setItem(Row, 1, new QTableWidgetItem(Q(WzlFile)));
        lvTasks->setItem(Row, 2, new QTableWidgetItem(QString::number(N)));
    }
}

void TfrmMain::btnStartMakeWzlClick() {
    if (lvTasks->rowCount() == 0) return;
    // A batch still runs (or the window closes): its builders are not queued twice.
    if (!m_ProcList.empty() || m_boClosing) return;
    m_boAllDone = false;
    btnStartMakeWzl->setEnabled(false);

    struct TRow {
        std::string Dir, WzlFile;
        int32_t Count;
    };
    std::vector<TRow> Rows;
    int64_t Sum = 0;
    for (int R = 0; R < lvTasks->rowCount(); ++R) {
        std::string Dir = lvTasks->item(R, 0)->text().toStdString();
        int32_t N = ParseIntOrDefault(lvTasks->item(R, 2)->text().toStdString(), 0);
        if (N <= 0 || !IsFolder(Dir)) continue;
        Rows.push_back({Dir, lvTasks->item(R, 1)->text().toStdString(), N});
        Sum += N;
    }
    if (Sum == 0) return;
    pbProcTasks->setRange(0, int(std::min<int64_t>(Sum, INT_MAX)));
    pbProcTasks->setValue(0);
    // Said once per batch; each build's line names the folder again.
    if (g_boOutputElsewhere)
        OutputMessage("程序目录不能写入，WZL文件保存在 " + g_sOutputPath + " ...");
    for (const TRow& R : Rows) {
        OutputMessage("加入列队 " + R.WzlFile + " ...");
        m_ProcList.push_back(std::make_unique<TMakeWzlProc>(
            R.Dir, R.Count, R.WzlFile, [this](std::function<void()> P) { QueueToWindow(P); }));
    }
    // Written while every builder of the batch is still suspended.
    g_nFinishedCount = 0;
    g_nTaskCount = int32_t(m_ProcList.size());
}

void TfrmMain::tmrProcTaskTimer() {
    if (m_boAllDone) {
        m_boAllDone = false;
        btnStartMakeWzl->setEnabled(true);
        // Every builder has queued its last hand-off; freeing waits only for the thread's end.
        m_ProcList.clear();
    }
    if (m_ProcList.empty()) return;
    int32_t Limit = std::min<int64_t>(g_nMaxThreads, int64_t(m_ProcList.size()));
    // Free places of this tick: builders ending while the list is walked free theirs for the
    // next tick.
    int32_t Free = Limit - g_nRunningCount.load();
    for (auto& B : m_ProcList) {
        if (Free <= 0) break;
        if (!B->Suspended()) continue;
        // Two builders never write the same output pair at once.
        bool NameBusy = std::any_of(m_ProcList.begin(), m_ProcList.end(), [&](const auto& O) {
            return O.get() != B.get() && !O->Suspended() && !O->Finished() &&
                   SameTextAscii(O->WzlFile(), B->WzlFile());
        });
        if (NameBusy) continue;
        g_nRunningCount.fetch_add(1);
        OutputMessage("开始制作 " + B->WzlFile() + " ...");
        B->Start();
        --Free;
    }
}

void TfrmMain::FinishAllBuilds(bool ServeHandOffs) {
    tmrProcTask->stop();
    for (auto& B : m_ProcList) {
        if (B->Suspended()) {
            g_nRunningCount.fetch_add(1);
            B->Start();
        }
        // The builders never wait for the window, so waiting here cannot dead-lock; serving
        // the queued calls meanwhile keeps their lines coming.
        while (ServeHandOffs && !B->Finished()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            QThread::msleep(5);
        }
        B->WaitFor();
    }
    // Every builder has ended: what they queued is shown now.
    DrainHandOffs();
    m_ProcList.clear();
}

namespace {
// Takes a drag of file addresses as a copy (else a link), never as a move: a file manager
// told that its folders were moved may delete them.
bool AcceptAsCopy(QDropEvent* Event) {
    if (!Event->mimeData()->hasUrls()) return false;
    const Qt::DropActions Possible = Event->possibleActions();
    if (Possible & Qt::CopyAction)
        Event->setDropAction(Qt::CopyAction);
    else if (Possible & Qt::LinkAction)
        Event->setDropAction(Qt::LinkAction);
    else
        return false;
    Event->accept();
    return true;
}
} // namespace

void TfrmMain::dragEnterEvent(QDragEnterEvent* Event) {
    if (m_boClosing || !AcceptAsCopy(Event)) Event->ignore();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* Event) {
    if (m_boClosing || !AcceptAsCopy(Event)) Event->ignore();
}

void TfrmMain::dropEvent(QDropEvent* Event) {
    if (m_boClosing || !AcceptAsCopy(Event)) {
        Event->ignore();
        return;
    }
    QStringList Paths;
    for (const QUrl& U : Event->mimeData()->urls())
        if (U.isLocalFile()) Paths << U.toLocalFile();
    DropFolders(Paths);
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    if (m_boClosing) {
        Event->ignore();
        return;
    }
    m_boClosing = true;
    btnStartMakeWzl->setEnabled(false);
    setAcceptDrops(false);
    // Closing during a batch completes every queued build first.
    FinishAllBuilds(true);
    Event->accept();
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (MemoLog && Watched == MemoLog->viewport() && Event->type() == QEvent::MouseButtonDblClick) {
        MemoLogDblClick();
        return true;
    }
    if (Watched == Panel1 && btnStartMakeWzl && Event->type() == QEvent::Resize)
        btnStartMakeWzl->move(Panel1->width() - 18 - btnStartMakeWzl->width(), 21);
    return QMainWindow::eventFilter(Watched, Event);
}
