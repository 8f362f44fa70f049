#include "Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>
#include <exception>

namespace {
// Texts of Qt that its Chinese translations lack.
class TMissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* Context, const char* Source, const char*, int) const override {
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

bool InstallQtTranslations(QCoreApplication& App) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::installTranslator(new TMissingQtTexts(&App));
    auto* Translator = new QTranslator(&App);
    if (!Translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete Translator;
        return false;
    }
    return QCoreApplication::installTranslator(Translator);
}
