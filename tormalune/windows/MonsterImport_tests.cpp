// Tests of the monster batch import into a game folder made in the test: the frames an action
// folder's pictures go to, what is refused and told, and that nothing else changes.
#include "MonsterImport.h"

#include "FileFind.h"
#include "SpriteTables.h"
#include "TormaluneState.h"
#include "TormaluneTestArchives.h"
#include "TormaluneTestWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace tormtest;

namespace {

TEST(ActionSpan, EightDirectionsOfPicturesAndEmptyFrames) {
    TActionSpan Span;
    ASSERT_TRUE(ActionSpan(2520, {80, 6, 4}, Span));
    EXPECT_EQ(Span.First, 2600);
    EXPECT_EQ(Span.Last, 2679);
    ASSERT_TRUE(ActionSpan(0, {0, 1, 0}, Span));
    EXPECT_EQ(Span.Last, 7);
    EXPECT_FALSE(ActionSpan(100, {0, 0, 0}, Span));
}

// One stored picture of an archive as Get gives it.
struct TFrame {
    int W = 0, H = 0, X = 0, Y = 0;
    std::vector<uint8_t> Pixels;
    bool operator==(const TFrame&) const = default;
};

std::vector<TFrame> Frames(TGameImages& Images) {
    std::vector<TFrame> All;
    for (int i = 0; i < Images.ImageCount(); ++i) {
        TFrame F;
        std::unique_ptr<TGraphic> G = Images.Get(i, F.X, F.Y);
        if (auto* D = dynamic_cast<TDIB*>(G.get())) {
            F.W = D->Width();
            F.H = D->Height();
            for (int y = 0; y < D->Height(); ++y)
                F.Pixels.insert(F.Pixels.end(), D->ScanLine(y), D->ScanLine(y) + D->WidthBytes());
        }
        All.push_back(std::move(F));
    }
    return All;
}

class MonsterImport : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        std::filesystem::create_directories(Game + "/data");
        std::filesystem::create_directories(Monsters);
        WriteSettings({{"GamePath", Game}});
    }
    // A monster archive of Count entries in which only the frames Marked hold pictures.
    std::string MakeMonsterPak(int File, int Count, std::set<int> Marked) {
        const std::string Path = Game + "/data/mon" + std::to_string(File) + ".PAK";
        MakeVantz(Path, Count, 16, g_sTormaluneDefaultPassword, 1, [Marked](int I) {
            return Marked.count(I) ? NumberedPicture(I, 16) : Picture(1, 1, 16);
        });
        return Path;
    }
    // Count BMP pictures 0.bmp, 1.bmp... in Folder.
    static void MakePictures(const std::string& Folder, int Count) {
        std::filesystem::create_directories(Folder);
        for (int i = 0; i < Count; ++i) {
            const std::vector<uint8_t> Bmp = Picture(6 + i % 5, 9, 24, i)->SaveToMemory();
            WriteFile(Folder + "/" + std::to_string(i) + ".bmp",
                      std::string(Bmp.begin(), Bmp.end()));
        }
    }
    // The frames of the archive file as it is on disk.
    static std::vector<TFrame> FramesOf(const std::string& Path) {
        TVantz V(Path);
        V.InputPassWord(g_sTormaluneDefaultPassword);
        V.Initialize();
        EXPECT_TRUE(V.Initialized());
        return Frames(V);
    }
    // Runs the import of one monster folder, answering the password prompt with nothing.
    void Import(const std::string& Folder) {
        Prompts.Answers.push_back(QString());
        Window->BatchImportMonster(Folder);
    }

    const std::string Game = Dir / "game";
    const std::string Monsters = Dir / "monsters";
};

TEST_F(MonsterImport, AnActionFolderFillsItsActionAndNothingElse) {
    // 稻草人 is appearance 27 of Mon3: its 走路 takes 8 directions of 6 pictures and 4 empty
    // frames from 2600 on; the next action begins at 2680.
    const int Base = GetMonsterFrameOffset(27);
    const std::string Pak = MakeMonsterPak(3, 2700, {Base, 2599, 2605, 2679, 2680, 2690});
    const std::vector<TFrame> Before = FramesOf(Pak);
    MakePictures(Monsters + "/稻草人/走路", 48);
    // Not an action of its table: passed over.
    MakePictures(Monsters + "/稻草人/跳舞", 3);
    Start();
    Import(Monsters + "/稻草人/");
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->FileName(), Pak);
    EXPECT_TRUE(Prompts.Messages().isEmpty()) << Prompts.Messages().join("|").toStdString();
    EXPECT_TRUE(Window->stat1->text().isEmpty());
    EXPECT_FALSE(Window->ProgressBar->isVisible());

    const std::vector<TFrame> After = FramesOf(Pak);
    ASSERT_EQ(After.size(), Before.size());
    for (int i = 0; i < int(After.size()); ++i) {
        if (i < 2600 || i > 2679) {
            EXPECT_EQ(After[size_t(i)], Before[size_t(i)]) << i;
            continue;
        }
        const int InGroup = (i - 2600) % 10;
        if (InGroup < 6)
            EXPECT_GT(After[size_t(i)].W, 1) << i; // a picture of the folder
        else
            EXPECT_EQ(After[size_t(i)].Pixels.size(), size_t(0)) << i; // an empty frame
    }
    // The pictures went in by their numbers: direction 1 begins with picture 6.
    EXPECT_EQ(After[2610].W, 6 + 6 % 5);
}

TEST_F(MonsterImport, PicturesBeyondTheActionAreToldNotWrittenIntoTheNext) {
    const std::string Pak = MakeMonsterPak(3, 2700, {2680});
    const std::vector<TFrame> Before = FramesOf(Pak);
    MakePictures(Monsters + "/稻草人/走路", 49);
    Start();
    Import(Monsters + "/稻草人");
    const std::vector<TFrame> After = FramesOf(Pak);
    EXPECT_EQ(After[2680], Before[2680]);
    EXPECT_GT(After[2679 - 4].W, 1);
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].contains("[走路]: 1 个图片超出动作的帧数"))
        << Prompts.Messages()[0].toStdString();
}

TEST_F(MonsterImport, AnActionOutsideTheArchiveIsRefused) {
    // The archive ends inside 走路.
    const std::string Pak = MakeMonsterPak(3, 2650, {2600});
    const std::string Before = ReadFile(Pak);
    MakePictures(Monsters + "/稻草人/走路", 48);
    Start();
    Import(Monsters + "/稻草人");
    EXPECT_EQ(ReadFile(Pak), Before);
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导入失败 ！！！"));
    EXPECT_TRUE(Prompts.Messages()[0].contains("2600-2679"));
}

TEST_F(MonsterImport, AnEmptyActionSlotTakesNothing) {
    // The first monster with an action it does not have (a slot of 0/0/0).
    const TMonsterItem* Monster = nullptr;
    int Slot = -1;
    for (const TMonsterItem& M : g_MonsterTable) {
        const TMonsterActions& T = GetActionTable(M.nActionKind, uint16_t(M.nAppearance));
        for (int s = 0; s < MonsterActionCount && !Monster; ++s)
            if (T.Slots[s].wFrame == 0 && T.Slots[s].nStartFrame == 0 &&
                FindActionFrames(&T, std::string(g_MonsterActionNames[size_t(s)][0])) ==
                    &T.Slots[s]) {
                Monster = &M;
                Slot = s;
            }
        if (Monster) break;
    }
    ASSERT_TRUE(Monster);
    const int Base = GetMonsterFrameOffset(Monster->nAppearance);
    const std::string Pak = MakeMonsterPak(Monster->nAppearance / 10 + 1, Base + 20, {Base});
    const std::string Before = ReadFile(Pak);
    const std::string Folder = Monsters + "/" + std::string(Monster->sName);
    MakePictures(Folder + "/" + std::string(g_MonsterActionNames[size_t(Slot)][0]), 3);
    Start();
    Import(Folder);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(ReadFile(Pak), Before);
    EXPECT_EQ(FramesOf(Pak)[size_t(Base)], (Frames(*g_GameImages)[size_t(Base)]));
    EXPECT_TRUE(Prompts.Messages().isEmpty());
}

TEST_F(MonsterImport, MissingFoldersAndArchivesAreTold) {
    Start();
    Window->BatchImportMonster(Monsters + "/nowhere/");
    MakePictures(Monsters + "/稻草人/走路", 2);
    Window->BatchImportMonster(Monsters + "/稻草人");
    // A folder that names no monster is passed over silently.
    MakePictures(Monsters + "/unknown/走路", 2);
    Window->BatchImportMonster(Monsters + "/unknown");
    EXPECT_EQ(
        Prompts.Messages(),
        QStringList({QString::fromStdString("图像文件夹不存在!\r\n" + Monsters + "/nowhere"),
                     QString::fromStdString("资源文件不存在!\r\n" + Game + "/Data/Mon3.pak")}));
    EXPECT_FALSE(g_GameImages);
}

TEST_F(MonsterImport, TheBatchButtonImportsEveryMonsterFolder) {
    const std::string Pak = MakeMonsterPak(3, 2700, {});
    MakePictures(Monsters + "/unknown/走路", 2);
    MakePictures(Monsters + "/稻草人/走路", 48);
    Start();
    // The folder field's picker starts at its text.
    Window->btnPath->setText(" " + QString::fromStdString(Monsters) + " ");
    Prompts.Answers.push_back(QString::fromStdString(Monsters));
    Window->btnPathButtonClick();
    ASSERT_FALSE(Prompts.Asked.empty());
    EXPECT_EQ(Prompts.Asked.back().Kind, "folder");
    EXPECT_EQ(Window->btnPath->text(), QString::fromStdString(Monsters));
    Prompts.Answers.push_back(QString());
    Window->btnBatchClick();
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    EXPECT_GT(FramesOf(Pak)[2600].W, 1);
}

// A batch of monsters looks up their archives in one listing of the game's "Data" folder,
// however many monster folders it takes, also where the archives are spelled otherwise.
TEST_F(MonsterImport, TheBatchListsTheDataFolderOnceForAllItsMonsters) {
    const std::string Pak = MakeMonsterPak(3, 2700, {});
    // Monsters of Mon3 without action folders: each opens the archive and imports nothing.
    const std::vector<std::string> Names = {"骷髅", "掷斧骷髅", "洞蛆", "多钩猫", "稻草人"};
    Start();
    std::vector<int64_t> Listings;
    for (const size_t Count : {size_t(1), Names.size()}) {
        std::filesystem::remove_all(Monsters);
        for (size_t k = 0; k < Count; ++k)
            std::filesystem::create_directories(Monsters + "/" + Names[k]);
        Window->btnPath->setText(QString::fromStdString(Monsters));
        for (size_t k = 0; k < Count; ++k)
            Prompts.Answers.push_back(QString());
        const int64_t Before = FolderListingCount();
        Window->btnBatchClick();
        Listings.push_back(FolderListingCount() - Before);
        EXPECT_TRUE(Prompts.Messages().isEmpty()) << Prompts.Messages().join("|").toStdString();
        ASSERT_TRUE(g_GameImages);
        EXPECT_EQ(g_GameImages->FileName(), Pak);
    }
    EXPECT_EQ(Listings[1], Listings[0]);
}

} // namespace
