#pragma once

#include "core/EngineApi.h"

namespace GAME {

class BinaryReader;

// A host's reader of one kind of map-file chunk that the world does not know. Installed on the
// engine, which keeps one per chunk id and owns it.
class GAME_API MapChunkCallback {
public:
    explicit MapChunkCallback(unsigned int chunkId) : chunkId_(chunkId) {}
    virtual ~MapChunkCallback() = default;

    unsigned int GetChunkId() const { return chunkId_; }
    // Called with the map file's reader at the start of a chunk of this id.
    virtual void HandleChunk(BinaryReader& reader) = 0;

private:
    unsigned int chunkId_;
};

} // namespace GAME
