#pragma once

#include "core/EngineApi.h"
#include "core/Singleton.h"

namespace GAME {

class GraphicsFont;

// Debug shapes and text drawn into the next frame. One per process, main thread.
class GAME_API DebugRenderManager : public Singleton<DebugRenderManager> {
public:
    void SetFont(const GraphicsFont* font) { font_ = font; }
    const GraphicsFont* GetFont() const { return font_; }

private:
    friend class Singleton<DebugRenderManager>;
    DebugRenderManager() = default;

    const GraphicsFont* font_ = nullptr;
};

} // namespace GAME
