#include "online/browser/HoleIndex.h"

namespace GAME {

namespace {

int LowBit(int i)
{
    return i & -i;
}

} // namespace

void HoleIndex::PushBack()
{
    // The new node covers the slot itself (live) and the nodes below it that it spans.
    const int node = Size() + 1;
    int holes = 0;
    for (int below = 1; below < LowBit(node); below <<= 1)
        holes += tree_[static_cast<std::size_t>(node - below - 1)];
    tree_.push_back(holes);
}

void HoleIndex::MarkHole(int slot)
{
    for (int node = slot + 1; node <= Size(); node += LowBit(node))
        ++tree_[static_cast<std::size_t>(node - 1)];
}

int HoleIndex::HolesBefore(int slot) const
{
    int holes = 0;
    for (int node = slot; node > 0; node -= LowBit(node))
        holes += tree_[static_cast<std::size_t>(node - 1)];
    return holes;
}

int HoleIndex::SlotOfLive(int index) const
{
    if (index < 0)
        return -1;
    // Descend to the longest prefix that holds at most `index` live slots; the slot after it is
    // the one wanted.
    int top = 1;
    while (top * 2 <= Size())
        top *= 2;
    int prefix = 0;
    int liveLeft = index;
    for (int step = top; step > 0; step >>= 1) {
        const int node = prefix + step;
        if (node > Size())
            continue;
        const int live = step - tree_[static_cast<std::size_t>(node - 1)];
        if (live <= liveLeft) {
            prefix = node;
            liveLeft -= live;
        }
    }
    // prefix now holds exactly `index` live slots when there are that many; the next slot
    // is live unless the array ends.
    return prefix < Size() ? prefix : -1;
}

} // namespace GAME
