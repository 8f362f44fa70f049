#pragma once
// Every modal prompt of the programs goes through IPrompts: message boxes, input boxes,
// yes/no questions, file and folder pickers, and the programs' own modal dialogs. The real
// programs show the real dialogs (TDialogPrompts); tests install an answering stand-in
// (TestPrompts.h) and read the texts that were shown.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class QDialog;
class QMessageBox;
class QWidget;

// Modal result with which the programs' own dialogs confirm; callers treat only this value
// as confirmation.
constexpr int mrConfirm = 10;

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // A message box captioned "提示信息" with the question icon and an OK button.
    virtual void Message(QWidget* Parent, const QString& Text) = 0;
    // An input box. Value is the preset on entry and the answer on return; false on cancel.
    // Password masks the field.
    virtual bool InputQuery(QWidget* Parent, const QString& Caption, const QString& Prompt,
                            QString& Value, bool Password = false) = 0;
    // A yes/no question; true for yes.
    virtual bool YesNo(QWidget* Parent, const QString& Caption, const QString& Text) = 0;
    // File pickers. Filter is "description|pattern;pattern|description|pattern..."; FilterIndex
    // (1-based) is the preset type on entry and the chosen one on return. The chosen path, or
    // empty on cancel. OpenFile's dialog refuses several typed names (OneFileOnly) and stays
    // open.
    virtual QString OpenFile(QWidget* Parent, const QString& Title, const QString& FileName,
                             const QString& Filter, int& FilterIndex) = 0;
    virtual QString SaveFile(QWidget* Parent, const QString& Title, const QString& FileName,
                             const QString& Filter, int& FilterIndex, bool ConfirmOverwrite) = 0;
    // As OpenFile, with several files to choose: the chosen paths in the order the dialog
    // lists them, or none on cancel.
    virtual QStringList OpenFiles(QWidget* Parent, const QString& Title, const QString& FileName,
                                  const QString& Filter, int& FilterIndex) = 0;
    // As SaveFile; while the dialog is open, OnTypeChange(FilterIndex, FileName) runs each
    // time the user picks another file type, with the name the dialog holds, and returns the
    // name the dialog is to show. The base ignores OnTypeChange.
    virtual QString SaveFileTyped(QWidget* Parent, const QString& Title, const QString& FileName,
                                  const QString& Filter, int& FilterIndex, bool ConfirmOverwrite,
                                  const std::function<QString(int, const QString&)>& OnTypeChange) {
        (void)OnTypeChange;
        return SaveFile(Parent, Title, FileName, Filter, FilterIndex, ConfirmOverwrite);
    }
    // A folder picker starting at Start; the chosen folder, or empty on cancel.
    virtual QString Folder(QWidget* Parent, const QString& Title, const QString& Start) = 0;
    // Shows one of the programs' own dialogs modally and returns its modal result.
    virtual int Exec(QDialog& Dialog) = 0;
};

// The real dialogs.
class TDialogPrompts : public IPrompts {
public:
    void Message(QWidget* Parent, const QString& Text) override;
    bool InputQuery(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Value,
                    bool Password) override;
    bool YesNo(QWidget* Parent, const QString& Caption, const QString& Text) override;
    QString OpenFile(QWidget* Parent, const QString& Title, const QString& FileName,
                     const QString& Filter, int& FilterIndex) override;
    QString SaveFile(QWidget* Parent, const QString& Title, const QString& FileName,
                     const QString& Filter, int& FilterIndex, bool ConfirmOverwrite) override;
    QStringList OpenFiles(QWidget* Parent, const QString& Title, const QString& FileName,
                          const QString& Filter, int& FilterIndex) override;
    QString SaveFileTyped(QWidget* Parent, const QString& Title, const QString& FileName,
                          const QString& Filter, int& FilterIndex, bool ConfirmOverwrite,
                          const std::function<QString(int, const QString&)>& OnTypeChange) override;
    QString Folder(QWidget* Parent, const QString& Title, const QString& Start) override;
    int Exec(QDialog& Dialog) override;
};

// The prompt interface in use (the real dialogs unless a stand-in is installed).
IPrompts& Prompts();
// Installs P (not owned) as the prompt interface; nullptr brings back the real dialogs.
void SetPrompts(IPrompts* P);

// What a dialog that opens one file says when several names are typed into it.
extern const QString OneFileOnly; // "一次只能选择一个文件 ！！！\n请只输入一个文件名。"

// The box the real prompts show a message in (caption "提示信息", question icon, OK), not yet
// shown: for Message, and for tests that take a picture of a message as the program shows it.
std::unique_ptr<QMessageBox> NewMessageBox(QWidget* Parent, const QString& Text);

// The programs' message box: Prompts().Message(Parent, Text).
void ShowMessage(QWidget* Parent, const QString& Text);
// Asks, captioned "提示信息", "文件已存在，是否覆盖？" with Path on the next line; true for yes.
bool AskOverwrite(QWidget* Parent, const QString& Path);

// Tells that opening an archive failed: "打开资源文件失败:", the path on the next line, then a
// line with the reason (the error text).
QString OpenFailureText(const QString& Path, const QString& Reason);
void ShowOpenFailure(QWidget* Parent, const QString& Path, const QString& Reason);

// What an edit of a read-only archive is refused with.
extern const QString ReadOnlyRefused; // "文件为只读，不能修改 ！！！"
// The refusal of an edit of a read-only archive: Refusal, then on a line of its own why the
// archive opened read-only (its reason's cause and file, when it has one).
QString ReadOnlyRefusalText(const QString& Refusal, const std::string& Reason);

// "desc|pat;pat|desc|pat" as Qt's ";;"-separated "desc (pat pat)" filters.
QString QtFilter(const QString& PipeFilter);
