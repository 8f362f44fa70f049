/*
 * Builds the settings dialog: a game-folder row with a browse button, a hidden clipping check box,
 * a hidden row of two offset spin boxes, and OK and Cancel buttons. Open fills the controls from
 * the settings file and runs the dialog through Prompts().Exec, so the value it returns is the
 * result the OK or Cancel handler sets. OK writes all four keys back and accepts only if every
 * write succeeded. Cancel rejects without touching the file.
 */
#include "ConfigDlg.h"

#include "ErrorText.h"
#include "Prompts.h"
#include "SelectPath.h"
#include "TormaluneSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

QSpinBox* MakeAdjustEdit(QWidget* Parent) {
    auto* E = new QSpinBox(Parent);
    // QSpinBox::setValue clamps to this range, so a stored -40000 comes back as -32766 and 40000
    // as 32767 when OK writes it again.
    E->setRange(-32766, 32767);
    E->setToolTip(QStringLiteral("此参数会影响所有自动导入图像的偏移值!"));
    // The spin boxes stay hidden but still hold what Open read, so OK stores the offsets
    // unchanged.
    E->hide();
    return E;
}

} // namespace

TfrmConfig::TfrmConfig(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(QStringLiteral("设置参数"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 8, 8, 8);

    auto* PathRow = new QHBoxLayout();
    lbl1 = new QLabel(QStringLiteral("游戏目录:"), this);
    btnPath = new QLineEdit(this);
    btnPathButton = new QToolButton(this);
    btnPathButton->setText(QStringLiteral("..."));
    lbl1->setBuddy(btnPath);
    PathRow->addWidget(lbl1);
    PathRow->addWidget(btnPath, 1);
    PathRow->addWidget(btnPathButton);
    Layout->addLayout(PathRow);

    chkSingleClip = new QCheckBox(QStringLiteral("导入单个图像时剪切图像"), this);
    chkSingleClip->hide();
    Layout->addWidget(chkSingleClip);
    auto* AdjustRow = new QHBoxLayout();
    lbl2 = new QLabel(QStringLiteral("校准偏移 X="), this);
    // Both pointers name the one spin box, so setting the value through udAdjustX is what
    // edtAdjustX shows.
    edtAdjustX = udAdjustX = MakeAdjustEdit(this);
    lbl3 = new QLabel(QStringLiteral(", Y = "), this);
    edtAdjustY = udAdjustY = MakeAdjustEdit(this);
    lbl2->hide();
    lbl3->hide();
    for (QWidget* W : {static_cast<QWidget*>(lbl2), static_cast<QWidget*>(edtAdjustX),
                       static_cast<QWidget*>(lbl3), static_cast<QWidget*>(edtAdjustY)})
        AdjustRow->addWidget(W);
    Layout->addLayout(AdjustRow);

    auto* Buttons = new QHBoxLayout();
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnOk->setDefault(true);
    Buttons->addStretch(1);
    Buttons->addWidget(btnOk);
    Buttons->addWidget(btnCancel);
    Layout->addStretch(1);
    Layout->addLayout(Buttons);

    connect(btnPathButton, &QToolButton::clicked, this, [this] { btnPathClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    setFixedSize(305, 230);
}

int TfrmConfig::Open() {
    const TIniFile Ini = SettingsFile();
    btnPath->setText(QString::fromStdString(ReadGamePath(Ini)));
    // Clipping is on only for the integer 1.
    chkSingleClip->setChecked(Ini.ReadInteger(SettingsSection, "SingleClip", 0) == 1);
    udAdjustX->setValue(Ini.ReadInteger(SettingsSection, "OffsetX", DefaultOffsetX));
    udAdjustY->setValue(Ini.ReadInteger(SettingsSection, "OffsetY", DefaultOffsetY));
    // The value returned is whatever result btnOkClick or btnCancelClick set before the dialog
    // closed.
    return Prompts().Exec(*this);
}

void TfrmConfig::btnOkClick() {
    // Trimming comes before the separator is added, so "  /e/game/ " is stored as "/e/game/". An
    // empty text stays empty, and a trailing backslash ends up as "/".
    const std::string GamePath = WithSeparator(btnPath->text().trimmed().toStdString());
    try {
        // The file is opened inside the try, so a settings file that cannot be opened is reported
        // like a failed write.
        TIniFile Ini = SettingsFile();
        Ini.WriteString(SettingsSection, "GamePath", GamePath);
        Ini.WriteBool(SettingsSection, "SingleClip", chkSingleClip->isChecked());
        Ini.WriteInteger(SettingsSection, "OffsetX", udAdjustX->value());
        Ini.WriteInteger(SettingsSection, "OffsetY", udAdjustY->value());
    } catch (const std::exception& E) {
        ShowMessage(this, QStringLiteral("设置参数保存失败 ！！！\n") + ErrorText(E));
        // Returning before accept keeps the dialog open, and its result stays unaccepted.
        return;
    }
    accept();
}

void TfrmConfig::btnCancelClick() {
    reject();
}

void TfrmConfig::btnPathClick() {
    QString Folder = btnPath->text().trimmed();
    // BrowseForFolder changes Folder in place. The text is replaced only when it returns true.
    if (BrowseForFolder(QStringLiteral("浏览文件夹"), QString(), Folder, this))
        btnPath->setText(Folder);
}
