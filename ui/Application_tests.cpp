#include "Application.h"
#include "ErrorText.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

#include "TestApp.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

TEST(QtTranslations, StandardButtonsAndFileDialogsAreChinese) {
    TGuardedApplication& App = TestApp();
    // Fails when the translation package is missing: the programs would show English.
    ASSERT_TRUE(InstallQtTranslations(App));
    QDialogButtonBox Box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No);
    EXPECT_EQ(Box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(Box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(Box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(Box.button(QDialogButtonBox::No)->text(), QStringLiteral("否(&N)"));

    QFileDialog Dialog;
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(Dialog.labelText(QFileDialog::FileName), QStringLiteral("文件名称(&N)："));
}

TEST(QtTranslations, MissingTranslationsAreToldInAStatusNotice) {
    TGuardedApplication& App = TestApp();
    TTempFolder Empty;
    QString Missing;
    EXPECT_FALSE(InstallQtTranslations(App, &Missing, QString::fromStdString(Empty.Path())));
    EXPECT_EQ(Missing,
              QString::fromStdString("Qt 的中文翻译文件 qtbase_zh_CN.qm 未能载入（文件夹“" +
                                     Empty.Path() + "”），按钮和文件对话框将显示英文"));
    // Loaded, there is nothing to tell.
    Missing.clear();
    ASSERT_TRUE(InstallQtTranslations(App, &Missing));
    EXPECT_TRUE(Missing.isEmpty());

    // The notice stands in the status bar, asks nothing, and goes by itself.
    QMainWindow Window;
    ShowStartNotice(Window, QStringLiteral("按钮将显示英文"));
    EXPECT_EQ(Window.statusBar()->currentMessage(), QStringLiteral("按钮将显示英文"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtTranslations, TheLocaleIsChineseAndTheFileDialogTypesAreTranslated) {
    TGuardedApplication& App = TestApp();
    ASSERT_TRUE(InstallQtTranslations(App));
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().territory(), QLocale::China);
    EXPECT_EQ(
        QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
        QStringLiteral("文件夹"));
}

namespace {

// In a child process, under a file-size limit of 4096 bytes (the signal's default action set
// first, as a program starts with it), after the programs' start-up when Prepared: writes
// 8192 bytes to Path. The child's wait status; Told gets the sentence the write's error gives.
int WritePastFileSizeLimit(const std::string& Path, bool Prepared, std::string& Told) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return -1;
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit NoCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &NoCore);
        if (Prepared) PrepareProgram();
        rlimit Limit{};
        ::getrlimit(RLIMIT_FSIZE, &Limit);
        Limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &Limit);
        std::string Text = "written";
        try {
            TFileStream F(Path, TFileMode::Create);
            const std::vector<uint8_t> Bytes(8192, 1);
            F.WriteBuffer(Bytes.data(), Bytes.size());
        } catch (const std::exception& E) {
            Text = ErrorTextUtf8(E);
        }
        const bool Sent = ::write(Pipe[1], Text.data(), Text.size()) == ssize_t(Text.size());
        ::_exit(Sent ? 0 : 1);
    }
    ::close(Pipe[1]);
    char Buffer[512];
    ssize_t Got = 0;
    while ((Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0)
        Told.append(Buffer, size_t(Got));
    ::close(Pipe[0]);
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child) return -1;
    return Status;
}

} // namespace

// Under a file-size limit (ulimit -f) a write past it kills a process by SIGXFSZ; after the
// programs' start-up it fails with EFBIG and is told in Chinese. Each case runs in a child
// process, so the limit and the signal's disposition never reach the other tests.
TEST(ProgramStart, AWritePastTheFileSizeLimitIsToldNotKilled) {
    TTempFolder D;
    std::string Told;
    const int Killed = WritePastFileSizeLimit(D / "plain.wzl", false, Told);
    ASSERT_TRUE(WIFSIGNALED(Killed)) << Killed;
    EXPECT_EQ(WTERMSIG(Killed), SIGXFSZ);
    EXPECT_TRUE(Told.empty()) << Told;

    const std::string Path = D / "大文件.wzl";
    const int Exited = WritePastFileSizeLimit(Path, true, Told);
    ASSERT_TRUE(WIFEXITED(Exited)) << Exited;
    EXPECT_EQ(WEXITSTATUS(Exited), 0);
    EXPECT_EQ(Told, "文件“" + Path + "”不能写入：" + SystemErrorText(EFBIG).toStdString());
    EXPECT_EQ(SystemErrorText(EFBIG), QStringLiteral("文件超过了系统允许的最大大小"));
}
