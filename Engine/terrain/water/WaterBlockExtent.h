#pragma once

#include "core/EngineApi.h"

#include <vector>

namespace GAME {

// Which columns and rows of a water layer's block grid hold blocks, counted, so that the layer's
// extent follows each block added or removed without a walk over the whole grid.
//
// Plain value, one thread at a time (its layer's).
class GAME_API WaterBlockExtent {
public:
    // An empty grid of that many columns and rows.
    void Reset(unsigned int blocksX, unsigned int blocksZ);
    // A block that came or went at (x, z), inside the grid; each removal matches an earlier add.
    void Add(unsigned int x, unsigned int z);
    void Remove(unsigned int x, unsigned int z);

    bool IsEmpty() const { return columns_.IsEmpty(); }
    // The first and last columns and rows that hold a block; meaningful when not empty.
    unsigned int GetFirstX() const { return columns_.first; }
    unsigned int GetLastX() const { return columns_.last; }
    unsigned int GetFirstZ() const { return rows_.first; }
    unsigned int GetLastZ() const { return rows_.last; }

private:
    // The blocks of each column (or row), and the outermost ones that hold any.
    struct Axis {
        std::vector<unsigned int> counts;
        unsigned int total = 0;
        unsigned int first = 0;
        unsigned int last = 0;

        bool IsEmpty() const { return total == 0; }
        void Reset(unsigned int size);
        void Add(unsigned int i);
        void Remove(unsigned int i);
    };

    Axis columns_;
    Axis rows_;
};

} // namespace GAME
