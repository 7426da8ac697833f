#pragma once

// The save game space optimizer. In a folder tree of Deus Ex save games it
// finds save files (extension ".dxs", exactly) with the same content, keeps
// the first one met and makes every later one a hard link of it, optionally
// asks the file system to compress the kept files, and measures the space
// the tree's save files take on disk before and after. Folders named
// "Current" (the running game's working copy) are left out at every depth.
//
// A run goes on a worker thread; progress and completion run as events on
// the thread that owns the component, through its dispatcher, while the
// worker waits.
//
//     QueueDispatcher dispatcher;           // the window's dispatcher in the program
//     TDXSaveGameOpt optimizer(dispatcher);
//     optimizer.OnCompleted = [](TDXSaveGameOpt& sender) { ...sender.Results()... };
//     if (!TDXSaveGameOpt::SupportsNTFSCompression(folder))
//         ...refuse...
//     optimizer.OptimizeFolder(folder, compress); // returns at once

#include "dispatcher.h"
#include "saveoptreport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDXSaveGameOpt;
class TDXSaveGameBase;

using TSDProgressEvent = std::function<void(TDXSaveGameOpt& Sender, std::int32_t FilesProcessed,
                                            std::int32_t TotalFiles)>;
using TNotifyEvent = std::function<void(TDXSaveGameOpt& Sender)>;

class TDXSaveGameOpt {
public:
    // dispatcher must outlive the component; the component closes it when it
    // is destroyed.
    explicit TDXSaveGameOpt(Dispatcher& dispatcher);

    // A run still going is stopped between two files (a file being compared
    // is left as it was) and waited for; no event runs afterwards.
    ~TDXSaveGameOpt();

    TDXSaveGameOpt(const TDXSaveGameOpt&) = delete;
    TDXSaveGameOpt& operator=(const TDXSaveGameOpt&) = delete;

    // The volume test: true when the volume holding Folder can take the
    // optimizer's hard links (on Windows: NTFS with file compression). A
    // folder that does not exist is judged by the volume it would be on.
    static bool SupportsNTFSCompression(const std::string& Folder);

    // Starts a run over Folder (a Windows path ending with "\") and returns at
    // once. FileCount and DuplicateCount restart from 0; the sizes keep the
    // previous run's values until this run measures them. Raises
    // std::logic_error while a run is going (before its OnCompleted); it may
    // be called from inside OnCompleted.
    void OptimizeFolder(const std::string& Folder, bool Compress);

    // From OptimizeFolder until OnCompleted is called.
    bool Running() const { return m_running; }

    // After each save file of the duplicate pass: (1, n), (2, n), ... where n
    // is the number of save file names the first size pass counted. Assign
    // both before OptimizeFolder: a run started without OnProgress sends no
    // progress at all.
    TSDProgressEvent OnProgress;
    // Once per run, after everything else.
    TNotifyEvent OnCompleted;

    // Written by the worker; read them in the events (the worker waits then)
    // or once the run is over.
    std::int64_t InitialSize() const { return m_initialSize; }
    std::int64_t FinalSize() const { return m_finalSize; }
    std::int32_t FileCount() const { return m_fileCount; }
    std::int32_t DuplicateCount() const { return m_duplicateCount; }
    // The four and what else the latest run has to say (equal files kept
    // apart, files it could not read, ...).
    TSaveOptResults Results() const {
        TSaveOptResults results = m_notes;
        results.InitialSize = m_initialSize;
        results.FinalSize = m_finalSize;
        results.FileCount = m_fileCount;
        results.DuplicateCount = m_duplicateCount;
        return results;
    }

private:
    friend class TDXSaveGameBase;

    // What the worker's two kinds of message turn into, on the owner's thread.
    void DoProgress(std::int32_t FilesProcessed, std::int32_t TotalFiles);
    void DoCompleted();

    Dispatcher& m_dispatcher;
    std::unique_ptr<TDXSaveGameBase> Worker; // the latest run's
    // Workers whose run is over but whose thread may still be returning from
    // its last event (a run started from inside OnCompleted).
    std::vector<std::unique_ptr<TDXSaveGameBase>> m_retired;
    bool m_running = false;
    bool m_inCompleted = false;

    std::int64_t m_initialSize = 0;
    std::int64_t m_finalSize = 0;
    std::int32_t m_fileCount = 0;
    std::int32_t m_duplicateCount = 0;
    TSaveOptResults m_notes;
};

// The save file rule: a name whose extension, from its last "." on, is
// exactly ".dxs". The entry must also not be a folder.
bool IsSaveFileName(const std::string& name);

// The folder the Save Opt tab optimizes: the documents folder's "DeusEx"
// when the game keeps its files there, else the game folder (which ends with
// a backslash) with all its subfolders.
std::string SaveOptFolder(bool useMyDocuments, const std::string& deusExPath);
