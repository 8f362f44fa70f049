/*
 * Re-enciphers the open Pak archive from a fixed-size dialog. BitBtnOKClick first checks that no
 * change is running and that a Pak archive is open, and picks the password. It then runs the
 * archive's ChangePassword inside a TChangeRun, which sends the archive's progress events to
 * BeginProgress, StepProgress and EndProgress and holds g_boBusy for the run. Each failure ends
 * with a message and no save. After a success the archive is read again if it did not keep up, and
 * the password list entry is updated and saved. FormCloseQuery reads the same g_boBusy, so the
 * window stays open while a change runs.
 */
#include "ChangePassword.h"
#include "EditRecovery.h"
#include "ErrorText.h"

#include "FileFind.h"
#include "Korvelund.h"
#include "PassWordManage.h"
#include "VShare.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Messages shown by BitBtnOKClick; ChangeFailed is followed by a line giving the reason,
// ChangeDone by the list-save and reload notes when there are any.
const QString NoArchive = QStringLiteral("请先打开一个Pak补丁！！！");
const QString NotPak = QStringLiteral("必须是Pak补丁才可以改密码！！！");
const QString ChangeDone = QStringLiteral("修改完成！！！");
const QString ChangeFailed = QStringLiteral("密码修改失败 ！！！");

// Hands the archive's progress events to the dialog and sets the busy state for its
// lifetime; puts everything back on every way out.
class TChangeRun {
public:
    // The archive's own three handlers are copied in the initializer list before the body replaces
    // them, so the destructor can put them back.
    TChangeRun(TFrmChangePassword& Dlg, TGameImages& Images)
        : FDlg(Dlg), FImages(Images), FBegin(Images.OnBeginRead), FRead(Images.OnRead),
          FEnd(Images.OnEndRead) {
        // The lambdas hold the dialog by reference; they are swapped out again in the destructor,
        // so they never outlive one change.
        Images.OnBeginRead = [&Dlg](TGameImages* A) { Dlg.BeginProgress(A); };
        Images.OnRead = [&Dlg](TGameImages* A) { Dlg.StepProgress(A); };
        Images.OnEndRead = [&Dlg](TGameImages* A) { Dlg.EndProgress(A); };
        Dlg.BitBtnOK->setEnabled(false);
        g_boBusy = true;
    }
    // Clears g_boBusy first and restores in reverse order of the constructor. It runs when the try
    // block is left, on a throw too, so each catch handler shows its message with the button
    // enabled and busy cleared.
    ~TChangeRun() {
        g_boBusy = false;
        FDlg.BitBtnOK->setEnabled(true);
        FImages.OnBeginRead = FBegin;
        FImages.OnRead = FRead;
        FImages.OnEndRead = FEnd;
    }
    // Without copying, the saved handlers are restored exactly once.
    TChangeRun(const TChangeRun&) = delete;
    TChangeRun& operator=(const TChangeRun&) = delete;

private:
    TFrmChangePassword& FDlg;
    TGameImages& FImages;
    TNotifyEvent FBegin, FRead, FEnd;
};

} // namespace

TFrmChangePassword::TFrmChangePassword(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("Pak文件密码修改"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    auto* Grid = new QGridLayout();
    Grid->setContentsMargins(16, 12, 16, 8);
    Label1 = new QLabel(QStringLiteral("新密码:"), this);
    EditPassword = new QLineEdit(this);
    EditPassword->setEchoMode(QLineEdit::Password);
    Label1->setBuddy(EditPassword);
    CheckBoxBack = new QCheckBox(QStringLiteral("备份原文件"), this);
    CheckBoxBack->setChecked(true);
    BitBtnOK = new QPushButton(QStringLiteral("开始修改"), this);
    BitBtnOK->setDefault(true); // Return confirms
    Grid->addWidget(Label1, 0, 0);
    // The password field spans columns 1 and 2; the checkbox and the button share row 1 below it.
    Grid->addWidget(EditPassword, 0, 1, 1, 2);
    Grid->addWidget(CheckBoxBack, 1, 1);
    Grid->addWidget(BitBtnOK, 1, 2);
    Layout->addLayout(Grid);
    Layout->addStretch(1);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setValue(0);
    Layout->addWidget(ProgressBar);
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    setFixedSize(348, 139);
}

// CanClose returns this, so close and reject are both refused while g_boBusy is set.
bool TFrmChangePassword::FormCloseQuery() const {
    return !g_boBusy;
}

void TFrmChangePassword::BeginProgress(TGameImages* Sender) {
    // A negative image count is clamped to 0 so the bar's range stays valid.
    ProgressBar->setMaximum(std::max(Sender->ImageCount(), 0));
    ProgressBar->setValue(0);
    FProgressPump.Reset();
}

void TFrmChangePassword::StepProgress(TGameImages*) {
    // Clamped so extra read events cannot overrun: with a maximum of 3, a fourth event leaves the
    // value at 3.
    ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum()));
    // Progress events are served a few dozen times a second, not once per picture.
    FProgressPump.Pump();
}

void TFrmChangePassword::EndProgress(TGameImages*) {
    // Fills the bar even when fewer read events came than ImageCount promised.
    ProgressBar->setValue(ProgressBar->maximum());
}

void TFrmChangePassword::BitBtnOKClick() {
    // Turns away a click while a change is running, including one delivered while progress events
    // are being served.
    if (g_boBusy) return;
    if (!g_GameImages) {
        ShowMessage(this, NoArchive);
        return;
    }
    // The type tag and the dynamic_cast must both agree; otherwise Pak is null and the NotPak
    // message is shown.
    auto* Pak = g_GameImages->ImageType() == t_Korvelund
                    ? dynamic_cast<TKorvelund*>(g_GameImages.get())
                    : nullptr;
    if (!Pak) {
        ShowMessage(this, NotPak);
        return;
    }
    // The default password is written back into the field, so the field shows the password that
    // was actually used.
    if (EditPassword->text().isEmpty())
        EditPassword->setText(QString::fromStdString(g_sDefaultPakPassword));
    const std::string PassWord = EditPassword->text().toStdString();

    try {
        // The guard is scoped to the try block, so it has ended before any catch body runs.
        TChangeRun Run(*this, *Pak);
        Pak->ChangePassword(PassWord, CheckBoxBack->isChecked());
    } catch (const EPakPasswordError&) {
        ShowMessage(this, QString::fromUtf8(PakPasswordRefusedMessage));
        return;
    } catch (const EReadOnlyArchive&) {
        ShowMessage(this, ReadOnlyRefusalText(ReadOnlyRefused, Pak->ReadOnlyReason()));
        return;
    } catch (const std::exception& E) {
        // The engine's messages name files, never passwords.
        WriteLog(std::string("Changing the Pak password failed: ") + E.what(), true);
        QString Why;
        // Falls back to ErrorText when no recovery callback is set or the callback declines the
        // error.
        if (!RecoverFromChangedFiles || !RecoverFromChangedFiles(E, Why)) Why = ErrorText(E);
        ShowMessage(this, ChangeFailed + QStringLiteral("\n") + Why);
        return;
    }

    // The file holds the new password: the change is done. Should the archive have failed to
    // follow it in memory and to be read again, that is told too (the main window lets it go).
    QString Lost;
    // After a success, an archive that is not Initialized failed to follow its new password in
    // memory. ReloadAfterFailedEdit reads it again, and the callback runs only when that fails,
    // adding a line to the message.
    if (!Pak->Initialized())
        ReloadAfterFailedEdit(*Pak, [&](const std::string& Reason) {
            WriteLog("The Pak archive could not be read again after its password change", true);
            Lost = QStringLiteral("\n") + ArchiveClosedText(Reason);
        });

    // The entry the look-up takes for the archive gets the new password.
    if (TPakPassword* P = FindPakPassword(Pak->FileName())) P->sPassWord = PassWord;
    // The change stands whether or not the save works; a failed save only adds its line, and Lost
    // always comes last.
    if (SavePakPasswords())
        ShowMessage(this, ChangeDone + Lost);
    else
        ShowMessage(this, ChangeDone + QStringLiteral("\n") + PakListSaveFailedMessage + Lost);
}
