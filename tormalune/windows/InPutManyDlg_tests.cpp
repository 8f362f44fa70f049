// Tests of Tormalune's batch import: the folder counts and the key rules of the automatic
// group, the automatic frame-group import (order, empty entries, its stop), the cut of the
// pictures with and without "相同截取范围", the compression choice by archive kind, the default
// offsets, and a failed run, which leaves the archive's file as it was; all through the prompt
// interface under the offscreen platform.
#include "InPutManyDlg.h"

#include "FileFind.h"
#include "InPutDlg.h"
#include "IniFile.h"
#include "PngImage.h"
#include "TestWindow.h"
#include "TormaluneArchives.h"
#include "TormaluneSettings.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "Vantz.h"
#include "Wzl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// An archive that records what the import hands it and stores nothing. Its placeholder has
// no pixels, as Tormalune's.
class TRecorder : public TGameImages {
public:
    // One entry per Add, Insert or Replace call that reached the recorder. Index is -1 for Add.
    // For Insert and Replace it is the recorder's own m_nIndex at that moment, not the index
    // argument, which both ignore.
    struct TCall {
        char Op; // 'A'dd, 'I'nsert, 'R'eplace
        int Index;
        int W, H, X, Y, Compress;
        uint32_t Tag; // colour of the top left pixel; 0 for a picture without pixels
        bool Alpha;
    };
    // With PlaceholderSide 0, the empty entries a run writes reach Record as 0 x 0 pictures, which
    // the tests read as W and H of 0 and a tag of 0.
    static TArchiveRules Rules() {
        TArchiveRules R;
        R.PlaceholderSide = 0;
        return R;
    }
    // Setting FImageCount and FInitialized by hand makes the archive count as opened with Count
    // entries without any file. Count is the bound at which Replace refuses; Add and Insert ignore
    // it.
    explicit TRecorder(int Count) : TGameImages("recorder", t_Wzl, Rules()) {
        FImageCount = Count;
        FInitialized = true;
    }
    // The reason given here is the text the refusal message must end with in the read-only case.
    void MakeReadOnly() { SetReadOnly("no write access"); }
    // Begun lists the index each run opened its update with; an appending run is expected to open
    // exactly one update, at -1. The base call keeps the base class's own update handling in
    // place.
    void BeginUpdate(int Index) override {
        Begun.push_back(Index);
        TGameImages::BeginUpdate(Index);
    }
    // Ended counts EndUpdate calls, so a run that opens and closes one update leaves Begun with
    // one index and Ended at 1.
    void EndUpdate() override {
        ++Ended;
        TGameImages::EndUpdate();
    }
    bool Add(const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) override {
        return Record('A', -1, S, X, Y, C, A);
    }
    // Insert and Replace advance m_nIndex themselves, so consecutive calls record consecutive
    // indices, e.g. a Replace recorded at 2600 is followed by one at 2601.
    bool Insert(int, const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) override {
        return Record('I', m_nIndex++, S, X, Y, C, A);
    }
    bool Replace(int, const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) override {
        // Once m_nIndex reaches FImageCount the call is refused without a record, so nothing past
        // the last entry is logged; with Count 2700 the highest recorded index is 2699.
        if (m_nIndex >= FImageCount) return false;
        return Record('R', m_nIndex++, S, X, Y, C, A);
    }
    // The tags of the calls in order (0 for an empty entry).
    std::vector<uint32_t> Tags() const {
        std::vector<uint32_t> T;
        for (const TCall& C : Calls)
            T.push_back(C.Tag);
        return T;
    }
    std::vector<int> Begun;
    int Ended = 0;
    std::vector<TCall> Calls;

private:
    bool Record(char Op, int Index, const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) {
        // A picture whose top-left pixel is black also tags 0, which is why the shared-box cut,
        // whose corner falls on black, expects 0 rather than the picture's colour.
        const uint32_t Tag = S.Width() > 0 && S.Height() > 0 ? S.PixelRGB(0, 0) : 0;
        // Alpha only notes whether an alpha picture was passed; its pixels are not looked at.
        Calls.push_back({Op, Index, S.Width(), S.Height(), X, Y, C, Tag, A != nullptr});
        return true;
    }
};

// A W x H RGB PNG, black but for the box [L, R) x [T, B), which has the colour Tag.
void WritePng(const std::string& Path, int W, int H, uint32_t Tag, int L, int T, int R, int B) {
    // COLOR_RGB gives three bytes a pixel, and the low byte of Tag goes first: 0x112233 is stored
    // as 33 22 11. The tests compare PixelRGB of the imported picture with Tag itself.
    TPngImage Png(COLOR_RGB, W, H);
    for (int y = 0; y < H; ++y) {
        uint8_t* Row = Png.Scanline(y);
        for (int x = 0; x < W; ++x) {
            // The box is half-open, so L 30 and R 70 give 40 columns, the width the cut is
            // expected to keep.
            const bool In = x >= L && x < R && y >= T && y < B;
            Row[3 * x] = In ? uint8_t(Tag) : 0;
            Row[3 * x + 1] = In ? uint8_t(Tag >> 8) : 0;
            Row[3 * x + 2] = In ? uint8_t(Tag >> 16) : 0;
        }
    }
    Png.SaveToFile(Path);
}

// A 10 x 10 PNG wholly of colour Tag.
void WriteFull(const std::string& Path, uint32_t Tag) {
    // The box is the whole picture, so a cut of its content keeps all 10 x 10 pixels.
    WritePng(Path, 10, 10, Tag, 0, 0, 10, 10);
}

// The tag of picture number i.
uint32_t TagOf(int i) {
    // The added 1 keeps every tag nonzero, e.g. TagOf(0) is 0x408001, so no real picture is
    // mistaken for an empty entry, whose tag is 0.
    return 0x408000u + uint32_t(i + 1);
}


// Binary mode writes "\r\n" as given, so the placement files carry those two bytes on any
// platform.
void WriteText(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// A WZL pair of Count 4 x 4 8-bit pictures, picture i of pixel value i % 200 + 1.
void MakeWzlOf4x4(const std::string& Path, int Count) {
    // i % 200 + 1 runs from 1 to 200 and is never 0; picture 0 holds the value 1, which the
    // failed-run test reads back after the archive is reopened.
    wintest::MakeWzl(
        Path, Count,
        [](int i) {
            auto D = NewArchiveDIB(4, 4, 8);
            for (int y = 0; y < 4; ++y)
                std::fill_n(D->ScanLine(y), 4, uint8_t(i % 200 + 1));
            return D;
        },
        {}, 0, TormaluneRules);
}

class InPutMany : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts from the same shared state: not busy, no shared box, offsets 24 and
        // -50 (the ones used in the worked cut positions), and the settings kept in the temporary
        // folder Dir.
        TestApp();
        g_boBusy = false;
        g_boSameCutRect = false;
        g_nOffsetX = 24;
        g_nOffsetY = -50;
        g_sAppPath = Dir.Path();
        // The dialog is made after the globals are set, since a new dialog takes its folder from
        // the settings, as the remembered-folder test shows.
        Dlg = std::make_unique<TfrmInPutManyDlg>();
    }
    void TearDown() override {
        // The checks require every test to leave the busy flag down and the shared cut box empty;
        // the flag is cleared anyway so one failing test does not spill into the next.
        Dlg.reset();
        g_GameImages.reset();
        EXPECT_FALSE(g_boBusy);
        EXPECT_TRUE(g_SameCutRect.IsEmpty());
        g_boBusy = false;
    }
    // Ownership passes to g_GameImages; the returned reference stays valid only until g_GameImages
    // is reset or given another archive, as TearDown and some tests do.
    TRecorder& UseRecorder(int Count) {
        auto R = std::make_unique<TRecorder>(Count);
        TRecorder& Ref = *R;
        g_GameImages = std::move(R);
        return Ref;
    }
    // An automatic run of the pictures in Pictures through the dialog.
    void RunAuto(int Mode, int Start, int Stop, int Frames, int Empties, bool SameCut = false) {
        // Content 1 comes first because the automatic group is offered only for it. Each
        // setChecked is followed by the matching click handler, called directly, so the dialog's
        // enabling follows the box. EditX and EditY carry the start and stop of an overwrite.
        Dlg->SetContent(1);
        Dlg->SetMode(Mode);
        Dlg->chkAutoImport->setChecked(true);
        Dlg->chkAutoImportClick();
        Dlg->chkSameCutRect->setChecked(SameCut);
        Dlg->chkSameCutRectClick();
        Dlg->EditX->setValue(Start);
        Dlg->EditY->setValue(Stop);
        Dlg->EditGroupCount->setText(QString::number(Frames));
        Dlg->EditEmptyCount->setText(QString::number(Empties));
        Dlg->EditFileDir->setText(QString::fromStdString(Pictures.Path()));
        Dlg->BitBtnOKClick();
    }

    TTempFolder Dir;
    TTempFolder Pictures;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmInPutManyDlg> Dlg;
};

} // namespace

// Beside the dialog's defaults, the single-picture dialog must share compression 1 and start in
// import mode 2.
TEST_F(InPutMany, StartsWithTheAutomaticGroupOffAndCompression) {
    EXPECT_EQ(Dlg->windowTitle(), "批量导入图片");
    EXPECT_EQ(Dlg->chkAutoImport->text(), "自动识别");
    EXPECT_FALSE(Dlg->chkAutoImport->isEnabled()); // content 0
    EXPECT_FALSE(Dlg->grpAutoImport->isEnabled());
    EXPECT_EQ(Dlg->EditDirs->text(), "8");
    EXPECT_EQ(Dlg->EditGroupCount->text(), "4");
    EXPECT_EQ(Dlg->EditEmptyCount->text(), "6");
    EXPECT_EQ(Dlg->chkSameCutRect->text(), "相同截取范围");
    EXPECT_EQ(Dlg->Compression(), 1);
    EXPECT_TRUE(Dlg->RadioGroup2->isHidden());
    EXPECT_EQ(Dlg->Content(), 0);
    EXPECT_EQ(Dlg->Mode(), 0);

    TfrmInPutDlg Single;
    EXPECT_EQ(Single.Compression(), 1);
    EXPECT_EQ(Single.ImportMode(), 2);
}

TEST_F(InPutMany, AutomaticImportIsOfferedForPicturesAlone) {
    Dlg->SetContent(1);
    ASSERT_TRUE(Dlg->chkAutoImport->isEnabled());
    Dlg->chkAutoImport->setChecked(true);
    Dlg->chkAutoImportClick();
    EXPECT_TRUE(Dlg->grpAutoImport->isEnabled());
    EXPECT_TRUE(Dlg->EditGroupCount->isEnabled());
    // Every other content must both disable and uncheck the box; it is checked again before the
    // next content so each one is tried from the checked state.
    for (int Content : {0, 2, 3}) {
        Dlg->SetContent(Content);
        EXPECT_FALSE(Dlg->chkAutoImport->isEnabled()) << Content;
        EXPECT_FALSE(Dlg->chkAutoImport->isChecked()) << Content;
        EXPECT_FALSE(Dlg->grpAutoImport->isEnabled()) << Content;
        Dlg->SetContent(1);
        EXPECT_TRUE(Dlg->chkAutoImport->isEnabled());
        Dlg->chkAutoImport->setChecked(true);
        Dlg->chkAutoImportClick();
    }
}

TEST_F(InPutMany, ChoosingAFolderProposesTheGroupCountsAndIsRemembered) {
    // Each case pairs a file count with the frame and empty counts the dialog should propose.
    // notes.txt must not count, and EditDirs is set to 3 first so that its return to 8 shows the
    // choice resets it.
    struct Case {
        int Files, Frames, Empties;
    } Cases[] = {{32, 4, 6}, {100, 12, 0}, {7, 0, 10}};
    for (const Case& C : Cases) {
        TTempFolder Folder;
        // Every third name ends in ".BMP", 11 of the 32 files in the first case, so pictures
        // spelled in capitals must be counted too.
        for (int i = 0; i < C.Files; ++i)
            std::ofstream(Folder / (std::to_string(i) + (i % 3 ? ".png" : ".BMP")));
        std::ofstream(Folder / "notes.txt");
        Dlg->EditDirs->setText("3");
        // The queued answer is the folder the picker returns; a click with no answer queued stands
        // for a cancel.
        Prompts.Answers.push_back(QString::fromStdString(Folder.Path()));
        Dlg->EditFileDirButtonClick();
        EXPECT_EQ(Dlg->EditFileDir->text().toStdString(), Folder.Path());
        EXPECT_EQ(Dlg->EditDirs->text(), "8") << C.Files;
        EXPECT_EQ(Dlg->EditGroupCount->text(), QString::number(C.Frames)) << C.Files;
        EXPECT_EQ(Dlg->EditEmptyCount->text(), QString::number(C.Empties)) << C.Files;
        EXPECT_EQ(SettingsFile().ReadString("Config", "LoadPath", ""), Folder.Path());
    }
    EXPECT_EQ(Prompts.Asked.back().Caption, "浏览文件夹");
    // The next dialog starts at the folder chosen last.
    const QString Last = Dlg->EditFileDir->text();
    TfrmInPutManyDlg Next;
    EXPECT_EQ(Next.EditFileDir->text(), Last);
    // Cancelling the picker changes nothing.
    Dlg->EditGroupCount->setText("5");
    // The group count was set to 5 just before, so a proposal made on cancel would show as another
    // text.
    Dlg->EditFileDirButtonClick();
    EXPECT_EQ(Dlg->EditFileDir->text(), Last);
    EXPECT_EQ(Dlg->EditGroupCount->text(), "5");
}

TEST_F(InPutMany, CountFieldsReplaceWhatIsNoNumberBeforeAKey) {
    struct EmptyCase {
        const char *Frames, *Text, *After;
    } Empties[] = {
        {"4", "-3", "6"},  {"4", "-12", "-12"}, {"4", "-1", "6"},
        {"4", "-11", "6"}, {"4", "0", "0"},     {"4", "7", "7"},
        {"4", "x", "6"},   {"12", "", "0"},     {"y", " 5 ", " 5 "},
    };
    // Each case sets the group count too, since the result depends on it: "-3" becomes "6" with 4
    // frames, while an empty text with 12 frames becomes "0" and " 5 " with "y" frames is kept as
    // typed.
    for (const EmptyCase& C : Empties) {
        Dlg->EditGroupCount->setText(C.Frames);
        Dlg->EditEmptyCount->setText(C.Text);
        Dlg->EditEmptyCountKeyPress();
        EXPECT_EQ(Dlg->EditEmptyCount->text(), C.After) << C.Text;
    }
    struct FrameCase {
        const char *Text, *Empties, *Frames, *EmptiesAfter;
    } Frames[] = {
        {"3", "9", "3", "9"},
        {"x", "6", "4", "6"},
        {"", "z", "10", "0"},
        {"-", "12", "0", "10"},
    };
    // The group count's handler may rewrite the empty count as well: "" with "z" yields 10 and 0,
    // and "-" with 12 yields 0 and 10.
    for (const FrameCase& C : Frames) {
        Dlg->EditGroupCount->setText(C.Text);
        Dlg->EditEmptyCount->setText(C.Empties);
        Dlg->EditGroupCountKeyPress();
        EXPECT_EQ(Dlg->EditGroupCount->text(), C.Frames) << C.Text;
        EXPECT_EQ(Dlg->EditEmptyCount->text(), C.EmptiesAfter) << C.Text;
    }
    // A real key press runs the rule first.
    Dlg->SetContent(1);
    // The automatic group is switched on first because a disabled field gets no key events. The
    // End key does not change the text, so any change comes from the rule alone.
    Dlg->chkAutoImport->setChecked(true);
    Dlg->chkAutoImportClick();
    Dlg->EditGroupCount->setText("4");
    Dlg->EditEmptyCount->setText("-3");
    QTest::keyClick(Dlg->EditEmptyCount, Qt::Key_End);
    EXPECT_EQ(Dlg->EditEmptyCount->text(), "6");
    Dlg->EditGroupCount->setText("?");
    QTest::keyClick(Dlg->EditGroupCount, Qt::Key_End);
    EXPECT_EQ(Dlg->EditGroupCount->text(), "4");
}

TEST_F(InPutMany, AutomaticImportAppendsGroupsWithTheirEmptyEntries) {
    // 32 pictures at 4 frames and 6 empty entries a group make 8 groups of 10, so 80 entries are
    // written.
    for (int i = 0; i < 32; ++i)
        WriteFull(Pictures / (std::to_string(i) + ".png"), TagOf(i));
    // Count 3 does not limit an append, since only Replace checks it.
    TRecorder& R = UseRecorder(3);
    RunAuto(0, 0, 0, 4, 6);
    std::vector<uint32_t> Want;
    // Group g takes pictures 4g to 4g + 3 and then six zero tags, e.g. group 1 is pictures 4 to 7.
    for (int g = 0; g < 8; ++g) {
        for (int f = 0; f < 4; ++f)
            Want.push_back(TagOf(4 * g + f));
        Want.insert(Want.end(), 6, 0u);
    }
    EXPECT_EQ(R.Tags(), Want);
    // An appending run opens a single update, at -1, and closes it once.
    EXPECT_EQ(R.Begun, std::vector<int>{-1});
    EXPECT_EQ(R.Ended, 1);
    for (const TRecorder::TCall& C : R.Calls) {
        EXPECT_EQ(C.Op, 'A');
        EXPECT_EQ(C.Compress, 1); // "压缩" while the group is hidden
        // Empty entries get no offsets: 0 x 0 at 0, 0.
        if (C.Tag == 0) {
            EXPECT_EQ(std::tuple(C.W, C.H, C.X, C.Y), std::tuple(0, 0, 0, 0));
        }
    }
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    EXPECT_FALSE(Dlg->LastImport().Failed);
    EXPECT_EQ(Dlg->LastImport().Written, 80);
    // After the run the group stays enabled, and the title shows pictures done out of the total.
    EXPECT_TRUE(Dlg->grpAutoImport->isEnabled());
    EXPECT_EQ(Dlg->windowTitle(), "批量导入图片(32/32)");
}

TEST_F(InPutMany, AutomaticOverwriteKeepsTheEntriesAroundItsRange) {
    for (int i = 0; i < 32; ++i)
        WriteFull(Pictures / (std::to_string(i) + ".png"), TagOf(i));
    const std::string Path = Dir / "a.wzl";
    // A real WZL file of 500 entries. Before and Old hold its bytes and each entry's stored data,
    // so the run's writes can be compared byte for byte.
    MakeWzlOf4x4(Path, 500);
    const std::string Before = wintest::ReadFile(Path);
    auto W = CreateTormaluneImages(Path, t_Wzl);
    W->Initialize();
    std::vector<std::vector<uint8_t>> Old;
    for (int i = 0; i < 500; ++i)
        Old.emplace_back(W->Record(i)->Image.begin(), W->Record(i)->Image.end());
    g_GameImages = std::move(W);
    bool Imported = false;
    Dlg->OnImported = [&] { Imported = true; };

    // Mode 2 overwrites from 100. The 32 pictures fill 80 entries, 100 to 179, so entries from 180
    // on must stay as they were.
    RunAuto(2, 100, 180, 4, 6);
    EXPECT_TRUE(Imported);
    // The file must differ, so the overwrite reached it.
    ASSERT_NE(wintest::ReadFile(Path), Before);
    TWzl A(Path, TormaluneRules);
    A.Initialize();
    ASSERT_EQ(A.ImageCount(), 500);
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> Now(A.Record(i)->Image.begin(), A.Record(i)->Image.end());
        if (i < 100 || i >= 180) {
            EXPECT_EQ(Now, Old[size_t(i)]);
            continue;
        }
        int x = 0, y = 0;
        auto G = A.Get(i, x, y);
        auto* D = dynamic_cast<TDIB*>(G.get());
        ASSERT_TRUE(D);
        // k is the offset in the range: its tens give the group and its units the place in it. For
        // example, i 123 gives k 23, group 2, place 3, picture 2 x 4 + 3 = 11; places 4 to 9 are
        // empty entries.
        const int k = i - 100;
        if (k % 10 < 4) {
            EXPECT_EQ(D->PixelRGB(0, 0), TagOf(k / 10 * 4 + k % 10));
            EXPECT_EQ(D->Width(), 10);
        } else {
            EXPECT_EQ(D->Width(), 0); // an empty entry
        }
    }
}

TEST_F(InPutMany, AnOverwriteStopsAtItsStopAndTellsWhatDidNotFit) {
    for (int i = 0; i < 49; ++i)
        WriteFull(Pictures / (std::to_string(i) + ".png"), TagOf(i));
    TRecorder& R = UseRecorder(2700);
    // Entries 2600 to 2679 hold 80 entries, 8 groups of 6 frames and 4 empty entries, so 48 of the
    // 49 pictures fit and one is left over.
    RunAuto(2, 2600, 2679, 6, 4);
    ASSERT_EQ(R.Calls.size(), 80u);
    EXPECT_EQ(R.Calls.front().Index, 2600);
    EXPECT_EQ(R.Calls.back().Index, 2679);
    for (const TRecorder::TCall& C : R.Calls)
        EXPECT_EQ(C.Op, 'R');
    EXPECT_EQ(Dlg->LastImport().NotFitted, 1);
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导入成功 ！！！\n1 "));

    // The direct call of the monster import: the same with the action's last frame.
    R.Calls.clear();
    // These arguments match those the monster batch passes for an action: its frame span, 1, its
    // frame and skip counts, then 0, 0, 1, 2 and true.
    EXPECT_TRUE(Dlg->ImportFiles(Pictures.Path(), 2600, 2679, 1, 6, 4, 0, 0, 1, 2, true));
    EXPECT_EQ(R.Calls.size(), 80u);
    EXPECT_EQ(Dlg->LastImport().NotFitted, 1);
    // An overwrite at the end of the archive stops there.
    R.Calls.clear();
    // The archive has 2700 entries, so from 2690 only 10 exist; the run ends at 2699 without
    // failing, although its stop lies far beyond.
    EXPECT_TRUE(Dlg->ImportFiles(Pictures.Path(), 2690, 9999, 1, 6, 4, 0, 0, 1, 2, true));
    ASSERT_EQ(R.Calls.size(), 10u);
    EXPECT_EQ(R.Calls.back().Index, 2699);
    EXPECT_FALSE(Dlg->LastImport().Failed);
}

TEST_F(InPutMany, PicturesComeInTheOrderOfTheirNumbers) {
    // The files are written in the order 10, 2, 1, whose text order would be 1, 10, 2; the import
    // must give 1, 2, 10.
    for (int i : {10, 2, 1})
        WriteFull(Pictures / (std::to_string(i) + ".png"), TagOf(i));
    TRecorder& R = UseRecorder(0);
    Dlg->SetContent(1);
    // The field names a folder that does not exist, so the pictures found show that ImportFiles
    // takes its folder from its argument.
    Dlg->EditFileDir->setText(QString::fromStdString(Dir.Path() + "missing"));
    EXPECT_TRUE(Dlg->ImportFiles(Pictures.Path(), 0, 0, 1, 4, 6, 0, 0, 0, 0, false));
    EXPECT_EQ(R.Tags(), (std::vector<uint32_t>{TagOf(1), TagOf(2), TagOf(10)}));
}

// The placement files of a batch of many pictures are read with one listing of their folder,
// not one per picture; files spelled in capitals are found too.
TEST_F(InPutMany, ManyPlacementFilesAreReadWithOneListingOfTheirFolder) {
    constexpr int Count = 200;
    std::filesystem::create_directory(Pictures / "Placements");
    // Even-numbered pictures get a placement file, every second of them with ".TXT": picture 2
    // gets "2.TXT" and picture 4 gets "4.txt". Each file holds its number and its negation on two
    // lines.
    for (int i = 0; i < Count; ++i) {
        WriteFull(Pictures / (std::to_string(i) + ".png"), TagOf(i));
        if (i % 2 == 0)
            WriteText(Pictures / ("Placements/" + std::to_string(i) + (i % 4 ? ".TXT" : ".txt")),
                      std::to_string(i) + "\r\n" + std::to_string(-i) + "\r\n");
    }
    TRecorder& R = UseRecorder(0);
    Dlg->RadioButton1->setChecked(true);
    const int64_t Before = FolderListingCount();
    EXPECT_TRUE(Dlg->ImportFiles(Pictures.Path(), 0, 0, 0, 4, 6, 0, 0, 0, 0, false));
    // One listing must serve 200 pictures and 100 placement files.
    EXPECT_EQ(FolderListingCount() - Before, 1);
    ASSERT_EQ(R.Calls.size(), size_t(Count));
    for (int i = 0; i < Count; ++i) {
        // Odd pictures have no placement file and land at 0, 0; picture 6 lands at 6, -6.
        const int X = i % 2 ? 0 : i;
        EXPECT_EQ(std::pair(R.Calls[size_t(i)].X, R.Calls[size_t(i)].Y), std::pair(X, -X)) << i;
    }
}

TEST_F(InPutMany, AutomaticRunCutsEachPictureAndPlacesItByTheCut) {
    // 96 x 80, content (30, 20)-(70, 60); and a smaller picture with content elsewhere.
    WritePng(Pictures / "0.png", 96, 80, 0x112233, 30, 20, 70, 60);
    WritePng(Pictures / "1.png", 40, 30, 0x445566, 2, 25, 6, 30);
    TRecorder& R = UseRecorder(0);
    RunAuto(0, 0, 0, 0, 0);
    ASSERT_EQ(R.Calls.size(), 2u);
    // The first X follows the worked sum given for the second picture: left edge plus 24 less half
    // the width, 30 + 24 - 48 = 6.
    EXPECT_EQ(std::tuple(R.Calls[0].W, R.Calls[0].H, R.Calls[0].X, R.Calls[0].Y),
              std::tuple(40, 40, 6, -80));
    EXPECT_EQ(R.Calls[0].Tag, 0x112233u);
    // 2 + 24 - 20, 25 - 50 - 18
    EXPECT_EQ(std::tuple(R.Calls[1].W, R.Calls[1].H, R.Calls[1].X, R.Calls[1].Y),
              std::tuple(4, 5, 6, -43));

    // With the same box: the union of the symmetric boxes, (2, 20)-(70, 60), at 0, 0.
    R.Calls.clear();
    // With the shared box on, the box's corner (2, 20) lies left of the first picture's content,
    // which starts at 30, so that picture's top-left pixel is black.
    RunAuto(0, 0, 0, 0, 0, true);
    ASSERT_EQ(R.Calls.size(), 2u);
    for (const TRecorder::TCall& C : R.Calls)
        EXPECT_EQ(std::tuple(C.W, C.H, C.X, C.Y), std::tuple(68, 40, 0, 0));
    // The smaller picture, black outside itself: its content at (0, 5) of the box.
    EXPECT_EQ(R.Calls[0].Tag, 0u);
    EXPECT_EQ(R.Calls[1].Tag, 0u);
}

TEST_F(InPutMany, OutsideTheAutomaticRunPicturesAreCutButKeepTheTypedOffsets) {
    WritePng(Pictures / "0.png", 96, 80, 0x112233, 30, 20, 70, 60);
    TRecorder& R = UseRecorder(0);
    // Both passes must give the same 40 x 40 cut at the typed 12, -3, so the check box changes
    // nothing outside the automatic run.
    for (bool SameCut : {false, true}) {
        R.Calls.clear();
        Dlg->SetContent(1);
        Dlg->chkSameCutRect->setChecked(SameCut);
        Dlg->chkSameCutRectClick();
        Dlg->EditXY->setText("12,-3");
        Dlg->EditFileDir->setText(QString::fromStdString(Pictures.Path()));
        Dlg->BitBtnOKClick();
        ASSERT_EQ(R.Calls.size(), 1u);
        EXPECT_EQ(std::tuple(R.Calls[0].W, R.Calls[0].H, R.Calls[0].X, R.Calls[0].Y),
                  std::tuple(40, 40, 12, -3))
            << SameCut;
        EXPECT_EQ(R.Calls[0].Tag, 0x112233u);
    }
}

TEST_F(InPutMany, AnEmptyFileComesBackAsAnEmptyEntry) {
    // A zero-byte file under a picture name becomes a 0 x 0 entry ahead of 00001.png, and the run
    // still reports success.
    std::ofstream(Pictures / "00000.bmp");
    WriteFull(Pictures / "00001.png", TagOf(1));
    TRecorder& R = UseRecorder(0);
    Dlg->SetContent(1);
    Dlg->EditFileDir->setText(QString::fromStdString(Pictures.Path()));
    Dlg->BitBtnOKClick();
    EXPECT_EQ(R.Tags(), (std::vector<uint32_t>{0, TagOf(1)}));
    ASSERT_EQ(R.Calls.size(), 2u);
    EXPECT_EQ(std::pair(R.Calls[0].W, R.Calls[0].H), std::pair(0, 0));
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    // Also in an automatic run with the same box for every picture.
    R.Calls.clear();
    // With the shared box on, the empty entry must not change the other picture's box: it keeps 10
    // x 10.
    RunAuto(0, 0, 0, 0, 0, true);
    ASSERT_EQ(R.Calls.size(), 2u);
    EXPECT_EQ(std::pair(R.Calls[0].W, R.Calls[0].H), std::pair(0, 0));
    EXPECT_EQ(std::pair(R.Calls[1].W, R.Calls[1].H), std::pair(10, 10));
}

TEST_F(InPutMany, AFailedRunLeavesTheArchiveAsItWasAndSaysWhy) {
    // The middle file is text under a picture name, so reading it fails.
    WriteFull(Pictures / "0.png", TagOf(0));
    std::ofstream(Pictures / "1.png") << "not a picture";
    WriteFull(Pictures / "2.png", TagOf(2));
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf4x4(Path, 5);
    const std::string Before = wintest::ReadFile(Path);
    g_GameImages = CreateTormaluneImages(Path, t_Wzl);
    g_GameImages->Initialize();
    bool Imported = false;
    Dlg->OnImported = [&] { Imported = true; };
    // An append (mode 0) and an overwrite of entries 0 to 4 (mode 2) must fail the same way.
    for (int Mode : {0, 2}) {
        Prompts.Asked.clear();
        Dlg->SetContent(1);
        Dlg->SetMode(Mode);
        Dlg->EditX->setValue(0);
        Dlg->EditY->setValue(4);
        Dlg->EditFileDir->setText(QString::fromStdString(Pictures.Path()));
        Dlg->BitBtnOKClick();
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导入失败 ！！！\n")) << Mode;
        // The heading has 11 characters, so a longer message carries at least two characters of
        // reason.
        EXPECT_GT(Prompts.Messages()[0].size(), 12);
        EXPECT_TRUE(Dlg->LastImport().Failed);
        EXPECT_FALSE(Dlg->LastImport().ArchiveLost);
        EXPECT_FALSE(Imported);
        // The file keeps every byte, and the archive object must be open again with the file's 5
        // entries; picture 0 still holds the value 1 that MakeWzlOf4x4 gave it.
        EXPECT_EQ(wintest::ReadFile(Path), Before);
        // Read again from the file: the pictures shown are the file's.
        ASSERT_TRUE(g_GameImages->Initialized());
        EXPECT_EQ(g_GameImages->ImageCount(), 5);
        int x = 0, y = 0;
        auto G = g_GameImages->Get(0, x, y);
        ASSERT_TRUE(dynamic_cast<TDIB*>(G.get()));
        EXPECT_EQ(std::pair(x, y), std::pair(0, 0));
        EXPECT_EQ(static_cast<TDIB*>(G.get())->ScanLine(0)[0], 1);
        // After the failure, both buttons are usable again.
        EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
        EXPECT_TRUE(Dlg->BitBtnClose->isEnabled());
    }
}

TEST_F(InPutMany, RunsRefusedWithoutAnArchiveOrWhileBusy) {
    WriteFull(Pictures / "0.png", TagOf(0));
    // No archive is set yet, so the direct call returns false, and the OK button shows no message
    // at all.
    EXPECT_FALSE(Dlg->ImportFiles(Pictures.Path(), 0, 0, 1, 4, 6, 0, 0, 1, 0, false));
    Dlg->BitBtnOKClick();
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    TRecorder& R = UseRecorder(0);
    g_boBusy = true;
    // The busy flag makes the call return false before the archive sees anything.
    EXPECT_FALSE(Dlg->ImportFiles(Pictures.Path(), 0, 0, 1, 4, 6, 0, 0, 1, 0, false));
    g_boBusy = false;
    EXPECT_TRUE(R.Calls.empty());
    // An empty folder text imports nothing, reads no folder and says so.
    EXPECT_TRUE(Dlg->ImportFiles("", 0, 0, 1, 4, 6, 0, 0, 1, 0, false));
    // An empty folder text still counts as a run: the call returns true, and the failure is told
    // only through LastImport.
    EXPECT_TRUE(R.Calls.empty());
    EXPECT_TRUE(Dlg->LastImport().Failed);
    EXPECT_EQ(Dlg->LastImport().Failure, "没有指定图片所在的文件夹。");
    // A read-only archive takes nothing and says why.
    R.MakeReadOnly();
    // Direct calls of ImportFiles show no message, which is why only this OK click leaves one. A
    // read-only archive gets no update opened at all.
    Dlg->SetContent(1);
    Dlg->EditFileDir->setText(QString::fromStdString(Pictures.Path()));
    Dlg->BitBtnOKClick();
    EXPECT_TRUE(R.Calls.empty());
    EXPECT_TRUE(R.Begun.empty());
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导入失败 ！！！\n" + ReadOnlyRefused));
    EXPECT_TRUE(Prompts.Messages()[0].endsWith("no write access"));
}

// A folder field that names no folder with pictures is told as such, never as a success, and
// the archive is not touched; empty pictures need no folder.
TEST_F(InPutMany, NoFolderOrNoPicturesIsToldNotCalledASuccess) {
    TRecorder& R = UseRecorder(5);
    bool Imported = false;
    Dlg->OnImported = [&] { Imported = true; };
    // A folder holding only a text file counts as having no pictures.
    const std::string Empty = Pictures / "empty";
    std::filesystem::create_directory(Empty);
    std::ofstream(Empty + "/notes.txt") << "x";
    const std::string Missing = Pictures / "missing";
    const struct {
        std::string Folder;
        QString Reason;
    } Cases[] = {
        {"", "没有指定图片所在的文件夹。"},
        {Missing, QString::fromStdString("文件夹“" + Missing + "”不存在")},
        {Empty + "/", QString::fromStdString("文件夹“" + Empty +
                                             "”中没有可以导入的图片（BMP、PNG 或 TGA 文件）。")},
    };
    // Content 0 and 1 must give the same three failures, and the trailing separator of the last
    // folder is dropped from the name in its message. The archive must see no call and no update
    // from any of them.
    for (int Content : {0, 1})
        for (const auto& C : Cases) {
            Prompts.Asked.clear();
            Dlg->SetContent(Content);
            Dlg->SetMode(0);
            Dlg->EditFileDir->setText(QString::fromStdString(C.Folder));
            Dlg->BitBtnOKClick();
            EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入失败 ！！！\n" + C.Reason})
                << C.Folder;
        }
    EXPECT_TRUE(R.Calls.empty());
    EXPECT_TRUE(R.Begun.empty());
    EXPECT_FALSE(Imported);
    Prompts.Asked.clear();
    // The folder field is emptied, EditX is 2, and two entries are written with a success message.
    Dlg->SetContent(3);
    Dlg->SetMode(0);
    Dlg->EditX->setValue(2);
    Dlg->EditFileDir->setText(QString());
    Dlg->BitBtnOKClick();
    EXPECT_EQ(R.Calls.size(), 2u);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
}

TEST_F(InPutMany, CompressionChoicesFollowTheArchiveKind) {
    // ".Pak" and ".Min" are made by the same TVantz call, so only the names differ, yet they show
    // 2 and 3 compression choices.
    const std::string PakName = Dir / "a.Pak", MinName = Dir / "b.Min", WzlName = Dir / "c.wzl";
    ASSERT_TRUE(TVantz(PakName).CreateFile(8, "pw"));
    ASSERT_TRUE(TVantz(MinName).CreateFile(8, "pw"));
    MakeWzlOf4x4(WzlName, 2);
    struct Case {
        std::string Name;
        int Items, Height, Checked;
        bool Shown;
    } Cases[] = {
        {MinName, 3, 400, 1, true},  // keeps "压缩1"
        {WzlName, 3, 355, 1, false}, // hidden, keeps its index
        {PakName, 2, 400, 1, true},
        {MinName, 3, 400, 1, true},
    };
    // Each dialog run answers 0 at once, so Open returns without waiting for a user.
    Prompts.OnExec = [](QDialog&) { return 0; };
    // The order Min, Wzl, Pak, Min makes each kind follow another, so the choices must be rebuilt
    // every time. The WZL keeps its checked index 1 while the group is hidden, and the dialog is
    // then 355 high instead of 400.
    for (const Case& C : Cases) {
        std::unique_ptr<TGameImages> A;
        if (C.Name == WzlName)
            A = CreateTormaluneImages(C.Name, t_Wzl);
        else
            A = std::make_unique<TVantz>(C.Name);
        A->InputPassWord("pw");
        A->Initialize();
        ASSERT_TRUE(A->Initialized());
        g_GameImages = std::move(A);
        Dlg->Open(0);
        EXPECT_EQ(Dlg->RadioGroup2Items->buttons().size(), C.Items) << C.Name;
        EXPECT_EQ(Dlg->height(), C.Height) << C.Name;
        EXPECT_EQ(Dlg->Compression(), C.Checked) << C.Name;
        EXPECT_EQ(!Dlg->RadioGroup2->isHidden(), C.Shown) << C.Name;
    }
    EXPECT_EQ(Dlg->RadioGroup2Items->button(1)->text(), "压缩1");
    EXPECT_EQ(Dlg->RadioGroup2Items->button(2)->text(), "压缩2");
    // An index the new items do not have falls back to 0.
    Dlg->RadioGroup2Items->button(2)->setChecked(true);
    g_GameImages = std::make_unique<TVantz>(PakName);
    g_GameImages->InputPassWord("pw");
    g_GameImages->Initialize();
    Dlg->Open(0);
    EXPECT_EQ(Dlg->Compression(), 0);
}

TEST(LoadOffsetDefaults, ReadsTheSettingsAndWritesThemBack) {
    // g_sAppPath points at a fresh folder, so the first load finds no settings, takes 24 and -50,
    // and writes them.
    TTempFolder Dir;
    g_sAppPath = Dir.Path();
    g_nOffsetX = g_nOffsetY = 0;
    LoadOffsetDefaults();
    EXPECT_EQ(std::pair(g_nOffsetX, g_nOffsetY), std::pair(24, -50));
    TIniFile Ini = SettingsFile();
    EXPECT_EQ(Ini.ReadString("Config", "OffsetX", ""), "24");
    EXPECT_EQ(Ini.ReadString("Config", "OffsetY", ""), "-50");
    // A valid OffsetX is taken as stored; an OffsetY that is no number is replaced by -50 both in
    // memory and in the file.
    Ini.WriteInteger("Config", "OffsetX", 10);
    Ini.WriteString("Config", "OffsetY", "x");
    LoadOffsetDefaults();
    EXPECT_EQ(std::pair(g_nOffsetX, g_nOffsetY), std::pair(10, -50));
    EXPECT_EQ(Ini.ReadString("Config", "OffsetY", ""), "-50");
}
