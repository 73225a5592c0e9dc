#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>

namespace GAME {

// Database strings and file names never travel as text: a packet carries the text's index in the
// string table of the engine's database archive, which both peers hold (the handshake compares
// its checksum). Main thread (the archive's string services may be read from any thread).

constexpr std::uint32_t kNoNetworkIndex = 0xFFFFFFFFu;

// The index of the text exactly as it stands; kNoNetworkIndex when the archive lacks it or there
// is no archive.
GAME_API std::uint32_t DatabaseStringToNetworkIndex(const std::string& text);
// A file name as the archive files names: every '/' turned into '\\', letters in lower case.
GAME_API std::string FoldNetworkFileName(const std::string& name);
// The index of the folded file name.
GAME_API std::uint32_t StringToNetworkIndex(const std::string& name);
// The archive's text of an index; empty for an index the archive does not hold.
GAME_API std::string NetworkIndexToString(std::uint32_t index);

} // namespace GAME
