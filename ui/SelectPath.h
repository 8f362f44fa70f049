#pragma once
// The folder picker of the editors' batch import and batch export dialogs.
#include <QString>

class QWidget;

// Shows the folder picker titled Caption over Owner, starting at Folder (a folder that does
// not exist is not used; without one the picker starts at Root when that exists). True when
// the user chose a folder, which then replaces Folder; false on cancel, Folder unchanged.
// The picker is modal: the program's other windows take no input while it is open.
bool BrowseForFolder(const QString& Caption, const QString& Root, QString& Folder, QWidget* Owner);
