#pragma once
// Base of the programs' own dialogs: confirming closes with modal result 10 (mrConfirm),
// cancelling with the framework's reject. Callers treat only 10 as confirmation.
#include "Prompts.h"

#include <QDialog>

class QAbstractSpinBox;
class QShowEvent;

class TDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit TDialogBase(QWidget* Parent = nullptr);

    // Closes the dialog as confirmed (modal result 10).
    void Confirm() { done(mrConfirm); }
    // Closes the dialog as cancelled.
    void Cancel() { reject(); }
    // Shows the dialog modally through the prompt interface; its modal result.
    int ShowModal() { return Prompts().Exec(*this); }

public slots:
    // Cancelling (Escape included) is refused while CanClose is false.
    void reject() override;

protected:
    // Whether the dialog may close now; dialogs that run long work refuse while it runs.
    virtual bool CanClose() const { return true; }
    // The close box is refused while CanClose is false.
    void closeEvent(QCloseEvent* Event) override;
    // Makes every opening start in Field with its text selected, whatever had the focus when
    // the dialog closed last: typed numbers replace it.
    void SetFirstField(QAbstractSpinBox* Field) { FFirstField = Field; }
    void showEvent(QShowEvent* Event) override;

private:
    QAbstractSpinBox* FFirstField = nullptr; // a child of the dialog; none: Qt's choice
};
