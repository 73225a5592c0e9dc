#pragma once

#include "entities/pathing/library/iOutputStream.h"

#include <string>

namespace GAME {

// Collects what the path-finding library saves in memory. One thread.
class StringOutputStream final : public iOutputStream {
public:
    void Put(const char* data, std::size_t size) override { bytes_.append(data, size); }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

} // namespace GAME
