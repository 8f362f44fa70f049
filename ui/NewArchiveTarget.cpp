#include "NewArchiveTarget.h"

#include "GameImages.h"
#include "Prompts.h"
#include "Streams.h"
#include "VShare.h"

#include <filesystem>

namespace {

const QString OpenArchiveRefused = QStringLiteral("不能覆盖当前打开的文件 ！！！");

bool SameFile(const std::string& A, const std::string& B) {
    std::error_code Ec;
    return !A.empty() && !B.empty() && std::filesystem::equivalent(A, B, Ec);
}

} // namespace

bool ConfirmNewArchiveTarget(QWidget* Parent, const std::string& FileName, TImageType Kind) {
    const std::string Index = IndexFileFor(FileName, Kind);
    if (g_GameImages) {
        const std::string OpenFile = g_GameImages->FileName();
        const std::string OpenIndex = g_GameImages->IndexFileName();
        for (const std::string& Target : {FileName, Index}) {
            if (SameFile(Target, OpenFile) || SameFile(Target, OpenIndex)) {
                ShowMessage(Parent, OpenArchiveRefused);
                return false;
            }
        }
    }
    for (const std::string& Target : {FileName, Index})
        if (!Target.empty() && FileExists(Target))
            return AskOverwrite(Parent, QString::fromStdString(Target));
    return true;
}
