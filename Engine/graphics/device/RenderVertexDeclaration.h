#pragma once

#include "core/EngineApi.h"

namespace GAME {

// The layout of one vertex: what the elements of a vertex declaration add up to.
class GAME_API RenderVertexDeclaration {
public:
    virtual ~RenderVertexDeclaration() = default;

    // Bytes per vertex.
    virtual unsigned int GetStride() const = 0;
};

} // namespace GAME
