#pragma once

#include "core/CriticalSection.h"
#include "core/EngineApi.h"
#include "core/Log.h"
#include "core/Timer.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class DatabaseArchive;
class FileSystem;

// The one object through which a host drives the library. The host makes it (as a rule a
// subclass that overrides the two Log operations), stores it in gEngine, sets its paths, calls
// Initialize once, then Update, Render and PresentSurface once per frame on its main thread, and
// finally Shutdown or delete.
class GAME_API Engine {
public:
    Engine();
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine's own logging does nothing: a host that wants messages overrides these.
    // Any thread may log.
    virtual void Log(LogPriority priority, unsigned int category, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void Log(LogPriority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Log categories: ids from 1 in order of creation, 0 meaning none. Any thread.
    unsigned int CreateLogCategory(const char* name);
    void RemoveLogCategory(unsigned int& id);

    // Two updates of the update timer, so that the time since the last frame does not count.
    void ResetGameTimer();
    int GetUpdateTime() const { return updateTimer_.GetElapsedTime(); }

private:
    CriticalSection logCategoryLock_;
    std::vector<std::string> logCategories_;
    GameTimer updateTimer_;

    // ---- File system and record database -------------------------------------------------
public:
    // The host's file system, through which every data file is opened; the engine does not own
    // it. Set before start-up, from the main thread.
    FileSystem* GetFileSystem() const { return fileSystem_; }
    void SetFileSystem(FileSystem* fileSystem) { fileSystem_ = fileSystem; }

    // The database of object records; null until a database is loaded.
    DatabaseArchive* GetDatabaseArchive() const { return databaseArchive_.get(); }
    // Replaces the database archive by a new one holding the main database "database.arz".
    void LoadMainDatabase();
    // Loads a database file into the archive (the first fills it; a second one is merged into
    // it). False, logged, when the file cannot be opened or is not a valid database.
    bool LoadDatabase(const char* name);
    // The archive's checksum of its string tables, compared between network peers; 0 without
    // an archive.
    unsigned int GetDatabaseArchiveChecksum() const;
    bool IsLoadingDbFromArchive() const { return true; }

private:
    FileSystem* fileSystem_ = nullptr;
    std::unique_ptr<DatabaseArchive> databaseArchive_;
    // ---- end of file system and record database ------------------------------------------
};

// The engine the host made; the library never writes it.
GAME_API extern Engine* gEngine;
GAME_API extern unsigned int gLogEngine;
GAME_API extern unsigned int gLogGraphics;

} // namespace GAME
