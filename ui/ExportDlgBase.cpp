#include "ExportDlgBase.h"

#include "DialogControls.h"
#include "ErrorText.h"
#include "Prompts.h"
#include "SelectPath.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <string_view>

const QString TExportDlgBase::ExportDone = QStringLiteral("图片导出成功 ！！！");
const QString TExportDlgBase::ExportFailed = QStringLiteral("图片导出失败 ！！！");

TExportDlgBase::TExportDlgBase(QWidget* Parent, int Width, int Height, const QStringList& Formats)
    : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("批量导出图片"));
    setFixedSize(Width, Height);
    const int Inner = Width - 16;

    RzLabel = new QLabel(QStringLiteral("图片所在文件夹:"), this);
    RzLabel->setGeometry(8, 6, 200, 18);
    EditFileDir = new QLineEdit(this);
    EditFileDir->setGeometry(8, 24, Inner - 26, 22);
    EditFileDirButton = new QToolButton(this);
    EditFileDirButton->setText(QStringLiteral("..."));
    EditFileDirButton->setGeometry(Width - 32, 24, 24, 22);

    // The two edits and their labels share the group's width.
    GroupBox1 =
        dialogcontrols::MakeIndexGroup(this, (Width - 150) / 2, RzLabel1, EditX, RzLabel2, EditY);
    GroupBox1->setGeometry(8, 50, Inner, 50);

    RadioGroupImageFormat =
        dialogcontrols::MakeRadioGroup(this, QStringLiteral("导出文件格式"), Formats,
                                       int(Formats.size()), 0, RadioGroupImageFormatItems);
    RadioGroupImageFormat->setGeometry(8, 104, Inner, 44);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(0, Height - 14, Width, 14);

    connect(EditFileDirButton, &QToolButton::clicked, this, [this] { EditFileDirButtonClick(); });
    // Every opening starts in the folder, whatever had the focus when it closed last.
    SetFirstField(EditFileDir);
}

QPushButton* TExportDlgBase::AddButton(const QString& Text, int X, int Y) {
    auto* B = new QPushButton(Text, this);
    B->setGeometry(X, Y, 75, 25);
    B->setAutoDefault(false);
    FButtons.push_back(B);
    return B;
}

void TExportDlgBase::SetButtonsEnabled(bool Enabled) {
    for (QPushButton* B : FButtons)
        B->setEnabled(Enabled);
}

int TExportDlgBase::ImageFormat() const {
    return RadioGroupImageFormatItems->checkedId();
}

void TExportDlgBase::SetImageFormat(int Index) {
    dialogcontrols::SetItemIndex(RadioGroupImageFormatItems, Index);
}

void TExportDlgBase::Open(int nStart, int nStop) {
    EditX->setValue(nStart);
    EditY->setValue(nStop);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ShowModal();
}

bool TExportDlgBase::TakeFolder(std::string& Folder, const char* Separators) {
    Folder = EditFileDir->text().trimmed().toStdString();
    // An empty folder text would mean the root folder.
    if (Folder.empty()) {
        ShowMessage(this, ExportFailed + QStringLiteral("\n没有指定保存图片的文件夹。"));
        return false;
    }
    // The final separators it takes (Tormalune takes a "\" too) end the folder's name: they
    // become one "/", so that the pictures go into the folder typed.
    while (!Folder.empty() &&
           std::string_view(Separators).find(Folder.back()) != std::string_view::npos)
        Folder.pop_back();
    Folder += '/';
    // A missing folder is told as such, not as a failure of every picture.
    if (const QString Missing = FolderMissingText(Folder); !Missing.isEmpty()) {
        ShowMessage(this, ExportFailed + QStringLiteral("\n") + Missing);
        return false;
    }
    return true;
}

void TExportDlgBase::EditFileDirButtonClick() {
    QString Folder;
    if (BrowseForFolder(QStringLiteral("浏览文件夹"), QString(), Folder, this))
        EditFileDir->setText(Folder);
}

void TExportDlgBase::BitBtnCloseClick() {
    close();
}
