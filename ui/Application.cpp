#include "Application.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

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

bool InstallQtTranslations(QCoreApplication& App) {
    auto* Translator = new QTranslator(&App);
    if (!Translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete Translator;
        return false;
    }
    return QCoreApplication::installTranslator(Translator);
}
