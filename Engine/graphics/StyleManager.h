#pragma once

#include "core/EngineApi.h"
#include "core/Singleton.h"

#include <string>

namespace GAME {

class FontStyle;

// The font styles, made from their records on first use. One per process.
class GAME_API StyleManager : public Singleton<StyleManager> {
public:
    // The style of a record, null when the record is not there.
    FontStyle* GetStyle(const std::string& recordName);

private:
    friend class Singleton<StyleManager>;
    StyleManager() = default;
};

} // namespace GAME
