#pragma once
// TGuardedApplication: the application object. No exception escapes the event loop: one
// thrown by an event handler is caught here and handed to OnException (the programs log it).
#include <QApplication>
#include <QCoreApplication>
#include <QString>

#include <functional>
#include <string>

class QMainWindow;

class TGuardedApplication : public QApplication {
    Q_OBJECT
public:
    TGuardedApplication(int& argc, char** argv);
    bool notify(QObject* Receiver, QEvent* Event) override;

    // Receives the message of every exception an event handler let through.
    std::function<void(const std::string& Message)> OnException;
};

// Makes the program's locale Chinese (China); called before the application object exists,
// since Qt reads the system locale (the dates and sizes of its file dialog) from the
// environment as it starts.
void UseChineseLocale();

// What each program does first, before its application object: the Chinese locale
// (UseChineseLocale), and SIGXFSZ ignored, so that a write past the file-size limit (ulimit
// -f) fails with EFBIG and is told as any failed write is, instead of killing the program.
void PrepareProgram();

// Makes Chinese (China) the default locale and loads Qt's own Chinese translations (from
// Folder, by default the translations folder of the Qt installation) into App, with the few
// texts they lack (the file dialog's "Folder"), so that Qt's dialogs and standard buttons
// speak the language of the windows. False when the translation file cannot be loaded;
// Missing then gets the sentence that tells the user so.
bool InstallQtTranslations(QCoreApplication& App, QString* Missing = nullptr,
                           const QString& Folder = QString());

// Tells Text in Window's status bar for a while, where it keeps out of the way: for a notice
// at the start that needs no answer (the window's next status message replaces it).
void ShowStartNotice(QMainWindow& Window, const QString& Text);
