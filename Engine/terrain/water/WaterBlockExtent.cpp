#include "terrain/water/WaterBlockExtent.h"

#include <algorithm>

namespace GAME {

void WaterBlockExtent::Reset(unsigned int blocksX, unsigned int blocksZ)
{
    columns_.Reset(blocksX);
    rows_.Reset(blocksZ);
}

void WaterBlockExtent::Add(unsigned int x, unsigned int z)
{
    columns_.Add(x);
    rows_.Add(z);
}

void WaterBlockExtent::Remove(unsigned int x, unsigned int z)
{
    columns_.Remove(x);
    rows_.Remove(z);
}

void WaterBlockExtent::Axis::Reset(unsigned int size)
{
    counts.assign(size, 0);
    total = 0;
    first = 0;
    last = 0;
}

void WaterBlockExtent::Axis::Add(unsigned int i)
{
    if (i >= counts.size())
        return;
    first = total == 0 ? i : std::min(first, i);
    last = total == 0 ? i : std::max(last, i);
    ++counts[i];
    ++total;
}

void WaterBlockExtent::Axis::Remove(unsigned int i)
{
    if (i >= counts.size() || counts[i] == 0)
        return;
    --counts[i];
    --total;
    if (counts[i] != 0 || total == 0)
        return;
    // An outer line that emptied moves the edge in to the next line that holds a block; such a
    // line exists while any block is left.
    while (counts[first] == 0)
        ++first;
    while (counts[last] == 0)
        --last;
}

} // namespace GAME
