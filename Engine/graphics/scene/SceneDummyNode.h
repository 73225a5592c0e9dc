#pragma once

#include "core/math/Coords.h"
#include "graphics/scene/SceneModelNode.h"

namespace GAME {

// A named coordinate frame of a model (an attachment point, for instance). Record: the base
// strings, then the frame's twelve floats. A new dummy holds the identity frame.
class GAME_API SceneDummyNode : public SceneModelNode {
public:
    Type GetType() const override { return Type::Dummy; }
    bool Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;

    const Coords& GetCoords() const { return coords_; }
    void SetCoords(const Coords& coords) { coords_ = coords; }

private:
    Coords coords_;
};

} // namespace GAME
