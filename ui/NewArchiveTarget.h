#pragma once
// What both editors check before their new-file command writes a new archive.
#include "ImageFileHeader.h"

#include <QString>

#include <string>

class QWidget;

// Whether a new archive of Kind may be written at FileName. False, after the message
// "不能覆盖当前打开的文件 ！！！", when FileName or its index file is a file of the open archive
// (g_GameImages): creating it would cut the open archive away. False also when FileName or
// its index exists and the user does not confirm replacing it (asked once).
bool ConfirmNewArchiveTarget(QWidget* Parent, const std::string& FileName, TImageType Kind);

// The new-file command's save dialog for a new archive of Kind: Title and Filter as given,
// preset with the last name chosen (LastName, kept across calls) under the extension PresetExt;
// a name typed without an extension takes TypedExt. The chosen name passes
// ConfirmNewArchiveTarget. Empty when the user cancels or the target is refused.
std::string ChooseNewArchiveFile(QWidget* Parent, const QString& Title, const QString& Filter,
                                 const std::string& PresetExt, const std::string& TypedExt,
                                 std::string& LastName, TImageType Kind);
