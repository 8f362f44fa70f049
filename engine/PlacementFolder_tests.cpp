// Tests of the placement folder beside a folder of pictures: a listing made once answers as
// the look-up of each name does, and a batch of pictures lists the folder once.
#include "PlacementFolder.h"

#include "FileFind.h"
#include "HUtil32.h"
#include "TestSupport.h"
#include "VShare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& Path, const std::string& Text) {
    fs::create_directories(fs::path(Path).parent_path());
    WriteBytes(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
}

} // namespace

TEST(PlacementFolder, AListingAnswersAsEachLookUpDoes) {
    using L = TPlacementFolder::TLookUp;
    struct Case {
        const char* Folder; // the spelling on the disk; "" when there is none
        const char* Asked;  // the name asked for
        const char* Found;  // the existing file found, "" when none
    } Cases[] = {
        {"Placements", "00001.txt", "00001.txt"},
        {"Placements", "00002.txt", "00002.TXT"},
        // Several spellings: name order, "00003.TXT" before "00003.Txt".
        {"Placements", "00003.txt", "00003.TXT"},
        {"Placements", "00003.Txt", "00003.Txt"},
        // A folder of that name is no file.
        {"Placements", "00004.txt", ""},
        {"Placements", "00005.txt", ""},
        {"placements", "00002.txt", "00002.TXT"},
        {"PLACEMENTS", "00001.TXT", "00001.txt"},
        {"", "00001.txt", ""},
    };
    for (const Case& C : Cases) {
        for (const L LookUp : {L::OneByOne, L::Listed}) {
            SCOPED_TRACE(std::string(C.Folder) + "/" + C.Asked +
                         (LookUp == L::Listed ? " listed" : ""));
            TTempDir D;
            const std::string Pictures = D.Path.string() + "/";
            if (*C.Folder) {
                for (const char* N : {"00001.txt", "00002.TXT", "00003.Txt", "00003.TXT"})
                    WriteText(D / (std::string(C.Folder) + "/" + N), "1\r\n2\r\n");
                fs::create_directories(D / (std::string(C.Folder) + "/00004.txt"));
            }
            const TPlacementFolder P(Pictures, LookUp);
            const std::string Folder = Pictures + (*C.Folder ? C.Folder : "Placements") + "/";
            EXPECT_EQ(P.Path(), Folder);
            EXPECT_EQ(P.Existed(), *C.Folder != 0);
            EXPECT_EQ(P.FindFile(C.Asked), *C.Found ? Folder + C.Found : "");
            EXPECT_EQ(P.FileFor(C.Asked), Folder + (*C.Found ? C.Found : C.Asked));
            EXPECT_TRUE(P.Serves(Pictures + "00001.bmp"));
            EXPECT_FALSE(P.Serves(Pictures + "sub/00001.bmp"));
            // A missing folder is made once asked; an existing one stays as it is.
            P.Make();
            EXPECT_TRUE(fs::is_directory(Folder));
            EXPECT_EQ(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()), 1);
        }
    }
}

// A listed folder is read at its first look-up, not when it is made (an export makes it on the
// window thread), and once only, whichever threads look names up.
TEST(PlacementFolder, AListedFolderIsReadAtItsFirstLookUpOnce) {
    TTempDir D;
    const std::string Pictures = D.Path.string() + "/";
    for (int i = 0; i < 50; ++i)
        WriteText(Pictures + "Placements/" + PictureNumberName(i) + ".TXT", "1\r\n2\r\n");
    const int64_t Before = FolderListingCount();
    const TPlacementFolder P(Pictures, TPlacementFolder::TLookUp::Listed);
    EXPECT_EQ(FolderListingCount(), Before);
    std::vector<std::thread> Threads;
    std::atomic<int> Found{0};
    for (int t = 0; t < 4; ++t)
        Threads.emplace_back([&, t] {
            for (int i = t; i < 100; i += 4)
                Found += !P.FindFile(PictureNumberName(i) + ".txt").empty();
        });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Found, 50);
    EXPECT_EQ(FolderListingCount(), Before + 1);
}

// A batch import reads the placement files of a folder of pictures with one listing of the
// "Placements" folder however many pictures there are, and finds each file as the look-up of
// one file does, in any letter case.
TEST(PlacementFolder, AReaderListsTheFolderOnceForAllItsPictures) {
    for (const char* Spelling : {"Placements", "placements"}) {
        SCOPED_TRACE(Spelling);
        TTempDir D;
        const std::string Pictures = D.Path.string() + "/";
        const std::string Folder = Pictures + Spelling + "/";
        constexpr int Count = 300;
        // Many other names, offset files for every third picture, some of them in capitals.
        for (int i = 0; i < 1000; ++i)
            WriteText(Folder + "other" + PictureNumberName(i) + ".txt", "9\r\n9\r\n");
        for (int i = 0; i < Count; i += 3)
            WriteText(Folder + PictureNumberName(i) + (i % 2 ? ".TXT" : ".txt"),
                      std::to_string(i) + "\r\n" + std::to_string(-i) + "\r\n");
        for (const TExtMatch Match : {TExtMatch::CaseBlind, TExtMatch::CaseSensitive}) {
            const int64_t Before = FolderListingCount();
            TPlacementReader Reader(Match);
            int Found = 0;
            for (int i = 0; i < Count; ++i) {
                const TPoint P = Reader.Load(Pictures + PictureNumberName(i) + ".bmp");
                const TPoint Expected = i % 3 ? TPoint{} : TPoint{i, -i};
                ASSERT_EQ(P, Expected) << i;
                Found += P.X != 0;
            }
            EXPECT_EQ(Found, Count / 3 - 1); // picture 0 has the offsets 0, 0
            // The "Placements" folder once, and the pictures' folder once to find a folder
            // spelled otherwise.
            EXPECT_EQ(FolderListingCount() - Before, Spelling[0] == 'P' ? 1 : 2);
            EXPECT_EQ(Reader.Load(Pictures + "00003.bmp"), LoadPlacement(Pictures + "00003.bmp"));
        }
    }
}

// A picture of another folder is read from its own folder; a placement folder made for
// another folder is never used for it.
TEST(PlacementFolder, PicturesOfAnotherFolderAreReadFromTheirOwn) {
    TTempDir D;
    WriteText(D / "a/Placements/00001.txt", "1\r\n1\r\n");
    WriteText(D / "b/Placements/00001.txt", "2\r\n2\r\n");
    const std::string A = D / "a/", B = D / "b/";
    const TPlacementFolder OfA(A, TPlacementFolder::TLookUp::Listed);
    EXPECT_EQ(LoadPlacement(A + "00001.png", TExtMatch::CaseBlind, &OfA), (TPoint{1, 1}));
    EXPECT_EQ(LoadPlacement(B + "00001.png", TExtMatch::CaseBlind, &OfA), (TPoint{2, 2}));
    TPlacementReader Reader;
    EXPECT_EQ(Reader.Load(A + "00001.png"), (TPoint{1, 1}));
    EXPECT_EQ(Reader.Load(B + "00001.png"), (TPoint{2, 2}));
    EXPECT_EQ(Reader.Load(A + "00002.png"), (TPoint{}));
}
