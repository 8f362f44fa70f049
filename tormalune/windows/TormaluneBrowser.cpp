// The quick-search browser over the game's data folder and the animation player of
// Tormalune's main window.
#include "TormaluneBrowser.h"

#include "Drawing.h"
#include "FileFind.h"
#include "Prompts.h"
#include "QtText.h"
#include "SpriteTables.h"
#include "StringList.h"
#include "TormaluneMain.h"
#include "TormaluneSettings.h"
#include "VShare.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>

#include <mutex>
#include <optional>

// Indexed by TBrowserCategory, so the order must match the enum: the same prefix picks the
// data-folder files to scan and is skipped when reading a file's number.
const std::array<std::string_view, 5> g_BrowserPrefixes = {"Hum", "Mon", "NPC", "Weapon", "Hair"};

namespace {

// The number after the category's prefix in an archive name ("hum3" gives 3), none when the
// rest is empty or not a plain decimal number.
std::optional<int32_t> NameNumber(const std::string& Name, std::string_view Prefix) {
    // Only the length of the prefix is skipped; its letters are not compared. A rest of more than
    // nine digits is refused, so N cannot pass 999999999 and stays within int32_t. A bare "hum"
    // has an empty rest and gives none.
    if (Name.size() <= Prefix.size() || Name.size() - Prefix.size() > 9) return std::nullopt;
    int32_t N = 0;
    for (size_t i = Prefix.size(); i < Name.size(); ++i) {
        if (Name[i] < '0' || Name[i] > '9') return std::nullopt;
        N = N * 10 + (Name[i] - '0');
    }
    return N;
}

// Name-list entries keep their first frame and appearance in the item's data.
constexpr int FirstFrameRole = Qt::UserRole;
constexpr int AppearanceRole = Qt::UserRole + 1;

} // namespace

// Worked values: Kind 3, Index 2 gives 70 + 400 = 470; Kind 4, Index 8 gives 90 + 710 = 800.
int32_t GetNpcFileFrameOffset(int32_t Kind, int32_t Index) {
    switch (Kind) {
    case 1:
    case 2:
        return GetNpcFrameOffset(Index);
    case 3:
        if (Index >= 1 && Index <= 8) return (Index - 1) * 70 + 400;
        return 0;
    case 4:
        if (Index >= 0 && Index <= 6) return Index * 90;
        if (Index >= 7 && Index <= 11) return (Index - 7) * 90 + 710;
        if (Index == 12) return 1160;
        return 0;
    default:
        return 0;
    }
}

std::vector<TBrowserName> BrowserNames(int Category, const std::string& Name, int32_t ImageCount,
                                       bool Female) {
    std::vector<TBrowserName> Names;
    // A category outside the enum, such as -1 from an empty combo box, lists nothing.
    if (Category < bcHuman || Category > bcHair) return Names;
    const std::optional<int32_t> Number = NameNumber(Name, g_BrowserPrefixes[size_t(Category)]);
    // A name without a number counts as file 1 here. Only the monster case below still checks
    // Number itself.
    const int32_t N = Number.value_or(1);
    // Files numbered 1 carry no number in their labels.
    const std::string Suffix = N == 1 ? std::string() : std::to_string(N);
    switch (Category) {
    case bcHuman:
    case bcWeapon: {
        const std::string Label = Category == bcHuman ? "Hum" : "Weapon";
        // Only whole blocks of 1200 frames are listed. For example, 5000 / 1200 gives Hum-0 to
        // Hum-3, and 女 moves Hum-1 from 1200 to 1800; 1199 frames list nothing.
        for (int32_t i = 0; i < ImageCount / 1200; ++i)
            Names.push_back(
                {Label + Suffix + "-" + std::to_string(i), i * 1200 + (Female ? 600 : 0), 0});
        break;
    }
    case bcMonster:
        if (!Number) break;
        // The appearances of file N are (N - 1) * 10 to (N - 1) * 10 + 9, so "mon12" covers 110 to
        // 119. The loop stops at the first one whose first frame lies at or beyond ImageCount.
        for (int32_t i = 0; i <= 9; ++i) {
            const int32_t Appearance = (N - 1) * 10 + i;
            const int32_t First = GetMonsterFrameOffset(Appearance);
            if (First >= ImageCount) break;
            Names.push_back(
                {"Mon" + std::to_string(N) + "-" + std::to_string(Appearance), First, Appearance});
        }
        break;
    case bcNpc: {
        // The entries of the NPC files 1 to 4: first and last number, label.
        static const struct {
            int32_t From, To;
            const char* Label;
        } NpcFiles[] = {{0, 102, "NPC-"}, {300, 323, "NPC2-"}, {0, 8, "NPC3-"}, {0, 12, "NPC4-"}};
        // NPC file numbers outside 1 to 4 list nothing.
        if (N < 1 || N > 4) break;
        const auto& File = NpcFiles[N - 1];
        // NPC entries are not held against the archive's size.
        for (int32_t i = File.From; i <= File.To; ++i)
            Names.push_back({File.Label + std::to_string(i), GetNpcFileFrameOffset(N, i), 0});
        break;
    }
    default: // bcHair
        // Hair comes in blocks of 600 frames and ignores Female.
        for (int32_t i = 0; i < ImageCount / 600; ++i)
            Names.push_back({"Hair" + Suffix + "-" + std::to_string(i), i * 600, 0});
        break;
    }
    return Names;
}

// ---- TfrmMain: the quick-search browser ----

void TfrmMain::ConnectBrowser() {
    // A choice of the user's is a change; the programs' own selections are not.
    connect(cbbCategory, &QComboBox::activated, this, [this] { cbbCategoryChange(); });
    connect(cbbFileList, &QComboBox::activated, this, [this] { cbbFileListChange(); });
    connect(cbbNameList, &QComboBox::activated, this, [this] { cbbNameListChange(); });
    connect(cbbActionList, &QComboBox::activated, this, [this] { cbbActionListChange(); });
    // idToggled fires for the button that is unchecked as well as the one that is checked.
    // Filtering on Checked runs rgSexClick once per switch.
    connect(rgSexItems, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (Checked) rgSexClick();
    });
    connect(tmrPlay, &QTimer::timeout, this, [this] { tmrPlayTimer(); });
    QAction* Browse = btnPath->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                         QLineEdit::TrailingPosition);
    connect(Browse, &QAction::triggered, this, [this] { btnPathButtonClick(); });
    connect(btnBatch, &QPushButton::clicked, this, [this] { btnBatchClick(); });
}

void TfrmMain::cbbCategoryChange() {
    cbbFileList->clear();
    cbbNameList->clear();
    cbbActionList->clear();
    const int Category = cbbCategory->currentIndex();
    // An empty category box gives -1 and leaves the lists cleared.
    if (Category < bcHuman || Category > bcHair) return;
    rgSex->setEnabled(Category == bcHuman || Category == bcWeapon);
    TStringList Names;
    // Without a game folder there is nothing to scan (an empty one would mean the working
    // folder).
    if (!m_sGamePath.empty())
        ScanNumberedFiles(WithSeparator(m_sGamePath) + "Data",
                          std::string(g_BrowserPrefixes[size_t(Category)]), &Names);
    // The sort puts the files in number order, so "hum2" comes before "hum10".
    Names.CustomSort(CompareNumberObjects);
    for (int i = 0; i < Names.Count(); ++i)
        cbbFileList->addItem(Q(Names[i]));
    // The lists stay empty and the settings dialog is opened so a game folder can be chosen.
    if (cbbFileList->count() == 0) {
        ShowMessage(this, QStringLiteral("请先设置游戏目录!"));
        btnConfigClick();
        return;
    }
    // setCurrentIndex does not emit activated, so no archive is opened until the user picks a
    // file.
    cbbFileList->setCurrentIndex(0);
    cbbFileList->setFocus();
}

void TfrmMain::cbbFileListChange() {
    if (cbbFileList->currentIndex() < 0) return;
    const std::string Name = cbbFileList->currentText().toStdString();
    const std::string Base = WithSeparator(m_sGamePath) + "Data/" + Name;
    std::string Found;
    // Each extension of g_ArchiveExts is tried in order and the first file found wins. The
    // case-blind search matches a data folder spelled "data" on disk.
    for (std::string_view Ext : g_ArchiveExts) {
        Found = FindFileCaseBlind(Base + std::string(Ext));
        if (!Found.empty()) break;
    }
    // Returning here leaves the previous name and action lists in place.
    if (Found.empty()) {
        ShowMessage(this, QStringLiteral("资源文件不存在(.pak,.wis,.wil,.wzl):\r\n") + Q(Base));
        return;
    }
    OpenArchive(Found, "");
    cbbNameList->clear();
    cbbActionList->clear();
    if (!g_GameImages) return;
    const int Category = cbbCategory->currentIndex();
    for (const TBrowserName& Entry :
         BrowserNames(Category, Name, g_GameImages->ImageCount(), rgSexItems->checkedId() == 1)) {
        cbbNameList->addItem(Q(Entry.sLabel));
        cbbNameList->setItemData(cbbNameList->count() - 1, Entry.nFirstFrame, FirstFrameRole);
        cbbNameList->setItemData(cbbNameList->count() - 1, Entry.nAppearance, AppearanceRole);
    }
    if (cbbNameList->count() > 0) {
        cbbNameList->setCurrentIndex(0);
        cbbNameList->setFocus();
    }
}

void TfrmMain::rgSexClick() {
    const int Category = cbbCategory->currentIndex();
    if (!rgSex->isEnabled() || (Category != bcHuman && Category != bcWeapon)) return;
    // The shift is relative to the entries' current frames, so it relies on each check flipping
    // between the two sexes. For example, Hum-1 goes from 1200 to 1800 and back to 1200.
    const int Delta = rgSexItems->checkedId() == 1 ? 600 : -600;
    for (int i = 0; i < cbbNameList->count(); ++i)
        cbbNameList->setItemData(i, cbbNameList->itemData(i, FirstFrameRole).toInt() + Delta,
                                 FirstFrameRole);
}

// Gives 0 when no entry is selected.
int TfrmMain::NameFirstFrame() const {
    const int Index = cbbNameList->currentIndex();
    return Index < 0 ? 0 : cbbNameList->itemData(Index, FirstFrameRole).toInt();
}

void TfrmMain::cbbNameListChange() {
    if (!g_GameImages) return;
    const int Index = cbbNameList->currentIndex();
    if (Index < 0) return;
    SelectImageCell(NameFirstFrame());
    cbbActionList->clear();
    TStringList Actions;
    switch (cbbCategory->currentIndex()) {
    case bcHuman:
    case bcWeapon:
    case bcHair:
        ListHumanActions(&Actions);
        break;
    case bcMonster:
        // Every monster is listed with the actions of table 5.
        if (FindMonsterByAppearance(cbbNameList->itemData(Index, AppearanceRole).toInt()))
            ListMonsterActions(g_MonsterActions[5], &Actions);
        break;
    default:
        break;
    }
    for (int i = 0; i < Actions.Count(); ++i)
        cbbActionList->addItem(Q(Actions[i]), int(Actions.Objects(i)));
    // No activated signal is emitted here, so the cell stays on the entry's first frame.
    if (cbbActionList->count() > 0) cbbActionList->setCurrentIndex(0);
}

void TfrmMain::cbbActionListChange() {
    const int Action = cbbActionList->currentIndex();
    if (Action < 0 || cbbNameList->currentIndex() < 0) return;
    // The frame is the entry's first frame plus the action's offset, for example 3000 plus the
    // start frame of action 2.
    SelectImageCell(NameFirstFrame() + cbbActionList->itemData(Action).toInt());
}

// ---- TfrmMain: the animation ----

void TfrmMain::tmrPlayTimer() {
    // The run covers the frames from Start to Start + Count - 1.
    const int Start = udStartFrame->value(), Count = udFrameCount->value();
    ShowFrame();
    ++m_nPlayFrame;
    // With Start 10 and Count 6, frames 10 to 15 are shown, then 16 resets to 10. Without the loop
    // check the player stops there, leaving m_nPlayFrame at 10.
    if (m_nPlayFrame >= Start + Count) {
        m_nPlayFrame = Start;
        if (!chkCyclePlay->isChecked()) SetPlaying(false);
    }
}

void TfrmMain::ShowFrame() {
    // A frame outside the archive is skipped, but tmrPlayTimer still advances the count.
    if (!g_GameImages || m_nPlayFrame < 0 || m_nPlayFrame >= g_GameImages->ImageCount()) return;
    int X = 0, Y = 0;
    std::unique_ptr<TGraphic> Pic;
    try {
        // Export workers read the archive under its lock.
        std::lock_guard<TGameImages> Guard(*g_GameImages);
        Pic = g_GameImages->Get(m_nPlayFrame, X, Y);
    } catch (const std::exception&) {
        // A frame that cannot be read shows nothing; the count still advances.
        return;
    }
    // A frame without a picture leaves the previous image and overlay in place.
    if (!Pic) return;
    const int W = Pic->Width(), H = Pic->Height();
    Image->Clear();
    // The scroll position is reset before the new picture is placed.
    ScrollBox->horizontalScrollBar()->setValue(0);
    ScrollBox->verticalScrollBar()->setValue(0);
    PlaceImage(W, H, X, Y);
    imgGround->update();
    // %3d pads the index to three characters, so frame 15 reads "序号: 15".
    WriteOverlay(QString::asprintf("序号:%3d, 大小:%3d x %3d, 偏移坐标 x =%2d, y =%2d",
                                   m_nPlayFrame, W, H, X, Y));
    Image->SetTransparent(PopupMenu_Transparent->isChecked());
    Image->SetPicture(GraphicToImage(*Pic));
}
