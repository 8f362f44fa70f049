#pragma once
// The one place where an error becomes the Chinese sentence a user reads: from the error's
// kind and its details (path, picture, sizes). The error's English text stays for the log.
// A system error is told by its Chinese sentence, from the one table of them.
#include "EngineError.h"

#include <QString>

#include <exception>
#include <string>

QString ErrorText(const TErrorInfo& Info);
QString ErrorText(const std::exception& E);
// The same sentence as UTF-8, for the windows that pass reasons on as text.
std::string ErrorTextUtf8(const std::exception& E);
std::string ErrorTextUtf8(const TErrorInfo& Info);
// The Chinese text of a system error number; one the table lacks is told by its number.
QString SystemErrorText(int SysError);
// The sentence that Folder does not exist, or empty when it is a folder: a command that
// writes into a folder says so before it starts rather than failing on every file.
QString FolderMissingText(const std::string& Folder);
