/*
 * Implements the operating-system interface for Linux from system calls, environment variables and
 * text files under /proc and /sys. Helpers in the anonymous namespace read one value each and give
 * 0, false or an empty string when a file is missing or unreadable. The public methods convert
 * those results into the units the interface promises and fall back step by step where a source is
 * absent. No method keeps state between calls.
 */
#include "core/system/PosixOs.h"

#include "core/text/Unicode.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

namespace GAME {

namespace {

// /proc/meminfo gives kB, so 2048 becomes 2097152 bytes; 0 when the key is missing or the file
// cannot be read.
std::uint64_t ReadMemAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    while (meminfo >> key >> value >> unit) {
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return 0;
}

bool ReadInt(const std::string& path, int& value)
{
    std::ifstream file(path);
    return static_cast<bool>(file >> value);
}

std::string WithSlash(std::string path)
{
    // An empty path becomes "/".
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// The DOCUMENTS entry of ~/.config/user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string ReadUserDirsDocuments(const std::string& home)
{
    std::ifstream file(home + "/.config/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Only a leading "$HOME" is expanded; any other text is kept as written.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        return value;
    }
    return {};
}

} // namespace

void PosixOs::SetCurrentThreadName(const char* name)
{
    if (name == nullptr)
        return;
    // A thread name holds 15 bytes plus the terminator; snprintf cuts a longer name there rather
    // than let the call fail.
    char shortName[16] = {};
    std::snprintf(shortName, sizeof shortName, "%s", name);
    pthread_setname_np(pthread_self(), shortName);
}

std::int64_t PosixOs::MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250 ns give 5000000250.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Os::MemoryStatus PosixOs::GetMemoryStatus()
{
    MemoryStatus status;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        status.totalPhysical = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
        // freeram counts only memory nothing uses; MemAvailable, when found, replaces it because
        // it also counts reclaimable caches.
        status.availPhysical = static_cast<std::uint64_t>(info.freeram) * info.mem_unit;
    }
    if (const std::uint64_t available = ReadMemAvailable(); available != 0)
        status.availPhysical = available;

    rlimit limit{};
    // The limit serves as both total and available virtual memory; current use is not subtracted.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        status.totalVirtual = limit.rlim_cur;
        status.availVirtual = limit.rlim_cur;
    } else {
        // No limit: the address space of a 64-bit process, which no query can exhaust.
        status.totalVirtual = UINT64_MAX;
        status.availVirtual = UINT64_MAX;
    }
    return status;
}

std::uint64_t PosixOs::GetWorkingSetBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    // The second statm field is resident pages: 1000 pages of 4096 bytes give 4096000.
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

bool PosixOs::ParseTaskStat(std::string_view line, long ticksPerSecond, ThreadTimes& times)
{
    // "tid (comm) state ppid ...": the name ends at the last ')'.
    const std::size_t open = line.find(" (");
    const std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || ticksPerSecond <= 0)
        return false;
    int id = 0;
    // Everything before " (" must be the thread id and nothing else.
    if (std::from_chars(line.data(), line.data() + open, id).ptr != line.data() + open)
        return false;

    // Fields from the state (field 3) on, separated by spaces.
    std::vector<std::string_view> fields;
    // Splits on runs of spaces, so field n of the stat file lands in fields[n - 3].
    for (std::size_t at = close + 1; at < line.size();) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    constexpr std::size_t kUser = 14 - 3;
    constexpr std::size_t kKernel = 15 - 3;
    constexpr std::size_t kNice = 19 - 3;
    // The nice value is the furthest field read; a shorter line is rejected.
    if (fields.size() <= kNice)
        return false;
    const auto number = [](std::string_view text, auto& value) {
        return std::from_chars(text.data(), text.data() + text.size(), value).ptr == text.data() + text.size();
    };
    std::uint64_t user = 0;
    std::uint64_t kernel = 0;
    int nice = 0;
    if (!number(fields[kUser], user) || !number(fields[kKernel], kernel) || !number(fields[kNice], nice))
        return false;
    // Ticks to 100-nanosecond units, without overflow for any realistic tick count.
    const auto toUnits = [ticksPerSecond](std::uint64_t ticks) {
        const auto perSecond = static_cast<std::uint64_t>(ticksPerSecond);
        // Splitting off whole seconds keeps the product small: 250 ticks at 100 a second give 2 *
        // 10000000 + 50 * 10000000 / 100 = 25000000 units, which is 2.5 s.
        return ticks / perSecond * 10000000u + ticks % perSecond * 10000000u / perSecond;
    };
    times.id = id;
    times.user = toUnits(user);
    times.kernel = toUnits(kernel);
    times.nice = nice;
    return true;
}

bool PosixOs::GetThreadTimes(std::vector<ThreadTimes>& threads)
{
    threads.clear();
    // A tick rate of 0 or less makes every line fail to parse, leaving the list empty while the
    // call still returns true.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error)
        return false;
    for (const std::filesystem::directory_entry& task : tasks) {
        // A thread that ended since the listing has no file any more.
        std::ifstream file(task.path() / "stat");
        std::string line;
        ThreadTimes times;
        if (std::getline(file, line) && ParseTaskStat(line, ticksPerSecond, times))
            threads.push_back(times);
    }
    return true;
}

int PosixOs::GetPhysicalCoreCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // An unknown affinity empties the set, so nothing is counted and hardware_concurrency decides.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        CPU_ZERO(&allowed);

    // Hyperthreads of one core share package and core ids, so cpus 0 and 4 both at (0, 0) count
    // once.
    std::set<std::pair<int, int>> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        int package = 0;
        int core = 0;
        // One unreadable topology file discards the whole sysfs count instead of returning a
        // partial one.
        if (!ReadInt(base + "physical_package_id", package) || !ReadInt(base + "core_id", core)) {
            cores.clear();
            break;
        }
        cores.emplace(package, core);
    }
    if (!cores.empty())
        return static_cast<int>(cores.size());
    const unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0; returning 1 keeps the count non-zero.
    return threads > 0 ? static_cast<int>(threads) : 1;
}

std::string PosixOs::GetDocumentsFolder()
{
    // Tried in order: this variable, user-dirs.dirs, ~/Documents when it exists, then home itself;
    // with no HOME, the temporary folder.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg != '\0')
        return WithSlash(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return GetTempFolder();
    if (std::string fromUserDirs = ReadUserDirsDocuments(home); !fromUserDirs.empty())
        return WithSlash(fromUserDirs);
    std::error_code error;
    const std::string documents = std::string(home) + "/Documents";
    if (std::filesystem::is_directory(documents, error))
        return WithSlash(documents);
    return WithSlash(home);
}

std::string PosixOs::GetTempFolder()
{
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    // /tmp is used when the standard library cannot name a temporary directory.
    return WithSlash(error ? std::string("/tmp") : temp.string());
}

void PosixOs::ShowFatalError(const std::u16string& text)
{
    const std::string message = "Fatal Error: " + Utf16ToUtf8(text) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
}

void PosixOs::Exit(int status)
{
    // _Exit runs no atexit handlers or static destructors, so every output stream is flushed first
    // or buffered text would be lost.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace GAME
