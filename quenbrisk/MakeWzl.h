#pragma once
// TMakeWzlProc: Quenbrisk's builder. One builder per task turns one folder of numbered pictures
// ("%.5d.bmp" or "%.5d.png") and its "Placements" offset files into one WZL/WZX pair in the
// output folder. Builders run on their own threads; every log line and progress step is queued
// to the window thread and the builder never waits for it. No Qt here: the window hands each
// builder the function that queues a call to the window thread.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FolderIndex.h"
#include "PngImage.h"
#include "Streams.h"
#include "StringList.h"

// Program-wide values shared by the builders and the main window.
// The output folder, ending in "/". Written by the window thread while no builder runs.
extern std::string g_sOutputPath;
// The output folder is not the program folder (that could not be written): each build's log
// line names the folder its pair went to. Written by the window thread while no builder runs.
extern bool g_boOutputElsewhere;
// Builders started and not yet ended: raised by whoever starts a builder, lowered by the builder.
extern std::atomic<int32_t> g_nRunningCount;
// Builders of the current batch that have ended; the start command resets it.
extern std::atomic<int32_t> g_nFinishedCount;
// Number of builders queued by the start command of the current batch.
extern std::atomic<int32_t> g_nTaskCount;
// Most builders running at once (window thread only).
extern int32_t g_nMaxThreads;
// Sinks of the main window: registered, called and cleared on the window thread only. A queued
// hand-off that finds no sink registered is dropped.
extern std::function<void(const std::string&)> g_OutputMessage; // one log line
// The sentence a failed build's log line gives for its error; its English text when unset.
extern std::function<std::string(const std::exception&)> g_ErrorText;
extern std::function<void()> g_StepProgress; // one index entry done
extern std::function<void()> g_AllDone;      // the batch's last builder ended

// Runs a call later on the window thread, calls in the order they were queued; never waits.
using TQueueProc = std::function<void(std::function<void()>)>;

// The work buffer of a builder: one entry's 16-byte header and its payload.
constexpr int32_t WorkBufferSize = 8388608;
// Payloads of this many bytes or more are refused (8 MiB less 1 KiB).
constexpr int32_t MaxPayloadSize = 8387584;
// Index value written for an empty entry.
constexpr int32_t EmptyEntryOffset = 48;
// Text in the first bytes of both headers; nothing reads it.
extern const char* const WzlTitle;

class TMakeWzlProc {
public:
    // A suspended builder for the picture folder ImagePath (ending in "/"), ImageCount index
    // entries and the output name WzlFile ("<name>.wzl", no folder). Queue carries its hand-offs
    // to the window thread; without one they are dropped.
    TMakeWzlProc(std::string ImagePath, int32_t ImageCount, std::string WzlFile, TQueueProc Queue);
    // A builder that was never started is started here (it raises g_nRunningCount first) and,
    // like a running one, waited for: its build always runs in full.
    ~TMakeWzlProc();
    TMakeWzlProc(const TMakeWzlProc&) = delete;
    TMakeWzlProc& operator=(const TMakeWzlProc&) = delete;

    // Starts the thread once (the scheduler raises g_nRunningCount before).
    void Start();
    // Not started yet.
    bool Suspended() const { return !FStarted; }
    // The build has ended and every hand-off of it has been queued.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits for the thread's end; a builder that was never started is not waited for.
    void WaitFor();

    const std::string& ImagePath() const { return m_sImagePath; }
    const std::string& WzlFile() const { return m_sWzlFile; }
    int32_t ImageCount() const { return m_nImageCount; }

private:
    void Execute();
    // Builds the pair; false when the build failed (its error has been logged).
    bool MakeWzl();
    // Fills the work buffer for one picture. Empty: the picture is an empty entry; Size: the
    // payload bytes after the 16-byte header (0 or less: nothing is stored).
    void ReadImageRecord(const std::string& ImageFile, const std::string& PlacementFile,
                         bool& Empty, int32_t& Size);
    void ReadBmpRecord(TFileStream& F, const std::string& ImageFile,
                       const std::string& PlacementFile, bool& Empty, int32_t& Size);
    void ReadPngRecord(const std::string& ImageFile, const std::string& PlacementFile, bool& Empty,
                       int32_t& Size);
    // The x and y of a placement file, each kept to 16 bits; (0, 0) when it is missing or has
    // fewer than two lines. A file that exists but cannot be read raises.
    void ReadPlacement(const std::string& PlacementFile, int16_t& X, int16_t& Y);
    void PutHeader(uint8_t Code, int32_t Width, int32_t Height, int16_t X, int16_t Y,
                   int32_t Length);
    // Queues a log line / a progress step to the window thread.
    void OutputMessage(const std::string& Text);
    void QueueStepProgress();

    std::string m_sImagePath;
    std::string m_sWzlFile;
    int32_t m_nImageCount;
    int32_t m_nEmptyOffset = EmptyEntryOffset;
    std::string m_sMessage;
    TPngImage m_Png;
    TPngImage m_BlankPng;
    TStringList m_Placement;
    TMemoryStream m_PngStream;
    std::vector<uint8_t> m_pBuffer;
    // The picture folder and its "Placements" sub-folder, listed once per build.
    TFolderIndex m_ImageIndex;
    TFolderIndex m_PlacementIndex;

    TQueueProc FQueue;
    std::thread FThread;
    bool FStarted = false;
    std::atomic<bool> FFinished{false};
};

// Number of directory entries of Folder whose names end in Ext (".bmp"), compared without case;
// files and sub-folders alike, hidden ones included.
int32_t CountFiles(const std::string& Folder, const std::string& Ext);

// The pictures of a dropped folder: how many "*.bmp" and "*.png" entries it holds and which
// picture numbers ("%.5d.bmp" or "%.5d.png", without case) are among them.
struct TFolderPictures {
    int64_t FileCount = 0;
    std::vector<int32_t> Numbers; // ascending, each once

    // Index entries to build: the file count, or more when the numbering goes higher (a
    // folder with gaps), so no numbered picture is left out.
    int32_t EntryCount() const;
    // The ranges (first, last) of numbers below the highest that have no picture; their
    // entries are built empty.
    std::vector<std::pair<int32_t, int32_t>> Gaps() const;
};
TFolderPictures ScanFolderPictures(const std::string& Folder);
