/*
 * Builds the new-archive dialog: a kind group with the depth group nested in its grid below the
 * kind items, a masked password field, then the OK and Cancel row. The getters and setters read
 * and check items of the two button groups. Clicks on a kind item reach the subclass's
 * RadioGroupClick, which shows or hides groups in a dialog whose size is already fixed.
 */
#include "NewArchiveDialog.h"

#include "DialogControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace dialogcontrols;

TNewArchiveDialog::TNewArchiveDialog(QWidget* Parent, const QStringList& Kinds, int KindColumns,
                                     int BitCountColumns)
    : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("新建"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 6, 8, 6);

    RadioGroup =
        MakeRadioGroup(this, QStringLiteral("类型"), Kinds, KindColumns, 0, RadioGroupItems);
    // The depth group sits inside the kind group, below its items.
    RadioGroupBitCount = MakeRadioGroup(RadioGroup, QString(),
                                        {QStringLiteral("8Bit"), QStringLiteral("16Bit"),
                                         QStringLiteral("24Bit"), QStringLiteral("32Bit")},
                                        BitCountColumns, 0, RadioGroupBitCountItems);
    // The rows the kind items fill, rounded up, so the depth group takes the next free row and
    // spans every column: 5 kinds in 2 columns give (5 + 1) / 2 = 3, so it goes in row 3.
    // KindColumns must be above zero because it divides.
    const int KindRows = (int(Kinds.size()) + KindColumns - 1) / KindColumns;
    static_cast<QGridLayout*>(RadioGroup->layout())
        ->addWidget(RadioGroupBitCount, KindRows, 0, 1, KindColumns);
    Layout->addWidget(RadioGroup);

    GroupBox1 = new QGroupBox(QStringLiteral("设置密码"), this);
    auto* Password = new QHBoxLayout(GroupBox1);
    Label1 = new QLabel(QStringLiteral("密码:"), GroupBox1);
    EditPassWord = new QLineEdit(GroupBox1);
    EditPassWord->setEchoMode(QLineEdit::Password);
    Label1->setBuddy(EditPassWord);
    Password->addWidget(Label1);
    Password->addWidget(EditPassWord, 1);
    Layout->addWidget(GroupBox1);

    AddOkCancelRow(Layout, this, BitBtnOK, BitBtnClose);

    // RadioGroupClick is pure virtual; the lambda calls it only on a click, after construction has
    // ended, so the subclass's version runs.
    connect(RadioGroupItems, &QButtonGroup::idClicked, this, [this] { RadioGroupClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    // Sized with every group shown.
    setFixedSize(std::max(256, sizeHint().width()), std::max(191, sizeHint().height()));
}

int TNewArchiveDialog::Kind() const {
    // The id of the checked button; Qt gives -1 when no button is checked.
    return RadioGroupItems->checkedId();
}

void TNewArchiveDialog::SetKind(int Index) {
    SetItemIndex(RadioGroupItems, Index);
}

int TNewArchiveDialog::BitCountIndex() const {
    return RadioGroupBitCountItems->checkedId();
}

void TNewArchiveDialog::SetBitCountIndex(int Index) {
    SetItemIndex(RadioGroupBitCountItems, Index);
}
