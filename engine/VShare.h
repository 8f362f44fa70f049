#pragma once
// What the whole Saldrevik editor shares: the open archive, the busy flag, the selection,
// the program folder, the Pak password list ("Pak.txt"), the log ("SaldrevikLog.txt"), the
// placement files beside pictures, the conversion of a picture to an archive's depth and the
// listing of picture files in a folder. Everything here is used from the window thread
// unless its comment says otherwise.
#include "DIB.h"
#include "DepthConversion.h"
#include "GameImages.h"
#include "HUtil32.h"
#include "PlacementFolder.h"
#include "StringList.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TSaveToImageFile;

// One entry of the Pak password list: the Pak file path as listed (look-ups use only its
// file-name part) and its password.
struct TPakPassword {
    std::string sFileName;
    std::string sPassWord;
};

// The open archive, or none. Only the opening road, the close command and the main window's
// destruction set or free it.
extern std::unique_ptr<TGameImages> g_GameImages;
// Set while a long operation runs; every command but exit and the home page returns at once
// while it is set, and the window does not close.
extern bool g_boBusy;
// Target path and picture kind (0 PNG, 1 BMP, 2 TGA) of the single-picture export.
extern std::string g_sSaveFileName;
extern uint8_t g_btSaveFormat;
// The program folder, with a trailing "/".
extern std::string g_sAppPath;
// Last selected grid cell and its picture number (column + row x 10; may lie past the end).
extern int32_t g_nSelectCol, g_nSelectRow, g_nSelectIndex;
// Offset and size of the picture shown in the preview.
extern int32_t g_nImageX, g_nImageY, g_nImageWidth, g_nImageHeight;
// The Pak password list.
extern std::vector<TPakPassword> g_PakPasswords;
// The running batch export's workers; guarded by g_ThreadCountLock.
extern std::vector<std::shared_ptr<TSaveToImageFile>> g_ExportThreads;
// Held while a log line is written.
extern std::mutex g_LogLock;
// Guards the count of running export workers and g_ExportThreads.
extern std::recursive_mutex g_ThreadCountLock;
// The default Pak password (a setting, "plumverse"; defined with the Pak class): used for a
// list entry without one, and when the first question for a password is answered with nothing.
extern std::string g_sDefaultPakPassword;
// Lets the window process pending messages during long loops; set by the main window.
extern std::function<void()> g_ProcessMessages;

// Sets g_boBusy for its lifetime, unless it was set already (Acquired() false: the caller
// returns at once).
class TBusyGuard {
public:
    TBusyGuard() : FAcquired(!g_boBusy) {
        if (FAcquired) g_boBusy = true;
    }
    ~TBusyGuard() {
        if (FAcquired) g_boBusy = false;
    }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
    bool Acquired() const { return FAcquired; }

private:
    bool FAcquired;
};

// Replaces g_PakPasswords with the entries of a password file (g_sAppPath + "Pak.txt" when
// FileName is empty). Lines are trimmed; empty lines and lines starting with "1" are
// skipped; "file|password|..." gives an entry, an empty password becomes the default.
// Without the file the list holds the one default entry for "Data/GameUI.Pak". Reading
// errors are raised. Loading "Pak.txt" (FileName empty) also keeps its entries as the list
// that SavePakPasswords tells this program's changes from.
void LoadPakPasswords(const std::string& FileName);
// Writes to g_sAppPath + "Pak.txt" what g_PakPasswords changed since this program last read or
// wrote that file, over what the file holds now, so that lines another program (or another
// instance) wrote meanwhile stay: an entry removed from the list loses its line; an entry added
// or given another password gets the line "file|password", in its own line's place, or at the
// end when the file has none (also when another program removed it meanwhile). Entries are
// told by their path and password, not by their place, so an entry not changed never writes
// its line, and removing one of two entries of a path leaves the other's line as the file
// holds it. The lines of our entries of one Pak follow, in their places, the order of those
// entries in the list, and where the entry the look-up takes for a Pak is not the one it took
// before, its line goes in front of any line of the file that the look-up would take before
// it: the look-up of the file gives what the list gives. Every other line (comments, blank
// lines, entries not changed) stays byte for byte; written lines follow the file's encoding
// (see JoinTextLines). Written crash-safe and readable by the owner only; g_PakPasswords then
// holds the entries of what was written. False when the file could not be read or written: it
// then stays as it was, and so does the list.
bool SavePakPasswords();
// The first entry of g_PakPasswords listed for a Pak file, looked up by file name only (folders
// play no part), case-blind; null when it is not listed.
TPakPassword* FindPakPassword(const std::string& FileName);
// The password of FindPakPassword's entry; empty when it is not listed.
std::string GetPakPassword(const std::string& FileName);

// Appends Msg as one line to g_sAppPath + "SaldrevikLog.txt", after the local time
// "yyyy-mm-dd hh:mm:ss" and a blank when boTime. Line breaks inside Msg become blanks. Any
// thread may call it; it never raises (a line that cannot be written is dropped).
void WriteLog(const std::string& Msg, bool boTime);

// The text of a placement file: x and y, each on a line ending in CRLF.
std::string PlacementText(TPoint Point);
// Writes a placement file (x and y, one per line) at FileName; the folder must exist. False
// when it could not be written. Any thread may call it.
bool SavePlacement(const std::string& FileName, TPoint Point);
// The offset in the placement file of a picture: its folder's "Placements/" + its name
// without extension (ExtractNameNoExt by Match) + ".txt", found case-blind. (0, 0) without
// the file; a missing or unreadable line gives 0. Reading errors are raised. Placements, when
// given and made for the picture's folder, names the file (so a listing made once serves
// many pictures); otherwise the file is looked up by itself.
TPoint LoadPlacement(const std::string& PictureFile, TExtMatch Match = TExtMatch::CaseBlind,
                     const TPlacementFolder* Placements = nullptr);
// Reads the placement files of many pictures, as LoadPlacement does, listing the "Placements"
// folder of their folder once: a batch import of a folder's pictures reads that folder once,
// not once per picture. The listing is made at the first picture and kept while the pictures
// come from the same folder; one run of a batch uses one reader.
class TPlacementReader {
public:
    explicit TPlacementReader(TExtMatch Match = TExtMatch::CaseBlind) : FMatch(Match) {}
    TPoint Load(const std::string& PictureFile);

private:
    TExtMatch FMatch;
    std::unique_ptr<TPlacementFolder> FFolder;
};

// Appends Folder + name of every picture file (BMP, PNG, TGA) in Folder, which ends with "/",
// in the order the file system lists them. Returns true, also when the folder cannot be read.
bool ScanImageFiles(const std::string& Folder, TStringList& List);
// An entry that is not a folder and whose extension is ".bmp", ".png" or ".tga" in any case.
bool IsImageFile(const std::filesystem::directory_entry& Entry);
