#include "ErrorText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

QString Q(const std::string& S) {
    return QString::fromUtf8(S.data(), qsizetype(S.size()));
}

// A quoted path as the windows show it.
QString Quoted(const std::string& Path) {
    return QStringLiteral("“") + Q(Path) + QStringLiteral("”");
}

// "：" and the system's reason, when there is one.
QString SysReason(const TErrorInfo& I) {
    return I.SysError ? QStringLiteral("：") + SystemErrorText(I.SysError) : QString();
}

// "：" and the reason this error followed from, when there is one.
QString CauseReason(const TErrorInfo& I) {
    return I.Cause ? QStringLiteral("：") + ErrorText(*I.Cause) : QString();
}

// A text that already holds other than ASCII was written for the user (the windows raise
// their own Chinese reasons); an English one is the program's own and is not shown.
bool WrittenForUser(const std::string& S) {
    for (unsigned char C : S)
        if (C >= 0x80) return true;
    return false;
}

QString FileSentence(const TErrorInfo& I, const QString& Verb) {
    if (I.SysError == ENOENT)
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不存在");
    return QStringLiteral("文件") + Quoted(I.Path) + Verb + SysReason(I);
}

QString SizeText(const TErrorInfo& I) {
    return QString::number(I.Width) + QStringLiteral("x") + QString::number(I.Height);
}

} // namespace

QString SystemErrorText(int SysError) {
    switch (SysError) {
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EFBIG:
        return QStringLiteral("文件超出了磁盘允许的大小");
    case EROFS:
        return QStringLiteral("磁盘为只读");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EEXIST:
        return QStringLiteral("文件已存在");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EDQUOT:
        return QStringLiteral("磁盘配额已用完");
    default:
        return QString::fromLocal8Bit(std::strerror(SysError));
    }
}

QString ErrorText(const TErrorInfo& I) {
    switch (I.Kind) {
    case TErrorKind::Other:
        if (WrittenForUser(I.What)) return Q(I.What);
        return QStringLiteral("程序内部错误，操作未能完成");
    case TErrorKind::FileOpen:
        return FileSentence(I, QStringLiteral("不能打开"));
    case TErrorKind::FileCreate:
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("不能创建") + SysReason(I);
    case TErrorKind::FileRead:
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
    case TErrorKind::FolderMissing:
        return QStringLiteral("文件夹") + Quoted(I.Path) + QStringLiteral("不存在");
    case TErrorKind::DataEndsEarly:
        if (I.Path.empty()) return QStringLiteral("数据不完整，读取提前结束");
        return QStringLiteral("文件") + Quoted(I.Path) + QStringLiteral("的数据不完整");
    case TErrorKind::OutOfMemory:
        if (I.Size > 0)
            return QStringLiteral("内存不足（需要 %1 字节）").arg(QString::number(I.Size));
        if (I.Width > 0 && I.Height > 0)
            return QStringLiteral("内存不足，不能容纳 %1 的图片").arg(SizeText(I));
        return QStringLiteral("内存不足");
    case TErrorKind::ArchiveTooShort:
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("太短，不是有效的 %1 文件").arg(Q(I.Entry));
    case TErrorKind::ArchiveTooLarge:
        return QStringLiteral("资源文件将超过 2 GB，%1 文件不能容纳").arg(Q(I.Entry));
    case TErrorKind::ArchiveChanged:
        return QStringLiteral("文件") + Quoted(I.Path) +
               QStringLiteral("不能再次读取（文件已被改动或移走）");
    case TErrorKind::ArchiveReadOnly:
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
    return QStringLiteral("程序内部错误，操作未能完成");
}

QString ErrorText(const std::exception& E) {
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
    if (std::filesystem::is_directory(Folder, Ec)) return {};
    std::string Shown = Folder;
    while (Shown.size() > 1 && (Shown.back() == '/' || Shown.back() == '\\'))
        Shown.pop_back();
    return ErrorText(MakeErrorInfo(TErrorKind::FolderMissing,
                                   "The folder \"" + Shown + "\" does not exist", Shown, ENOENT));
}
