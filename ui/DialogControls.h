#pragma once
// Small builders for the editors' dialog controls: radio groups whose items are numbered
// from 0 in order, the numeric offset edits and the OK/Cancel row.
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>

#include <cstdint>
#include <limits>

namespace dialogcontrols {

// A group box titled Title holding one radio button per item, laid out in Columns columns;
// Items receives the buttons with their ids 0, 1, ... Item Checked starts checked.
inline QGroupBox* MakeRadioGroup(QWidget* Parent, const QString& Title, const QStringList& Texts,
                                 int Columns, int Checked, QButtonGroup*& Items) {
    auto* Box = new QGroupBox(Title, Parent);
    auto* Grid = new QGridLayout(Box);
    Grid->setContentsMargins(6, 2, 6, 2);
    Items = new QButtonGroup(Box);
    for (int i = 0; i < int(Texts.size()); ++i) {
        auto* B = new QRadioButton(Texts[i], Box);
        Items->addButton(B, i);
        Grid->addWidget(B, i / Columns, i % Columns);
        if (i == Checked) B->setChecked(true);
    }
    return Box;
}

// Replaces the radio buttons of Group (and of Buttons, their ids 0, 1, ...) by Items in
// Columns columns; item Checked is checked when it exists.
inline void SetRadioItems(QGroupBox* Group, QButtonGroup* Buttons, const QStringList& Items,
                          int Columns, int Checked) {
    // The new buttons take the old ones' place in the Tab order: after the last field before
    // them that takes the focus (none: they are the dialog's first, and new ones go last).
    QWidget* Before = Group;
    if (!Buttons->buttons().isEmpty()) Before = Buttons->buttons().front();
    do
        Before = Before->previousInFocusChain();
    while (Before != Group->window() &&
           (Before->focusPolicy() == Qt::NoFocus || Group->isAncestorOf(Before)));
    if (Before == Group->window()) Before = nullptr;
    for (QAbstractButton* B : Buttons->buttons()) {
        Buttons->removeButton(B);
        delete B;
    }
    auto* Layout = qobject_cast<QGridLayout*>(Group->layout());
    if (!Layout) {
        Layout = new QGridLayout(Group);
        Layout->setContentsMargins(8, 2, 8, 2);
        Layout->setSpacing(2);
    }
    for (int i = 0; i < Items.size(); ++i) {
        auto* B = new QRadioButton(Items[i], Group);
        Buttons->addButton(B, i);
        Layout->addWidget(B, i / Columns, i % Columns);
        if (Before) QWidget::setTabOrder(Before, B);
        Before = B;
    }
    if (QAbstractButton* B = Buttons->button(Checked)) B->setChecked(true);
}

// Makes Tab move through Fields in the order given; a group box in the list stands for the
// fields inside it, in their own order.
inline void ChainTabOrder(const QList<QWidget*>& Fields) {
    QList<QWidget*> Chain;
    for (QWidget* W : Fields) {
        if (auto* Box = qobject_cast<QGroupBox*>(W))
            Chain += Box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        else
            Chain << W;
    }
    // Qt links only widgets that take the focus.
    Chain.removeIf([](QWidget* W) { return W->focusPolicy() == Qt::NoFocus; });
    for (qsizetype i = 0; i + 1 < Chain.size(); ++i)
        QWidget::setTabOrder(Chain[i], Chain[i + 1]);
}

inline void SetItemIndex(QButtonGroup* Items, int Index) {
    if (QAbstractButton* B = Items->button(Index)) B->setChecked(true);
}

// An offset edit: whole numbers in the range the archive formats store (16 bits, signed).
inline QSpinBox* MakeOffsetEdit(QWidget* Parent) {
    auto* E = new QSpinBox(Parent);
    E->setRange(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    E->setValue(0);
    return E;
}

// The "图片编号" group of the dialogs that act on a range of entries: "起始编号:" with the
// start edit and "结束编号:" with the stop edit, each EditWidth pixels wide, for whole numbers
// of any size without arrows. The caller places the group.
inline QGroupBox* MakeIndexGroup(QWidget* Parent, int EditWidth, QLabel*& StartLabel,
                                 QSpinBox*& Start, QLabel*& StopLabel, QSpinBox*& Stop) {
    auto* Group = new QGroupBox(QStringLiteral("图片编号"), Parent);
    StartLabel = new QLabel(QStringLiteral("起始编号:"), Group);
    StartLabel->setGeometry(6, 22, 60, 20);
    Start = new QSpinBox(Group);
    Start->setGeometry(64, 20, EditWidth, 22);
    const int StopLeft = 64 + EditWidth + 6;
    StopLabel = new QLabel(QStringLiteral("结束编号:"), Group);
    StopLabel->setGeometry(StopLeft, 22, 60, 20);
    Stop = new QSpinBox(Group);
    Stop->setGeometry(StopLeft + 58, 20, EditWidth, 22);
    for (QSpinBox* E : {Start, Stop}) {
        E->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        E->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    return Group;
}

// The row of "确定" (the default button, so Return confirms) and "取消" at the right,
// added below everything else in Layout, a layout of Parent.
inline void AddOkCancelRow(QBoxLayout* Layout, QWidget* Parent, QPushButton*& OK,
                           QPushButton*& Cancel) {
    auto* Buttons = new QHBoxLayout();
    OK = new QPushButton(QStringLiteral("确定"), Parent);
    Cancel = new QPushButton(QStringLiteral("取消"), Parent);
    OK->setDefault(true);
    Buttons->addStretch(1);
    Buttons->addWidget(OK);
    Buttons->addWidget(Cancel);
    Layout->addStretch(1);
    Layout->addLayout(Buttons);
}

} // namespace dialogcontrols
