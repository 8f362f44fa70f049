#pragma once
// TFrmPassword: the Pak password list ("Pak补丁密码管理"). The grid shows g_PakPasswords, one
// row per entry (number, Pak file, password in plain text: showing them is the window's job);
// the user adds Pak files, types passwords, clears the list or loads another list file, and
// "保存" turns the grid into the list and writes "Pak.txt".
#include "DialogBase.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

// Told when "Pak.txt" could not be written (the old file is kept).
extern const QString PakListSaveFailedMessage;

class TFrmPassword : public TDialogBase {
    Q_OBJECT
public:
    explicit TFrmPassword(QWidget* Parent = nullptr);

    // Refills the grid from the list and shows the window modally.
    void Open();
    // Rebuilds the grid from g_PakPasswords: entry k in row k + 1 as k, file, password.
    void RefStringGrid();

    // 增加: appends a row for a chosen Pak file with an empty password; the list is not
    // touched until 保存.
    void ButtonPasswordAddClick();
    // 清空: empties the list at once and cuts the grid back to the header row.
    void ButtonPasswordClearClick();
    // 导入: replaces the list with the entries of a chosen list file and refills the grid. A
    // file that cannot be read is told and leaves the list as it was.
    void ButtonPasswordLoadFileClick();
    // 保存: the rows with a file become the list (an empty password becomes the default, in
    // the grid too), what the list changed is written over "Pak.txt" as it is now (lines that
    // another program wrote meanwhile stay, SavePakPasswords) and the window closes. When
    // "Pak.txt" cannot be written the user is told and the window stays open.
    void ButtonPasswordOKClick();
    // Writes the header row.
    void FormCreate();

    // The grid's row count, header row included.
    int RowCount() const;

    QTableWidget* StringGridPak = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* ButtonPasswordAdd = nullptr;
    QPushButton* ButtonPasswordClear = nullptr;
    QPushButton* ButtonPasswordLoadFile = nullptr;
    QPushButton* ButtonPasswordOK = nullptr;
    QLabel* Label1 = nullptr;

private:
    // Row r (from 1) of the grid: its number, file and password cells.
    void SetRow(int Row, const QString& Number, const QString& File, const QString& PassWord);
    QString Cell(int Row, int Col) const;
    void SetCell(int Row, int Col, const QString& Text);

    int FOpenFilterIndex = 1;
};
