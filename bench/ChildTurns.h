#pragma once

// Turns of a benchmark side, each in a child process of this program: so that the code of an
// earlier build is measured beside this build's in one run. The child loads the engine library
// from the folder it is given (an earlier build's libEngine.so, which the program's own code calls
// as it calls this build's: the two must agree on what the benchmark uses), or this build's own.
// ENGINE_REFERENCE_LIBRARY_DIR names the earlier build's folder for the benchmarks that compare
// with it.
//
// The child runs only the benchmark asked for. It knows itself by ENGINE_BENCH_CHILD_TURN, the
// file descriptor its turn goes to: the benchmark runs one turn there, hands it over and ends the
// process. Each turn of either side starts in a fresh process, so that neither side finds the
// heap, the caches or the state of a library as the other left them.
//
// Threads: the benchmark's thread; a parent starts no other thread while a child starts.
#include <functional>
#include <string>

namespace GAME::Bench {

struct ChildTurn {
    // The turn's own measure of its work, and how much work it did.
    double seconds = 0.0;
    double units = 0.0;
    // Empty when the turn did its whole job.
    std::string failure;
};

// The folder ENGINE_REFERENCE_LIBRARY_DIR names; empty when it is not set.
std::string ReferenceLibraryFolder();

// In a child started for a turn: runs the turn once, hands it to the parent and ends the process.
// Elsewhere it returns at once.
void ServeChildTurn(const std::function<ChildTurn()>& turn);

// Runs one turn of the benchmark whose full name starts with `name` in a child process that loads
// the engine library from `folder` (this build's own where empty). A child that ends without
// handing over its turn makes a turn with a failure.
ChildTurn RunChildTurn(const std::string& name, const std::string& folder);

} // namespace GAME::Bench
