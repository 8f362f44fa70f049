/*
 * Builds a fixed-size batch import dialog with hand-placed widgets and keeps their enabled state
 * and labels consistent with the choices made in it. Four groups of choices drive it: the content
 * to import (pictures and offsets, pictures only, offsets only, or empty pictures), the start and
 * end numbers, the import mode (append, insert by number, overwrite by number), and where offsets
 * come from. RadioGroup1Click is the single place that re-derives which fields apply, and it runs
 * on every click in the content or mode groups and after SetContent or SetMode. ShowForRange fills
 * the numbers and the compression choices before each modal showing.
 */
#include "BatchImportDlg.h"

#include "DialogControls.h"
#include "ErrorText.h"
#include "GameImages.h"
#include "HUtil32.h"
#include "VShare.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

using dialogcontrols::SetRadioItems;

namespace {

// Places a titled group box at fixed pixel coordinates, as every group in the dialog is.
QGroupBox* NewGroup(QWidget* Parent, const QString& Title, int X, int Y, int W, int H) {
    auto* G = new QGroupBox(Title, Parent);
    G->setGeometry(X, Y, W, H);
    return G;
}

} // namespace

TBatchImportDlgBase::TBatchImportDlgBase(QWidget* Parent) : TDialogBase(Parent) {
    setWindowTitle(QStringLiteral("批量导入图片"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    RadioGroup1 = NewGroup(this, QStringLiteral("导入内容"), 8, 4, 329, 46);
    RadioGroup1Items = new QButtonGroup(this);
    // The button ids follow the order of the items, which RadioGroup1Click relies on when it
    // treats id 3 as empty pictures.
    SetRadioItems(RadioGroup1, RadioGroup1Items,
                  {QStringLiteral("图片和坐标"), QStringLiteral("图片"), QStringLiteral("坐标"),
                   QStringLiteral("空图片")},
                  4, 0);

    RzLabel = new QLabel(QStringLiteral("图片所在文件夹:"), this);
    RzLabel->setGeometry(8, 54, 200, 18);
    EditFileDir = new QLineEdit(this);
    EditFileDir->setGeometry(8, 72, 302, 22);
    EditFileDirButton = new QToolButton(this);
    EditFileDirButton->setText(QStringLiteral("..."));
    EditFileDirButton->setGeometry(312, 72, 25, 22);

    GroupBox2 = NewGroup(this, QStringLiteral("图片索引号"), 8, 98, 329, 50);
    RzLabel1 = new QLabel(QStringLiteral("起始编号:"), GroupBox2);
    RzLabel1->setGeometry(8, 22, 70, 20);
    EditX = new QSpinBox(GroupBox2);
    EditX->setGeometry(80, 20, 80, 22);
    RzLabel2 = new QLabel(QStringLiteral("结束编号:"), GroupBox2);
    RzLabel2->setGeometry(168, 22, 70, 20);
    EditY = new QSpinBox(GroupBox2);
    EditY->setGeometry(240, 20, 80, 22);
    // The full int range with no arrow buttons means the numbers are typed, and no value is
    // clamped by the box.
    for (QSpinBox* E : {EditX, EditY}) {
        E->setRange(INT_MIN, INT_MAX);
        E->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    // Starts disabled to match mode 0, append, which has no use for numbers.
    GroupBox2->setEnabled(false);

    RadioGroup3 = NewGroup(this, QStringLiteral("导入方式"), 8, 152, 329, 46);
    RadioGroup3Items = new QButtonGroup(this);
    SetRadioItems(
        RadioGroup3, RadioGroup3Items,
        {QStringLiteral("从尾部添加"), QStringLiteral("按编号插入"), QStringLiteral("按编号覆盖")},
        3, 0);

    GroupBox4 = NewGroup(this, QStringLiteral("坐标获得方式"), 8, 202, 329, 50);
    RadioButton1 = new QRadioButton(QStringLiteral("同名坐标文件"), GroupBox4);
    RadioButton1->setGeometry(8, 22, 110, 20);
    RadioButton2 = new QRadioButton(QStringLiteral("相同坐标"), GroupBox4);
    RadioButton2->setGeometry(124, 22, 90, 20);
    RadioButton1->setChecked(true);
    EditXY = new QLineEdit(QStringLiteral("0,0"), GroupBox4);
    EditXY->setGeometry(220, 20, 100, 22);

    RadioGroup2 = NewGroup(this, QStringLiteral("是否压缩"), 8, 256, 329, 40);
    RadioGroup2Items = new QButtonGroup(this);
    SetRadioItems(RadioGroup2, RadioGroup2Items, {QStringLiteral("不压缩"), QStringLiteral("压缩")},
                  2, 0);
    // Stays hidden until ShowForRange is told whether compression applies.
    RadioGroup2->hide();

    BitBtnOK = new QPushButton(QStringLiteral("确定"), this);
    BitBtnClose = new QPushButton(QStringLiteral("取消"), this);
    // With auto-default off, focusing Cancel cannot make it the default, so Return keeps going to
    // OK.
    BitBtnOK->setAutoDefault(false);
    BitBtnClose->setAutoDefault(false);
    BitBtnOK->setDefault(true); // Return confirms
    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);

    // Every opening starts in the folder field (the start number when the content is 空图片).
    SetFirstField(EditFileDir);
    // Both groups feed one handler because which fields apply depends on the content and the mode
    // together.
    connect(RadioGroup1Items, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
    connect(RadioGroup3Items, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
}

int TBatchImportDlgBase::Content() const {
    return RadioGroup1Items->checkedId();
}
int TBatchImportDlgBase::Mode() const {
    return RadioGroup3Items->checkedId();
}
int TBatchImportDlgBase::Compression() const {
    return RadioGroup2Items->checkedId();
}
void TBatchImportDlgBase::SetContent(int Index) {
    // An index with no button leaves the check unchanged, but the fields are still refreshed to
    // match.
    if (QAbstractButton* B = RadioGroup1Items->button(Index)) B->setChecked(true);
    RadioGroup1Click();
}
void TBatchImportDlgBase::SetMode(int Index) {
    if (QAbstractButton* B = RadioGroup3Items->button(Index)) B->setChecked(true);
    RadioGroup1Click();
}

// Reads "x,y" from the offset field. For example, "12,-4" gives X 12 and Y -4, and any part
// ParseIntOrDefault cannot read becomes 0.
void TBatchImportDlgBase::DefaultOffsets(size_t SplitLimit, int& X, int& Y) const {
    std::string First, Second;
    const std::string Rest =
        SplitAtSeparators(EditXY->text().trimmed().toStdString(), First, ",", SplitLimit);
    SplitAtSeparators(Rest, Second, ",", SplitLimit);
    X = ParseIntOrDefault(First, 0);
    Y = ParseIntOrDefault(Second, 0);
}

// Returns an empty string whenever any files were found. Otherwise the first matching reason is
// given: no folder, a folder that is missing, one that cannot be read, or one that holds no
// images.
QString TBatchImportDlgBase::FolderRefusal(const std::string& Folder, int Files) {
    if (Files > 0) return {};
    if (Folder.empty()) return QStringLiteral("没有指定图片所在的文件夹。");
    if (const QString Missing = FolderMissingText(Folder); !Missing.isEmpty()) return Missing;
    std::string Shown = Folder;
    // Trailing slashes are dropped but a lone "/" is kept, so "/pics//" is shown as "/pics".
    while (Shown.size() > 1 && Shown.back() == '/')
        Shown.pop_back();
    const QString Name = QStringLiteral("“") + QString::fromStdString(Shown) + QStringLiteral("”");
    std::error_code Ec;
    // The error_code form reports a failure to open through Ec instead of throwing.
    std::filesystem::directory_iterator List(Folder, Ec);
    if (Ec)
        return QStringLiteral("文件夹") + Name + QStringLiteral("不能读取：") +
               SystemErrorText(Ec.value());
    return QStringLiteral("文件夹") + Name +
           QStringLiteral("中没有可以导入的图片（BMP、PNG 或 TGA 文件）。");
}

void TBatchImportDlgBase::RadioGroup1Click() {
    const int C = Content();
    // For empty pictures there is no folder, and the two numbers change meaning by mode: in mode 0
    // the first number is the count to add and the second is unused, in mode 1 the second is the
    // count, and in mode 2 they are a start and end.
    if (C == 3) {
        EditFileDir->setEnabled(false);
        EditFileDirButton->setEnabled(false);
        GroupBox2->setEnabled(true);
        RadioGroup2->setEnabled(true);
        RadioGroup3->setEnabled(true);
        GroupBox4->setEnabled(false);
        // The labels are reset before the switch so a count label from an earlier mode does not
        // stay.
        RzLabel1->setText(QStringLiteral("起始编号:"));
        RzLabel2->setText(QStringLiteral("结束编号:"));
        switch (Mode()) {
        case 0:
            RzLabel1->setText(QStringLiteral("添加张数:"));
            EditX->setEnabled(true);
            EditY->setEnabled(false);
            break;
        case 1:
            EditX->setEnabled(true);
            EditY->setEnabled(true);
            RzLabel2->setText(QStringLiteral("添加张数:"));
            break;
        case 2:
            EditX->setEnabled(true);
            EditY->setEnabled(true);
            break;
        default:
            break;
        }
        RzLabel->setText(QStringLiteral("图片所在文件夹:"));
        return;
    }
    switch (C) {
    case 0:
        RadioGroup3->setEnabled(true);
        GroupBox4->setEnabled(true);
        RzLabel->setText(QStringLiteral("图片所在文件夹:"));
        break;
    case 1:
        RadioGroup3->setEnabled(true);
        GroupBox4->setEnabled(false);
        RzLabel->setText(QStringLiteral("图片所在文件夹:"));
        break;
    case 2:
        GroupBox4->setEnabled(true);
        // Offsets only overwrite entries by number.
        if (QAbstractButton* B = RadioGroup3Items->button(2)) B->setChecked(true);
        RadioGroup3->setEnabled(false);
        RzLabel->setText(QStringLiteral("坐标所在文件夹:"));
        break;
    default:
        break;
    }
    // Append needs no numbers, insert needs only a start, and overwrite needs a start and an end.
    switch (Mode()) {
    case 0:
        GroupBox2->setEnabled(false);
        break;
    case 1:
        GroupBox2->setEnabled(true);
        EditX->setEnabled(true);
        EditY->setEnabled(false);
        break;
    case 2:
        GroupBox2->setEnabled(true);
        EditX->setEnabled(true);
        EditY->setEnabled(true);
        break;
    default:
        break;
    }
    // The labels go back to start and end here because the empty-picture branch may have renamed
    // them.
    RzLabel1->setText(QStringLiteral("起始编号:"));
    RzLabel2->setText(QStringLiteral("结束编号:"));
    EditFileDir->setEnabled(true);
    EditFileDirButton->setEnabled(true);
}

void TBatchImportDlgBase::BitBtnCloseClick() {
    close();
}

bool TBatchImportDlgBase::CanClose() const {
    // Closing is refused while a command runs.
    return !g_boBusy;
}

void TBatchImportDlgBase::ShowForRange(int nIndex, const QStringList& Items, bool ShowCompression) {
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    EditX->setValue(nIndex);
    // The end number becomes the last picture's index when an archive is open, and keeps its value
    // otherwise.
    if (g_GameImages) EditY->setValue(g_GameImages->ImageCount() - 1);
    // The old choice is read before the items are rebuilt and kept only if it is still in range.
    // For example, choice 1 survives two new items, but with only one it falls back to 0.
    const int Previous = Compression();
    SetRadioItems(RadioGroup2, RadioGroup2Items, Items, int(Items.size()),
                  Previous >= 0 && Previous < int(Items.size()) ? Previous : 0);
    RadioGroup2->setVisible(ShowCompression);
    LayOutBottom();
    ShowModal();
}

void TBatchImportDlgBase::PlaceBottom(int Width, int Height, int ButtonTop) {
    setFixedSize(Width, Height);
    BitBtnOK->setGeometry(88, ButtonTop, 75, 25);
    BitBtnClose->setGeometry(182, ButtonTop, 75, 25);
    // The progress bar is a 14-pixel strip across the full width at the very bottom; with a height
    // of 340 it starts at y 326.
    ProgressBar->setGeometry(0, Height - 14, Width, 14);
}
