#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace GAME {

class GraphicsTexture;

// An interface skin: named rectangular areas of bitmaps, read from a skin description
// (InterfaceSkinReader) through the engine's file system; each area's bitmap is loaded as a
// texture, and the host looks areas up by name to draw them with the canvas.
//
// Copies share their areas: an area's texture goes back to the graphics engine when the last
// skin holding the area goes. A second area of an earlier name replaces it.
//
// Threads: main thread.
class GAME_API InterfaceSkin {
public:
    struct Area {
        const GraphicsTexture* bitmap = nullptr; // counted with the graphics engine
        Rect region;
    };

    explicit InterfaceSkin(const char* path);
    InterfaceSkin(const InterfaceSkin& other) = default;
    InterfaceSkin& operator=(const InterfaceSkin& other);
    virtual ~InterfaceSkin() = default;

    // Null when the skin has no area of that name.
    const Area* GetArea(const char* name) const;
    int GetNumAreas() const { return static_cast<int>(areas_.size()); }
    // Whether the description was read to its end.
    bool IsLoaded() const { return loaded_; }

private:
    // False when the file does not open or its text is damaged (the areas before stay).
    bool LoadUIS(const char* path);

    std::unordered_map<std::string, std::shared_ptr<const Area>> areas_;
    bool loaded_ = false;
};

} // namespace GAME
