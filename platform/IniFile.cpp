/*
 * Keeps an ini file as a list of text lines. Every read loads and splits the whole file, finds the
 * first copy of the section and scans its lines for the key. Every write loads the lines, refusing
 * when an existing file cannot be read, edits the list and saves it back whole. Names are trimmed
 * of spaces and tabs and compared with SameTextAscii, and nothing but the file name is kept
 * between calls.
 */
#include "IniFile.h"

#include "AnsiText.h"
#include "FileFind.h"
#include "SafeSave.h"
#include "Streams.h"

#include <charconv>
#include <optional>

namespace {
// The ini file Path cannot be written; the stream error that stopped it is the cause.
TErrorInfo SettingsWriteInfo(const std::string& Path, std::string What, const EStreamError& E) {
    // The stream error is kept as the cause, so the report carries both the settings failure and
    // its reason.
    TErrorInfo I = MakeErrorInfo(TErrorKind::SettingsWrite, std::move(What), Path);
    I.Cause = std::make_shared<const TErrorInfo>(E.Info());
    return I;
}
} // namespace

namespace {
// Removes spaces and tabs only, at both ends; a string of blanks gives "".
std::string Trim(std::string_view S) {
    size_t B = S.find_first_not_of(" \t");
    if (B == std::string_view::npos) return {};
    size_t E = S.find_last_not_of(" \t");
    return std::string(S.substr(B, E - B + 1));
}

// The section name of a "[Name]" line.
std::optional<std::string> SectionOf(const std::string& Line) {
    // "[ A ]" gives "A"; a header without ']' takes the rest of the line as its name.
    std::string T = Trim(Line);
    if (T.empty() || T[0] != '[') return std::nullopt;
    size_t E = T.find(']');
    return Trim(std::string_view(T).substr(1, E == std::string::npos ? std::string::npos : E - 1));
}

// The key of a "Key=Value" line (comments starting with ";" have none).
std::optional<std::string> KeyOf(const std::string& Line, std::string* Value = nullptr) {
    // The key is everything before the first '=', so "a=b=c" has key "a" and value "b=c"; a line
    // with no '=' has no key.
    size_t Eq = Line.find('=');
    if (Eq == std::string::npos) return std::nullopt;
    std::string K = Trim(std::string_view(Line).substr(0, Eq));
    if (!K.empty() && K[0] == ';') return std::nullopt;
    if (Value) *Value = Trim(std::string_view(Line).substr(Eq + 1));
    return K;
}

// Lines [Begin, End) of the first copy of Section, after its header; Begin is npos when
// the section is missing.
struct TRange {
    // Header is the index of the section's own line, which WriteString uses when the section has
    // no lines yet.
    size_t Header = std::string::npos, Begin = std::string::npos, End = std::string::npos;
};
// The range ends at the next header of any name, so a later copy of the same section is never
// looked at; when the section is the last one it runs to the end of the file.
TRange FindSection(const std::vector<std::string>& Lines, const std::string& Section) {
    TRange R;
    for (size_t I = 0; I < Lines.size(); ++I) {
        std::optional<std::string> S = SectionOf(Lines[I]);
        if (!S) continue;
        if (R.Begin != std::string::npos) {
            R.End = I;
            return R;
        }
        if (SameTextAscii(*S, Section)) {
            R.Header = I;
            R.Begin = I + 1;
        }
    }
    if (R.Begin != std::string::npos) R.End = Lines.size();
    return R;
}

// Accepts an optional sign, then decimal, or hexadecimal after 0x or $, with no trailing text.
// "-0x10" gives -16, "0xFFFFFFFF" gives -1, "-2147483648" is the lowest decimal accepted and
// "2147483648" is refused.
std::optional<int32_t> ParseInt(const std::string& S) {
    std::string_view V = S;
    bool Negative = false;
    if (!V.empty() && (V[0] == '+' || V[0] == '-')) {
        Negative = V[0] == '-';
        V.remove_prefix(1);
    }
    int Base = 10;
    if (V.size() > 2 && V[0] == '0' && (V[1] == 'x' || V[1] == 'X')) {
        V.remove_prefix(2);
        Base = 16;
    } else if (V.size() > 1 && V[0] == '$') {
        V.remove_prefix(1);
        Base = 16;
    }
    if (V.empty() || V[0] == '+' || V[0] == '-') return std::nullopt;
    uint64_t N = 0;
    auto [P, Ec] = std::from_chars(V.data(), V.data() + V.size(), N, Base);
    if (Ec != std::errc() || P != V.data() + V.size()) return std::nullopt;
    if (Base == 16) { // hexadecimal takes all 32 bits, as the Windows conversion does
        if (N > 0xFFFFFFFFu) return std::nullopt;
        uint32_t U = uint32_t(N);
        return int32_t(Negative ? 0u - U : U);
    }
    if (Negative ? N > 2147483648u : N > 2147483647u) return std::nullopt;
    return int32_t(Negative ? -int64_t(N) : int64_t(N));
}

bool HasLineBreak(const std::string& S) {
    return S.find_first_of("\r\n") != std::string::npos;
}
} // namespace

// Splits on CR LF, a lone CR or a lone LF; a final line break adds no empty line, but a blank line
// in the middle is kept as "".
std::vector<std::string> TIniFile::LoadLines(bool ForWrite) const {
    std::vector<std::string> Lines;
    if (!FileExists(FFileName)) return Lines;
    std::string Text;
    try {
        Text = DecodeTextFile(ReadWholeFile(FFileName));
    } catch (const EStreamError& E) {
        // A write must not go on from an unreadable file, since saving would replace its content
        // with only the new lines.
        if (ForWrite)
            throw EIniFileException(
                SettingsWriteInfo(FFileName, std::string("Unable to write to ") + E.what(), E));
        return Lines;
    }
    size_t Start = 0;
    while (Start < Text.size()) {
        size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string::npos) End = Text.size();
        Lines.push_back(Text.substr(Start, End - Start));
        if (End < Text.size() && Text[End] == '\r' && End + 1 < Text.size() &&
            Text[End + 1] == '\n')
            ++End;
        Start = End + 1;
    }
    return Lines;
}

// Every line, the last one too, ends with CR LF.
void TIniFile::SaveLines(const std::vector<std::string>& Lines) const {
    std::string Text;
    for (const auto& L : Lines)
        Text += L + "\r\n";
    try {
        SaveFileSafely(FFileName, EncodeTextFile(Text));
    } catch (const EStreamError& E) {
        throw EIniFileException(
            SettingsWriteInfo(FFileName, "Unable to write to " + FFileName + ": " + E.what(), E));
    }
}

// The first line of the section whose key matches wins; KeyOf has already trimmed its value.
std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
    std::vector<std::string> Lines = LoadLines(false);
    TRange R = FindSection(Lines, Trim(Section));
    if (R.Begin == std::string::npos) return Default;
    std::string K = Trim(Key);
    for (size_t I = R.Begin; I < R.End; ++I) {
        std::string Value;
        std::optional<std::string> LineKey = KeyOf(Lines[I], &Value);
        if (LineKey && SameTextAscii(*LineKey, K)) return Value;
    }
    return Default;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key,
                              int32_t Default) const {
    // A missing key reads as "", which ParseInt refuses, so a missing key and a non-number both
    // give Default.
    return ParseInt(ReadString(Section, Key, "")).value_or(Default);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
    // Default is passed on as 1 or 0, so a missing key or a non-number keeps it.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::ReadSection(const std::string& Section, TStringList& Strings) const {
    Strings.Clear();
    std::vector<std::string> Lines = LoadLines(false);
    TRange R = FindSection(Lines, Trim(Section));
    if (R.Begin == std::string::npos) return;
    // Keys repeated with different case are listed once, in the spelling met first.
    std::vector<std::string> Seen;
    for (size_t I = R.Begin; I < R.End; ++I) {
        std::optional<std::string> K = KeyOf(Lines[I]);
        if (!K) continue;
        bool Dup = false;
        for (const auto& S : Seen)
            Dup = Dup || SameTextAscii(S, *K);
        if (Dup) continue;
        Seen.push_back(*K);
        Strings.Add(*K);
    }
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
    std::string S = Trim(Section), K = Trim(Key), V = Trim(Value);
    // Each of these would change the file's shape when read back. A line break starts new lines,
    // ']' ends the header early and '=' splits the key. A key starting with '[' or ';' reads as a
    // header or a comment.
    if (HasLineBreak(S) || HasLineBreak(K) || HasLineBreak(V) || S.find(']') != std::string::npos ||
        K.find('=') != std::string::npos || (!K.empty() && (K[0] == '[' || K[0] == ';')))
        throw EIniFileException(MakeErrorInfo(TErrorKind::SettingsWrite,
                                              "Unable to write to " + FFileName + ": the name [" +
                                                  S + "] " + K +
                                                  " or its value cannot be held in an ini file",
                                              FFileName));
    std::vector<std::string> Lines = LoadLines(true);
    TRange R = FindSection(Lines, S);
    if (R.Begin == std::string::npos) {
        // A blank line separates the new section unless the file is empty or already ends in a
        // blank line.
        if (!Lines.empty() && !Trim(Lines.back()).empty()) Lines.emplace_back();
        Lines.push_back("[" + S + "]");
        Lines.push_back(K + "=" + V);
    } else {
        size_t Last = R.Header; // last non-blank line of the section
        bool Done = false;
        for (size_t I = R.Begin; I < R.End && !Done; ++I) {
            std::optional<std::string> LineKey = KeyOf(Lines[I]);
            if (LineKey && SameTextAscii(*LineKey, K)) {
                Lines[I] = *LineKey + "=" + V; // keeps the spelling in the file
                Done = true;
            }
            if (!Trim(Lines[I]).empty()) Last = I;
        }
        // Inserting after the last non-blank line keeps the blank lines that part this section
        // from the next; in a section with no keys the line goes right after the header.
        if (!Done) Lines.insert(Lines.begin() + ptrdiff_t(Last + 1), K + "=" + V);
    }
    SaveLines(Lines);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string& Section) {
    std::vector<std::string> Lines = LoadLines(true);
    std::string S = Trim(Section);
    std::vector<std::string> Kept;
    bool Inside = false, Erased = false;
    for (auto& L : Lines) {
        // Each header sets Inside anew, so every copy of the section is dropped, while lines
        // before the first header are kept.
        if (std::optional<std::string> Name = SectionOf(L)) Inside = SameTextAscii(*Name, S);
        if (Inside)
            Erased = true;
        else
            Kept.push_back(std::move(L));
    }
    // LoadLines(true) still raises on an unreadable file even when nothing would be erased.
    if (Erased) SaveLines(Kept);
}
