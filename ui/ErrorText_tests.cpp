// The sentences users read for the engine's errors: Chinese, naming what the error names.
#include "ErrorText.h"

#include "DIB.h"
#include "PngImage.h"
#include "SafeSave.h"
#include "Streams.h"
#include "TestApp.h"
#include "Wil.h"
#include "Wzl.h"
#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

namespace {

std::string S(const QString& Text) {
    return Text.toStdString();
}

void WriteText(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// The error a call raises; fails the test when it raises none.
TErrorInfo Raised(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const std::exception& E) {
        return ErrorInfoOf(E);
    }
    ADD_FAILURE() << "no error was raised";
    return {};
}

// The words of English a sentence holds once the names it quotes are taken out.
QString EnglishLeft(QString Text, const std::vector<std::string>& Names) {
    for (const std::string& N : Names)
        Text.remove(QString::fromStdString(N));
    Text.remove(QRegularExpression(QStringLiteral("“[^”]*”")));
    // Names of formats stay as they are.
    Text.remove(QRegularExpression(QStringLiteral("\\b(WIL|WZL|WIS|Pak|PNG|BMP|TGA|GB)\\b")));
    QRegularExpressionMatch M = QRegularExpression(QStringLiteral("[A-Za-z]{3,}")).match(Text);
    return M.hasMatch() ? M.captured(0) : QString();
}

} // namespace

TEST(ErrorText, EngineErrorsAreToldInChineseAndKeepTheirEnglishForTheLog) {
    TestApp();
    TTempFolder D;
    const std::string Png = D / "broken.png";
    WriteText(Png, std::string("\x89PNG\r\n\x1a\n", 8) + "cut short");
    const std::string Bmp = D / "broken.bmp";
    WriteText(Bmp, "BM and nothing more");
    const std::string Wil = D / "short.wil";
    WriteText(Wil, "x");
    const std::string Missing = D / "gone";
    const struct {
        const char* Case;
        std::function<void()> Call;
        TErrorKind Kind;
        std::string Named; // a name the sentence holds
    } Cases[] = {
        {"file in a missing folder",
         [&] { TFileStream(Missing + "/00000.txt", TFileMode::Create); }, TErrorKind::FolderMissing,
         D / "gone"},
        {"save in a missing folder",
         [&] {
             ReplaceFileUnflushed(Missing + "/00000.png", {1, 2});
         },
         TErrorKind::FolderMissing, D / "gone"},
        {"missing file", [&] { TFileStream(D / "none.wil", TFileMode::OpenRead); },
         TErrorKind::FileOpen, D / "none.wil"},
        {"damaged PNG", [&] { TPngImage().LoadFromFile(Png); }, TErrorKind::PictureDamaged, Png},
        {"damaged BMP", [&] { TDIB().LoadFromFile(Bmp); }, TErrorKind::PictureDamaged, Bmp},
        {"short WIL",
         [&] {
             TWil A(Wil);
             A.Initialize();
         },
         TErrorKind::ArchiveTooShort, Wil},
        {"damaged zlib stream",
         [&] {
             const uint8_t Junk[] = {0x78, 0x9c, 0xff, 0xff, 0xff};
             ZDecompress(Junk, sizeof Junk, 100);
         },
         TErrorKind::DecompressDamaged, ""},
        {"picture too large", [&] { TDIB(40000, 2, 8); }, TErrorKind::PictureSize, "40000x2"},
    };
    for (const auto& C : Cases) {
        const TErrorInfo I = Raised(C.Call);
        EXPECT_EQ(I.Kind, C.Kind) << C.Case << ": " << I.What;
        // The log keeps the English text.
        EXPECT_TRUE(QString::fromStdString(I.What).contains(QRegularExpression("[A-Za-z]{3,}")))
            << C.Case;
        const QString Text = ErrorText(I);
        EXPECT_TRUE(Text.contains(QString::fromStdString(C.Named))) << C.Case << ": " << S(Text);
        EXPECT_EQ(EnglishLeft(Text, {C.Named}), QString()) << C.Case << ": " << S(Text);
    }
}

TEST(ErrorText, AMissingFolderIsNamedAsMissing) {
    TestApp();
    TTempFolder D;
    const TErrorInfo I = Raised([&] { ReplaceFileUnflushed(D / "gone/00000.png", {1}); });
    EXPECT_EQ(ErrorText(I), QString::fromStdString("文件夹“" + (D / "gone") + "”不存在"));
    EXPECT_EQ(FolderMissingText(D / "gone/"),
              QString::fromStdString("文件夹“" + (D / "gone") + "”不存在"));
    EXPECT_TRUE(FolderMissingText(D.Path()).isEmpty());
}

TEST(ErrorText, ASystemErrorIsToldInChinese) {
    TestApp();
    const TErrorInfo I = MakeErrorInfo(TErrorKind::FileWrite, "Cannot write", "/d/a.wil", ENOSPC);
    EXPECT_EQ(ErrorText(I), QStringLiteral("文件“/d/a.wil”不能写入：磁盘空间不足"));
    // A file system's size limit (FAT32: 4 GB).
    EXPECT_EQ(ErrorText(MakeErrorInfo(TErrorKind::FileWrite, "Cannot write", "/d/a.Pak", EFBIG)),
              QStringLiteral("文件“/d/a.Pak”不能写入：文件超出了磁盘允许的大小"));
}

TEST(ErrorText, AStepNamesItsPictureAndItsCause) {
    TestApp();
    const TErrorInfo Cause =
        MakeErrorInfo(TErrorKind::FolderMissing, "Cannot open file", "/out", ENOENT);
    const TErrorInfo I = StepErrorInfo(TErrorKind::PictureNotWritten,
                                       "picture 00007 could not be written", "00007", &Cause);
    EXPECT_EQ(ErrorText(I), QStringLiteral("图片 00007 未能写入：文件夹“/out”不存在"));
}

TEST(ErrorText, OtherErrorsShowOnlyTextsWrittenForTheUser) {
    TestApp();
    EXPECT_EQ(ErrorText(std::runtime_error("文件类型无法识别")),
              QStringLiteral("文件类型无法识别"));
    EXPECT_EQ(ErrorText(std::runtime_error("vector::_M_range_check")),
              QStringLiteral("程序内部错误，操作未能完成"));
    EXPECT_EQ(ErrorText(std::bad_alloc()), QStringLiteral("内存不足"));
}

TEST(ErrorText, AWriteOverAFileAnotherProgramChangedSaysSo) {
    TestApp();
    TTempFolder D;
    const std::string Wzl = D / "a.wzl";
    CreateWzlFiles(Wzl);
    TWzl A(Wzl);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    // Another program removes the data file; the next save names it.
    std::filesystem::remove(Wzl);
    const TErrorInfo I = Raised([&] {
        A.BeginUpdate(-1);
        A.EndUpdate();
    });
    EXPECT_EQ(I.Kind, TErrorKind::FileChangedByOther);
    EXPECT_EQ(ErrorText(I),
              QString::fromStdString("文件“" + Wzl + "”已被其他程序修改或删除，本次修改没有写入"));
    EXPECT_FALSE(std::filesystem::exists(Wzl));
}
