/*
 * Keeps the recent-archive list in a text file and mirrors it in a menu. LoadRecentFiles reads and
 * prunes the list. BuildRecentMenu makes one action per path and stores the full path as the
 * action's data. AddRecentFile matches that data when it moves or inserts a path at the top, and
 * it saves the list each time.
 */
#include "RecentFiles.h"

#include "FileFind.h"
#include "StatusPane.h"
#include "Streams.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <exception>

std::string RecentFilesFileName(const std::string& AppPath) {
    const std::string Path = AppPath + "Config.ini";
    // An existing file whose name differs only in letter case is used; otherwise the exact name is
    // returned even when no such file exists.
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
    // Walking from the end keeps the indexes of the entries still to check valid while entries are
    // deleted.
    for (int i = List.Count() - 1; i >= 0; --i)
        if (!FileExists(List[i])) List.Delete(i);
    while (List.Count() > MaxRecentFiles)
        List.Delete(List.Count() - 1);
}

int RecentMenuTextWidth(const QMenu& Menu) {
    const QScreen* Screen = Menu.screen() ? Menu.screen() : QGuiApplication::primaryScreen();
    // With no screen at all the width falls back to the maximum; the outer max keeps it at least
    // 1.
    const int Half = Screen ? Screen->availableGeometry().width() / 2 : RecentMenuMaxTextWidth;
    return std::max(1, std::min(RecentMenuMaxTextWidth, Half));
}

void BuildRecentMenu(QMenu& Menu, const TStringList& List) {
    Menu.clear();
    const int Width = RecentMenuTextWidth(Menu);
    for (int i = 0; i < List.Count(); ++i) {
        const QString Path = QString::fromStdString(List[i]);
        // A long path gives way in its middle, as in the first status pane.
        QString Caption = ElidePath(Path, Menu.fontMetrics(), Width);
        // A single & would mark a mnemonic and disappear from the caption, so it is doubled to
        // show literally.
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
            // value(0, nullptr) gives the first remaining action, or null when the menu is now
            // empty, in which case insertAction appends.
            Menu.insertAction(Menu.actions().value(0, nullptr), Item);
            break;
        }
    }
    // A listed path only moves, so the count cannot grow and the menu is not rebuilt; the moved
    // item keeps its old caption and data.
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
