#pragma once
// TFrmChangePassword: changes the password of the open Pak archive ("Pak文件密码修改"),
// optionally after a backup copy ("<file>.bak"), then gives the archive's entry of the
// password list the new password and writes that change over "Pak.txt" as it is now
// (SavePakPasswords). The window cannot be closed while the change runs.
#include "DialogBase.h"

#include "EventPump.h"

#include <exception>
#include <functional>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TGameImages;

class TFrmChangePassword : public TDialogBase {
    Q_OBJECT
public:
    explicit TFrmChangePassword(QWidget* Parent = nullptr);

    // 开始修改: re-enciphers the open Pak archive for EditPassword's text (empty: the default
    // password, written back into the field). Refused with a message when no archive or no
    // Pak archive is open; does nothing while g_boBusy is set. A failed change (the backup
    // copy included) is told with its reason and leaves the file, the archive, the list and
    // "Pak.txt" as they were. Once the file holds the new password the change is done: the
    // list and "Pak.txt" take it, also when the archive had to be read again from the file
    // (an archive that could not be is told and left closed, not Initialized). g_boBusy is
    // clear and the archive's progress events are restored afterwards in every case.
    void BitBtnOKClick();
    // Closing is allowed only while g_boBusy is clear.
    bool FormCloseQuery() const;
    // Set by the main window: after a change refused because another program changed or
    // removed the file, reads the archive again (or lets it go) and says what happened in
    // its Text; false for any other error.
    std::function<bool(const std::exception&, QString& Text)> RecoverFromChangedFiles;

    // The archive's progress events during the change.
    void BeginProgress(TGameImages* Sender);
    void StepProgress(TGameImages* Sender);
    void EndProgress(TGameImages* Sender);

    QLabel* Label1 = nullptr; // "新密码:"
    QLineEdit* EditPassword = nullptr;
    QCheckBox* CheckBoxBack = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    bool CanClose() const override { return FormCloseQuery(); }

private:
    TEventThrottle FProgressPump;
};
