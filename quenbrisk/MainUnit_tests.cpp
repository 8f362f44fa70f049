/*
 * Tests the main window (TfrmMain) under GoogleTest, sharing one QApplication across all tests.
 * Each test gets a fresh temporary root and output folder and builds numbered BMP folders. It
 * drops them on the window with made-up drag events, then starts a batch through the button
 * handler and the timer tick. It pumps events until the builders are freed and checks the log pane
 * lines, the task table, the progress bar and the written .wzl/.wzx pairs. One separate test
 * checks ScanFolderPictures on its own.
 */
#include "MainUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "LittleEndian.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Function-local statics: the application is made on the first call only and never deleted, and
// argc/argv are static because QApplication keeps referring to them for its whole life.
QApplication* App() {
    static int Argc = 1;
    static char Name[] = "MainUnit_tests";
    static char* Argv[] = {Name, nullptr};
    static QApplication* A = new QApplication(Argc, Argv);
    return A;
}

// An 8-bit BMP of W x H with the 40-byte header and a grey palette.
std::vector<uint8_t> Bmp8(int W, int H, uint8_t Fill) {
    // The row stride is rounded up to a multiple of 4: W=20 gives 20, W=5 gives 8. The pixels
    // start after 14 + 40 header bytes and 256 four-byte palette entries, so a 20 x 20 picture is
    // 1078 + 400 = 1478 bytes.
    uint32_t Row = uint32_t((W + 3) / 4 * 4), Off = 14 + 40 + 1024;
    std::vector<uint8_t> B(Off + Row * uint32_t(H), Fill);
    // Only the pixel bytes keep Fill; the headers and palette are zeroed, which also leaves the
    // compression field at 0 (uncompressed).
    std::fill(B.begin(), B.begin() + Off, 0);
    B[0] = 'B';
    B[1] = 'M';
    le::PutU32(&B[2], uint32_t(B.size()));
    le::PutU32(&B[10], Off);
    le::PutU32(&B[14], 40);
    le::PutI32(&B[18], W);
    // A positive height means bottom-up rows, the only orientation the builder accepts.
    le::PutI32(&B[22], H);
    le::PutU16(&B[26], 1);
    le::PutU16(&B[28], 8);
    return B;
}


// Runs the window's events until Done holds or Ms pass (a limit that only guards against a
// hang).
bool WaitUntil(const std::function<bool()>& Done, int Ms = HangLimitMs) {
    // Processes events for at most 10 ms per pass and sleeps 2 ms, so lines and progress steps
    // queued by builder threads reach the window; returns false if Ms runs out first.
    QElapsedTimer T;
    T.start();
    while (!Done()) {
        if (T.elapsed() > Ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class MainUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The pid and test name keep concurrent runs and tests apart, and the remove_all clears
        // what a crashed earlier run left behind.
        Root = fs::temp_directory_path() /
               ("qb_main_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        Out = Root / "out";
        fs::create_directories(Out);
        W = std::make_unique<TfrmMain>();
        // Set after the window is made, so this folder overrides the output folder the window's
        // constructor chooses.
        g_sOutputPath = Out.string() + "/";
    }
    void TearDown() override {
        // The window goes first: destroying it waits for its builders, and only then must the
        // running count be back at zero and the files be removable.
        W.reset();
        EXPECT_EQ(g_nRunningCount.load(), 0);
        fs::remove_all(Root);
    }

    // A picture folder with Count 8-bit pictures of 20 x 20 and its "Placements".
    std::string MakeFolder(const std::string& Rel, int Count = 3) {
        fs::path F = Root / Rel;
        fs::create_directories(F / "Placements");
        for (int i = 0; i < Count; ++i) {
            char N[16];
            // "%.5d" gives 00000.bmp, 00001.bmp, and so on, the names the builder looks up; each
            // picture is filled with its own index so the pictures differ.
            std::snprintf(N, sizeof N, "%.5d.bmp", i);
            WriteFileMakingFolders(F / N, Bmp8(20, 20, uint8_t(i)));
        }
        return F.string();
    }
    // Sends the events straight to the window widget; a failed ASSERT inside this void helper ends
    // only the helper, not the test.
    void Drop(const QStringList& Paths) {
        QMimeData M;
        QList<QUrl> Urls;
        for (const QString& P : Paths)
            Urls << QUrl::fromLocalFile(P);
        M.setUrls(Urls);
        // As a real drag does: the window takes the drag, then the drop.
        QDragEnterEvent En(QPoint(20, 200), Qt::CopyAction, &M, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W.get(), &En);
        ASSERT_TRUE(En.isAccepted());
        QDropEvent E(QPointF(20, 200), Qt::CopyAction, &M, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W.get(), &E);
    }
    void Drop(const std::string& Path) { Drop(QStringList{QString::fromStdString(Path)}); }
    QStringList Lines() const {
        QString T = W->MemoLog->toPlainText();
        // Splitting an empty string yields one empty element, so an empty pane is mapped to an
        // empty list instead.
        return T.isEmpty() ? QStringList() : T.split('\n');
    }
    int Started() const {
        // Counts builders that are no longer suspended, that is, those the timer has started.
        int N = 0;
        for (const auto& P : W->ProcList())
            N += !P->Suspended();
        return N;
    }
    // The batch has ended and the window has freed its builders.
    bool BatchOver() const { return W->ProcList().empty() && W->btnStartMakeWzl->isEnabled(); }

    fs::path Root, Out;
    std::unique_ptr<TfrmMain> W;
};

} // namespace

TEST_F(MainUnitTest, WindowAsCreated) {
    EXPECT_EQ(W->windowTitle(), QStringLiteral("Quenbrisk www.quenbrisk.example"));
    EXPECT_FALSE(W->btnStartMakeWzl->isEnabled());
    EXPECT_EQ(W->btnStartMakeWzl->text(), QStringLiteral("创建"));
    ASSERT_EQ(W->lvTasks->columnCount(), 3);
    EXPECT_EQ(W->lvTasks->horizontalHeaderItem(0)->text(), QStringLiteral("路径"));
    EXPECT_EQ(W->lvTasks->horizontalHeaderItem(1)->text(), QStringLiteral("生成文件"));
    EXPECT_EQ(W->lvTasks->horizontalHeaderItem(2)->text(), QStringLiteral("图片数量"));
    // The thread limit is the processor count clamped to at most 32.
    EXPECT_EQ(g_nMaxThreads, std::min(TfrmMain::GetProcessorCount(), 32));
    std::string Folder = TfrmMain::ProgramFolder();
    EXPECT_EQ(Folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(Folder));
}

// Checks what a drop accepts, which drops are logged as duplicates, and what the table row shows.
TEST_F(MainUnitTest, DroppedFoldersBecomeRowsAndDuplicatesAreLogged) {
    // Neither a file nor a folder without "Placements" does anything.
    WriteFileMakingFolders(Root / "file.bmp", Bmp8(4, 4, 1));
    fs::create_directories(Root / "plain");
    WriteFileMakingFolders(Root / "plain" / "00000.bmp", Bmp8(4, 4, 1));
    Drop(QStringList{QString::fromStdString((Root / "file.bmp").string()),
                     QString::fromStdString((Root / "plain").string())});
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_EQ(W->lvTasks->rowCount(), 0);
    EXPECT_FALSE(W->btnStartMakeWzl->isEnabled());

    // "Placements" but no pictures: the button is enabled, nothing else happens.
    fs::create_directories(Root / "nopics" / "placements");
    Drop((Root / "nopics").string());
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_EQ(W->lvTasks->rowCount(), 0);
    EXPECT_TRUE(W->btnStartMakeWzl->isEnabled());

    std::string Art = MakeFolder("x/art", 2);
    // Uppercase .PNG counts as a picture, making 3 in the count column.
    WriteFileMakingFolders(Root / "x/art/00002.PNG", {1, 2, 3});
    Drop(Art);
    // The same folder with a trailing slash, and another folder whose name differs only in case
    // ("ART" would give art.wzl too), are both logged as duplicates and add no row.
    Drop(Art + "/");
    std::string Other = MakeFolder("d/ART", 1);
    Drop(Other);
    ASSERT_EQ(W->lvTasks->rowCount(), 1);
    // The row keeps the path with a trailing slash added.
    EXPECT_EQ(W->lvTasks->item(0, 0)->text().toStdString(), Art + "/");
    EXPECT_EQ(W->lvTasks->item(0, 1)->text(), QStringLiteral("art.wzl"));
    EXPECT_EQ(W->lvTasks->item(0, 2)->text(), QStringLiteral("3"));
    EXPECT_EQ(Lines(), (QStringList{QString::fromStdString("添加任务 " + Art + " ..."),
                                    QString::fromStdString("存在重复的文件 " + Art + "/ ！"),
                                    QString::fromStdString("存在重复的文件 " + Other + "/ ！")}));
}

// Five folders of 40 pictures with a limit of 2: clicking makes all five builders suspended, and
// one tick starts exactly two.
TEST_F(MainUnitTest, FirstTickStartsExactlyTheLimitAndTheBatchEndsOnce) {
    g_nMaxThreads = 2;
    QStringList Paths;
    for (int i = 0; i < 5; ++i)
        Paths << QString::fromStdString(MakeFolder("t" + std::to_string(i), 40));
    Drop(Paths);
    ASSERT_EQ(W->lvTasks->rowCount(), 5);
    W->MemoLog->clear();

    W->btnStartMakeWzlClick();
    EXPECT_FALSE(W->btnStartMakeWzl->isEnabled());
    ASSERT_EQ(W->ProcList().size(), 5u);
    EXPECT_EQ(Started(), 0);
    // The progress maximum is the total entry count: 5 x 40 = 200.
    EXPECT_EQ(W->pbProcTasks->maximum(), 200);
    EXPECT_EQ(W->pbProcTasks->value(), 0);

    W->tmrProcTaskTimer();
    EXPECT_EQ(Started(), 2);
    EXPECT_EQ(Lines().filter(QStringLiteral("开始制作")).size(), 2);

    // A drop during the batch adds its row but leaves the button disabled.
    Drop(MakeFolder("late", 1));
    EXPECT_EQ(W->lvTasks->rowCount(), 6);
    EXPECT_FALSE(W->btnStartMakeWzl->isEnabled());

    // The remaining builders start while events are processed; the batch is over only when the
    // list is empty and the button is enabled again.
    ASSERT_TRUE(WaitUntil([&] { return BatchOver(); }));
    QStringList L = Lines();
    L.removeAll(QString::fromStdString("添加任务 " + (Root / "late").string() + " ..."));
    // Five queue lines, five start lines, five completion lines and one final line: 16.
    ASSERT_EQ(L.size(), 5 + 5 + 5 + 1) << L.join('\n').toStdString();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(L[i], QString("加入列队 t%1.wzl ...").arg(i));
    EXPECT_EQ(L.filter(QStringLiteral("制作完成 ...")).size(), 1);
    EXPECT_EQ(L.back(), QStringLiteral("制作完成 ..."));
    int F = 0;
    for (const QString& S : L)
        if (S.contains(QStringLiteral("创建完成"))) {
            // The completion counter in the lines rises 1..5 in log order because each builder's
            // count and its line are queued together under one lock.
            EXPECT_TRUE(S.endsWith(QString(" 创建完成(%1/5) ...").arg(++F))) << S.toStdString();
        }
    EXPECT_EQ(F, 5);
    // Builders start in list order, each before its own completion line.
    for (int i = 0; i < 5; ++i) {
        int Start = L.indexOf(QString("开始制作 t%1.wzl ...").arg(i));
        ASSERT_GE(Start, 5);
        int Done = -1;
        for (int j = 0; j < L.size(); ++j)
            if (L[j].startsWith(QString("t%1.wzl 创建完成").arg(i))) Done = j;
        EXPECT_GT(Done, Start);
        if (i > 0) {
            EXPECT_GT(Start, L.indexOf(QString("开始制作 t%1.wzl ...").arg(i - 1)));
        }
        EXPECT_TRUE(fs::is_regular_file(Out / ("t" + std::to_string(i) + ".wzl")));
        EXPECT_TRUE(fs::is_regular_file(Out / ("t" + std::to_string(i) + ".wzx")));
    }
    EXPECT_EQ(W->pbProcTasks->value(), 200);
    EXPECT_EQ(g_nRunningCount.load(), 0);
}

// Runs the same two-folder batch three times; deleting one file of each pair before each round
// shows that every start rebuilds both pairs.
TEST_F(MainUnitTest, LogLinesOfABatchComeInOrderAndEachStartRebuilds) {
    g_nMaxThreads = 2;
    std::string A = MakeFolder("A"), B = MakeFolder("B");
    Drop(QStringList{QString::fromStdString(A), QString::fromStdString(B)});
    for (int Round = 0; Round < 3; ++Round) {
        SCOPED_TRACE(Round);
        fs::remove(Out / "A.wzl");
        fs::remove(Out / "B.wzx");
        W->MemoLog->clear();
        // Uses the real button click rather than the handler, so the signal connection is covered
        // too.
        W->btnStartMakeWzl->click();
        W->tmrProcTaskTimer();
        ASSERT_TRUE(WaitUntil([&] { return BatchOver(); }));
        QStringList L = Lines();
        // With a limit of 2 both builders start on the first tick, so the order is fixed except
        // for which completion comes first: 2 + 2 + 2 + 1 = 7 lines.
        ASSERT_EQ(L.size(), 7) << L.join('\n').toStdString();
        EXPECT_EQ(L.mid(0, 4), (QStringList{"加入列队 A.wzl ...", "加入列队 B.wzl ...",
                                            "开始制作 A.wzl ...", "开始制作 B.wzl ..."}));
        QStringList Ends = L.mid(4, 2);
        EXPECT_TRUE(Ends == QStringList({"A.wzl 创建完成(1/2) ...", "B.wzl 创建完成(2/2) ..."}) ||
                    Ends == QStringList({"B.wzl 创建完成(1/2) ...", "A.wzl 创建完成(2/2) ..."}))
            << Ends.join('\n').toStdString();
        EXPECT_EQ(L[6], QStringLiteral("制作完成 ..."));
        EXPECT_TRUE(fs::exists(Out / "A.wzl"));
        EXPECT_TRUE(fs::exists(Out / "B.wzx"));
    }
}

// A folder removed after its drop yields no builder and no line, and the button stays disabled
// even after a tick.
TEST_F(MainUnitTest, StartingWithEveryFolderGoneQueuesNothing) {
    std::string A = MakeFolder("gone");
    Drop(A);
    fs::remove_all(A);
    W->MemoLog->clear();
    W->btnStartMakeWzlClick();
    EXPECT_TRUE(W->ProcList().empty());
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_FALSE(W->btnStartMakeWzl->isEnabled());
    W->tmrProcTaskTimer();
    EXPECT_FALSE(W->btnStartMakeWzl->isEnabled());
}

// One builder running and two still suspended: close() must return only after all three pairs are
// written, with their lines still reaching the pane.
TEST_F(MainUnitTest, ClosingDuringABatchCompletesEveryQueuedBuild) {
    g_nMaxThreads = 1;
    QStringList Paths;
    for (int i = 0; i < 3; ++i)
        Paths << QString::fromStdString(MakeFolder("c" + std::to_string(i), 30));
    Drop(Paths);
    W->btnStartMakeWzlClick();
    W->tmrProcTaskTimer();
    EXPECT_EQ(Started(), 1);
    EXPECT_TRUE(W->close());
    EXPECT_TRUE(W->ProcList().empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(fs::is_regular_file(Out / ("c" + std::to_string(i) + ".wzl")));
        EXPECT_TRUE(fs::is_regular_file(Out / ("c" + std::to_string(i) + ".wzx")));
    }
    // The lines of the builds still reached the pane.
    QStringList L = Lines();
    EXPECT_EQ(L.filter(QStringLiteral("创建完成")).size(), 3) << L.join('\n').toStdString();
    EXPECT_EQ(L.back(), QStringLiteral("制作完成 ..."));
    EXPECT_FALSE(W->btnStartMakeWzl->isEnabled());
}

// Destroying the window with started and unstarted builders must still leave every index file
// written.
TEST_F(MainUnitTest, DestroyingTheWindowDuringABatchCompletesEveryQueuedBuild) {
    g_nMaxThreads = 2;
    QStringList Paths;
    for (int i = 0; i < 4; ++i)
        Paths << QString::fromStdString(MakeFolder("d" + std::to_string(i), 20));
    Drop(Paths);
    W->btnStartMakeWzlClick();
    W->tmrProcTaskTimer();
    W.reset();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(fs::is_regular_file(Out / ("d" + std::to_string(i) + ".wzx")));
}

TEST_F(MainUnitTest, DoubleClickClearsTheLogOnly) {
    Drop(MakeFolder("dbl"));
    ASSERT_FALSE(Lines().isEmpty());
    W->show();
    // A double click on the log's viewport clears the log but leaves the task rows in place.
    QTest::mouseDClick(W->MemoLog->viewport(), Qt::LeftButton);
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_EQ(W->lvTasks->rowCount(), 1);
}

// Events go to the window handle, so Qt's own routing delivers them to the widget under the
// cursor; the window must then take the drop as a copy.
TEST_F(MainUnitTest, FoldersDroppedOnTheLogPaneBecomeTasksAsACopy) {
    std::string Art = MakeFolder("art", 2);
    W->resize(573, 386);
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    EXPECT_TRUE(W->MemoLog->isReadOnly());

    QMimeData M;
    M.setUrls({QUrl::fromLocalFile(QString::fromStdString(Art))});
    // Positions in the window, over the log and over the task list: the window's own
    // drag handling picks the widget under the cursor and passes the drop up to the window.
    for (QWidget* Target : {static_cast<QWidget*>(W->MemoLog), static_cast<QWidget*>(W->lvTasks)}) {
        SCOPED_TRACE(Target->metaObject()->className());
        // The centre of each target, mapped into window coordinates, so the first drop lands over
        // the log and the second over the task list.
        const QPointF At = QPointF(Target->mapTo(W.get(), Target->rect().center()));
        QDragEnterEvent En(At.toPoint(), Qt::CopyAction | Qt::MoveAction, &M, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(W->windowHandle(), &En);
        EXPECT_TRUE(En.isAccepted());
        EXPECT_EQ(En.dropAction(), Qt::CopyAction);
        QDropEvent E(At, Qt::CopyAction | Qt::MoveAction, &M, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W->windowHandle(), &E);
        EXPECT_TRUE(E.isAccepted());
        EXPECT_EQ(E.dropAction(), Qt::CopyAction);
        EXPECT_EQ(W->lvTasks->rowCount(), 1); // the second drop is the same folder
    }
    EXPECT_TRUE(W->MemoLog->toPlainText().contains(QStringLiteral("添加任务")));
    // The log names the folder as a local path, not as a URL.
    EXPECT_FALSE(W->MemoLog->toPlainText().contains(QStringLiteral("file://")));

    // A drag that offers only a move is refused.
    QDragEnterEvent MoveOnly(QPoint(20, 200), Qt::MoveAction, &M, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W.get(), &MoveOnly);
    EXPECT_FALSE(MoveOnly.isAccepted());
}

// Pictures 00000..00021 with 00010 and 00011 removed: 20 files, and the count column is the
// highest number + 1 = 22.
TEST_F(MainUnitTest, NumberingGapsBecomeEmptyEntriesUpToTheHighestPicture) {
    // 22 numbers, 10 and 11 missing: 20 files, entries up to 21.
    std::string Dir = MakeFolder("gaps", 22);
    fs::remove(fs::path(Dir) / "00010.bmp");
    fs::remove(fs::path(Dir) / "00011.bmp");
    // Overwrites the existing 00021.bmp with a different fill; the count stays the same.
    WriteFileMakingFolders(fs::path(Dir) / "00021.bmp", Bmp8(20, 20, 77));
    Drop(Dir);
    ASSERT_EQ(W->lvTasks->rowCount(), 1);
    EXPECT_EQ(W->lvTasks->item(0, 2)->text(), QStringLiteral("22"));
    EXPECT_EQ(Lines(), (QStringList{QString::fromStdString("添加任务 " + Dir + " ..."),
                                    QStringLiteral("缺少图片 00010-00011，生成空图片 ...")}));

    W->btnStartMakeWzlClick();
    // Ticks the timer on each poll so the single builder is started.
    ASSERT_TRUE(WaitUntil([&] {
        W->tmrProcTaskTimer();
        return BatchOver();
    }));
    std::ifstream In(Out / "gaps.wzx", std::ios::binary);
    std::vector<uint8_t> Index((std::istreambuf_iterator<char>(In)), {});
    // A 48-byte index header plus one 4-byte offset per entry: 48 + 88 = 136 bytes, with the entry
    // count at byte 44.
    ASSERT_EQ(Index.size(), 48u + 22 * 4);
    EXPECT_EQ(le::GetI32(&Index[44]), 22);
    for (int I = 0; I < 22; ++I) {
        SCOPED_TRACE(I);
        const int32_t Offset = le::GetI32(&Index[48 + 4 * size_t(I)]);
        // Missing pictures point at offset 48; real records come after the 64-byte data header.
        if (I == 10 || I == 11)
            EXPECT_EQ(Offset, 48);
        else
            EXPECT_GE(Offset, 64);
    }
}

// "art.bmp" and "00001.png" count as files but give no number, so entries are the larger of the
// file count and the highest number + 1. For example {0, 3} with 2 files gives 4 entries and the
// gap 1..2, while "000010.bmp" is counted but rejected as a number.
TEST(FolderPictures, CountsFilesAndTakesTheHighestNumber) {
    const fs::path F = fs::temp_directory_path() / ("qb_pics_" + std::to_string(::getpid()));
    const struct {
        const char* Name;
        std::vector<const char*> Files;
        int32_t Entries;
        std::vector<std::pair<int32_t, int32_t>> Gaps;
    } Cases[] = {
        {"no gaps", {"00000.bmp", "00001.png", "00002.BMP"}, 3, {}},
        {"another name counts as a file", {"00000.bmp", "00001.png", "art.bmp"}, 3, {}},
        {"bmp and png of one number", {"00000.bmp", "00000.png"}, 2, {}},
        {"gap in the middle", {"00000.bmp", "00003.png"}, 4, {{1, 2}}},
        {"six digits", {"100000.png"}, 100001, {{0, 99999}}},
        {"not a picture number", {"010.bmp", "000010.bmp", "00001.txt", "00002.bmpx"}, 2, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(F);
        fs::create_directories(F);
        for (const char* N : C.Files)
            WriteFileMakingFolders(F / N, {});
        // The scan joins names directly onto the folder, so the trailing slash is needed.
        const TFolderPictures P = ScanFolderPictures(F.string() + "/");
        EXPECT_EQ(P.EntryCount(), C.Entries);
        EXPECT_EQ(P.Gaps(), C.Gaps);
    }
    fs::remove_all(F);
}

// A program folder that cannot be written (here one below a plain file, which no user, root
// included, can write) sends the pairs to ~/.config/Quenbrisk/: the start of a batch says so
// once and each build's line names the folder. A writable program folder is named nowhere.
TEST_F(MainUnitTest, PairsWrittenOutsideTheProgramFolderSayWhere) {
    // HOME is pointed inside the test root so the fallback folder is made there; TRestore puts it
    // back even when an ASSERT leaves the test early.
    const fs::path Home = Root / "home";
    fs::create_directories(Home);
    WriteFileMakingFolders(Root / "plain", {1});
    const char* OldHome = std::getenv("HOME");
    const std::string KeptHome = OldHome ? OldHome : "";
    ::setenv("HOME", Home.c_str(), 1);
    struct TRestore {
        std::string Home;
        bool Had;
        ~TRestore() {
            if (Had)
                ::setenv("HOME", Home.c_str(), 1);
            else
                ::unsetenv("HOME");
        }
    } Restore{KeptHome, OldHome != nullptr};

    const std::string Config = (Home / ".config" / "Quenbrisk").string() + "/";
    struct TCase {
        std::string ProgramFolder, Output;
        bool Told;
    };
    // An unwritable program folder must send output under HOME's .config folder and say so; a
    // writable one must give that folder as the output and mention nothing.
    for (const TCase& C : {TCase{(Root / "plain" / "bin").string(), Config, true},
                           TCase{Out.string(), Out.string() + "/", false}}) {
        SCOPED_TRACE(C.ProgramFolder);
        // The old window is destroyed before a new one is made with the case's program folder, and
        // the new window's constructor sets g_sOutputPath.
        W.reset();
        fs::remove_all(Root / "A");
        fs::remove_all(Root / "B");
        W = std::make_unique<TfrmMain>(nullptr, C.ProgramFolder);
        ASSERT_EQ(g_sOutputPath, C.Output);
        Drop(QStringList{QString::fromStdString(MakeFolder("A")),
                         QString::fromStdString(MakeFolder("B"))});
        W->MemoLog->clear();
        W->btnStartMakeWzlClick();
        ASSERT_TRUE(WaitUntil([&] { return BatchOver(); }));
        const QStringList L = Lines();
        const QString Where = QString::fromStdString(C.Output);
        const QStringList Notes = L.filter(QStringLiteral("程序目录不能写入"));
        const QStringList Done = L.filter(QStringLiteral("创建完成"));
        ASSERT_EQ(Done.size(), 2) << L.join('\n').toStdString();
        if (C.Told) {
            // Once, before the first builder is queued.
            ASSERT_EQ(Notes.size(), 1) << L.join('\n').toStdString();
            EXPECT_EQ(Notes[0], "程序目录不能写入，WZL文件保存在 " + Where + " ...");
            // The note must come before the first queue line of the batch.
            EXPECT_LT(L.indexOf(Notes[0]), L.indexOf(QStringLiteral("加入列队 A.wzl ...")));
            for (const QString& D : Done)
                EXPECT_TRUE(D.endsWith(")，保存在 " + Where + " ...")) << D.toStdString();
        } else {
            EXPECT_TRUE(Notes.isEmpty()) << L.join('\n').toStdString();
            for (const QString& D : Done)
                EXPECT_TRUE(D.endsWith(") ...") && !D.contains(Where)) << D.toStdString();
        }
        for (const char* F : {"A.wzl", "A.wzx", "B.wzl", "B.wzx"})
            EXPECT_TRUE(fs::exists(C.Output + F)) << F;
    }
}
