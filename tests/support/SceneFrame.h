#pragma once

#include "graphics/Viewport.h"
#include "graphics/device/RenderTypes.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace GAME::TestSupport {

// A scene renderer that draws what it is given with no shader parameters of its own.
class PlainSceneRenderer : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}
};

// The pixel of a read-back frame (rows from the top) where the camera projects a point, made
// opaque; the point must fall inside the frame.
inline Pixel ProjectedPixel(const std::vector<Pixel>& frame, int width, int height, const Camera& camera,
                            const Vec3& point)
{
    const Vec2 p = camera.Project(point, Viewport(0, 0, width, height));
    EXPECT_TRUE(p.x >= 0 && p.x < float(width) && p.y >= 0 && p.y < float(height))
        << "(" << point.x << ", " << point.y << ", " << point.z << ") projects outside the frame";
    const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, width - 1);
    const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, height - 1);
    return frame[std::size_t(y) * std::size_t(width) + std::size_t(x)] | 0xFF000000u;
}

} // namespace GAME::TestSupport
