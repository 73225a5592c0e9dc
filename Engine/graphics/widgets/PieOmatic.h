#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsShader2;
class GraphicsTexture;

// A busy or waiting sign for the host's interface: a base picture with a ring of slices over it
// whose opacities switch one after another clockwise from the top, so that the ring empties,
// fills again and so on. Pie mode has 30 slices that fade over half a second; wedge mode has 10
// that switch at once. The whole sign fades in and out over a second.
//
// Without a pie texture (an empty path, or no graphics engine) there are no slices and nothing
// but the viewport is set when drawing. A copy holds references of its own to the textures and
// the shader.
// Main thread (it loads and draws through the graphics engine).
class GAME_API PieOmatic {
public:
    struct Segment {
        float x = 0.0f; // the slice's outer corner from the centre, in pixels before scaling
        float y = 0.0f;
        float u = 0.0f;
        float v = 0.0f;
        float opacity = 0.0f;
        float target = 0.0f; // 0 or 1
    };

    static constexpr int kPieSegments = 30;
    static constexpr int kWedgeSegments = 10;
    // Updates count at most this many milliseconds.
    static constexpr unsigned int kMaxUpdateMs = 100;

    PieOmatic(const std::string& baseTexture, const std::string& pieTexture);
    PieOmatic(const PieOmatic& other);
    PieOmatic& operator=(const PieOmatic& other);
    ~PieOmatic();

    void FadeIn() { fadeTarget_ = 1.0f; }
    void FadeOut() { fadeTarget_ = 0.0f; }
    // Chooses the mode and starts the ring again full, from the top.
    void SetWedgeMode(bool wedgeMode);
    void Update(int milliseconds);
    // Draws the sign centred on a point in canvas pixels.
    void Render(GraphicsCanvas& canvas, const Vec2& centre) const;

    bool IsWedgeMode() const { return wedgeMode_; }
    float GetFade() const { return fade_; }
    float GetScale() const { return scale_; }
    int GetCurrentSegment() const { return currentSegment_; }
    const std::vector<Segment>& GetSegments() const { return segments_; }

private:
    void Load(const std::string& baseTexture, const std::string& pieTexture);
    void Unload();
    void FlipSegment(int index);
    int SegmentCount() const { return wedgeMode_ ? kWedgeSegments : kPieSegments; }

    const GraphicsTexture* baseTexture_ = nullptr; // counted with the graphics engine
    const GraphicsTexture* pieTexture_ = nullptr;  // counted with the graphics engine
    GraphicsShader2* shader_ = nullptr;            // counted with the graphics engine
    std::vector<Segment> segments_;
    float fade_ = 0.0f;
    float fadeTarget_ = 0.0f;
    int currentSegment_ = 0;
    int elapsed_ = 0;
    bool wedgeMode_ = false;
    float scale_ = 0.5f;
};

} // namespace GAME
