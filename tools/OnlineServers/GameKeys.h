#pragma once

#include <map>
#include <string>

namespace GAME::Tools {

// The games the project's servers serve, by name, with each game's secret key (which checks the
// reporting challenge and keys the list stream).
using GameKeys = std::map<std::string, std::string>;

} // namespace GAME::Tools
