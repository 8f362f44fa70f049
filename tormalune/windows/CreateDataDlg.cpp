/*
 * A new-archive dialog offering five types. Whenever it is shown, an empty password box gets the
 * default password, and the groups and buttons are set for the checked type: the depth group for
 * kind 0, the password group for kinds 3 and 4, and OK and Close disabled for kind 1.
 */
#include "CreateDataDlg.h"

#include "TormaluneState.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

TFrmCreateData::TFrmCreateData(QWidget* Parent)
    : TNewArchiveDialog(Parent,
                        {QStringLiteral("Wil"), QStringLiteral("Wis"), QStringLiteral("Wzl"),
                         QStringLiteral("Pak"), QStringLiteral("Min")},
                        5, 4) {
    // Only a tooltip: the Wis item stays selectable, and RadioGroupClick disables OK and Close for
    // it.
    RadioGroup->setToolTip(QStringLiteral("暂不支持Wis格式"));
}

void TFrmCreateData::FormShow() {
    // An empty box gets the default password. Text the user already typed is kept across showings.
    if (EditPassWord->text().isEmpty())
        EditPassWord->setText(QString::fromStdString(g_sTormaluneDefaultPassword));
    // Sets the groups and buttons for whichever type is checked when the dialog appears.
    RadioGroupClick();
}

int TFrmCreateData::ShowModal() {
    // ShowModal also runs FormShow before the base class shows the dialog. If showing then fires
    // showEvent, FormShow runs a second time, which sets nothing new.
    FormShow();
    return TNewArchiveDialog::ShowModal();
}

void TFrmCreateData::RadioGroupClick() {
    const int K = Kind();
    RadioGroupBitCount->setVisible(K == 0);
    GroupBox1->setVisible(K == 3 || K == 4);
    // Kind 1 disables both OK and Close. Another type has to be chosen before the dialog can be
    // confirmed or closed with those buttons.
    BitBtnOK->setEnabled(K != 1);
    BitBtnClose->setEnabled(K != 1);
}

void TFrmCreateData::showEvent(QShowEvent* Event) {
    FormShow();
    TNewArchiveDialog::showEvent(Event);
}
