#include "VShare.h"

#include "AnsiText.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "SafeSave.h"
#include "Streams.h"

#include <cmath>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

std::unique_ptr<TGameImages> g_GameImages;
bool g_boBusy = false;
std::string g_sSaveFileName;
uint8_t g_btSaveFormat = 0;
std::string g_sAppPath;
int32_t g_nSelectCol = 0, g_nSelectRow = 0, g_nSelectIndex = 0;
int32_t g_nImageX = 0, g_nImageY = 0, g_nImageWidth = 0, g_nImageHeight = 0;
std::vector<TPakPassword> g_PakPasswords;
std::vector<std::shared_ptr<TSaveToImageFile>> g_ExportThreads;
std::mutex g_LogLock;
std::recursive_mutex g_ThreadCountLock;
std::function<void()> g_ProcessMessages;

namespace {

// Blanks and control characters at both ends removed.
std::string TrimText(const std::string& S) {
    size_t B = 0, E = S.size();
    while (B < E && static_cast<unsigned char>(S[B]) <= ' ')
        ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ')
        --E;
    return S.substr(B, E - B);
}

// The existing file named Name in the program folder (any letter case), else the name as
// given for a new file.
std::string AppFile(const std::string& Name) {
    std::string Path = g_sAppPath + Name;
    std::string Found = FindFileCaseBlind(Path);
    return Found.empty() ? Path : Found;
}

std::string TimeStamp() {
    std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    char Buf[32];
    std::strftime(Buf, sizeof Buf, "%Y-%m-%d %H:%M:%S", &Local);
    return Buf;
}

bool WriteAllFd(int Fd, const std::string& Data) {
    size_t Done = 0;
    while (Done < Data.size()) {
        ssize_t N = ::write(Fd, Data.data() + Done, Data.size() - Done);
        if (N < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        Done += size_t(N);
    }
    return true;
}

// Appends one line to the log. The log is CP936, the code page its readers expect; a line that
// CP936 cannot hold turns the whole log into UTF-8 with a byte-order mark, so nothing is
// lost, and later lines are appended in UTF-8.
void AppendLogLine(const std::string& Path, const std::string& Line) {
    uint8_t Head[3] = {};
    if (FileExists(Path)) TFileStream(Path, TFileMode::OpenRead).ReadAt(0, Head, sizeof Head);
    const bool Utf8Log = Head[0] == 0xEF && Head[1] == 0xBB && Head[2] == 0xBF;
    std::string Bytes;
    if (Utf8Log) {
        Bytes = Line + "\r\n";
    } else if (auto Ansi = Utf8ToAnsi(Line)) {
        Bytes = *Ansi + "\r\n";
    } else {
        std::string Old = FileExists(Path) ? DecodeTextFile(ReadWholeFile(Path)) : std::string();
        std::string Text = "\xEF\xBB\xBF" + Old + Line + "\r\n";
        SaveFileSafely(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
        return;
    }
    int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (Fd < 0) return;
    WriteAllFd(Fd, Bytes);
    ::close(Fd);
}

// Pak.txt as this program last read or wrote it: the program folder then, and its entries.
struct TPakListRead {
    std::string Folder;
    std::vector<TPakPassword> Entries;
};
TPakListRead g_PakListRead;

// The entry a line of a password file gives: trimmed, "file|password|...", an empty password
// the default; none for an empty line, a line starting with "1" or one without a file.
std::optional<TPakPassword> PakPasswordOfLine(const std::string& Text) {
    const std::string Line = TrimText(Text);
    if (Line.empty() || Line[0] == '1') return std::nullopt;
    std::string File, PassWord;
    if (Line.find('|') != std::string::npos) {
        std::string Rest = SplitAtSeparators(Line, File, "|");
        SplitAtSeparators(Rest, PassWord, "|");
    } else {
        File = Line;
    }
    if (PassWord.empty()) PassWord = g_sDefaultPakPassword;
    if (File.empty()) return std::nullopt;
    return TPakPassword{File, PassWord};
}

std::vector<TPakPassword> PakPasswordsOf(const TTextLines& File) {
    std::vector<TPakPassword> Entries;
    for (const TTextLine& L : File.Lines)
        if (auto E = PakPasswordOfLine(L.Text)) Entries.push_back(std::move(*E));
    return Entries;
}

// Two entries the look-up takes one for the other: the same file name, ASCII letters folded.
bool SamePakName(const std::string& A, const std::string& B) {
    return SameTextAscii(ExtractFileName(A), ExtractFileName(B));
}

// Makes over File (a password file as it is now) what changed from Base (the file as this
// program last read or wrote it) to Ours (the list now). Entries are told by their content,
// not by their place: an entry of Ours equal to one of Base (path and password) is that entry,
// unchanged; an entry of Ours left over is a new password for a left-over entry of Base of the
// same path, in list order, or else an addition; an entry of Base left over was removed. The
// file's lines are told from Base's entries in the same way (equal first, then by path: a line
// another program changed). So an entry we did not change never writes its line, and removing
// one of two entries of a path removes the line of that one.
// An entry removed loses its line; a changed entry gets the line "file|password" in its own
// line's place, or at the end when the file has none (a change wins over another program's
// removal); an addition goes at the end. Every other line stays as the file holds it. The
// lines of our entries of one name then follow the order of Ours in their places, and the
// line of the entry that the look-up takes for its name in Ours, where that is not the entry
// it took in Base, goes in front of every line of that name, so that the look-up takes it from
// the file too.
void ApplyPakListChanges(const std::vector<TPakPassword>& Base,
                         const std::vector<TPakPassword>& Ours, TTextLines& File) {
    struct TFileEntry {
        size_t Line;
        TPakPassword Entry;
    };
    std::vector<TFileEntry> Theirs;
    for (size_t i = 0; i < File.Lines.size(); ++i)
        if (auto E = PakPasswordOfLine(File.Lines[i].Text)) Theirs.push_back({i, std::move(*E)});

    // Indexes in list order by entry (path and password) or by path; TakeFirst takes the first
    // of a queue not claimed yet, so that every match is one pass over the lists.
    using TQueues = std::unordered_map<std::string, std::deque<size_t>>;
    const auto EntryKey = [](const TPakPassword& E) {
        return E.sFileName + std::string(1, '\0') + E.sPassWord;
    };
    const auto TakeFirst = [](TQueues& Q, const std::string& Key,
                              std::vector<bool>& Claimed) -> std::optional<size_t> {
        const auto It = Q.find(Key);
        if (It == Q.end()) return std::nullopt;
        std::deque<size_t>& D = It->second;
        while (!D.empty() && Claimed[D.front()])
            D.pop_front();
        if (D.empty()) return std::nullopt;
        const size_t K = D.front();
        D.pop_front();
        Claimed[K] = true;
        return K;
    };

    // The file line of each entry of Base (or none), and whether another program changed it.
    std::vector<std::optional<size_t>> BaseLine(Base.size());
    std::vector<bool> ChangedOutside(Base.size(), false);
    std::vector<bool> LineClaimed(Theirs.size(), false);
    {
        TQueues ByEntry, ByPath;
        for (size_t t = 0; t < Theirs.size(); ++t) {
            ByEntry[EntryKey(Theirs[t].Entry)].push_back(t);
            ByPath[Theirs[t].Entry.sFileName].push_back(t);
        }
        for (int Pass = 0; Pass < 2; ++Pass)
            for (size_t b = 0; b < Base.size(); ++b) {
                if (BaseLine[b]) continue;
                const auto T = Pass == 0 ? TakeFirst(ByEntry, EntryKey(Base[b]), LineClaimed)
                                         : TakeFirst(ByPath, Base[b].sFileName, LineClaimed);
                if (!T) continue;
                BaseLine[b] = Theirs[*T].Line;
                ChangedOutside[b] = Pass == 1;
            }
    }

    // The entry of Base each entry of Ours is (or none: an addition), and whether it changed.
    std::vector<std::optional<size_t>> OurBase(Ours.size());
    std::vector<bool> BaseClaimed(Base.size(), false);
    std::vector<bool> Changed(Ours.size(), false);
    {
        // Of equal entries, one whose line another program changed is taken before one whose
        // line is as we read it, so that removing one of them keeps the other program's change.
        TQueues ChangedByEntry, KeptByEntry, ByPath;
        for (size_t b = 0; b < Base.size(); ++b) {
            (ChangedOutside[b] ? ChangedByEntry : KeptByEntry)[EntryKey(Base[b])].push_back(b);
            ByPath[Base[b].sFileName].push_back(b);
        }
        for (size_t o = 0; o < Ours.size(); ++o) {
            const std::string Key = EntryKey(Ours[o]);
            OurBase[o] = TakeFirst(ChangedByEntry, Key, BaseClaimed);
            if (!OurBase[o]) OurBase[o] = TakeFirst(KeptByEntry, Key, BaseClaimed);
        }
        for (size_t o = 0; o < Ours.size(); ++o) {
            if (OurBase[o]) continue;
            Changed[o] = true;
            OurBase[o] = TakeFirst(ByPath, Ours[o].sFileName, BaseClaimed);
        }
    }

    // What becomes of each line: kept, dropped, or written anew for an entry of Ours. Our
    // removal of an entry drops its line, also one another program changed; but where Base
    // held several entries of the path, a line changed outside may be another of them (the
    // other program removed one and changed another): it stays, so nothing of theirs is lost.
    std::unordered_map<std::string, size_t> EntriesOfPath;
    for (const TPakPassword& E : Base)
        ++EntriesOfPath[E.sFileName];
    constexpr size_t Keep = SIZE_MAX, Drop = SIZE_MAX - 1;
    std::vector<size_t> LineFate(File.Lines.size(), Keep);
    for (size_t b = 0; b < Base.size(); ++b)
        if (BaseLine[b] && !BaseClaimed[b] &&
            (!ChangedOutside[b] || EntriesOfPath[Base[b].sFileName] == 1))
            LineFate[*BaseLine[b]] = Drop;
    std::vector<size_t> Appended; // entries of Ours written at the end, in list order
    for (size_t o = 0; o < Ours.size(); ++o) {
        if (!Changed[o]) continue;
        if (OurBase[o] && BaseLine[*OurBase[o]])
            LineFate[*BaseLine[*OurBase[o]]] = o;
        else
            Appended.push_back(o);
    }
    struct TOut {
        TTextLine Line;
        std::optional<size_t> Entry; // the entry of Ours this line is (kept or written anew)
    };
    std::vector<TOut> Out;
    // Entry o's line "file|password". Written in place of line Old of the same path, the path
    // keeps its bytes as the file holds them (bytes that are no character included) and only
    // the password is written anew.
    const auto Written = [&](size_t o, const TTextLine* Old) {
        TOut W{{Ours[o].sFileName + "|" + Ours[o].sPassWord, std::nullopt}, o};
        if (!Old || !Old->Bytes || File.Encoding == TTextEncoding::Utf16) return W;
        const auto Was = PakPasswordOfLine(Old->Text);
        if (!Was || Was->sFileName != Ours[o].sFileName) return W;
        const std::string& B = *Old->Bytes;
        // The "|" the text's split finds: in CP936 a character's second byte may be one, and a
        // lead byte that forms no character with it is a character of its own.
        const size_t Bar =
            File.Encoding == TTextEncoding::Ansi ? FindAsciiInAnsi(B, '|') : B.find('|');
        if (Bar == std::string::npos) return W;
        const std::optional<std::string> Password = File.Encoding == TTextEncoding::Utf8
                                                        ? std::optional(Ours[o].sPassWord)
                                                        : Utf8ToAnsi(Ours[o].sPassWord);
        if (!Password || Password->find_first_of("|\r\n") != std::string::npos) return W;
        std::string Bytes = B.substr(0, Bar + 1) + *Password;
        // Only bytes that read back as this very entry are written.
        const std::string Text = File.Encoding == TTextEncoding::Utf8
                                     ? DecodeTextFile("\xEF\xBB\xBF" + Bytes)
                                     : AnsiToUtf8(Bytes);
        const auto Reads = PakPasswordOfLine(Text);
        if (!Reads || Reads->sFileName != Ours[o].sFileName ||
            Reads->sPassWord != Ours[o].sPassWord)
            return W;
        W.Line.Bytes = std::move(Bytes);
        W.Line.Text = Text;
        W.Line.Break = Old->Break;
        return W;
    };
    // The entry of Ours each kept line is (an entry we did not change keeps its line).
    std::vector<std::optional<size_t>> LineEntry(File.Lines.size());
    for (size_t o = 0; o < Ours.size(); ++o)
        if (!Changed[o] && OurBase[o] && BaseLine[*OurBase[o]])
            LineEntry[*BaseLine[*OurBase[o]]] = o;
    for (size_t i = 0; i < File.Lines.size(); ++i) {
        if (LineFate[i] == Keep)
            Out.push_back({std::move(File.Lines[i]), LineEntry[i]});
        else if (LineFate[i] != Drop)
            Out.push_back(Written(LineFate[i], &File.Lines[i]));
    }
    for (size_t o : Appended)
        Out.push_back(Written(o, nullptr));

    // The look-up takes the first line of a name; the list, its first entry. Entries told by
    // content keep their lines, but the user may have moved a password from one entry of a
    // Pak to another (two entries' passwords swapped, or the first given the second's): the
    // lines of our entries of one name take, in their places, the order of the entries in
    // Ours. Lines that are none of our entries stay where they are.
    const auto NameKey = [](const std::string& Path) {
        std::string K = ExtractFileName(Path);
        for (char& C : K)
            if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
        return K;
    };
    std::vector<size_t> LineOf(Ours.size(), SIZE_MAX);
    for (size_t j = 0; j < Out.size(); ++j)
        if (Out[j].Entry) LineOf[*Out[j].Entry] = j;
    {
        std::unordered_map<std::string, std::vector<size_t>> Places, Entries; // by name
        for (size_t j = 0; j < Out.size(); ++j)
            if (Out[j].Entry) Places[NameKey(Ours[*Out[j].Entry].sFileName)].push_back(j);
        for (size_t o = 0; o < Ours.size(); ++o)
            if (LineOf[o] != SIZE_MAX) Entries[NameKey(Ours[o].sFileName)].push_back(o);
        std::vector<TOut> Sorted(Out.size());
        for (size_t j = 0; j < Out.size(); ++j)
            if (!Out[j].Entry) Sorted[j] = std::move(Out[j]);
        for (auto& [Name, At] : Places) {
            const std::vector<size_t>& Es = Entries[Name];
            for (size_t k = 0; k < At.size(); ++k)
                Sorted[At[k]] = std::move(Out[LineOf[Es[k]]]);
        }
        Out = std::move(Sorted);
        for (size_t j = 0; j < Out.size(); ++j)
            if (Out[j].Entry) LineOf[*Out[j].Entry] = j;
    }

    // Where the look-up of a name in Ours gives another entry than in Base (we changed its
    // password, or another entry of the name now comes first), that entry's line goes in front
    // of the first line the look-up would take before it: a stale line of the same Pak
    // (another program's, or ours left behind by its removal of an earlier entry) must not
    // hide it. Where the look-up is as we read it, another program's line in front stays.
    // Only one entry of each name is such an entry, so the moves do not disturb each other.
    std::unordered_map<std::string, size_t> FirstLineOf; // by name: its first line in Out
    for (size_t j = 0; j < Out.size(); ++j)
        if (auto E = PakPasswordOfLine(Out[j].Line.Text))
            FirstLineOf.emplace(NameKey(E->sFileName), j);
    std::unordered_map<std::string, size_t> FirstInBase; // by name: its first entry in Base
    for (size_t b = 0; b < Base.size(); ++b)
        FirstInBase.emplace(NameKey(Base[b].sFileName), b);
    std::unordered_set<std::string> NamesSeen;
    std::vector<std::vector<size_t>> MovedBefore(Out.size());
    std::vector<bool> Moved(Out.size(), false);
    for (size_t o = 0; o < Ours.size(); ++o) {
        const std::string Name = NameKey(Ours[o].sFileName);
        if (!NamesSeen.insert(Name).second || LineOf[o] == SIZE_MAX) continue;
        const auto Was = FirstInBase.find(Name);
        if (Was != FirstInBase.end() && !Changed[o] &&
            EntryKey(Base[Was->second]) == EntryKey(Ours[o]))
            continue;
        const auto First = FirstLineOf.find(Name);
        if (First == FirstLineOf.end() || First->second >= LineOf[o]) continue;
        MovedBefore[First->second].push_back(LineOf[o]);
        Moved[LineOf[o]] = true;
    }
    std::vector<TTextLine> Lines;
    Lines.reserve(Out.size());
    for (size_t j = 0; j < Out.size(); ++j) {
        for (size_t m : MovedBefore[j])
            Lines.push_back(std::move(Out[m].Line));
        if (!Moved[j]) Lines.push_back(std::move(Out[j].Line));
    }
    File.Lines = std::move(Lines);
}

// The lines of Pak.txt at Path; none when it does not exist. Reading errors are raised.
TTextLines ReadPakLines(const std::string& Path) {
    return Path.empty() ? TTextLines() : SplitTextLines(ReadWholeFile(Path));
}

} // namespace

void LoadPakPasswords(const std::string& FileName) {
    g_PakPasswords.clear();
    const std::string Path = FileName.empty() ? g_sAppPath + "Pak.txt" : FileName;
    const std::string Found = FindFileCaseBlind(Path);
    std::vector<TPakPassword> Entries = PakPasswordsOf(ReadPakLines(Found));
    // The program's own list is what later saves change the file from; an imported one is a
    // change of it.
    if (FileName.empty()) g_PakListRead = {g_sAppPath, Entries};
    if (Found.empty()) Entries = {*PakPasswordOfLine(g_sAppPath + "Data/GameUI.Pak")};
    g_PakPasswords = std::move(Entries);
}

bool SavePakPasswords() {
    try {
        const std::string Path = AppFile("Pak.txt");
        TTextLines File = ReadPakLines(FileExists(Path) ? Path : std::string());
        // Read in another folder, the list changed nothing of this file yet.
        const std::vector<TPakPassword> Base = g_PakListRead.Folder == g_sAppPath
                                                   ? g_PakListRead.Entries
                                                   : std::vector<TPakPassword>{};
        ApplyPakListChanges(Base, g_PakPasswords, File);
        const std::vector<uint8_t> Bytes = JoinTextLines(File);
        SaveFileSafely(Path, Bytes, 0600);
        // The list is the file as a later reading finds it.
        g_PakPasswords = PakPasswordsOf(SplitTextLines(Bytes));
        g_PakListRead = {g_sAppPath, g_PakPasswords};
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TPakPassword* FindPakPassword(const std::string& FileName) {
    for (TPakPassword& P : g_PakPasswords)
        if (SamePakName(P.sFileName, FileName)) return &P;
    return nullptr;
}

std::string GetPakPassword(const std::string& FileName) {
    const TPakPassword* P = FindPakPassword(FileName);
    return P ? P->sPassWord : std::string();
}

void WriteLog(const std::string& Msg, bool boTime) {
    try {
        std::lock_guard<std::mutex> Guard(g_LogLock);
        std::string Line = boTime ? TimeStamp() + " " + Msg : Msg;
        for (char& C : Line)
            if (C == '\r' || C == '\n') C = ' ';
        AppendLogLine(AppFile("SaldrevikLog.txt"), Line);
    } catch (...) {
        // The log runs inside the error handler: a line that cannot be written is dropped.
    }
}

std::string PlacementText(TPoint Point) {
    return std::to_string(Point.X) + "\r\n" + std::to_string(Point.Y) + "\r\n";
}

bool SavePlacement(const std::string& FileName, TPoint Point) {
    try {
        const std::string Text = PlacementText(Point);
        TFileStream F(FileName, TFileMode::Create);
        F.WriteBuffer(Text.data(), Text.size());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TPoint LoadPlacement(const std::string& PictureFile, TExtMatch Match,
                     const TPlacementFolder* Placements) {
    const std::string Name = ExtractNameNoExt(PictureFile, Match) + ".txt";
    const std::string Path =
        Placements && Placements->Serves(PictureFile)
            ? Placements->FindFile(Name)
            : TPlacementFolder(ExtractFilePath(PictureFile), TPlacementFolder::TLookUp::OneByOne)
                  .FindFile(Name);
    if (Path.empty()) return {};
    TStringList Lines;
    Lines.LoadFromFile(Path);
    TPoint P;
    if (Lines.Count() >= 1) P.X = ParseIntOrDefault(Lines[0], 0);
    if (Lines.Count() >= 2) P.Y = ParseIntOrDefault(Lines[1], 0);
    return P;
}

TPoint TPlacementReader::Load(const std::string& PictureFile) {
    if (!FFolder || !FFolder->Serves(PictureFile))
        FFolder = std::make_unique<TPlacementFolder>(ExtractFilePath(PictureFile),
                                                     TPlacementFolder::TLookUp::Listed);
    return LoadPlacement(PictureFile, FMatch, FFolder.get());
}

bool IsImageFile(const std::filesystem::directory_entry& Entry) {
    std::error_code Ec;
    if (Entry.is_directory(Ec)) return false;
    const std::string Ext = LowerAscii(ExtractFileExt(Entry.path().filename().string()));
    return Ext == ".bmp" || Ext == ".png" || Ext == ".tga";
}

bool ScanImageFiles(const std::string& Folder, TStringList& List) {
    std::error_code Ec;
    std::filesystem::directory_iterator It(Folder, Ec), End;
    for (; !Ec && It != End; It.increment(Ec)) {
        if (IsImageFile(*It)) List.Add(Folder + It->path().filename().string());
        if (g_ProcessMessages) g_ProcessMessages();
    }
    return true;
}
