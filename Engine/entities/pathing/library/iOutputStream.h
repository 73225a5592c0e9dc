#pragma once

#include <cstddef>

namespace GAME {

// Where the path-finding library writes what it saves, in pieces, in order. Same thread as the
// call that saves.
class iOutputStream {
public:
    virtual void Put(const char* data, std::size_t size) = 0;

protected:
    ~iOutputStream() = default;
};

} // namespace GAME
