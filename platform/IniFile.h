#pragma once
// Ini files as the Windows profile functions keep them: "[Section]" lines, "Key=Value"
// lines, section and key names compared without case (ASCII letters). Every read looks at
// the file as it is now; every write rewrites the whole file at once, crash-safe, in CP936
// with CR LF (UTF-8 with a byte-order mark when some text cannot be held in CP936).
#include "EngineError.h"
#include "StringList.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Raised when a write cannot be made: the file cannot be read or rewritten, or a name or
// value would change the file's structure (a line break, "=" in a key, "]" in a section).
class EIniFileException : public EEngineError {
public:
    using EEngineError::EEngineError;
};

class TIniFile {
public:
    explicit TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}
    const std::string& FileName() const { return FFileName; }

    // The value of Key in Section with blanks around it removed; Default when the key is
    // missing or the file cannot be read. A present key with an empty value gives "".
    std::string ReadString(const std::string& Section, const std::string& Key,
                           const std::string& Default) const;
    // Decimal, or hexadecimal after "0x" or "$"; Default when missing or not a number.
    int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
    // A number other than 0 is true; Default when missing or not a number.
    bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;
    // Replaces Strings by the key names of Section, in file order, each once.
    void ReadSection(const std::string& Section, TStringList& Strings) const;

    // Sets Key in Section, adding the key or the section when missing.
    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
    // Writes "1" or "0".
    void WriteBool(const std::string& Section, const std::string& Key, bool Value);
    // Removes Section with all its lines (every copy of it); no write when there is none.
    void EraseSection(const std::string& Section);

private:
    // Lines of the file; a missing file has none. Raises when ForWrite and the file exists
    // but cannot be read (rewriting it would lose its content); else unreadable is empty.
    std::vector<std::string> LoadLines(bool ForWrite) const;
    void SaveLines(const std::vector<std::string>& Lines) const;

    std::string FFileName;
};
