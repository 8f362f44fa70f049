/*
 * Builds the offset dialog: two offset spin boxes in a labelled form, then the OK and Cancel row,
 * whose buttons confirm or cancel through the base dialog.
 */
#include "OffsetDialog.h"

#include "DialogControls.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace dialogcontrols;

TOffsetDialog::TOffsetDialog(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("偏移坐标"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 6, 8, 6);

    RzGroupBox1 = new QGroupBox(QStringLiteral("坐标"), this);
    auto* Form = new QFormLayout(RzGroupBox1);
    EditX = MakeOffsetEdit(RzGroupBox1);
    EditY = MakeOffsetEdit(RzGroupBox1);
    RzLabel1 = new QLabel(QStringLiteral("X:"), RzGroupBox1);
    RzLabel2 = new QLabel(QStringLiteral("Y:"), RzGroupBox1);
    Form->addRow(RzLabel1, EditX);
    Form->addRow(RzLabel2, EditY);
    Layout->addWidget(RzGroupBox1);

    AddOkCancelRow(Layout, this, BitBtnOK, BitBtnClose);
    // The connections come after AddOkCancelRow, which sets BitBtnOK and BitBtnClose; before that
    // call both are still null.
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    // The size is fixed and is not taken from the layout's size hint.
    setFixedSize(209, 136);
    // Every opening starts in the X field.
    SetFirstField(EditX);
}
