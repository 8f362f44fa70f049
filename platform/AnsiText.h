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

// The content of a text file as UTF-8. A byte-order mark selects the encoding (UTF-8,
// UTF-16 LE, UTF-16 BE) and is dropped; without one the bytes are CP936. Undecodable
// input becomes U+FFFD. Line breaks are kept as they are.
std::string DecodeTextFile(std::string_view Bytes);
std::string DecodeTextFile(const std::vector<uint8_t>& Bytes);
// The bytes of a text file holding Text: CP936 when every character fits (no mark, as the
// Windows tools write), else UTF-8 with a byte-order mark so that nothing is lost.
std::vector<uint8_t> EncodeTextFile(std::string_view Text);
