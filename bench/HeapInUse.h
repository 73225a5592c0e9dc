#pragma once

#include <malloc.h>

#include <cstdint>

namespace GAME::Bench {

// Heap bytes in use: the arena's blocks and those mapped on their own. Signed, so that the
// difference of two readings may be negative. Any thread; it reads the whole process's heap.
inline std::int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

} // namespace GAME::Bench
