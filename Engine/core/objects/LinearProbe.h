#pragma once

#include <cstddef>

namespace GAME {

// The rule that lets a linearly probed table (slots in a ring, a power of two of them) erase
// without marking graves: the entries after a hole, up to the next empty slot, move back into it
// unless their probe reaches them without passing the hole. True when the entry at `next`, whose
// probe begins at `home`, must move back into `hole`; the ring wraps, so the range tested is the
// cyclic one from just after the hole to `next`.
constexpr bool MustFillHole(std::size_t hole, std::size_t next, std::size_t home)
{
    const bool reachedWithoutTheHole = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    return !reachedWithoutTheHole;
}

} // namespace GAME
