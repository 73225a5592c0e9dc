#pragma once

#include "entities/pathing/library/iOutputStream.h"

namespace GAME {

class BinaryWriter;

// Hands what the path-finding library saves to a binary writer. Same thread as the writer.
class WriterOutputStream final : public iOutputStream {
public:
    explicit WriterOutputStream(BinaryWriter& writer) : writer_(writer) {}
    void Put(const char* data, std::size_t size) override;

private:
    BinaryWriter& writer_;
};

} // namespace GAME
