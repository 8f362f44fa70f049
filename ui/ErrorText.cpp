/*
 * Turns error records and exceptions into the Chinese sentences the windows show. ErrorText
 * switches on the record's kind and builds a sentence from the path, entry, size or picture
 * dimensions the record carries. It adds the system reason through SystemErrorText, which looks
 * the error number up in a fixed table. For kinds that wrap another error it adds the cause's own
 * sentence, so nested causes chain by recursion. The exception and UTF-8 overloads go through
 * ErrorInfoOf and convert the result. FolderMissingText builds the sentence for a folder that is
 * not there, and nothing when it is.
 */
#include "ErrorText.h"

#include "FileFind.h"
#include "QtText.h"

#include <cerrno>
#include <filesystem>

namespace {

// A quoted path as the windows show it.
QString Quoted(const std::string& Path) {
    // The path is wrapped in full-width Chinese quotation marks.
    return QStringLiteral("“") + Q(Path) + QStringLiteral("”");
}

// "：" and the system's reason, when there is one.
QString SysReason(const TErrorInfo& I) {
    // SysError 0 stands for no system reason, giving an empty suffix.
    return I.SysError ? QStringLiteral("：") + SystemErrorText(I.SysError) : QString();
}

// "：" and the reason this error followed from, when there is one.
QString CauseReason(const TErrorInfo& I) {
    // Recurses into the cause's own sentence, so each nesting level adds another "：" and its
    // reason.
    return I.Cause ? QStringLiteral("：") + ErrorText(*I.Cause) : QString();
}

// A text that already holds other than ASCII was written for the user (the windows raise
// their own Chinese reasons); an English one is the program's own and is not shown.
bool WrittenForUser(const std::string& S) {
    // Any byte at or above 0x80, part of a multibyte UTF-8 character, counts; pure ASCII text is
    // treated as internal.
    for (unsigned char C : S)
        if (C >= 0x80) return true;
    return false;
}

QString FileSentence(const TErrorInfo& I, const QString& Verb) {
    // A missing file gets its own sentence, with no verb and no repeated reason.
    if (I.SysError == ENOENT)
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不存在");
    return QStringLiteral("文件") + Quoted(I.Path) + Verb + SysReason(I);
}

QString SizeText(const TErrorInfo& I) {
    // Width 40 and Height 30 give "40x30".
    return QString::number(I.Width) + QStringLiteral("x") + QString::number(I.Height);
}

} // namespace

namespace {

// The Chinese sentence of every system error a file operation (open, read, write, resize,
// flush, rename, remove, map, lock, list a folder, make a folder) can give on Linux.
const struct {
    // The first entry whose number matches supplies the text, which is stored as UTF-8.
    int SysError;
    const char* Text;
} SystemErrors[] = {
    {ENOENT, "文件或文件夹不存在"},
    {EACCES, "没有访问权限"},
    {EPERM, "没有访问权限"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "磁盘配额已用完"},
    {EROFS, "磁盘为只读"},
    {EISDIR, "这是一个文件夹"},
    {ENOTDIR, "路径中有一项不是文件夹"},
    {EEXIST, "文件已存在"},
    {ENOTEMPTY, "文件夹不是空的"},
    {ENOMEM, "内存不足"},
    {EIO, "磁盘读写错误"},
    {ENAMETOOLONG, "文件名太长"},
    {EFBIG, "文件超过了系统允许的最大大小"},
    {EOVERFLOW, "文件太大，超出了可以处理的范围"},
    {EMFILE, "本程序打开的文件太多"},
    {ENFILE, "系统中打开的文件太多"},
    {EXDEV, "不能在不同的磁盘之间移动文件"},
    {EBUSY, "文件或设备正被占用"},
    {ETXTBSY, "文件是一个正在运行的程序，不能写入"},
    {EINVAL, "此文件不支持这一操作（参数无效）"},
    {ELOOP, "路径中的符号链接太多或形成了循环"},
    {EMLINK, "文件的链接太多"},
    {EAGAIN, "资源暂时不可用，请稍后再试"},
    {EINTR, "操作被中断"},
    {EBADF, "文件句柄无效"},
    {EFAULT, "内存地址无效"},
    {ENXIO, "设备不存在"},
    {ENODEV, "设备不存在或不支持这一操作"},
    {ENOMEDIUM, "驱动器中没有磁盘"},
    {EOPNOTSUPP, "文件系统不支持这一操作"},
    {ENOSYS, "系统不支持这一操作"},
    {ESPIPE, "这个文件不能随机读写"},
    {ENOLCK, "没有可用的文件锁"},
    {EDEADLK, "文件锁会造成死锁"},
    {ESTALE, "网络文件已失效，请重新打开"},
    {ETIMEDOUT, "操作超时"},
    {ENOTCONN, "网络连接已断开"},
    {EHOSTDOWN, "网络上的计算机已关闭"},
    {EREMOTEIO, "远程磁盘读写错误"},
    {EUCLEAN, "文件系统已损坏，需要修复"},
    {EBADMSG, "文件系统中的数据已损坏"},
    {ENODATA, "数据不存在"},
    {ENOKEY, "缺少解密文件所需的密钥"},
    {EPIPE, "管道已断开"},
    {ENOBUFS, "系统缓冲区不足"},
    {ECANCELED, "操作已取消"},
    {EILSEQ, "文件名中有无效的字符"},
    {ERANGE, "数值超出范围"},
};

} // namespace

// A linear scan of the table; a number not in it, such as 9999, is shown as its code inside a
// Chinese sentence.
QString SystemErrorText(int SysError) {
    for (const auto& E : SystemErrors)
        if (E.SysError == SysError) return QString::fromUtf8(E.Text);
    // Never the system's English text: the number lets the user look the error up.
    return QStringLiteral("系统错误（代码 %1）").arg(SysError);
}

QString ErrorText(const TErrorInfo& I) {
    switch (I.Kind) {
    case TErrorKind::Other:
        // The exception's own text is shown only if it holds non-ASCII text; otherwise the system
        // reason is used, and failing that a generic internal-error sentence.
        if (WrittenForUser(I.What)) return Q(I.What);
        if (I.SysError) return QStringLiteral("操作未能完成：") + SystemErrorText(I.SysError);
        return QStringLiteral("程序内部错误，操作未能完成");
    case TErrorKind::FileOpen:
        return FileSentence(I, QStringLiteral("不能打开"));
    case TErrorKind::FileCreate:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不能创建") + SysReason(I);
    case TErrorKind::FileRead:
        // A read failure with no system error means the file ended early, told as incomplete data.
        if (!I.SysError)
            return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("的数据不完整");
        return FileSentence(I, QStringLiteral("不能读取"));
    case TErrorKind::FileWrite:
        return FileSentence(I, QStringLiteral("不能写入"));
    case TErrorKind::FileResize:
        return FileSentence(I, QStringLiteral("不能改变大小"));
    case TErrorKind::FileFlush:
        return FileSentence(I, QStringLiteral("不能写入磁盘"));
    case TErrorKind::FileReplace:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不能被新内容替换") +
               SysReason(I);
    case TErrorKind::FilePermissions:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("的权限不能设置") +
               SysReason(I);
    case TErrorKind::FileMap:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不能映射到内存") +
               SysReason(I);
    case TErrorKind::FileTooLarge:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("太大，不能读入内存");
    case TErrorKind::FileOperation:
        // Three forms: no path, a path alone, or a path and an entry, both quoted.
        if (I.Path.empty()) return QStringLiteral("文件操作未能完成") + SysReason(I);
        if (I.Entry.empty()) return FileSentence(I, QStringLiteral("的操作未能完成"));
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("和") + Quoted(I.Entry) +
               QStringLiteral("的操作未能完成") + SysReason(I);
    case TErrorKind::FolderMissing:
        return QStringLiteral("文件夹") + Quoted(I.Path) + QStringLiteral("不存在");
    case TErrorKind::DataEndsEarly:
        if (I.Path.empty()) return QStringLiteral("数据不完整，读取提前结束");
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("的数据不完整");
    case TErrorKind::OutOfMemory:
        // The byte count is preferred, then the picture size, then the bare sentence.
        if (I.Size > 0)
            return QStringLiteral("内存不足（需要 %1 字节）").arg(QString::number(I.Size));
        if (I.Width > 0 && I.Height > 0)
            return QStringLiteral("内存不足，不能容纳 %1 的图片").arg(SizeText(I));
        return QStringLiteral("内存不足");
    case TErrorKind::ArchiveTooShort:
        // Entry holds the format name put into the sentence.
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("太短，不是有效的 %1 文件").arg(Q(I.Entry));
    case TErrorKind::ArchiveTooLarge:
        return QStringLiteral("资源文件将超过 2 GB，%1 文件不能容纳").arg(Q(I.Entry));
    case TErrorKind::ArchiveChanged:
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("不能再次读取（文件已被改动或移走）");
    case TErrorKind::ArchiveReadOnly:
        // A non-empty Entry is used as the whole sentence.
        if (!I.Entry.empty()) return Q(I.Entry);
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("以只读方式打开，不能修改 ！！！");
    case TErrorKind::RecordOutside:
        if (I.Path.empty()) return QStringLiteral("文件已损坏：图片记录超出文件末尾");
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("已损坏：图片记录超出文件末尾");
    case TErrorKind::SaveInterrupted:
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("上次未完成的保存不能完成") + SysReason(I);
    case TErrorKind::SaveFailed:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不能保存") +
               (I.SysError ? SysReason(I) : QStringLiteral("：另一个程序正在保存它"));
    case TErrorKind::PictureUnreadable:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不能作为图片读取");
    case TErrorKind::PictureDamaged:
        if (I.Path.empty()) return QStringLiteral("图片数据已损坏或格式不受支持");
        return QStringLiteral("图片文件") + Quoted(I.Path) + QStringLiteral("已损坏或格式不受支持");
    case TErrorKind::PictureSize:
        return QStringLiteral("图片尺寸 %1 超出范围（宽和高最大 32767）").arg(SizeText(I));
    case TErrorKind::PictureTooLarge:
        return QStringLiteral("图片 %1 太大，无法处理").arg(SizeText(I));
    case TErrorKind::PictureEmpty:
        return QStringLiteral("空图片不能保存");
    case TErrorKind::PictureUnsupported:
        return QStringLiteral("图片格式不受支持");
    case TErrorKind::CompressFailed:
        return QStringLiteral("数据压缩失败");
    case TErrorKind::DecompressDamaged:
        return QStringLiteral("压缩数据已损坏");
    case TErrorKind::PakNewerLayoutOnly:
        return QStringLiteral("图片只能转换到新格式的 Pak 文件中");
    case TErrorKind::PakPasswordNotAnsi:
        return QStringLiteral("密码中含有 CP936 编码无法表示的字符，请换一个密码。");
    case TErrorKind::SettingsWrite:
        return QStringLiteral("设置文件") + Quoted(I.Path) + QStringLiteral("不能写入") +
               CauseReason(I);
    case TErrorKind::PictureNotExported:
        // Entry is the picture number as text, and the cause's sentence follows.
        return QStringLiteral("从图片 %1 起未能导出").arg(Q(I.Entry)) + CauseReason(I);
    case TErrorKind::PictureNotWritten:
        return QStringLiteral("图片 %1 未能写入").arg(Q(I.Entry)) + CauseReason(I);
    case TErrorKind::PictureNotRead:
        return QStringLiteral("图片 %1 未能从资源文件读出").arg(Q(I.Entry)) + CauseReason(I);
    case TErrorKind::OffsetNotWritten:
        return QStringLiteral("图片 %1 的坐标文件").arg(Q(I.Entry)) + Quoted(I.Path) +
               QStringLiteral("未能写入") + CauseReason(I);
    case TErrorKind::ExportNotFlushed:
        return QStringLiteral("导出的文件未能写入磁盘") + CauseReason(I);
    case TErrorKind::WorkerNotStarted:
        return QStringLiteral("导出线程未能启动") + CauseReason(I);
    case TErrorKind::NoArchiveOpen:
        return QStringLiteral("没有打开的资源文件");
    case TErrorKind::WrongPassword:
        return QStringLiteral("密码错误");
    case TErrorKind::PakVersionNotOpenable:
        // For the one Entry name tested here, an extension of .min in any ASCII case names the
        // file Min, and any other Pak; otherwise Size holds the version number put into the
        // sentence.
        if (I.Entry == "Tormalune")
            return QStringLiteral("这是 Tormalune 的 %1 文件，本程序不能打开（密码正确也不能）")
                .arg(LowerAscii(ExtractFileExt(I.Path)) == ".min" ? QStringLiteral("Min")
                                                                  : QStringLiteral("Pak"));
        return QStringLiteral(
                   "这是 Saldrevik 第 %1 版的 Pak 文件，本程序不能打开（密码正确也不能）")
            .arg(I.Size);
    case TErrorKind::ArchiveDamaged:
        return QStringLiteral("文件已损坏");
    case TErrorKind::ArchiveNotRecognised:
        return QStringLiteral("不是有效的资源文件");
    case TErrorKind::FileChangedByOther:
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("已被其他程序修改或删除，本次修改没有写入");
    }
    // Reached only for a kind value outside the switch.
    return QStringLiteral("程序内部错误，操作未能完成");
}

QString ErrorText(const std::exception& E) {
    // ErrorInfoOf turns any exception into a record, so every exception yields a sentence.
    return ErrorText(ErrorInfoOf(E));
}

std::string ErrorTextUtf8(const std::exception& E) {
    return ErrorText(E).toStdString();
}

std::string ErrorTextUtf8(const TErrorInfo& Info) {
    return ErrorText(Info).toStdString();
}

QString FolderMissingText(const std::string& Folder) {
    std::error_code Ec;
    // An existing folder gives an empty text, which callers can test for; an error from the check
    // counts as missing.
    if (std::filesystem::is_directory(Folder, Ec)) return {};
    // The folder as the user typed it: only the "/" the dialog added goes. A "\" is part of a
    // name here, so a folder "out\" that does not exist is not told as "out", which may.
    std::string Shown = Folder;
    // Trailing slashes are trimmed but one character is always kept: "out//" becomes "out", while
    // "/" stays "/".
    while (Shown.size() > 1 && Shown.back() == '/')
        Shown.pop_back();
    // The English message is ASCII only; the FolderMissing sentence uses just the path Shown.
    return ErrorText(MakeErrorInfo(TErrorKind::FolderMissing,
                                   "The folder \"" + Shown + "\" does not exist", Shown, ENOENT));
}
