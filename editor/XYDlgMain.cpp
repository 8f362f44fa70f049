/*
 * Builds the offset dialog: a 坐标 group box with X and Y edits from MakeOffsetEdit in a two-row
 * form, then an OK and close row whose clicks go to BitBtnOKClick and BitBtnCloseClick. The window
 * gets a fixed size of 209 by 136.
 */
#include "XYDlgMain.h"

#include "DialogControls.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace dialogcontrols;

TfrmXYDlg::TfrmXYDlg(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("偏移坐标"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 6, 8, 6);

    RzGroupBox1 = new QGroupBox(QStringLiteral("坐标"), this);
    auto* Form = new QFormLayout(RzGroupBox1);
    EditX = MakeOffsetEdit(RzGroupBox1);
    EditY = MakeOffsetEdit(RzGroupBox1);
    Form->addRow(QStringLiteral("X:"), EditX);
    Form->addRow(QStringLiteral("Y:"), EditY);
    Layout->addWidget(RzGroupBox1);

    AddOkCancelRow(Layout, this, BitBtnOK, BitBtnClose);
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    setFixedSize(209, 136);
}
