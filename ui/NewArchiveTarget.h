#pragma once
// What both editors check before their new-file command writes a new archive.
#include "ImageFileHeader.h"

#include <string>

class QWidget;

// Whether a new archive of Kind may be written at FileName. False, after the message
// "不能覆盖当前打开的文件 ！！！", when FileName or its index file is a file of the open archive
// (g_GameImages): creating it would cut the open archive away. False also when FileName or
// its index exists and the user does not confirm replacing it (asked once).
bool ConfirmNewArchiveTarget(QWidget* Parent, const std::string& FileName, TImageType Kind);
