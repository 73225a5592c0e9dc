// The one export of the layer's library: the entry point that the engine finds by name.
#include "NavEngine.h"

extern "C" __attribute__((visibility("default"))) GAME::iNavEngine* CreateNavEngine(GAME::iErrorHandler* errors)
{
    return GAME::Nav::MakeNavEngine(errors);
}
