#pragma once

#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "graphics/scene/SceneModelNode.h"

namespace GAME {

// A box that attacks and picking test against. Record: the base strings, the half extents (three
// floats), then the box's frame (twelve floats).
class GAME_API SceneHitBoxNode : public SceneModelNode {
public:
    Type GetType() const override { return Type::HitBox; }
    bool Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;

    const Vec3& GetExtents() const { return extents_; }
    void SetExtents(const Vec3& extents) { extents_ = extents; }
    const Coords& GetCoords() const { return coords_; }
    void SetCoords(const Coords& coords) { coords_ = coords; }

private:
    Vec3 extents_;
    Coords coords_;
};

} // namespace GAME
