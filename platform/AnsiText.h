#pragma once
// The ANSI code page of the files these programs exchange with Windows tools: CP936 (GBK).
// Text inside the programs is UTF-8; every conversion to or from CP936 goes through here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 -> CP936 bytes. nullopt when the text holds a character CP936 cannot hold (or is
// not valid UTF-8), so that callers can refuse instead of writing a "?".
std::optional<std::string> Utf8ToAnsi(std::string_view Utf8);
// CP936 bytes -> UTF-8. A byte that starts no valid CP936 character becomes U+FFFD and the
// conversion goes on with the next byte; the result is always valid UTF-8.
std::string AnsiToUtf8(std::string_view Ansi);
// The offset of the first byte of Ansi (CP936) that AnsiToUtf8 reads as the ASCII character C,
// stepping character by character as it does: the second byte of a character (0x7C in some)
// is never taken, and a lead byte that forms no character with the byte after it is a
// character of its own. npos when there is none.
size_t FindAsciiInAnsi(std::string_view Ansi, char C);

// The content of a text file as UTF-8. A byte-order mark selects the encoding (UTF-8,
// UTF-16 LE, UTF-16 BE) and is dropped; without one the bytes are CP936. Undecodable
// input becomes U+FFFD. Line breaks are kept as they are.
std::string DecodeTextFile(std::string_view Bytes);
std::string DecodeTextFile(const std::vector<uint8_t>& Bytes);
// The bytes of a text file holding Text: CP936 when every character fits (no mark, as the
// Windows tools write), else UTF-8 with a byte-order mark so that nothing is lost.
std::vector<uint8_t> EncodeTextFile(std::string_view Text);

// A text file read line by line for a save that rewrites some of its lines and writes every
// other line back as the file holds it, byte for byte.
enum class TTextEncoding { Ansi, Utf8, Utf16 };
struct TTextLine {
    // The line as UTF-8, read as DecodeTextFile reads it.
    std::string Text;
    // The line's bytes as the file holds them, without its line break; none for a line written
    // anew (from Text) and for the lines of a UTF-16 file.
    std::optional<std::string> Bytes;
    // The line break that followed the kept bytes in the file ("\r\n", "\n", "\r", or none
    // for a last line without one); written back with them.
    std::string Break = "\r\n";
};
struct TTextLines {
    TTextEncoding Encoding = TTextEncoding::Ansi; // a file that does not exist yet is Ansi
    std::vector<TTextLine> Lines;
};
// The lines of a text file, split at CR LF, LF or CR as TStringList::SetText splits them.
TTextLines SplitTextLines(std::string_view Bytes);
TTextLines SplitTextLines(const std::vector<uint8_t>& Bytes);
// The bytes of a text file of Lines: a kept line followed by its own line break (CR LF where
// it had none and a line follows it), a line written anew by CR LF. A file read as UTF-8 stays
// UTF-8 with its byte-order mark. Otherwise the file is CP936 while every line written anew
// fits CP936; a line that does not turns it into UTF-8 with a byte-order mark, as
// EncodeTextFile does, so nothing is lost: the kept lines that are CP936 are converted, and a
// kept line whose bytes are no CP936 text goes in as its bytes (it cannot be converted without
// loss, and its bytes are often UTF-8 already).
std::vector<uint8_t> JoinTextLines(const TTextLines& File);
