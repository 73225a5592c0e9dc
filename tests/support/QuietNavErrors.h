// An error handler for the path-finding layer that lets every error pass: the fuzz targets feed
// it damaged input on purpose and judge only what the layer gives back.
#pragma once

#include "entities/pathing/library/iErrorHandler.h"

namespace GAME {

struct QuietNavErrors final : iErrorHandler {
    int Handle(const char*, const char*) override { return CONTINUE; }
};

} // namespace GAME
