// Tests of Tormalune's quick-search browser over a game folder made in the test, the monster
// menu's groups and the animation player, under the offscreen platform.
#include "TormaluneBrowser.h"

#include "SpriteTables.h"
#include "ThumbGrid.h"
#include "TormaluneTestArchives.h"
#include "TormaluneTestWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace tormtest;

namespace {

TEST(BrowserNames, LabelsAndFirstFramesByCategory) {
    using V = std::vector<TBrowserName>;
    const struct {
        int Category;
        const char* Name;
        int32_t Count;
        bool Female;
        V Expected;
    } Cases[] = {
        // 5000 div 1200 = 4 bodies; 女 begins 600 frames later.
        {bcHuman,
         "hum",
         5000,
         false,
         {{"Hum-0", 0}, {"Hum-1", 1200}, {"Hum-2", 2400}, {"Hum-3", 3600}}},
        {bcHuman,
         "hum",
         5000,
         true,
         {{"Hum-0", 600}, {"Hum-1", 1800}, {"Hum-2", 3000}, {"Hum-3", 4200}}},
        {bcHuman, "hum1", 2400, false, {{"Hum-0", 0}, {"Hum-1", 1200}}},
        {bcHuman, "hum3", 2399, false, {{"Hum3-0", 0}}},
        {bcWeapon, "weapon3", 2400, false, {{"Weapon3-0", 0}, {"Weapon3-1", 1200}}},
        {bcWeapon, "weapon", 1200, true, {{"Weapon-0", 600}}},
        // Hair has no sex offset.
        {bcHair, "hair", 1300, true, {{"Hair-0", 0}, {"Hair-1", 600}}},
        {bcHair, "hair2", 600, false, {{"Hair2-0", 0}}},
        {bcHuman, "hum", 1199, false, {}},
        // A monster file without a number lists nothing; NPC numbers beyond 4 neither.
        {bcMonster, "mon", 100000, false, {}},
        {bcNpc, "npc5", 100000, false, {}},
        {bcNpc,
         "npc3",
         0,
         false,
         {{"NPC3-0", 0},
          {"NPC3-1", 400},
          {"NPC3-2", 470},
          {"NPC3-3", 540},
          {"NPC3-4", 610},
          {"NPC3-5", 680},
          {"NPC3-6", 750},
          {"NPC3-7", 820},
          {"NPC3-8", 890}}},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(BrowserNames(C.Category, C.Name, C.Count, C.Female), C.Expected) << C.Name;

    // NPC file 4: thirteen entries (not held against the archive), entry 12 at 1160.
    const V Npc4 = BrowserNames(bcNpc, "npc4", 10, false);
    ASSERT_EQ(Npc4.size(), size_t(13));
    EXPECT_EQ(Npc4[6], (TBrowserName{"NPC4-6", 540}));
    EXPECT_EQ(Npc4[7], (TBrowserName{"NPC4-7", 710}));
    EXPECT_EQ(Npc4[11], (TBrowserName{"NPC4-11", 1070}));
    EXPECT_EQ(Npc4[12], (TBrowserName{"NPC4-12", 1160}));
    EXPECT_EQ(GetNpcFileFrameOffset(4, 13), 0);
    EXPECT_EQ(GetNpcFileFrameOffset(3, 9), 0);
    EXPECT_EQ(GetNpcFileFrameOffset(7, 1), 0);
    // Files 1 and 2 take the NPC table: "npc" 0 to 102, "npc2" 300 to 323.
    const V Npc1 = BrowserNames(bcNpc, "npc", 0, false),
            Npc2 = BrowserNames(bcNpc, "npc2", 0, false);
    ASSERT_EQ(Npc1.size(), size_t(103));
    ASSERT_EQ(Npc2.size(), size_t(24));
    EXPECT_EQ(Npc1[102], (TBrowserName{"NPC-102", GetNpcFrameOffset(102)}));
    EXPECT_EQ(Npc2[0], (TBrowserName{"NPC2-300", GetNpcFrameOffset(300)}));
    EXPECT_EQ(Npc2[23].sLabel, "NPC2-323");

    // mon12 lists the appearances from 110 on, up to the first that begins beyond the archive.
    const int32_t Count = GetMonsterFrameOffset(113);
    ASSERT_GT(Count, GetMonsterFrameOffset(112));
    const V Mon12 = BrowserNames(bcMonster, "mon12", Count, true);
    ASSERT_EQ(Mon12.size(), size_t(3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Mon12[size_t(i)], (TBrowserName{"Mon12-" + std::to_string(110 + i),
                                                  GetMonsterFrameOffset(110 + i), 110 + i}));
}

// A game folder whose data folder is spelled "data" on disk, with the window started on it.
class TormaluneBrowser : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        std::filesystem::create_directories(Data);
    }
    void Start(const std::string& GamePath) {
        WriteSettings({{"GamePath", GamePath}, {"QuickLoad", "1"}});
        TWindowTest::Start();
    }
    // The user picks item Index of Box.
    static void Choose(QComboBox* Box, int Index) {
        Box->setCurrentIndex(Index);
        emit Box->activated(Index);
    }
    static QStringList Items(const QComboBox* Box) {
        QStringList L;
        for (int i = 0; i < Box->count(); ++i)
            L << Box->itemText(i);
        return L;
    }

    const std::string Game = Dir / "game";
    const std::string Data = Game + "/data";
};

// Pictures of the archives the browser opens: only the listed frames hold pictures, so large
// archives stay small.
TMaker PicturesAt(std::set<int> Frames) {
    return [Frames](int I) { return Frames.count(I) ? NumberedPicture(I, 8) : Picture(1, 1); };
}

TEST_F(TormaluneBrowser, HumanArchivesListTheirBodiesAndTheSexMovesThem) {
    MakeWzl(Data + "/Hum.wzl", 5000, 0, PicturesAt({0, 1200, 2400, 3000, 3128}));
    // Names found in any letter case, listed by number; these are not archives.
    WriteFile(Data + "/hum10.txt", "");
    WriteFile(Data + "/HUM2.WIL", "");
    Start(Game);
    Choose(Window->cbbCategory, bcHuman);
    EXPECT_EQ(Items(Window->cbbFileList), QStringList({"hum", "hum2", "hum10"}));
    EXPECT_EQ(Window->cbbFileList->currentIndex(), 0);
    EXPECT_FALSE(g_GameImages); // choosing the category opens nothing
    EXPECT_TRUE(Window->rgSex->isEnabled());

    Choose(Window->cbbFileList, 0);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 5000);
    EXPECT_EQ(Items(Window->cbbNameList), QStringList({"Hum-0", "Hum-1", "Hum-2", "Hum-3"}));
    EXPECT_EQ(Window->cbbNameList->currentIndex(), 0);
    auto Frames = [&] {
        std::vector<int> F;
        for (int i = 0; i < Window->cbbNameList->count(); ++i)
            F.push_back(Window->cbbNameList->itemData(i).toInt());
        return F;
    };
    EXPECT_EQ(Frames(), (std::vector<int>{0, 1200, 2400, 3600}));
    Window->rgSexItems->button(1)->click();
    EXPECT_EQ(Frames(), (std::vector<int>{600, 1800, 3000, 4200}));
    Window->rgSexItems->button(0)->click();
    EXPECT_EQ(Frames(), (std::vector<int>{0, 1200, 2400, 3600}));

    // A name shows its first frame and lists the human actions; an action jumps within it.
    Window->rgSexItems->button(1)->click();
    Choose(Window->cbbNameList, 2);
    EXPECT_EQ(Window->CellIndex(), 3000);
    EXPECT_EQ(g_nSelectIndex, 3000);
    ASSERT_EQ(Window->cbbActionList->count(), HumanActionCount);
    EXPECT_EQ(Window->cbbActionList->itemText(2), "跑步");
    EXPECT_EQ(Window->cbbActionList->currentIndex(), 0);
    Choose(Window->cbbActionList, 2);
    EXPECT_EQ(Window->CellIndex(), 3000 + g_HumanActions.Slots[2].nStartFrame);

    // An archive name without any of the four archive files is told with the path tried.
    Choose(Window->cbbFileList, 2);
    ASSERT_FALSE(Prompts.Messages().isEmpty());
    EXPECT_EQ(
        Prompts.Messages().back(),
        QString::fromStdString("资源文件不存在(.pak,.wis,.wil,.wzl):\r\n" + Game + "/Data/hum10"));
    EXPECT_EQ(Window->cbbNameList->count(), 4); // nothing changed
    // Hair takes no sex.
    Choose(Window->cbbCategory, bcHair);
    EXPECT_FALSE(Window->rgSex->isEnabled());
    EXPECT_EQ(Window->cbbNameList->count(), 0);
}

TEST_F(TormaluneBrowser, NpcAndMonsterNamesAndTheirActions) {
    MakeWzl(Data + "/npc4.wzl", 1170, 0, PicturesAt({1160}));
    MakeWzl(Data + "/mon3.wzl", 2700, 0, PicturesAt({}));
    Start(Game);
    Choose(Window->cbbCategory, bcNpc);
    EXPECT_FALSE(Window->rgSex->isEnabled());
    ASSERT_EQ(Items(Window->cbbFileList), QStringList({"npc4"}));
    Choose(Window->cbbFileList, 0);
    ASSERT_EQ(Window->cbbNameList->count(), 13);
    EXPECT_EQ(Window->cbbNameList->itemText(12), "NPC4-12");
    Choose(Window->cbbNameList, 12);
    EXPECT_EQ(Window->CellIndex(), 1160);
    EXPECT_EQ(Window->cbbActionList->count(), 0); // NPCs have no actions

    Choose(Window->cbbCategory, bcMonster);
    Choose(Window->cbbFileList, 0);
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(g_GameImages->FileName().ends_with("mon3.wzl"));
    const std::vector<TBrowserName> Expected = BrowserNames(bcMonster, "mon3", 2700, false);
    ASSERT_FALSE(Expected.empty());
    ASSERT_EQ(Window->cbbNameList->count(), int(Expected.size()));
    // 稻草人 (appearance 27): the actions of table 5, whatever its own table.
    int Scarecrow = -1;
    for (size_t i = 0; i < Expected.size(); ++i)
        if (Expected[i].nAppearance == 27) Scarecrow = int(i);
    ASSERT_GE(Scarecrow, 0);
    EXPECT_EQ(Window->cbbNameList->itemText(Scarecrow), "Mon3-27");
    Choose(Window->cbbNameList, Scarecrow);
    const int First = GetMonsterFrameOffset(27);
    EXPECT_EQ(Window->CellIndex(), First);
    TStringList Actions;
    ListMonsterActions(g_MonsterActions[5], &Actions);
    ASSERT_EQ(Window->cbbActionList->count(), Actions.Count());
    EXPECT_EQ(Window->cbbActionList->itemText(1), "走路");
    Choose(Window->cbbActionList, 1);
    EXPECT_EQ(Window->CellIndex(), First + int(Actions.Objects(1)));
}

TEST_F(TormaluneBrowser, WithoutArchiveNamesTheGameFolderIsAskedFor) {
    for (const std::string& GamePath : {std::string(), Game}) {
        Start(GamePath);
        Choose(Window->cbbCategory, bcWeapon);
        EXPECT_EQ(Window->cbbFileList->count(), 0);
        ASSERT_FALSE(Prompts.Messages().isEmpty());
        EXPECT_EQ(Prompts.Messages().back(), "请先设置游戏目录!");
        Prompts.Asked.clear();
        Window.reset();
    }
}

TEST_F(TormaluneBrowser, TheMonsterMenuHasOneGroupPerMonsterFile) {
    Start(Game);
    const QList<QAction*> Groups = Window->pmLoadByMonName->actions();
    ASSERT_EQ(Groups.size(), 28);
    int Items = 0;
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(Groups[i]->text(), "MON" + QString::number(i + 1));
        Items += int(Groups[i]->menu()->actions().size());
    }
    EXPECT_EQ(Items, 143);
    Window.reset();
    // Without the data folder the menu stays empty.
    std::filesystem::remove_all(Data);
    Start(Game);
    EXPECT_TRUE(Window->pmLoadByMonName->isEmpty());
}

TEST_F(TormaluneBrowser, TheAnimationShowsItsRunOnceOrInALoop) {
    Start(Game);
    MakeWzl(Dir / "a.wzl", 30);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    Window->StatusPane3->setText("unchanged");
    Window->udStartFrame->setValue(10);
    Window->udFrameCount->setValue(6);
    Window->udInterval->setValue(60);
    // The frame each tick shows, read from the overlay.
    auto Tick = [&] {
        Window->tmrPlayTimer();
        return Window->OverlayText().mid(3, 3).trimmed().toInt();
    };
    Window->btnPlay->click();
    EXPECT_TRUE(Window->tmrPlay->isActive());
    EXPECT_EQ(Window->tmrPlay->interval(), 60);
    EXPECT_FALSE(Window->btnPlay->isEnabled());
    EXPECT_TRUE(Window->btnStop->isEnabled());
    std::vector<int> Shown;
    for (int i = 0; i < 6; ++i)
        Shown.push_back(Tick());
    EXPECT_EQ(Shown, (std::vector<int>{10, 11, 12, 13, 14, 15}));
    EXPECT_FALSE(Window->tmrPlay->isActive());
    EXPECT_EQ(Window->m_nPlayFrame, 10);
    EXPECT_TRUE(Window->btnPlay->isEnabled());
    EXPECT_FALSE(Window->btnStop->isEnabled());
    // The frame's overlay, size and place; the status bar is left alone.
    const auto Pic = NumberedPicture(15);
    EXPECT_EQ(Window->OverlayText(),
              QString::asprintf("序号: 15, 大小:%3d x %3d, 偏移坐标 x =10, y =-15", Pic->Width(),
                                Pic->Height()));
    EXPECT_EQ(Window->Image->Picture().size(), QSize(Pic->Width(), Pic->Height()));
    EXPECT_EQ(Window->StatusPane3->text(), "unchanged");

    Window->chkCyclePlay->setChecked(true);
    Window->btnPlay->click();
    Shown.clear();
    for (int i = 0; i < 13; ++i)
        Shown.push_back(Tick());
    EXPECT_EQ(Shown, (std::vector<int>{10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10}));
    EXPECT_TRUE(Window->tmrPlay->isActive());
    // A change of the frame count stops it, so does the selection of a cell.
    Window->udFrameCount->setValue(7);
    EXPECT_FALSE(Window->tmrPlay->isActive());
    Window->btnPlay->click();
    ASSERT_TRUE(Window->DrawGrid->SelectCell(2, 2));
    EXPECT_FALSE(Window->tmrPlay->isActive());
    EXPECT_EQ(Window->udStartFrame->value(), 22);

    // Frames beyond the archive show nothing, but the run still counts them; the timer itself
    // drives the player. (The layout the selection leaves pending is let happen first: it
    // shows the selection again, which sets the start frame.)
    ServePendingEvents();
    Window->chkCyclePlay->setChecked(false);
    Window->udStartFrame->setValue(28);
    Window->udFrameCount->setValue(5);
    Window->udInterval->setValue(10);
    Window->btnPlay->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->tmrPlay->isActive(); }, HangLimitMs));
    EXPECT_TRUE(Window->OverlayText().startsWith("序号: 29,"));
    EXPECT_EQ(Window->m_nPlayFrame, 28);
}

// Not a check: with TORMALUNE_BROWSER_SCREENSHOT set (run under xvfb-run), saves the window
// with the quick-search group showing a monster and its first frame to that path.
TEST_F(TormaluneBrowser, Screenshot) {
    const char* Target = std::getenv("TORMALUNE_BROWSER_SCREENSHOT");
    if (!Target || !*Target) GTEST_SKIP() << "TORMALUNE_BROWSER_SCREENSHOT not set";
    const int First = GetMonsterFrameOffset(27);
    MakeWzl(Data + "/Mon3.wzl", 2700, 1, [First](int I) {
        if (I < First || I >= First + 40) return Picture(1, 1);
        auto D = NewArchiveDIB(48 + I % 7, 72 + I % 5, 24);
        for (int y = 0; y < D->Height(); ++y)
            for (int x = 0; x < D->Width(); ++x) {
                uint8_t* P = D->ScanLine(y) + 3 * x;
                const bool Body = (x - 24) * (x - 24) + (y - 36) * (y - 36) / 2 < 380;
                P[0] = uint8_t(Body ? 40 + (y * 2) % 120 : 0);
                P[1] = uint8_t(Body ? 120 + (x * 3) % 100 : 0);
                P[2] = uint8_t(Body ? 160 : 0);
            }
        return D;
    });
    Start(Game);
    Choose(Window->cbbCategory, bcMonster);
    Choose(Window->cbbFileList, 0);
    for (int i = 0; i < Window->cbbNameList->count(); ++i)
        if (Window->cbbNameList->itemText(i) == "Mon3-27") Choose(Window->cbbNameList, i);
    QTest::qWait(300);
    EXPECT_TRUE(Window->grab().save(QString::fromUtf8(Target)));
}

} // namespace
