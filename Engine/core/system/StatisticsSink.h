#pragma once

#include "core/EngineApi.h"

namespace GAME {

struct Color;

// What takes the lines of this frame's statistics (the statistics overlay does): plain text
// lines, or lines with a coloured bar of the given length. Any thread may add.
class GAME_API StatisticsSink {
public:
    virtual void AddStatisticText(const char* text) = 0;
    virtual void AddStatisticGraph(const char* text, float length, const Color& colour) = 0;

protected:
    ~StatisticsSink() = default;
};

} // namespace GAME
