#pragma once

// Symbols of libEngine.so are hidden unless a declaration carries GAME_API: the public classes,
// their templates and the globals a host reaches.
#define GAME_API __attribute__((visibility("default")))
