/*
 * Runs one benchmark in a fresh copy of this program and passes its figures back through a pipe.
 * RunChildTurn forks and execs /proc/self/exe with a name filter and an environment naming the
 * pipe's write end. In the child, ServeChildTurn sees that variable, runs the turn, writes
 * "seconds units" and a newline followed by any failure text, then exits. The parent reads to end
 * of file, reaps the child and parses what arrived.
 */
#include "ChildTurns.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace GAME::Bench {
namespace {

// Set only for the child, to the decimal number of the pipe's write end; ServeChildTurn runs a
// turn only when it is present.
constexpr const char* kChildTurn = "ENGINE_BENCH_CHILD_TURN";
constexpr std::string_view kLibraryPath = "LD_LIBRARY_PATH=";

// The name as a regular expression that matches it at the start of a benchmark's name.
std::string StartsWith(const std::string& name)
{
    // Each regex metacharacter gets a backslash, so "BM_A.b" becomes "^BM_A\.b"; the pattern still
    // matches longer names that begin with the same text.
    std::string pattern = "^";
    for (const char c : name) {
        if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Loops over partial writes and retries on EINTR; an error or a zero-byte write gives false.
bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += std::size_t(n);
    }
    return true;
}

std::string ReadAll(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, std::size_t(n));
    }
}

} // namespace

std::string ReferenceLibraryFolder()
{
    const char* folder = std::getenv("ENGINE_REFERENCE_LIBRARY_DIR");
    return folder != nullptr ? folder : "";
}

void ServeChildTurn(const std::function<ChildTurn()>& turn)
{
    const char* fd = std::getenv(kChildTurn);
    if (fd == nullptr)
        return;
    const ChildTurn result = turn();
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.17g %.17g\n", result.seconds, result.units);
    // The parent reads the first line as the two figures and everything after the newline as the
    // failure text, empty when the turn succeeded.
    const bool handed = WriteAll(std::atoi(fd), figures + result.failure);
    // What the rest of the program would do at its end (the other benchmarks, the engine's
    // teardown) is no part of the turn.
    std::fflush(stderr);
    _exit(handed ? 0 : 1);
}

ChildTurn RunChildTurn(const std::string& name, const std::string& folder)
{
    ChildTurn turn;
    int channel[2];
    if (pipe(channel) != 0) {
        turn.failure = "no pipe for a child turn";
        return turn;
    }
    // The read end closes on exec, so the child keeps only the write end, which stays open across
    // exec for it to write into.
    fcntl(channel[0], F_SETFD, FD_CLOEXEC);
    // Everything the child is given is made before it is started: between fork and exec it only
    // moves file descriptors.
    const std::string filter = "--benchmark_filter=" + StartsWith(name);
    const std::string child = std::string(kChildTurn) + "=" + std::to_string(channel[1]);
    const std::string library = std::string(kLibraryPath) + folder;
    // Any inherited library path or turn variable is dropped, so the child sees only the ones set
    // here; an empty folder leaves no library path at all.
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (variable.rfind(kLibraryPath, 0) != 0 && variable.rfind(std::string(kChildTurn) + "=", 0) != 0)
            kept.emplace_back(variable);
    }
    std::vector<char*> environment;
    for (std::string& variable : kept)
        environment.push_back(variable.data());
    environment.push_back(const_cast<char*>(child.c_str()));
    if (!folder.empty())
        environment.push_back(const_cast<char*>(library.c_str()));
    environment.push_back(nullptr);
    char program[] = "EngineBench";
    char* arguments[] = {program, const_cast<char*>(filter.c_str()), nullptr};
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);

    const pid_t pid = fork();
    if (pid == 0) {
        // The child's report of the benchmarks it ran would mix with this one's.
        if (quiet >= 0)
            dup2(quiet, STDOUT_FILENO);
        // Only a failed exec reaches the next line; exit code 127 makes the parent report a
        // failure.
        execve("/proc/self/exe", arguments, environment.data());
        _exit(127);
    }
    // The parent must close its copy of the write end, or ReadAll would never see end of file
    // after the child exits.
    close(channel[1]);
    if (quiet >= 0)
        close(quiet);
    if (pid < 0) {
        close(channel[0]);
        turn.failure = "no child process for a turn";
        return turn;
    }
    const std::string handed = ReadAll(channel[0]);
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::size_t line = handed.find('\n');
    // A nonzero exit, a signal, or a missing newline or figure all count as a turn that was not
    // handed over.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos ||
        std::sscanf(handed.c_str(), "%lf %lf", &turn.seconds, &turn.units) != 2) {
        turn.failure = "the child turn of " + name + (folder.empty() ? "" : " on the library in " + folder) +
                       " ended without handing over its turn (status " + std::to_string(status) + ")";
        return turn;
    }
    turn.failure = handed.substr(line + 1);
    return turn;
}

} // namespace GAME::Bench
