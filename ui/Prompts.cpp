#include "Prompts.h"

#include "GameImages.h"
#include "WindowPlacement.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTreeView>

const QString OneFileOnly = QStringLiteral("一次只能选择一个文件 ！！！\n请只输入一个文件名。");

namespace {
TDialogPrompts RealPrompts;
IPrompts* CurrentPrompts = nullptr;

// The Qt filter string and the list of its entries, for picking the preset type.
QStringList QtFilterList(const QString& PipeFilter) {
    QStringList Parts = PipeFilter.split('|');
    QStringList Result;
    for (qsizetype i = 0; i + 1 < Parts.size(); i += 2) {
        QString Patterns = Parts[i + 1];
        Patterns.replace(';', ' ');
        // A label that already shows its patterns ("Wil资源文件 (*.Wil)") keeps them once.
        const QString Shown = " (" + Patterns + ")";
        Result << (Parts[i].endsWith(Shown.mid(1)) ? Parts[i] : Parts[i] + Shown);
    }
    return Result;
}

void SetUpFileDialog(QFileDialog& Dialog, const QString& FileName, const QString& Filter,
                     int FilterIndex) {
    // The columns (name, size, type, date) fit their texts once a folder is listed (only the
    // rows on screen are measured).
    auto* View = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* Model = Dialog.findChild<QFileSystemModel*>();
    if (View && Model)
        QObject::connect(Model, &QFileSystemModel::directoryLoaded, View, [View] {
            for (int Column = 0; Column < 4; ++Column)
                View->resizeColumnToContents(Column);
        });
    const QStringList Filters = QtFilterList(Filter);
    Dialog.setNameFilters(Filters);
    if (FilterIndex >= 1 && FilterIndex <= Filters.size())
        Dialog.selectNameFilter(Filters[FilterIndex - 1]);
    if (!FileName.isEmpty()) {
        QFileInfo Info(FileName);
        if (Info.isDir()) {
            Dialog.setDirectory(FileName);
        } else {
            if (!Info.path().isEmpty()) Dialog.setDirectory(Info.path());
            Dialog.selectFile(Info.fileName());
        }
    }
}

// The files named in the dialog's file name field: each name between quotes ("a" "b"), or the
// whole text as one name, joined to the dialog's folder unless it is absolute. Clicked files
// are written there too. Qt's own list keeps only the typed names that the chosen file type
// shows, so the others would be lost without a word.
QStringList TypedFiles(const QFileDialog& Dialog) {
    const auto* Edit = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!Edit) return {};
    const QString Text = Edit->text();
    QStringList Names;
    if (Text.contains('"')) {
        const QStringList Tokens = Text.split('"');
        for (qsizetype i = 1; i < Tokens.size(); i += 2)
            if (!Tokens[i].isEmpty()) Names << Tokens[i];
    } else if (!Text.trimmed().isEmpty()) {
        Names << Text;
    }
    const QDir Folder = Dialog.directory();
    QStringList Files;
    for (const QString& Name : Names)
        Files << QDir::cleanPath(Folder.absoluteFilePath(Name));
    return Files;
}

// An open dialog for one file. Qt takes every name typed between quotes ("a" "b") in any open
// mode, and the caller would use the first alone: several names are refused with a message,
// and the dialog stays open for one.
class TOneFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        if (TypedFiles(*this).size() > 1) {
            ShowMessage(this, OneFileOnly);
            return;
        }
        QFileDialog::accept();
    }
};

// Every prompt is shown through here: inside the screen, whatever its size and scale.
int ExecInsideScreen(QDialog& Dialog) {
    KeepInsideScreen(Dialog);
    return Dialog.exec();
}

QStringList RunFileDialogMany(QFileDialog& Dialog, const QString& Filter, int& FilterIndex) {
    if (ExecInsideScreen(Dialog) != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return {};
    const int Chosen = int(QtFilterList(Filter).indexOf(Dialog.selectedNameFilter()));
    if (Chosen >= 0) FilterIndex = Chosen + 1;
    if (Dialog.fileMode() == QFileDialog::ExistingFiles) {
        const QStringList Typed = TypedFiles(Dialog);
        if (!Typed.isEmpty()) return Typed;
    }
    return Dialog.selectedFiles();
}

QString RunFileDialog(QFileDialog& Dialog, const QString& Filter, int& FilterIndex) {
    return RunFileDialogMany(Dialog, Filter, FilterIndex).value(0);
}
} // namespace

std::unique_ptr<QMessageBox> NewMessageBox(QWidget* Parent, const QString& Text) {
    return std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("提示信息"), Text,
                                         QMessageBox::Ok, Parent);
}

void TDialogPrompts::Message(QWidget* Parent, const QString& Text) {
    ExecInsideScreen(*NewMessageBox(Parent, Text));
}

bool TDialogPrompts::InputQuery(QWidget* Parent, const QString& Caption, const QString& Prompt,
                                QString& Value, bool Password) {
    QInputDialog Dialog(Parent);
    Dialog.setWindowTitle(Caption);
    Dialog.setLabelText(Prompt);
    Dialog.setInputMode(QInputDialog::TextInput);
    Dialog.setTextEchoMode(Password ? QLineEdit::Password : QLineEdit::Normal);
    Dialog.setTextValue(Value);
    if (ExecInsideScreen(Dialog) != QDialog::Accepted) return false;
    Value = Dialog.textValue();
    return true;
}

bool TDialogPrompts::YesNo(QWidget* Parent, const QString& Caption, const QString& Text) {
    QMessageBox Box(QMessageBox::Question, Caption, Text, QMessageBox::Yes | QMessageBox::No,
                    Parent);
    return ExecInsideScreen(Box) == QMessageBox::Yes;
}

QString TDialogPrompts::OpenFile(QWidget* Parent, const QString& Title, const QString& FileName,
                                 const QString& Filter, int& FilterIndex) {
    TOneFileDialog Dialog(Parent, Title);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    SetUpFileDialog(Dialog, FileName, Filter, FilterIndex);
    return RunFileDialog(Dialog, Filter, FilterIndex);
}

QStringList TDialogPrompts::OpenFiles(QWidget* Parent, const QString& Title,
                                      const QString& FileName, const QString& Filter,
                                      int& FilterIndex) {
    QFileDialog Dialog(Parent, Title);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFiles);
    SetUpFileDialog(Dialog, FileName, Filter, FilterIndex);
    return RunFileDialogMany(Dialog, Filter, FilterIndex);
}

QString TDialogPrompts::SaveFile(QWidget* Parent, const QString& Title, const QString& FileName,
                                 const QString& Filter, int& FilterIndex, bool ConfirmOverwrite) {
    QFileDialog Dialog(Parent, Title);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
    if (!ConfirmOverwrite) Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    SetUpFileDialog(Dialog, FileName, Filter, FilterIndex);
    return RunFileDialog(Dialog, Filter, FilterIndex);
}

QString
TDialogPrompts::SaveFileTyped(QWidget* Parent, const QString& Title, const QString& FileName,
                              const QString& Filter, int& FilterIndex, bool ConfirmOverwrite,
                              const std::function<QString(int, const QString&)>& OnTypeChange) {
    QFileDialog Dialog(Parent, Title);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
    if (!ConfirmOverwrite) Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    SetUpFileDialog(Dialog, FileName, Filter, FilterIndex);
    if (OnTypeChange) {
        const QStringList Filters = QtFilterList(Filter);
        QObject::connect(&Dialog, &QFileDialog::filterSelected, &Dialog,
                         [&Dialog, Filters, &OnTypeChange](const QString& Chosen) {
                             const int Index = int(Filters.indexOf(Chosen)) + 1;
                             if (Index < 1) return;
                             const QString Name =
                                 OnTypeChange(Index, Dialog.selectedFiles().value(0));
                             if (!Name.isEmpty()) Dialog.selectFile(QFileInfo(Name).fileName());
                         });
    }
    return RunFileDialog(Dialog, Filter, FilterIndex);
}

QString TDialogPrompts::Folder(QWidget* Parent, const QString& Title, const QString& Start) {
    QFileDialog Dialog(Parent, Title, Start);
    Dialog.setFileMode(QFileDialog::Directory);
    Dialog.setOption(QFileDialog::ShowDirsOnly);
    if (ExecInsideScreen(Dialog) != QDialog::Accepted) return {};
    return Dialog.selectedFiles().value(0);
}

int TDialogPrompts::Exec(QDialog& Dialog) {
    return ExecInsideScreen(Dialog);
}

IPrompts& Prompts() {
    return CurrentPrompts ? *CurrentPrompts : RealPrompts;
}

void SetPrompts(IPrompts* P) {
    CurrentPrompts = P;
}

void ShowMessage(QWidget* Parent, const QString& Text) {
    Prompts().Message(Parent, Text);
}

bool AskOverwrite(QWidget* Parent, const QString& Path) {
    return Prompts().YesNo(Parent, QStringLiteral("提示信息"),
                           QStringLiteral("文件已存在，是否覆盖？\n") + Path);
}

QString OpenFailureText(const QString& Path, const QString& Reason) {
    QString Text = QStringLiteral("打开资源文件失败:\r\n") + Path;
    if (!Reason.isEmpty()) Text += QStringLiteral("\r\n") + Reason;
    return Text;
}

void ShowOpenFailure(QWidget* Parent, const QString& Path, const QString& Reason) {
    ShowMessage(Parent, OpenFailureText(Path, Reason));
}

const QString ReadOnlyRefused = QStringLiteral("文件为只读，不能修改 ！！！");

QString ReadOnlyRefusalText(const QString& Refusal, const std::string& Reason) {
    if (Reason.empty()) return Refusal;
    // The first line says that the file cannot be changed: the reason gives only its cause.
    return Refusal + QStringLiteral("\n") + QString::fromStdString(ReadOnlyCause(Reason));
}

QString QtFilter(const QString& PipeFilter) {
    return QtFilterList(PipeFilter).join(";;");
}
