#pragma once
// Base of the programs' own dialogs: confirming closes with modal result 10 (mrConfirm),
// cancelling with the framework's reject. Callers treat only 10 as confirmation.
#include "Prompts.h"

#include <QDialog>

class QButtonGroup;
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
    // Makes every opening start in Field, whatever had the focus when the dialog closed last;
    // the text of a spin box or line edit is selected: what is typed replaces it. A disabled
    // Field hands over to the next enabled field in tab order.
    void SetFirstField(QWidget* Field) { FFirstField = Field; }
    // Makes every opening start on the choice of Choice: its checked button (its first when
    // none is checked).
    void SetFirstField(QButtonGroup* Choice) { FFirstChoice = Choice; }
    void showEvent(QShowEvent* Event) override;
    // The push button that has the focus (the dialog's and those of the message boxes it
    // shows) is framed in the highlight colour, plainly to be seen.
    void MarkFocusedButtons();

private:
    // Whether an opening may start in Field: enabled, shown and reached by Tab.
    bool CanStartIn(const QWidget* Field) const;
    // Children of the dialog; neither: Qt's choice.
    QWidget* FFirstField = nullptr;
    QButtonGroup* FFirstChoice = nullptr;
};
