#pragma once

#include <memory>

namespace GAME::TestSupport {

// Releases what the path-finding layer made: its objects end by Release, not delete.
struct NavReleased {
    template <class T>
    void operator()(T* object) const
    {
        if (object != nullptr)
            object->Release();
    }
};

// An object of the path-finding layer that the holder owns.
template <class T>
using NavOwned = std::unique_ptr<T, NavReleased>;

} // namespace GAME::TestSupport
