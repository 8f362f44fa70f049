#include "VShare.h"

#include "AnsiText.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "SafeSave.h"
#include "Streams.h"

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <unistd.h>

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

std::vector<TPakPassword> PakPasswordsOf(const TStringList& Lines) {
    std::vector<TPakPassword> Entries;
    for (int i = 0; i < Lines.Count(); ++i)
        if (auto E = PakPasswordOfLine(Lines[i])) Entries.push_back(std::move(*E));
    return Entries;
}

// Who an entry of a password list is: its path as listed, compared exactly, and how many
// entries of the same path come before it.
using TPakKey = std::pair<std::string, int>;

// Gives each entry its key, in list order.
class TPakKeys {
public:
    TPakKey Next(const std::string& File) { return {File, FSeen[File]++}; }

private:
    std::map<std::string, int> FSeen;
};

// Makes over Lines (a password file as it is now) what changed from Base (the file as this
// program last read or wrote it) to Ours (the list now): an entry of Base missing from Ours
// loses its line, an entry of Ours that Base lacks or held with another password gets the
// line "file|password" in place of its own, or at the end when the file has none (a change
// wins over another program's removal). Every other line stays as it is.
void ApplyPakListChanges(const std::vector<TPakPassword>& Base,
                         const std::vector<TPakPassword>& Ours, TStringList& Lines) {
    std::map<TPakKey, std::string> Was;
    TPakKeys BaseKeys;
    for (const TPakPassword& P : Base)
        Was[BaseKeys.Next(P.sFileName)] = P.sPassWord;
    std::set<TPakKey> Kept;
    std::map<TPakKey, std::string> Set;
    std::vector<TPakKey> SetOrder; // the keys of Set in list order
    TPakKeys OurKeys;
    for (const TPakPassword& P : Ours) {
        TPakKey K = OurKeys.Next(P.sFileName);
        auto W = Was.find(K);
        if (W == Was.end() || W->second != P.sPassWord) {
            Set[K] = P.sPassWord;
            SetOrder.push_back(K);
        }
        Kept.insert(std::move(K));
    }
    TStringList Out;
    TPakKeys FileKeys;
    for (int i = 0; i < Lines.Count(); ++i) {
        const std::optional<TPakPassword> E = PakPasswordOfLine(Lines[i]);
        const TPakKey K = E ? FileKeys.Next(E->sFileName) : TPakKey();
        if (!E) {
            Out.Add(Lines[i]);
        } else if (auto S = Set.find(K); S != Set.end()) {
            Out.Add(K.first + "|" + S->second);
            Set.erase(S);
        } else if (!Was.count(K) || Kept.count(K)) {
            Out.Add(Lines[i]);
        }
    }
    for (const TPakKey& K : SetOrder)
        if (auto S = Set.find(K); S != Set.end()) Out.Add(K.first + "|" + S->second);
    Lines = std::move(Out);
}

} // namespace

void LoadPakPasswords(const std::string& FileName) {
    g_PakPasswords.clear();
    const std::string Path = FileName.empty() ? g_sAppPath + "Pak.txt" : FileName;
    const std::string Found = FindFileCaseBlind(Path);
    TStringList Lines;
    if (!Found.empty()) Lines.LoadFromFile(Found);
    std::vector<TPakPassword> Entries = PakPasswordsOf(Lines);
    // The program's own list is what later saves change the file from; an imported one is a
    // change of it.
    if (FileName.empty()) g_PakListRead = {g_sAppPath, Entries};
    if (Found.empty()) {
        Lines.Add(g_sAppPath + "Data/GameUI.Pak|" + g_sDefaultPakPassword);
        Entries = PakPasswordsOf(Lines);
    }
    g_PakPasswords = std::move(Entries);
}

bool SavePakPasswords() {
    try {
        const std::string Path = AppFile("Pak.txt");
        TStringList Lines;
        if (FileExists(Path)) Lines.LoadFromFile(Path);
        // Read in another folder, the list changed nothing of this file yet.
        const std::vector<TPakPassword> Base = g_PakListRead.Folder == g_sAppPath
                                                   ? g_PakListRead.Entries
                                                   : std::vector<TPakPassword>{};
        ApplyPakListChanges(Base, g_PakPasswords, Lines);
        Lines.SaveToFile(Path, 0600);
        g_PakPasswords = PakPasswordsOf(Lines);
        g_PakListRead = {g_sAppPath, g_PakPasswords};
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string GetPakPassword(const std::string& FileName) {
    const std::string Name = ExtractFileName(FileName);
    for (const TPakPassword& P : g_PakPasswords)
        if (SameTextAscii(ExtractFileName(P.sFileName), Name)) return P.sPassWord;
    return {};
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
