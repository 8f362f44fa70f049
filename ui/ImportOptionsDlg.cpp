/*
 * Builds the import options dialog: an X/Y offset group, an import-mode group whose third item
 * starts checked, and a compression group that starts at the caller's index. The getters and
 * setters read and set the checked ids of the two button groups. The compression group starts
 * hidden, and ShowCompression shows or hides it and sets the fixed size to match.
 */
#include "ImportOptionsDlg.h"

#include "DialogControls.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace dialogcontrols;

namespace {
// Client heights with the compression group shown and hidden.
constexpr int HeightWithCompression = 206;
// The two heights differ by 36, the room the compression group takes.
constexpr int HeightWithoutCompression = 170;
} // namespace

TImportOptionsDlg::TImportOptionsDlg(QWidget* Parent, int Compression) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("图片导入"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 6, 8, 6);
    Layout->setSpacing(4);

    RzGroupBox1 = new QGroupBox(QStringLiteral("坐标"), this);
    auto* Coords = new QHBoxLayout(RzGroupBox1);
    Coords->setContentsMargins(6, 2, 6, 2);
    auto* Form = new QFormLayout();
    EditX = MakeOffsetEdit(RzGroupBox1);
    Form->addRow(QStringLiteral("X:"), EditX);
    auto* FormY = new QFormLayout();
    EditY = MakeOffsetEdit(RzGroupBox1);
    FormY->addRow(QStringLiteral("Y:"), EditY);
    Coords->addLayout(Form);
    Coords->addLayout(FormY);
    Layout->addWidget(RzGroupBox1);

    RadioGroup = MakeRadioGroup(
        this, QStringLiteral("导入方式"),
        {QStringLiteral("覆盖图片"), QStringLiteral("插入图片"), QStringLiteral("尾部添加")}, 3, 2,
        RadioGroupItems);
    Layout->addWidget(RadioGroup);
    RadioGroup1 = MakeRadioGroup(this, QStringLiteral("是否压缩"),
                                 {QStringLiteral("不压缩"), QStringLiteral("压缩")}, 2, Compression,
                                 RadioGroup1Items);
    Layout->addWidget(RadioGroup1);

    AddOkCancelRow(Layout, this, BitBtnOK, BitBtnClose);
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });

    // The dialog starts at the smaller height. A caller that offers compression shows the group
    // with ShowCompression(true).
    ShowCompression(false);
    // Every opening starts in the X field, as the first import did.
    SetFirstField(EditX);
}

// checkedId gives -1 when no button is checked.
int TImportOptionsDlg::ImportMode() const {
    return RadioGroupItems->checkedId();
}

void TImportOptionsDlg::SetImportMode(int Index) {
    SetItemIndex(RadioGroupItems, Index);
}

int TImportOptionsDlg::Compression() const {
    return RadioGroup1Items->checkedId();
}

void TImportOptionsDlg::SetCompression(int Index) {
    SetItemIndex(RadioGroup1Items, Index);
}

void TImportOptionsDlg::ShowCompression(bool Show) {
    RadioGroup1->setVisible(Show);
    // The width stays 248 either way. A fixed size also keeps the user from resizing the dialog.
    setFixedSize(248, Show ? HeightWithCompression : HeightWithoutCompression);
}
