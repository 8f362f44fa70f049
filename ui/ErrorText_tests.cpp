// The sentences users read for the engine's errors: Chinese, naming what the error names.
#include "ErrorText.h"

#include "DIB.h"
#include "PngImage.h"
#include "QtText.h"
#include "SafeSave.h"
#include "Streams.h"
#include "TestApp.h"
#include "TestSupport.h"
#include "Wil.h"
#include "Wzl.h"
#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <system_error>

namespace {

// Binary mode keeps the "\r\n" inside the PNG signature byte for byte. The temporary stream closes
// at the end of the statement, so the file is complete before any case reads it.
void WriteText(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// The error a call raises; fails the test when it raises none.
TErrorInfo Raised(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const std::exception& E) {
        // Only std::exception is caught here; anything else passes on and ends the test.
        return ErrorInfoOf(E);
    }
    // Reached only when Call returned. The empty TErrorInfo lets the caller's own checks run and
    // fail with the case's name.
    ADD_FAILURE() << "no error was raised";
    return {};
}

// The words of English a sentence holds once the names it quotes are taken out.
QString EnglishLeft(QString Text, const std::vector<std::string>& Names) {
    // Listed names go first, so path parts such as "broken.png" or "gone" are not taken for
    // English words.
    for (const std::string& N : Names)
        Text.remove(QString::fromStdString(N));
    // Any quoted span is dropped as well, which covers quoted names the caller did not list.
    Text.remove(QRegularExpression(QStringLiteral("“[^”]*”")));
    // Names of formats stay as they are.
    Text.remove(QRegularExpression(QStringLiteral("\\b(WIL|WZL|WIS|Pak|PNG|BMP|TGA|GB)\\b")));
    // Only runs of three or more Latin letters count, so the "x" in "40000x2" passes. For "abc 图片
    // PNG", PNG is removed and "abc" is returned.
    QRegularExpressionMatch M = QRegularExpression(QStringLiteral("[A-Za-z]{3,}")).match(Text);
    return M.hasMatch() ? M.captured(0) : QString();
}

} // namespace

TEST(ErrorText, EngineErrorsAreToldInChineseAndKeepTheirEnglishForTheLog) {
    TestApp();
    TTempFolder D;
    const std::string Png = D / "broken.png";
    // 17 bytes: the 8-byte PNG signature, then the 9 bytes of "cut short". The file is taken for a
    // PNG but holds nothing valid after the signature.
    WriteText(Png, std::string("\x89PNG\r\n\x1a\n" "cut short", 17));
    const std::string Bmp = D / "broken.bmp";
    // Starts with the "BM" mark but has 19 bytes, fewer than the 54 a bitmap's file and info
    // headers need together.
    WriteText(Bmp, "BM and nothing more");
    const std::string Wil = D / "short.wil";
    // A one-byte archive, too short for its header.
    WriteText(Wil, "x");
    // Never created, so every path under it lies in a missing folder.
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
             // Both a plain create and a save must name the folder D/gone, not the file inside it.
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
             // 0x78 0x9c is a valid zlib header. The next byte's block type 11 is reserved in
             // deflate, so the data is judged damaged after the header has passed.
             const uint8_t Junk[] = {0x78, 0x9c, 0xff, 0xff, 0xff};
             ZDecompress(Junk, sizeof Junk, 100);
         },
         TErrorKind::DecompressDamaged, ""},
        {"picture too large", [&] { TDIB(40000, 2, 8); }, TErrorKind::PictureSize, "40000x2"},
    };
    for (const auto& C : Cases) {
        const TErrorInfo I = Raised(C.Call);
        // On a mismatch the English text is printed, to show which error came instead.
        EXPECT_EQ(I.Kind, C.Kind) << C.Case << ": " << I.What;
        // The log keeps the English text.
        EXPECT_TRUE(QString::fromStdString(I.What).contains(QRegularExpression("[A-Za-z]{3,}")))
            << C.Case;
        const QString Text = ErrorText(I);
        // Each sentence must hold its path or size, and nothing English may be left once that name
        // is removed. With an empty Named, contains is always true and only the second check
        // applies.
        EXPECT_TRUE(Text.contains(QString::fromStdString(C.Named))) << C.Case << ": " << S(Text);
        EXPECT_EQ(EnglishLeft(Text, {C.Named}), QString()) << C.Case << ": " << S(Text);
    }
}

TEST(ErrorText, AMissingFolderIsNamedAsMissing) {
    TestApp();
    TTempFolder D;
    const TErrorInfo I = Raised([&] { ReplaceFileUnflushed(D / "gone/00000.png", {1}); });
    // The file's own name does not appear, only the missing folder.
    EXPECT_EQ(ErrorText(I), QString::fromStdString("文件夹“" + (D / "gone") + "”不存在"));
    // A trailing separator is not part of the name told.
    EXPECT_EQ(FolderMissingText(D / "gone/"),
              QString::fromStdString("文件夹“" + (D / "gone") + "”不存在"));
    // An existing folder gives an empty text, which is how callers tell there is nothing to
    // report.
    EXPECT_TRUE(FolderMissingText(D.Path()).isEmpty());
}

TEST(ErrorText, ASystemErrorIsToldInChinese) {
    TestApp();
    // The arguments are the kind, the English text for the log, the path and the system error
    // number.
    const TErrorInfo I = MakeErrorInfo(TErrorKind::FileWrite, "Cannot write", "/d/a.wil", ENOSPC);
    // The sentence is the kind's sentence about the path, a full-width colon, then the system
    // error's sentence.
    EXPECT_EQ(ErrorText(I), QStringLiteral("文件“/d/a.wil”不能写入：磁盘空间不足"));
    // A file system's size limit (FAT32: 4 GB).
    EXPECT_EQ(ErrorText(MakeErrorInfo(TErrorKind::FileWrite, "Cannot write", "/d/a.Pak", EFBIG)),
              QStringLiteral("文件“/d/a.Pak”不能写入：文件超过了系统允许的最大大小"));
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
    // A text that is already Chinese is shown unchanged.
    EXPECT_EQ(ErrorText(std::runtime_error("文件类型无法识别")),
              QStringLiteral("文件类型无法识别"));
    // Library English is never shown; a general sentence stands in for it.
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
    // ASSERT stops the test here, since the save below means nothing without an opened archive.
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
    // The refused save does not bring the deleted file back.
    EXPECT_FALSE(std::filesystem::exists(Wzl));
}

TEST(ErrorText, EverySystemErrorOfAFileOperationIsToldInChinese) {
    TestApp();
    const struct {
        int SysError;
        const char* Text;
    } Cases[] = {
        {ENOSPC, "文件“/d/a.wil”不能写入：磁盘空间不足"},
        {EFBIG, "文件“/d/a.wil”不能写入：文件超过了系统允许的最大大小"},
        {EMFILE, "文件“/d/a.wil”不能写入：本程序打开的文件太多"},
        {ENFILE, "文件“/d/a.wil”不能写入：系统中打开的文件太多"},
        {EXDEV, "文件“/d/a.wil”不能写入：不能在不同的磁盘之间移动文件"},
        {EBUSY, "文件“/d/a.wil”不能写入：文件或设备正被占用"},
        {ETXTBSY, "文件“/d/a.wil”不能写入：文件是一个正在运行的程序，不能写入"},
        {EINVAL, "文件“/d/a.wil”不能写入：此文件不支持这一操作（参数无效）"},
        {ELOOP, "文件“/d/a.wil”不能写入：路径中的符号链接太多或形成了循环"},
        {4095, "文件“/d/a.wil”不能写入：系统错误（代码 4095）"},
    };
    // 4095 is not in the table, so it is told by its number.
    for (const auto& C : Cases)
        EXPECT_EQ(S(ErrorText(MakeErrorInfo(TErrorKind::FileWrite, "Cannot write", "/d/a.wil",
                                            C.SysError))),
                  C.Text);
    // What open, read, write, resize, flush, rename, remove, map, lock and folder calls give.
    for (int E : {EPERM,        ENOENT,    EINTR,      EIO,       ENXIO,     EBADF,     EAGAIN,
                  ENOMEM,       EACCES,    EFAULT,     EBUSY,     EEXIST,    EXDEV,     ENODEV,
                  ENOTDIR,      EISDIR,    EINVAL,     ENFILE,    EMFILE,    ETXTBSY,   EFBIG,
                  ENOSPC,       ESPIPE,    EROFS,      EMLINK,    EPIPE,     ERANGE,    EDEADLK,
                  ENAMETOOLONG, ENOLCK,    ENOSYS,     ENOTEMPTY, ELOOP,     ENODATA,   EOVERFLOW,
                  EILSEQ,       ENOBUFS,   EOPNOTSUPP, ENOTCONN,  ETIMEDOUT, EHOSTDOWN, ESTALE,
                  EUCLEAN,      EREMOTEIO, EDQUOT,     ENOMEDIUM, ECANCELED, ENOKEY,    EBADMSG}) {
        // A number the table lacked would be told with digits, which this check rejects, so every
        // listed error must have its own sentence.
        const QString Text = SystemErrorText(E);
        EXPECT_FALSE(Text.contains(QRegularExpression(QStringLiteral("[A-Za-z0-9]"))))
            << E << ": " << S(Text);
        EXPECT_FALSE(Text.isEmpty()) << E;
    }
}

TEST(ErrorText, AFileSizeLimitIsToldInChinese) {
    TestApp();
    TTempFolder D;
    // A Chinese file name checks that the path reaches the sentence unchanged.
    const std::string Path = D / "大文件.wzl";
    TErrorInfo I;
    {
        // The limit holds only inside this block. Writing 8192 bytes past a 4096-byte limit must
        // give EFBIG.
        TFileSizeLimit Limit(4096);
        I = Raised([&] {
            TFileStream F(Path, TFileMode::Create);
            const std::vector<uint8_t> Bytes(8192, 1);
            F.WriteBuffer(Bytes.data(), Bytes.size());
        });
    }
    EXPECT_EQ(I.SysError, EFBIG) << I.What;
    EXPECT_EQ(ErrorText(I),
              QString::fromStdString("文件“" + Path + "”不能写入：文件超过了系统允许的最大大小"));
}

TEST(ErrorText, FilesystemErrorsNameTheirPathsAndCause) {
    TestApp();
    TTempFolder D;
    const std::string Chinese = D / "中文.tmp";
    const std::string Plain = D / "plain.tmp";
    const std::string Target = D / "目标.Pak";
    WriteText(D / "file", "x");
    const struct {
        const char* Case;
        std::function<void()> Call;
        std::string Text;
    } Cases[] = {
        {"rename of a missing file, Chinese path",
         [&] { std::filesystem::rename(Chinese, Target); },
         "文件“" + Chinese + "”和“" + Target + "”的操作未能完成：文件或文件夹不存在"},
        {"rename of a missing file, ASCII path", [&] { std::filesystem::rename(Plain, Target); },
         "文件“" + Plain + "”和“" + Target + "”的操作未能完成：文件或文件夹不存在"},
        {"folder under a file", [&] { std::filesystem::create_directory(D / "file/sub"); },
         "文件“" + (D / "file/sub") + "”的操作未能完成：路径中有一项不是文件夹"},
        {"a system error without a path",
         [] { throw std::system_error(std::make_error_code(std::errc::too_many_files_open)); },
         "操作未能完成：本程序打开的文件太多"},
    };
    for (const auto& C : Cases) {
        const TErrorInfo I = Raised(C.Call);
        EXPECT_EQ(S(ErrorText(I)), C.Text) << C.Case;
        // The log keeps the library's English text.
        EXPECT_FALSE(I.What.empty()) << C.Case;
    }
    // Library filesystem errors get their own kind, apart from the engine's file kinds.
    EXPECT_EQ(Raised([&] { std::filesystem::rename(Plain, Target); }).Kind,
              TErrorKind::FileOperation);
}
