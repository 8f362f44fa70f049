/*
 * Chooses where the folder picker starts, first the current folder and otherwise the root. It asks
 * through the shared prompt interface and writes back only a non-empty answer.
 */
#include "SelectPath.h"

#include "Prompts.h"

#include <QFileInfo>

namespace {

bool IsFolder(const QString& Path) {
    return !Path.isEmpty() && QFileInfo(Path).isDir();
}

} // namespace

bool BrowseForFolder(const QString& Caption, const QString& Root, QString& Folder, QWidget* Owner) {
    QString Start = IsFolder(Folder) ? Folder : QString();
    if (Start.isEmpty() && IsFolder(Root)) Start = Root;
    const QString Chosen = Prompts().Folder(Owner, Caption, Start);
    if (Chosen.isEmpty()) return false;
    Folder = Chosen;
    return true;
}
