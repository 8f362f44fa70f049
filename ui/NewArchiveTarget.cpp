/*
 * Guards a new archive's files before they are written. ChooseNewArchiveFile asks for a name, adds
 * a missing extension and hands the name to ConfirmNewArchiveTarget, which refuses the open
 * archive's files and asks before replacing an existing file.
 */
#include "NewArchiveTarget.h"

#include "FileFind.h"
#include "GameImages.h"
#include "HUtil32.h"
#include "Prompts.h"
#include "Streams.h"
#include "VShare.h"

#include <filesystem>

namespace {

const QString OpenArchiveRefused = QStringLiteral("不能覆盖当前打开的文件 ！！！");

} // namespace

bool ConfirmNewArchiveTarget(QWidget* Parent, const std::string& FileName, TImageType Kind) {
    const std::string Index = IndexFileFor(FileName, Kind);
    if (g_GameImages) {
        const std::string OpenFile = g_GameImages->FileName();
        const std::string OpenIndex = g_GameImages->IndexFileName();
        // Both files the new archive writes are checked against both files of the open archive
        // before any existence check, so a file of the open archive gets the refusal and never the
        // replace question.
        for (const std::string& Target : {FileName, Index}) {
            if (SameFile(Target, OpenFile) || SameFile(Target, OpenIndex)) {
                ShowMessage(Parent, OpenArchiveRefused);
                return false;
            }
        }
    }
    // Only the first existing file is asked about, and that answer alone decides the result; an
    // empty index name is skipped.
    for (const std::string& Target : {FileName, Index})
        if (!Target.empty() && FileExists(Target))
            return AskOverwrite(Parent, QString::fromStdString(Target));
    return true;
}

std::string ChooseNewArchiveFile(QWidget* Parent, const QString& Title, const QString& Filter,
                                 const std::string& PresetExt, const std::string& TypedExt,
                                 std::string& LastName, TImageType Kind) {
    const std::string Preset =
        LastName.empty() ? std::string()
                         : ExtractFilePath(LastName) + ExtractNameNoExt(LastName) + PresetExt;
    int FilterIndex = 1;
    // Replacing a file is asked below, for every file the new archive would write.
    const QString Chosen = Prompts().SaveFile(Parent, Title, QString::fromStdString(Preset), Filter,
                                              FilterIndex, false);
    if (Chosen.isEmpty()) return {};
    std::string FileName = Chosen.toStdString();
    // A name typed without an extension takes the kind's.
    if (ExtractFileExt(FileName).empty()) FileName += TypedExt;
    // LastName is updated before the check, so a refused name is still the preset of the next
    // call.
    LastName = FileName;
    if (!ConfirmNewArchiveTarget(Parent, FileName, Kind)) return {};
    return FileName;
}
