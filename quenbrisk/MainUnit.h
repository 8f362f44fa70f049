#pragma once
// TfrmMain: Quenbrisk's main window. Dropped picture folders become rows of the task list; the
// start button queues one builder (TMakeWzlProc) per row and a 100 ms timer starts them, at most
// g_nMaxThreads at once. Builders reach the window only through queued calls.
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MakeWzl.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;
class QWidget;

// The maker's web address shown in the caption.
extern const char* const MakerWebAddress;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // ExeFolder: the program folder to take (ending in "/" or not); empty: the executable's.
    explicit TfrmMain(QWidget* Parent = nullptr, const std::string& ExeFolder = {});
    // Every builder of the list is run to its end first.
    ~TfrmMain() override;

    // Dropped paths, in drop order: each folder with a "Placements" sub-folder and BMP or PNG
    // pictures becomes a task-list row.
    void DropFolders(const QStringList& Paths);
    // The log sink: appends one line to the log pane.
    void OutputMessage(const std::string& Line);
    // Whether a task-list row has the output name (compared without case).
    bool TaskExists(const QString& WzlFile) const;
    // Processors the system reports (at least 1).
    static int GetProcessorCount();
    // The output folder: the program folder ExeFolder (empty: the executable's) when it is
    // writable, else ~/.config/Quenbrisk/; ends in "/".
    static std::string ProgramFolder(const std::string& ExeFolder = {});

    // Builders of the current batch in the order they were queued.
    const std::vector<std::unique_ptr<TMakeWzlProc>>& ProcList() const { return m_ProcList; }
    bool AllDone() const { return m_boAllDone; }

    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* btnStartMakeWzl = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    QTableWidget* lvTasks = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* pbProcTasks = nullptr;
    QTimer* tmrProcTask = nullptr;

public slots:
    void btnStartMakeWzlClick();
    void tmrProcTaskTimer();
    void MemoLogDblClick();

private slots:
    // Runs the builders' queued calls, in the order they were queued (window thread).
    void DrainHandOffs();

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Starts every builder still queued, one after another, and waits for each; with
    // ServeHandOffs the window keeps showing their lines meanwhile.
    void FinishAllBuilds(bool ServeHandOffs);
    void StepProgress();
    void QueueToWindow(std::function<void()> Proc);

    std::mutex m_HandOffLock;
    std::vector<std::function<void()>> m_HandOffs; // guarded by m_HandOffLock
    std::vector<std::unique_ptr<TMakeWzlProc>> m_ProcList;
    bool m_boAllDone = false;
    bool m_boClosing = false;
};
