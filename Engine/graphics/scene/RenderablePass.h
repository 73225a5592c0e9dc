#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Sphere.h"

#include <cstdint>

namespace GAME {

class GraphicsRenderable;
class GraphicsShader2;
class GraphicsTexture;
class Region;

// One pass of one renderable for one style, as the scene renderer gathers it. Points at things
// owned elsewhere: valid only during the frame it was gathered in. Plain value.
struct GAME_API RenderablePass {
    GraphicsRenderable* renderable = nullptr;
    Region* region = nullptr;
    std::int32_t pass = 0; // within the renderable's passes for the style
    GraphicsShader2* shader = nullptr;
    std::uint32_t shaderStyle = 0; // the style's index inside the shader
    Coords regionToScene;
    ABBox boundingBox; // scene space
    std::int32_t sortOrder = 0;
    // The sphere gathered against, centred in the renderable's region space; all zero when
    // gathering had none.
    Sphere sphere{Vec3(), 0.0f};
    const GraphicsTexture* texture = nullptr;
    float opacity = 1.0f;
};

} // namespace GAME
