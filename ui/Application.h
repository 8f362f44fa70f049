#pragma once
// TGuardedApplication: the application object. No exception escapes the event loop: one
// thrown by an event handler is caught here and handed to OnException (the programs log it).
#include <QApplication>
#include <QCoreApplication>

#include <functional>
#include <string>

class TGuardedApplication : public QApplication {
    Q_OBJECT
public:
    TGuardedApplication(int& argc, char** argv);
    bool notify(QObject* Receiver, QEvent* Event) override;

    // Receives the message of every exception an event handler let through.
    std::function<void(const std::string& Message)> OnException;
};

// Loads Qt's own Chinese translations (from the translations folder of the Qt installation)
// into App, so that Qt's dialogs and standard buttons speak the language of the windows.
// False when the translation file cannot be loaded.
bool InstallQtTranslations(QCoreApplication& App);
