/*
 * Shows the Pak password list g_PakPasswords in an editable three-column grid and turns the grid
 * back into the list. Grid rows are counted from 1, as if under a header row: RowCount, Cell and
 * SetCell convert to the widget's rows, which start at 0. RefStringGrid rebuilds the grid from the
 * list. Add and cell edits change only the grid. Clear and Import change the list at once. Save
 * rebuilds the list from the grid before writing it.
 */
#include "PassWordManage.h"

#include "QtText.h"
#include "VShare.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

const QString PakListSaveFailedMessage = QStringLiteral("Pak.txt 保存失败 ！！！");

namespace {

// The list's grid: Tab walks from cell to cell as in any grid, and from its last cell (first
// cell with Shift+Tab) on to the dialog's next (previous) field instead of round to the other
// end, so that the buttons can be reached from the keyboard. A cell being edited is kept.
class TPasswordGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    // True when Tab in direction Next should leave the grid: on the last cell going forward, on
    // the first going back, or at once when the grid has no cells. With no current cell it is
    // false, and the grid handles the move itself.
    bool AtEnd(bool Next) const {
        if (rowCount() == 0 || columnCount() == 0) return true;
        const QModelIndex Cur = currentIndex();
        if (!Cur.isValid()) return false;
        return Next ? Cur.row() == rowCount() - 1 && Cur.column() == columnCount() - 1
                    : Cur.row() == 0 && Cur.column() == 0;
    }
    bool focusNextPrevChild(bool Next) override {
        if (AtEnd(Next)) return QWidget::focusNextPrevChild(Next);
        return QTableWidget::focusNextPrevChild(Next);
    }
    void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override {
        // Tab in the editor of the end cell: the text typed is kept (the delegate committed it
        // before) and the focus moves on out of the grid.
        const bool Next = Hint == QAbstractItemDelegate::EditNextItem;
        // Only the Tab and Shift+Tab hints on an end cell are redirected; every other case goes to
        // the grid's own closeEditor.
        if ((Next || Hint == QAbstractItemDelegate::EditPreviousItem) && AtEnd(Next)) {
            // Closing with NoHint keeps the grid from moving its current cell round to the other
            // end before the focus leaves.
            QTableWidget::closeEditor(Editor, QAbstractItemDelegate::NoHint);
            QWidget::focusNextPrevChild(Next);
            return;
        }
        QTableWidget::closeEditor(Editor, Hint);
    }
};

} // namespace

TFrmPassword::TFrmPassword(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("Pak补丁密码管理"));
    setSizeGripEnabled(true);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    // The grid starts with no rows and three columns: number, file and password. FormCreate gives
    // them their labels later.
    StringGridPak = new TPasswordGrid(0, 3, this);
    StringGridPak->verticalHeader()->hide();
    StringGridPak->verticalHeader()->setDefaultSectionSize(20);
    StringGridPak->setColumnWidth(0, 58);
    StringGridPak->setColumnWidth(1, 572);
    StringGridPak->setColumnWidth(2, 198);
    // With every edit trigger on, a cell's editor opens as soon as the cell is reached or typed
    // into.
    StringGridPak->setEditTriggers(QAbstractItemView::AllEditTriggers);
    StringGridPak->setToolTip(
        QStringLiteral("每一个Pak文件需要设置正确的读取密码，否则游戏无法正常读取该Pak文件\n"
                       "修改密码后点击保存，自动获取密码状态"));
    Layout->addWidget(StringGridPak, 1);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(40);
    auto* Buttons = new QHBoxLayout(Panel1);
    Buttons->setContentsMargins(8, 4, 8, 4);
    ButtonPasswordAdd = new QPushButton(QStringLiteral("增加"), Panel1);
    ButtonPasswordClear = new QPushButton(QStringLiteral("清空"), Panel1);
    ButtonPasswordLoadFile = new QPushButton(QStringLiteral("导入"), Panel1);
    ButtonPasswordOK = new QPushButton(QStringLiteral("保存"), Panel1);
    Label1 = new QLabel(
        QStringLiteral("可以直接把其他工具保存的“Pak.txt”\n放到本程序目录里就可以读取"), Panel1);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    // The hint takes the room the buttons leave (they stand at the right); on a narrow screen
    // it gives way, not the buttons.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Buttons->addWidget(Label1, 1);
    for (QPushButton* B :
         {ButtonPasswordAdd, ButtonPasswordClear, ButtonPasswordLoadFile, ButtonPasswordOK}) {
        // Auto-default is off on each button, so only 保存, made default below, answers Return.
        B->setAutoDefault(false);
        Buttons->addWidget(B);
    }
    ButtonPasswordOK->setDefault(true); // Return confirms
    Layout->addWidget(Panel1);
    MarkFocusedButtons();

    connect(ButtonPasswordAdd, &QPushButton::clicked, this, [this] { ButtonPasswordAddClick(); });
    connect(ButtonPasswordClear, &QPushButton::clicked, this,
            [this] { ButtonPasswordClearClick(); });
    connect(ButtonPasswordLoadFile, &QPushButton::clicked, this,
            [this] { ButtonPasswordLoadFileClick(); });
    connect(ButtonPasswordOK, &QPushButton::clicked, this, [this] { ButtonPasswordOKClick(); });

    resize(919, 440);
    FormCreate();
}

void TFrmPassword::FormCreate() {
    StringGridPak->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("文件"), QStringLiteral("密码")});
}

void TFrmPassword::Open() {
    // The grid is rebuilt on every opening, so unsaved rows or edits left from an earlier opening
    // are dropped.
    RefStringGrid();
    ShowModal();
}

int TFrmPassword::RowCount() const {
    // This is one more than the widget's row count. With two entries the widget holds rows 0 and
    // 1, this gives 3, and the data rows are 1 and 2.
    return StringGridPak->rowCount() + 1;
}

QString TFrmPassword::Cell(int Row, int Col) const {
    // Row 1 is the widget's row 0. A cell that was never set has no item and reads as an empty
    // string.
    const QTableWidgetItem* Item = StringGridPak->item(Row - 1, Col);
    return Item ? Item->text() : QString();
}

void TFrmPassword::SetCell(int Row, int Col, const QString& Text) {
    if (QTableWidgetItem* Item = StringGridPak->item(Row - 1, Col))
        Item->setText(Text);
    else
        StringGridPak->setItem(Row - 1, Col, new QTableWidgetItem(Text));
}

void TFrmPassword::SetRow(int Row, const QString& Number, const QString& File,
                          const QString& PassWord) {
    SetCell(Row, 0, Number);
    SetCell(Row, 1, File);
    SetCell(Row, 2, PassWord);
}

void TFrmPassword::RefStringGrid() {
    StringGridPak->clearContents();
    // clearContents drops the items but keeps the rows. setRowCount then fits the row count to the
    // list, so an empty list leaves no data rows.
    StringGridPak->setRowCount(int(g_PakPasswords.size()));
    for (size_t k = 0; k < g_PakPasswords.size(); ++k)
        SetRow(int(k) + 1, QString::number(k), Q(g_PakPasswords[k].sFileName),
               Q(g_PakPasswords[k].sPassWord));
}

void TFrmPassword::ButtonPasswordAddClick() {
    FOpenFilterIndex = 1;
    const QString File = Prompts().OpenFile(this, QStringLiteral("打开"), QString(),
                                            QStringLiteral("Pak文件|*.Pak"), FOpenFilterIndex);
    if (File.isEmpty()) return;
    // The row count grows first, so RowCount() - 1 is the new last row. Its number is RowCount():
    // with two rows shown, the new row is row 3 and is numbered 4, until a refill renumbers it.
    StringGridPak->setRowCount(StringGridPak->rowCount() + 1);
    const int Row = RowCount() - 1;
    SetRow(Row, QString::number(RowCount()), File, QString());
}

void TFrmPassword::ButtonPasswordClearClick() {
    g_PakPasswords.clear();
    StringGridPak->clearContents();
    StringGridPak->setRowCount(0);
}

void TFrmPassword::ButtonPasswordLoadFileClick() {
    FOpenFilterIndex = 1;
    const QString File = Prompts().OpenFile(this, QStringLiteral("打开"), QString(),
                                            QStringLiteral("文本文件|*.txt"), FOpenFilterIndex);
    if (File.isEmpty()) return;
    // The list is copied before loading so the catch can put it back; only std::exception is
    // caught. The grid is refilled in both cases.
    std::vector<TPakPassword> Old = g_PakPasswords;
    try {
        LoadPakPasswords(S(File));
    } catch (const std::exception& E) {
        // A list file that cannot be read leaves the list as it was.
        g_PakPasswords = std::move(Old);
        WriteLog(std::string("Loading a password list failed: ") + E.what(), true);
        ShowMessage(this, QStringLiteral("导入失败 ！！！\n") + File);
    }
    RefStringGrid();
}

void TFrmPassword::ButtonPasswordOKClick() {
    // The list is cleared and rebuilt from the grid alone. Each data row from 1 to RowCount() - 1
    // whose file cell is not empty adds one entry, in grid order. Rows without a file are skipped,
    // whatever their password.
    g_PakPasswords.clear();
    const QString Default = Q(g_sDefaultPakPassword);
    for (int Row = 1; Row < RowCount(); ++Row) {
        const QString File = Cell(Row, 1);
        if (File.isEmpty()) continue;
        QString PassWord = Cell(Row, 2);
        if (PassWord.isEmpty()) {
            PassWord = Default;
            SetCell(Row, 2, PassWord);
        }
        g_PakPasswords.push_back({S(File), S(PassWord)});
    }
    // The refill renumbers the rows from 0 and drops the rows without a file before the save is
    // tried.
    RefStringGrid();
    // If the save fails, the list already holds the grid's entries. Confirm is not called, the
    // dialog stays open, and 保存 can be pressed again.
    if (!SavePakPasswords()) {
        ShowMessage(this, PakListSaveFailedMessage);
        return;
    }
    Confirm();
}
