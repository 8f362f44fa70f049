#include "AnsiText.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Owns one iconv conversion descriptor.
class TIconv {
public:
    TIconv(const char* To, const char* From) : FHandle(::iconv_open(To, From)) {
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + From + " to " + To);
    }
    ~TIconv() { ::iconv_close(FHandle); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    // Converts In. Strict: nullopt at the first character that cannot be converted.
    // Otherwise such a character becomes Replacement and Skip input bytes are passed over;
    // a truncated character at the end becomes one Replacement.
    std::optional<std::string> Convert(std::string_view In, bool Strict, size_t Skip,
                                       std::string_view Replacement = kReplacement) {
        ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        std::string Out;
        Out.resize(In.size() * 2 + 16);
        size_t Used = 0;
        char* Src = const_cast<char*>(In.data());
        size_t SrcLeft = In.size();
        while (SrcLeft > 0) {
            char* Dst = Out.data() + Used;
            size_t DstLeft = Out.size() - Used;
            size_t R = ::iconv(FHandle, &Src, &SrcLeft, &Dst, &DstLeft);
            int Err = errno;
            Used = Out.size() - DstLeft;
            if (R != size_t(-1)) {
                // A count above 0 means characters were converted to something else.
                if (Strict && R > 0) return std::nullopt;
                break;
            }
            if (Err == E2BIG) {
                Out.resize(Out.size() * 2);
            } else if (Err == EILSEQ || Err == EINVAL) {
                if (Strict) return std::nullopt;
                if (Out.size() - Used < Replacement.size()) Out.resize(Out.size() * 2 + 16);
                Out.replace(Used, Replacement.size(), Replacement);
                Used += Replacement.size();
                if (Err == EINVAL) break; // incomplete character at the end of the input
                size_t N = std::min(Skip, SrcLeft);
                Src += N;
                SrcLeft -= N;
                ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
            } else {
                throw std::runtime_error("iconv conversion failed");
            }
            if (Out.size() - Used < 16) Out.resize(Out.size() * 2 + 16);
        }
        Out.resize(Used);
        return Out;
    }

private:
    iconv_t FHandle;
};

// One descriptor per direction and thread: iconv descriptors hold state and must not be
// shared between threads.
TIconv& Utf8ToCp936() {
    static thread_local TIconv C("CP936", "UTF-8");
    return C;
}
TIconv& Cp936ToUtf8() {
    static thread_local TIconv C("UTF-8", "CP936");
    return C;
}
TIconv& Utf8ToUtf8() {
    static thread_local TIconv C("UTF-8", "UTF-8");
    return C;
}
TIconv& Utf16LeToUtf8() {
    static thread_local TIconv C("UTF-8", "UTF-16LE");
    return C;
}
TIconv& Utf16BeToUtf8() {
    static thread_local TIconv C("UTF-8", "UTF-16BE");
    return C;
}

bool StartsWith(std::string_view S, std::string_view Prefix) {
    return S.substr(0, Prefix.size()) == Prefix;
}

// Text split at CR LF, LF or CR; a last line without a line break counts.
std::vector<std::string_view> SplitLineBreaks(std::string_view Text) {
    std::vector<std::string_view> Lines;
    size_t Start = 0;
    while (Start < Text.size()) {
        size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string_view::npos) {
            Lines.push_back(Text.substr(Start));
            break;
        }
        Lines.push_back(Text.substr(Start, End - Start));
        Start =
            End + ((Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n') ? 2 : 1);
    }
    return Lines;
}
} // namespace

std::optional<std::string> Utf8ToAnsi(std::string_view Utf8) {
    return Utf8ToCp936().Convert(Utf8, true, 1);
}

std::string AnsiToUtf8(std::string_view Ansi) {
    return *Cp936ToUtf8().Convert(Ansi, false, 1);
}

size_t FindAsciiInAnsi(std::string_view Ansi, char C) {
    TIconv& Conv = Cp936ToUtf8();
    for (size_t i = 0; i < Ansi.size();) {
        const uint8_t B = uint8_t(Ansi[i]);
        if (B < 0x80) {
            if (Ansi[i] == C) return i;
            ++i;
            continue;
        }
        // A byte that is a character alone (0x80), else a pair that is one; otherwise the
        // decoder passes this byte over as U+FFFD and reads on from the next.
        const bool Single = Conv.Convert(Ansi.substr(i, 1), true, 1).has_value();
        const bool Pair =
            !Single && i + 1 < Ansi.size() && Conv.Convert(Ansi.substr(i, 2), true, 1).has_value();
        i += Pair ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string DecodeTextFile(std::string_view Bytes) {
    if (StartsWith(Bytes, kUtf8Bom)) return *Utf8ToUtf8().Convert(Bytes.substr(3), false, 1);
    if (StartsWith(Bytes, "\xFF\xFE")) return *Utf16LeToUtf8().Convert(Bytes.substr(2), false, 2);
    if (StartsWith(Bytes, "\xFE\xFF")) return *Utf16BeToUtf8().Convert(Bytes.substr(2), false, 2);
    return AnsiToUtf8(Bytes);
}

std::string DecodeTextFile(const std::vector<uint8_t>& Bytes) {
    return DecodeTextFile(
        std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

std::vector<uint8_t> EncodeTextFile(std::string_view Text) {
    std::optional<std::string> Ansi = Utf8ToAnsi(Text);
    // CP936 text that begins with the bytes of a UTF-8 mark (the characters "锘" and a
    // character led by 0xBF) would be read back as UTF-8, so it is written as UTF-8 too.
    if (Ansi && !StartsWith(*Ansi, kUtf8Bom))
        return std::vector<uint8_t>(Ansi->begin(), Ansi->end());
    std::vector<uint8_t> Out(kUtf8Bom.begin(), kUtf8Bom.end());
    Out.insert(Out.end(), Text.begin(), Text.end());
    return Out;
}

TTextLines SplitTextLines(std::string_view Bytes) {
    TTextLines File;
    std::string_view Body = Bytes;
    if (StartsWith(Bytes, kUtf8Bom)) {
        File.Encoding = TTextEncoding::Utf8;
        Body = Bytes.substr(3);
    } else if (StartsWith(Bytes, "\xFF\xFE") || StartsWith(Bytes, "\xFE\xFF")) {
        // UTF-16 lines cannot sit beside CP936 or UTF-8 lines: they are written anew.
        File.Encoding = TTextEncoding::Utf16;
        const std::string Text = DecodeTextFile(Bytes);
        for (std::string_view Line : SplitLineBreaks(Text))
            File.Lines.push_back({std::string(Line), std::nullopt});
        return File;
    }
    // CP936 and UTF-8 never hold CR or LF inside a character, so the bytes split as the text.
    // Each line keeps its own line break, so that a kept line is written back byte for byte.
    const char* At = Body.data();
    for (std::string_view Line : SplitLineBreaks(Body)) {
        const size_t From = size_t(Line.data() - At) + Line.size();
        size_t Break = 0;
        if (From < Body.size())
            Break = Body[From] == '\r' && From + 1 < Body.size() && Body[From + 1] == '\n' ? 2 : 1;
        std::string Text = File.Encoding == TTextEncoding::Utf8
                               ? *Utf8ToUtf8().Convert(Line, false, 1)
                               : AnsiToUtf8(Line);
        File.Lines.push_back(
            {std::move(Text), std::string(Line), std::string(Body.substr(From, Break))});
    }
    return File;
}

TTextLines SplitTextLines(const std::vector<uint8_t>& Bytes) {
    return SplitTextLines(
        std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

std::vector<uint8_t> JoinTextLines(const TTextLines& File) {
    std::string Out;
    // The line break after line i: its own for a kept line, CR LF for one written anew, and
    // CR LF after a kept last line without one when a line follows it.
    const auto Break = [&](size_t i) -> std::string {
        const TTextLine& L = File.Lines[i];
        if (!L.Bytes) return "\r\n";
        if (L.Break.empty() && i + 1 < File.Lines.size()) return "\r\n";
        return L.Break;
    };
    if (File.Encoding != TTextEncoding::Utf8) {
        bool Fits = true;
        for (size_t i = 0; i < File.Lines.size() && Fits; ++i) {
            const TTextLine& L = File.Lines[i];
            if (L.Bytes) {
                Out += *L.Bytes;
            } else if (auto Ansi = Utf8ToAnsi(L.Text)) {
                Out += *Ansi;
            } else {
                Fits = false;
                break;
            }
            Out += Break(i);
        }
        // CP936 text that begins with the bytes of a UTF-8 mark would be read back as UTF-8.
        if (Fits && !StartsWith(Out, kUtf8Bom)) return std::vector<uint8_t>(Out.begin(), Out.end());
        Out.assign(kUtf8Bom);
        for (size_t i = 0; i < File.Lines.size(); ++i) {
            const TTextLine& L = File.Lines[i];
            if (!L.Bytes)
                Out += L.Text;
            else if (auto Text = Cp936ToUtf8().Convert(*L.Bytes, true, 1))
                Out += *Text;
            else
                Out += *L.Bytes;
            Out += Break(i);
        }
        return std::vector<uint8_t>(Out.begin(), Out.end());
    }
    Out.assign(kUtf8Bom);
    for (size_t i = 0; i < File.Lines.size(); ++i) {
        const TTextLine& L = File.Lines[i];
        Out += L.Bytes ? *L.Bytes : L.Text;
        Out += Break(i);
    }
    return std::vector<uint8_t>(Out.begin(), Out.end());
}
