#include "RecentFiles.h"

#include "FileFind.h"
#include "Streams.h"

#include <QAction>
#include <QMenu>

#include <exception>

std::string RecentFilesFileName(const std::string& AppPath) {
    const std::string Path = AppPath + "Config.ini";
    const std::string Found = FindFileCaseBlind(Path);
    return Found.empty() ? Path : Found;
}

void SaveRecentFiles(const TStringList& List, const std::string& FileName) {
    try {
        List.SaveToFile(FileName);
    } catch (const std::exception&) {
        // A recent list that cannot be saved is kept in memory only.
    }
}

void LoadRecentFiles(TStringList& List, const std::string& FileName, bool CreateWhenMissing) {
    if (CreateWhenMissing && !FileExists(FileName)) SaveRecentFiles(TStringList(), FileName);
    if (FileExists(FileName)) {
        try {
            List.LoadFromFile(FileName);
        } catch (const std::exception&) {
            List.Clear();
        }
    }
    for (int i = List.Count() - 1; i >= 0; --i)
        if (!FileExists(List[i])) List.Delete(i);
    while (List.Count() > MaxRecentFiles)
        List.Delete(List.Count() - 1);
}

void BuildRecentMenu(QMenu& Menu, const TStringList& List) {
    Menu.clear();
    for (int i = 0; i < List.Count(); ++i) {
        const QString Path = QString::fromStdString(List[i]);
        QString Caption = Path;
        Caption.replace('&', QStringLiteral("&&"));
        QAction* Item = Menu.addAction(Caption);
        Item->setToolTip(Path);
        Item->setStatusTip(Path);
        Item->setData(Path);
    }
}

void AddRecentFile(TStringList& List, QMenu& Menu, const std::string& FileName,
                   const std::string& Path) {
    const QList<QAction*> Items = Menu.actions();
    for (QAction* Item : Items) {
        if (SameTextAscii(Item->data().toString().toStdString(), Path)) {
            Menu.removeAction(Item);
            Menu.insertAction(Menu.actions().value(0, nullptr), Item);
            break;
        }
    }
    for (int i = 0; i < List.Count(); ++i) {
        if (SameTextAscii(List[i], Path)) {
            List.Delete(i);
            List.Insert(0, Path);
            SaveRecentFiles(List, FileName);
            return;
        }
    }
    List.Insert(0, Path);
    while (List.Count() > MaxRecentFiles)
        List.Delete(List.Count() - 1);
    SaveRecentFiles(List, FileName);
    BuildRecentMenu(Menu, List);
}
