/*
 * Fills the new-archive dialog's kinds and default Pak password, and shows or enables its parts
 * for the chosen kind.
 */
#include "CreateData.h"

#include "VShare.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

TFrmCreateData::TFrmCreateData(QWidget* Parent)
    : TNewArchiveDialog(Parent,
                        {QStringLiteral("Wil"), QStringLiteral("Wis"), QStringLiteral("Wzl"),
                         QStringLiteral("Pak")},
                        4, 2) {
    EditPassWord->setText(QString::fromStdString(g_sDefaultPakPassword));
}

void TFrmCreateData::RadioGroupClick() {
    const int K = Kind();
    RadioGroupBitCount->setVisible(K == 0);
    GroupBox1->setVisible(K == 3);
    // Kind 1 ("Wis") disables both buttons, so neither can be used while it is chosen.
    BitBtnOK->setEnabled(K != 1);
    BitBtnClose->setEnabled(K != 1);
}
