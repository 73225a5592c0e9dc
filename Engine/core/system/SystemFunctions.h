#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <string>

namespace GAME {

// Shows the text of a fatal error ("Fatal Error") and ends the process with exit code -1.
[[noreturn]] GAME_API void ShowFatalErrorAndExit(const std::u16string& text);

// Memory of the machine in bytes, clamped to what an unsigned int holds.
GAME_API unsigned int GetTotalPhysicalMemory();
GAME_API unsigned int GetAvailPhysicalMemory();
GAME_API unsigned int GetTotalVirtualMemory();
GAME_API unsigned int GetAvailVirtualMemory();
// Kept for callers that check pointers; every pointer is taken as valid.
GAME_API bool IsMemoryValid(const void* pointer, std::size_t size);
// Resident memory of the process in bytes, 0 when unknown.
GAME_API std::size_t GetProcessWorkingSetSize();
// Physical cores the process may run on, computed once; at least 1.
GAME_API int GetPhysicalCoreCount();

// The user's documents folder, without a trailing '/'.
GAME_API std::string GetMyDocumentsPath();
// The temporary folder, with a trailing '/'.
GAME_API std::string GetTempDirectory();
// Whether a path is absolute (starts at the root of the file system).
GAME_API bool PathHasDrive(const std::string& path);
// Sets or clears every write permission of a file, keeping its other permissions.
GAME_API bool SetFileReadOnly(const std::string& path, bool readOnly);
// Makes every missing folder of a path; true when the folder exists afterwards.
GAME_API bool CreateDirectories(const std::string& path);

// The assertion machinery's settings: a log path, a handler that takes a message, and two
// switches. They are stored for hosts and tools; the engine itself does not read them.
using AssertHandler = void (*)(const char* message);
struct AssertSettings {
    std::string logPath;
    AssertHandler handler = nullptr;
    bool first = false;
    bool second = false;
};
GAME_API void SetAssertHandlerLogPath(const std::string& path);
GAME_API void InitializeAssertHandler(AssertHandler handler, bool first, bool second);
GAME_API AssertSettings GetAssertSettings();

} // namespace GAME
