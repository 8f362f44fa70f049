#include "CreateData.h"

#include "DialogControls.h"
#include "Korvelund.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace dialogcontrols;

TFrmCreateData::TFrmCreateData(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("新建"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 6, 8, 6);

    RadioGroup = MakeRadioGroup(this, QStringLiteral("类型"),
                                {QStringLiteral("Wil"), QStringLiteral("Wis"),
                                 QStringLiteral("Wzl"), QStringLiteral("Pak")},
                                4, 0, RadioGroupItems);
    // The depth group sits inside the kind group, below its items.
    RadioGroupBitCount = MakeRadioGroup(RadioGroup, QString(),
                                        {QStringLiteral("8Bit"), QStringLiteral("16Bit"),
                                         QStringLiteral("24Bit"), QStringLiteral("32Bit")},
                                        2, 0, RadioGroupBitCountItems);
    static_cast<QGridLayout*>(RadioGroup->layout())->addWidget(RadioGroupBitCount, 1, 0, 1, 4);
    Layout->addWidget(RadioGroup);

    GroupBox1 = new QGroupBox(QStringLiteral("设置密码"), this);
    auto* Password = new QHBoxLayout(GroupBox1);
    Label1 = new QLabel(QStringLiteral("密码:"), GroupBox1);
    EditPassWord = new QLineEdit(QString::fromStdString(g_sDefaultPakPassword), GroupBox1);
    EditPassWord->setEchoMode(QLineEdit::Password);
    Label1->setBuddy(EditPassWord);
    Password->addWidget(Label1);
    Password->addWidget(EditPassWord, 1);
    Layout->addWidget(GroupBox1);

    AddOkCancelRow(Layout, this, BitBtnOK, BitBtnClose);

    connect(RadioGroupItems, &QButtonGroup::idClicked, this, [this] { RadioGroupClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    // Until the kind group is first clicked, both the depth and the password group show.
    setFixedSize(256, std::max(191, sizeHint().height()));
}

int TFrmCreateData::Kind() const {
    return RadioGroupItems->checkedId();
}

void TFrmCreateData::SetKind(int Index) {
    SetItemIndex(RadioGroupItems, Index);
}

int TFrmCreateData::BitCountIndex() const {
    return RadioGroupBitCountItems->checkedId();
}

void TFrmCreateData::SetBitCountIndex(int Index) {
    SetItemIndex(RadioGroupBitCountItems, Index);
}

void TFrmCreateData::RadioGroupClick() {
    const int K = Kind();
    RadioGroupBitCount->setVisible(K == 0);
    GroupBox1->setVisible(K == 3);
    BitBtnOK->setEnabled(K != 1);
    BitBtnClose->setEnabled(K != 1);
}
