#pragma once
// The folder where a program keeps its settings, lists and log: the folder of its executable
// when that is writable, else ~/.config/<ProgramName>/ (created when missing).
#include <string>

// The folder of the running executable, with a trailing "/".
std::string ExecutableFolder();
// ExeFolder (with a trailing "/") when writable, else ~/.config/ProgramName/ with a
// trailing "/".
std::string ProgramFolder(const std::string& ExeFolder, const std::string& ProgramName);
