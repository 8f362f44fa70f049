#pragma once
// The editors' recent-file list: the archive paths opened last, newest first, at most
// MaxRecentFiles, kept one per line in "Config.ini" in the program folder, and the drop-down
// menu of the Open button that offers them (one item per path, the path as its tool tip and
// data, and as its caption, shortened in the middle when it is long).
#include "StringList.h"

#include <string>

class QMenu;

// Most recent archives kept.
constexpr int MaxRecentFiles = 20;

// The list file in the program folder AppPath (with a trailing "/"): a "Config.ini" there in
// any letter case, else AppPath + "Config.ini".
std::string RecentFilesFileName(const std::string& AppPath);
// Replaces List by the lines of FileName (nothing when it cannot be read), then drops every
// entry whose file does not exist (from the last to the first) and the last entries beyond
// MaxRecentFiles. The cleaned list is not saved. With CreateWhenMissing a missing file is
// first written as an empty list (errors ignored).
void LoadRecentFiles(TStringList& List, const std::string& FileName, bool CreateWhenMissing);
// Writes List to FileName; a list that cannot be written is kept in memory only.
void SaveRecentFiles(const TStringList& List, const std::string& FileName);
// The widest an item's caption is drawn: RecentMenuMaxTextWidth pixels, or half the width of
// Menu's screen where that is less; a longer path is shortened in its middle.
constexpr int RecentMenuMaxTextWidth = 480;
int RecentMenuTextWidth(const QMenu& Menu);
// Rebuilds Menu from List, in list order.
void BuildRecentMenu(QMenu& Menu, const TStringList& List);
// Puts Path at the top of List and saves it: a listed path (ASCII case ignored) moves there,
// in the letter case given now, and its menu item moves to the top of Menu; a new one is
// inserted, the oldest entries beyond MaxRecentFiles are dropped and the menu is rebuilt.
void AddRecentFile(TStringList& List, QMenu& Menu, const std::string& FileName,
                   const std::string& Path);
