#pragma once

#include "entities/pathing/library/NavTypes.h"

namespace GAME {

// A path of the path-finding library: positions on one ground mesh joined by straight legs. The
// caller owns it (Release). Walking a mover along it consumes it from the front. One thread at a
// time.
class iPath {
public:
    virtual int Size() const = 0;
    virtual NavPosition Point(int index) const = 0;
    // The plan length of the legs in mesh units.
    virtual double Length() const = 0;
    virtual void Release() = 0;

protected:
    ~iPath() = default;
};

} // namespace GAME
