#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"

namespace GAME {

// The editor's choice of what to show and pick. One per process.
class GAME_API EditorFilter : public Singleton<EditorFilter> {
private:
    friend class Singleton<EditorFilter>;
    EditorFilter() = default;
};

} // namespace GAME
