#include "ConvertDlgBase.h"
#include "ErrorText.h"

#include "DialogControls.h"
#include "PakRecords.h"
#include "Prompts.h"
#include "VShare.h"
#include "WindowPlacement.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

TConvertDlgBase::TConvertDlgBase(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("数据转换"));
    RzLabel = new QLabel(QStringLiteral("旧文件:"), this);
    EditFileDir = new QLineEdit(this);
    EditFileDirButton = new QToolButton(this);
    EditFileDirButton->setText(QStringLiteral("..."));
    RzLabel1 = new QLabel(QStringLiteral("新文件:"), this);
    EditSaveDir = new QLineEdit(this);
    EditSaveDirButton = new QToolButton(this);
    EditSaveDirButton->setText(QStringLiteral("..."));

    GroupBox1 = new QGroupBox(QStringLiteral("设置密码"), this);
    Label1 = new QLabel(QStringLiteral("密码:"), GroupBox1);
    EditPassWord = new QLineEdit(GroupBox1);
    EditPassWord->setEchoMode(QLineEdit::Password);

    BitBtnOK = new QPushButton(QStringLiteral("转换"), this);
    BitBtnClose = new QPushButton(QStringLiteral("取消"), this);
    BitBtnOK->setAutoDefault(false);
    BitBtnClose->setAutoDefault(false);
    BitBtnOK->setDefault(true); // Return confirms
    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);

    connect(EditFileDirButton, &QToolButton::clicked, this, [this] { EditFileDirButtonClick(); });
    connect(EditSaveDirButton, &QToolButton::clicked, this, [this] { EditSaveDirButtonClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
}

void TConvertDlgBase::PlaceFileRows(int Top, int Width) {
    const int Edit = Width - 27;
    RzLabel->setGeometry(8, Top, 200, 18);
    EditFileDir->setGeometry(8, Top + 18, Edit, 22);
    EditFileDirButton->setGeometry(10 + Edit, Top + 18, 25, 22);
    RzLabel1->setGeometry(8, Top + 46, 200, 18);
    EditSaveDir->setGeometry(8, Top + 64, Edit, 22);
    EditSaveDirButton->setGeometry(10 + Edit, Top + 64, 25, 22);
}

void TConvertDlgBase::PlacePassword(int Top, int Width) {
    GroupBox1->setGeometry(8, Top, Width, 56);
    Label1->setGeometry(10, 24, 40, 20);
    EditPassWord->setGeometry(52, 22, Width - 63, 22);
}

void TConvertDlgBase::PlaceBottom(int Width, int Height, int ButtonTop) {
    if (!FScroll) {
        // The fields made so far (all of them: the dialog places them before it first shows)
        // move onto the scrolled body, the buttons and the bar onto the strip below it; each
        // keeps its place. Body and strip are inside the dialog first, so that the order Tab
        // takes stays as it was set.
        FScroll = new QScrollArea(this);
        FScroll->setFrameShape(QFrame::NoFrame);
        // Only the fields take the focus: neither the box nor its viewport (which hands its
        // focus to the box) is a stop of its own.
        FScroll->setFocusPolicy(Qt::NoFocus);
        FScroll->viewport()->setFocusProxy(nullptr);
        FBody = new QWidget;
        FScroll->setWidget(FBody);
        FBottom = new QWidget(this);
        for (QWidget* W : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (W == FScroll || W == FBottom) continue;
            const bool Hidden = W->isHidden() && W->testAttribute(Qt::WA_WState_ExplicitShowHide);
            const bool Bottom = W == BitBtnOK || W == BitBtnClose || W == ProgressBar;
            W->setParent(Bottom ? FBottom : FBody);
            W->setVisible(!Hidden);
        }
        auto* Layout = new QVBoxLayout(this);
        Layout->setContentsMargins(0, 0, 0, 0);
        Layout->setSpacing(0);
        Layout->addWidget(FScroll, 1);
        Layout->addWidget(FBottom);
    }
    FBody->setFixedSize(Width, ButtonTop);
    // Where the height is cut, the strip keeps no more room than the buttons and the bar need,
    // and the vertical scroll bar takes its width beside the fields.
    QSize Size = SizeInsideScreen(*this, QSize(Width, Height));
    const bool Cut = Size.height() < Height;
    const int Bar = FScroll->verticalScrollBar()->sizeHint().width();
    if (Cut) Size = SizeInsideScreen(*this, QSize(Width + Bar, Size.height()));
    const int Strip = Cut ? std::min(Height - ButtonTop, 25 + 8 + 14) : Height - ButtonTop;
    FBottom->setFixedHeight(Strip);
    BitBtnOK->setGeometry(60, 0, 75, 25);
    BitBtnClose->setGeometry(170, 0, 75, 25);
    ProgressBar->setGeometry(0, Strip - 14, Size.width(), 14);
    setMaximumSize(Cut ? Width + Bar : Width, Height);
    resize(Size);
}

void TConvertDlgBase::OrderTabs(const QList<QWidget*>& Top, const QList<QWidget*>& Middle) {
    dialogcontrols::ChainTabOrder(
        Top + QList<QWidget*>{EditFileDir, EditFileDirButton, EditSaveDir, EditSaveDirButton} +
        Middle + QList<QWidget*>{EditPassWord, BitBtnOK, BitBtnClose});
}

void TConvertDlgBase::ShowProgress(int Index, int Count, TEventThrottle& Pump) {
    // The caption and the bar follow at a bounded rate, and always reach the end.
    if (!Pump.Due() && Index != Count - 1) return;
    ProgressBar->setValue(Index + 1);
    setWindowTitle(QString::asprintf("数据转换(%d/%d)", Index + 1, Count));
    QCoreApplication::processEvents();
}

void TConvertDlgBase::WatchTypes() {
    FLockedWhileBusy.push_back(RadioGroup);
    connect(RadioGroupItems, &QButtonGroup::idClicked, this, [this] { RadioGroupClick(); });
}

int TConvertDlgBase::Kind() const {
    return RadioGroupItems->checkedId();
}

void TConvertDlgBase::SetKind(int Index) {
    dialogcontrols::SetItemIndex(RadioGroupItems, Index);
    RadioGroupClick();
}

int TConvertDlgBase::Compression() const {
    return RadioGroup1Items->checkedId();
}

int TConvertDlgBase::Open() {
    setWindowTitle(QStringLiteral("数据转换"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    return ShowModal();
}

void TConvertDlgBase::SetControlsEnabled(bool Enabled) {
    for (QWidget* W :
         {static_cast<QWidget*>(BitBtnOK), static_cast<QWidget*>(BitBtnClose),
          static_cast<QWidget*>(EditFileDir), static_cast<QWidget*>(EditFileDirButton),
          static_cast<QWidget*>(EditSaveDir), static_cast<QWidget*>(EditSaveDirButton)})
        W->setEnabled(Enabled);
    for (QWidget* W : FLockedWhileBusy)
        W->setEnabled(Enabled);
}

void TConvertDlgBase::BitBtnOKClick() {
    if (g_boBusy) return;
    bool Done = false, Cancelled = false;
    std::string Failure;
    // The English text of an error, for the log; the user reads Failure.
    std::string Logged;
    {
        TBusyGuard Busy;
        SetControlsEnabled(false);
        try {
            Done = RunConvert(EditFileDir->text().trimmed().toStdString(),
                              EditSaveDir->text().trimmed().toStdString(), Failure, Cancelled);
        } catch (const std::exception& E) {
            Failure = ErrorTextUtf8(E);
            Logged = E.what();
        } catch (...) {
            Failure = "未知错误";
        }
        SetControlsEnabled(true);
    }
    if (Cancelled) return;
    if (Done) {
        ShowMessage(this, QStringLiteral("转换成功 ！！！"));
        return;
    }
    ConversionFailed(Logged.empty() ? Failure : Logged);
    ShowMessage(this, QStringLiteral("转换失败 ！！！\n") + QString::fromStdString(Failure));
}

void TConvertDlgBase::BitBtnCloseClick() {
    close();
}

bool TConvertDlgBase::CanClose() const {
    return !g_boBusy;
}
