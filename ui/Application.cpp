/*
 * Prepares a Qt program for Chinese by setting a Chinese environment locale and loading Qt's
 * Chinese translations. A small built-in translator covers two file-icon labels those translations
 * lack. It also supplies an application object that reports exceptions thrown from event handlers
 * instead of letting them escape, and a helper for timed status-bar notices.
 */
#include "Application.h"

#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QStatusBar>
#include <QTranslator>

#include <csignal>
#include <cstring>
#include <exception>

namespace {
// How long a notice at the start stays in the status bar.
constexpr int StartNoticeMs = 20000;

// Texts of Qt that its Chinese translations lack.
class TMissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    // This translator loads no file, so it must not report itself empty; its texts come from
    // translate below.
    bool isEmpty() const override { return false; }
    QString translate(const char* Context, const char* Source, const char*, int) const override {
        // An empty result means untranslated, so Qt goes on to the other translators or the source
        // text.
        if (std::strcmp(Context, "QAbstractFileIconProvider") != 0) return {};
        if (std::strcmp(Source, "Folder") == 0) return QStringLiteral("文件夹");
        if (std::strcmp(Source, "Drive") == 0) return QStringLiteral("驱动器");
        return {};
    }
};
} // namespace

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        // The message goes to OnException, if set, and the event is reported as unhandled by
        // returning false, so the event loop keeps running.
        if (OnException) OnException(E.what());
    } catch (...) {
        if (OnException) OnException("unknown error");
    }
    return false;
}

void UseChineseLocale() {
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qputenv("LANGUAGE", "zh_CN");
}

void PrepareProgram() {
    UseChineseLocale();
    // With SIGXFSZ ignored, a write past the file-size limit fails with an error instead of ending
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool InstallQtTranslations(QCoreApplication& App, QString* Missing, const QString& Folder) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Qt searches the most recently installed translator first. Installed before qtbase, this one
    // is only reached for texts qtbase does not translate.
    QCoreApplication::installTranslator(new TMissingQtTexts(&App));
    const QString From =
        Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
    auto* Translator = new QTranslator(&App);
    if (Translator->load(QStringLiteral("qtbase_zh_CN"), From) &&
        QCoreApplication::installTranslator(Translator))
        return true;
    // The translator is deleted now, on failure, rather than kept alive as a child of App.
    delete Translator;
    // The message names the folder that was searched; a null Missing skips it.
    if (Missing)
        *Missing = QStringLiteral("Qt 的中文翻译文件 qtbase_zh_CN.qm 未能载入（文件夹“%1”），"
                                  "按钮和文件对话框将显示英文")
                       .arg(QDir::toNativeSeparators(From));
    return false;
}

void ShowStartNotice(QMainWindow& Window, const QString& Text) {
    // The notice clears after 20 seconds, or sooner if another message replaces it.
    Window.statusBar()->showMessage(Text, StartNoticeMs);
}
