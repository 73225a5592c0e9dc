/*
 * Wraps the Os layer with helpers for fatal errors, memory figures, folders and file permissions,
 * and keeps the assertion settings in one mutex-guarded object. Memory figures are the Os memory
 * status clamped to unsigned int; the two setters write the settings under the mutex and
 * GetAssertSettings returns a copy taken under it.
 */
#include "core/system/SystemFunctions.h"

#include "core/system/Log.h"
#include "core/system/Os.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

namespace GAME {

namespace {

struct AssertState {
    std::mutex mutex;
    AssertSettings settings;
};

AssertState& Asserts()
{
    static AssertState* const state = new AssertState; // never destroyed
    return *state;
}

unsigned int Clamp(std::uint64_t bytes)
{
    // Where unsigned int is 32 bits, a machine with 8 GiB reports UINT_MAX, about 4 GiB.
    return static_cast<unsigned int>(std::min<std::uint64_t>(bytes, UINT_MAX));
}

} // namespace

void ShowFatalErrorAndExit(const std::u16string& text)
{
    // Logged first, so the text is in the log before the dialog and the exit.
    LogMessage(LOG_ERROR, "Fatal Error: %s", Utf16ToUtf8(text).c_str());
    Os& os = Os::Get();
    os.ShowFatalError(text);
    os.Exit(-1);
    std::abort(); // an installed layer whose Exit returned
}

unsigned int GetTotalPhysicalMemory()
{
    return Clamp(Os::Get().GetMemoryStatus().totalPhysical);
}

unsigned int GetAvailPhysicalMemory()
{
    return Clamp(Os::Get().GetMemoryStatus().availPhysical);
}

unsigned int GetTotalVirtualMemory()
{
    return Clamp(Os::Get().GetMemoryStatus().totalVirtual);
}

unsigned int GetAvailVirtualMemory()
{
    return Clamp(Os::Get().GetMemoryStatus().availVirtual);
}

bool IsMemoryValid(const void*, std::size_t)
{
    return true;
}

std::size_t GetProcessWorkingSetSize()
{
    return static_cast<std::size_t>(Os::Get().GetWorkingSetBytes());
}

int GetPhysicalCoreCount()
{
    // A static local queries the Os once, on the first call; a report of 0 or less becomes 1.
    static const int count = std::max(1, Os::Get().GetPhysicalCoreCount());
    return count;
}

std::string GetMyDocumentsPath()
{
    std::string path = Os::Get().GetDocumentsFolder();
    // Trailing slashes go but a lone "/" stays, since the size must exceed 1: "/docs//" becomes
    // "/docs".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string GetTempDirectory()
{
    return Os::Get().GetTempFolder();
}

bool PathHasDrive(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

bool SetFileReadOnly(const std::string& path, bool readOnly)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    constexpr mode_t kWrite = S_IWUSR | S_IWGRP | S_IWOTH;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
    // st_mode.
    mode_t mode = status.st_mode & 07777;
    // Making a file writable again gives write permission to its owner only.
    mode = readOnly ? (mode & ~kWrite) : (mode | S_IWUSR);
    return chmod(path.c_str(), mode) == 0;
}

bool CreateDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    std::string normalized = path;
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    std::error_code error;
    // Failures land in error and are not reported; the is_directory check alone decides the
    // result, so a folder that already existed gives true.
    std::filesystem::create_directories(normalized, error);
    return std::filesystem::is_directory(normalized, error);
}

void SetAssertHandlerLogPath(const std::string& path)
{
    AssertState& state = Asserts();
    std::lock_guard lock(state.mutex);
    state.settings.logPath = path;
}

void InitializeAssertHandler(AssertHandler handler, bool first, bool second)
{
    AssertState& state = Asserts();
    std::lock_guard lock(state.mutex);
    state.settings.handler = handler;
    state.settings.first = first;
    state.settings.second = second;
}

AssertSettings GetAssertSettings()
{
    AssertState& state = Asserts();
    std::lock_guard lock(state.mutex);
    return state.settings;
}

} // namespace GAME
