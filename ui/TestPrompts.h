#pragma once
// A stand-in for the real dialogs in tests: it records every prompt with its texts and
// answers from queues filled by the test. A prompt with no queued answer is cancelled.
#include "Prompts.h"

#include <QDialog>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class TScriptedPrompts : public IPrompts {
public:
    struct TAsked {
        // "message", "input", "yesno", "open", "openfiles", "save", "folder", "dialog"
        QString Kind;
        QString Caption; // caption or title
        QString Text;    // message text or prompt
        QString Value;   // preset value or file name
        bool Password = false;
    };

    // Answers of input boxes and file/folder pickers in order; nullopt cancels.
    std::deque<std::optional<QString>> Answers;
    std::deque<bool> YesNoAnswers;
    // Answers of the several-file open dialogs in order; nullopt (or none queued) cancels.
    std::deque<std::optional<QStringList>> FileListAnswers;
    // Answers a shown dialog (sets its fields, returns its modal result); unset: cancel.
    std::function<int(QDialog&)> OnExec;
    // Every prompt shown, in order.
    std::vector<TAsked> Asked;

    TScriptedPrompts() { SetPrompts(this); }
    ~TScriptedPrompts() override { SetPrompts(nullptr); }

    // The texts of the message boxes shown so far.
    QStringList Messages() const {
        QStringList Result;
        for (const TAsked& A : Asked)
            if (A.Kind == "message") Result << A.Text;
        return Result;
    }

    void Message(QWidget*, const QString& Text) override {
        Asked.push_back({"message", QStringLiteral("提示信息"), Text, {}, false});
    }
    bool InputQuery(QWidget*, const QString& Caption, const QString& Prompt, QString& Value,
                    bool Password) override {
        Asked.push_back({"input", Caption, Prompt, Value, Password});
        auto A = Next();
        if (!A) return false;
        Value = *A;
        return true;
    }
    bool YesNo(QWidget*, const QString& Caption, const QString& Text) override {
        Asked.push_back({"yesno", Caption, Text, {}, false});
        if (YesNoAnswers.empty()) return false;
        bool A = YesNoAnswers.front();
        YesNoAnswers.pop_front();
        return A;
    }
    QString OpenFile(QWidget*, const QString& Title, const QString& FileName, const QString&,
                     int&) override {
        Asked.push_back({"open", Title, {}, FileName, false});
        return Next().value_or(QString());
    }
    QStringList OpenFiles(QWidget*, const QString& Title, const QString& FileName, const QString&,
                          int&) override {
        Asked.push_back({"openfiles", Title, {}, FileName, false});
        if (FileListAnswers.empty()) return {};
        std::optional<QStringList> A;
        A.swap(FileListAnswers.front());
        FileListAnswers.pop_front();
        return A.value_or(QStringList());
    }
    QString SaveFile(QWidget*, const QString& Title, const QString& FileName, const QString&, int&,
                     bool) override {
        Asked.push_back({"save", Title, {}, FileName, false});
        return Next().value_or(QString());
    }
    // The file type (filter number, from 1) the typed save dialogs are confirmed with, as if
    // the user had picked it; 0 leaves the dialog's own.
    int SaveFileType = 0;
    QString
    SaveFileTyped(QWidget* Parent, const QString& Title, const QString& FileName,
                  const QString& Filter, int& FilterIndex, bool ConfirmOverwrite,
                  const std::function<QString(int, const QString&)>& OnTypeChange) override {
        if (SaveFileType > 0) {
            FilterIndex = SaveFileType;
            if (OnTypeChange) OnTypeChange(FilterIndex, FileName);
        }
        return SaveFile(Parent, Title, FileName, Filter, FilterIndex, ConfirmOverwrite);
    }
    QString Folder(QWidget*, const QString& Title, const QString& Start) override {
        Asked.push_back({"folder", Title, {}, Start, false});
        return Next().value_or(QString());
    }
    int Exec(QDialog& Dialog) override {
        Asked.push_back({"dialog", Dialog.windowTitle(), {}, {}, false});
        return OnExec ? OnExec(Dialog) : 0;
    }

private:
    std::optional<QString> Next() {
        std::optional<QString> A;
        if (Answers.empty()) return A;
        A.swap(Answers.front());
        Answers.pop_front();
        return A;
    }
};
