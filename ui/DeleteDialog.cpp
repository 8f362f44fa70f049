/*
 * Implements the delete dialog. The constructor lays out a fixed-size form, and Open presets both
 * index edits and shows it modally. BitBtnOKClick holds the busy flag and lets AdjustDeleteRange
 * fit the range. It then runs Delete or Fill, with DeleteProgress advancing the bar one step per
 * entry through the throttled pump. On failure it reads the archive back through
 * RecoverAfterFailedRun, marking FArchiveLost when that fails. Each click past the first checks
 * ends by closing the dialog.
 */
#include "DeleteDialog.h"
#include "ErrorText.h"

#include "DialogControls.h"
#include "EditRecovery.h"
#include "GameImages.h"
#include "Prompts.h"
#include "RangeRules.h"
#include "VShare.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <exception>

using namespace dialogcontrols;

namespace {

const QString DeleteDone = QStringLiteral("图片删除成功 ！！！");
const QString DeleteFailed = QStringLiteral("图片删除失败 ！！！");

} // namespace

TDeleteDialog::TDeleteDialog(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("删除图片"));
    setFixedSize(274, 152);

    GroupBox1 = MakeIndexGroup(this, 60, RzLabel1, EditX, RzLabel2, EditY);
    GroupBox1->setGeometry(8, 4, 258, 50);

    RadioGroup = MakeRadioGroup(this, QStringLiteral("删除方式"),
                                {QStringLiteral("彻底删除"), QStringLiteral("空图片代替")}, 2, 0,
                                RadioGroupItems);
    RadioGroup->setGeometry(8, 58, 258, 44);

    BitBtnOK = new QPushButton(QStringLiteral("确定"), this);
    BitBtnOK->setGeometry(50, 108, 75, 25);
    BitBtnClose = new QPushButton(QStringLiteral("取消"), this);
    BitBtnClose->setGeometry(150, 108, 75, 25);
    BitBtnOK->setAutoDefault(false);
    BitBtnClose->setAutoDefault(false);
    BitBtnOK->setDefault(true); // Return confirms
    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    // The bar spans the full 274 width along the last 12 pixels of the 152-pixel height.
    ProgressBar->setGeometry(0, 152 - 12, 274, 12);

    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    // Each opening starts in the first index field.
    SetFirstField(EditX);
}

int TDeleteDialog::Mode() const {
    return RadioGroupItems->checkedId();
}

void TDeleteDialog::SetMode(int Index) {
    SetItemIndex(RadioGroupItems, Index);
}

void TDeleteDialog::Open(int nIndex) {
    // FArchiveLost is reset at each opening, so ArchiveLost reports only runs of this showing.
    FArchiveLost = false;
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    EditX->setValue(nIndex);
    EditY->setValue(nIndex);
    QCoreApplication::processEvents();
    ShowModal();
}

void TDeleteDialog::DeleteProgress(TGameImages*) {
    // Because BitBtnOKClick sets the range to the entry count, one call per entry fills the bar
    // exactly.
    ProgressBar->setValue(ProgressBar->value() + 1);
    FProcessPump.Pump();
}

void TDeleteDialog::BitBtnOKClick() {
    // An archive lost by an earlier run is closed: nothing more is done to it.
    if (!g_GameImages || g_boBusy || FArchiveLost) return;
    // A read-only archive is refused before the busy flag is taken, so nothing runs.
    if (g_GameImages->ReadOnly()) {
        ShowMessage(this, ReadOnlyRefusalText(ReadOnlyRefused, g_GameImages->ReadOnlyReason()));
        // As after any answer of a run: left open behind the box, Return would confirm it
        // again.
        close();
        return;
    }
    bool Used = false, Done = false;
    // The user reads Failure; the log takes an error's English text.
    std::string Failure, Logged;
    {
        TBusyGuard Busy;
        // Both buttons stay disabled until the run ends, so neither a second run nor a close can
        // start mid-run.
        BitBtnOK->setEnabled(false);
        BitBtnClose->setEnabled(false);
        TGameImages& Images = *g_GameImages;
        int Start = EditX->value(), Stop = EditY->value();
        // When AdjustDeleteRange returns false, nothing runs and the dialog closes without a
        // message.
        Used = AdjustDeleteRange(Images.ImageCount(), Start, Stop);
        if (Used) {
            const int Mode = this->Mode();
            // Only deletion removes entries, so a selection inside the range is cleared. For
            // example, a selection of 5 with range 3..7 becomes -1. Filling keeps the selection.
            if (Mode == 0 && g_nSelectIndex >= Start && g_nSelectIndex <= Stop) g_nSelectIndex = -1;
            // The range 3..7 gives 5 steps.
            ProgressBar->setRange(0, Stop - Start + 1);
            ProgressBar->setValue(0);
            // Resetting the throttle makes its timing start at this run.
            FProcessPump.Reset();
            QCoreApplication::processEvents();
            const TNotifyEvent Progress = [this](TGameImages* Sender) { DeleteProgress(Sender); };
            // Nothing is written by a failed run (the archive saves crash-safely); the records
            // in memory are read back from the files so that they match them again, and told
            // as the window's own edits tell them.
            bool Lost = false, Recovered = false;
            try {
                // Mode 1 fills; any other checked item deletes.
                Done = Mode == 1 ? Images.Fill(Start, Stop, Progress)
                                 : Images.Delete(Start, Stop, Progress);
                // A false result without an exception counts as an invalid range.
                if (!Done) Failure = "图片范围无效";
            } catch (const std::exception& E) {
                Logged = E.what();
                Failure = ErrorTextUtf8(E);
                // Recovered marks that recovery already ran with the exception. A false result or
                // a non-standard exception is recovered once below, without one.
                Lost = RecoverAfterFailedRun(Images, Recovery, &E, Failure);
                Recovered = true;
            } catch (...) {
                Failure = "未知错误";
            }
            if (!Done && !Recovered)
                Lost = RecoverAfterFailedRun(Images, Recovery, nullptr, Failure);
            if (Lost) {
                // The lost state is kept so that later clicks do nothing.
                FArchiveLost = true;
                if (!Logged.empty()) Logged += "; the archive could not be read again";
            }
        }
        BitBtnOK->setEnabled(true);
        BitBtnClose->setEnabled(true);
    }
    if (Used) {
        if (Done) {
            ShowMessage(this, DeleteDone);
        } else {
            // The English error text is logged when there is one; otherwise the shown reason is.
            LogFailure(Logged.empty() ? Failure : Logged);
            ShowMessage(this, DeleteFailed + "\n" + QString::fromStdString(Failure));
        }
    }
    close();
}

void TDeleteDialog::BitBtnCloseClick() {
    close();
}

bool TDeleteDialog::CanClose() const {
    return !g_boBusy;
}
