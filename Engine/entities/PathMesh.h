#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// A level's navigation mesh. Until path finding comes, the mesh is kept as the bytes its level
// file holds, so that a level read and written again keeps it; it answers no queries.
// The level's loading thread reads it; afterwards the main thread.
class GAME_API PathMesh {
public:
    bool HasMesh() const { return !data_.empty(); }
    // Takes the rest of the reader's data; false when there is none.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;
    void Clear() { data_.clear(); }

private:
    std::vector<std::uint8_t> data_;
};

} // namespace GAME
