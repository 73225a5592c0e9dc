#pragma once

#include "core/EngineApi.h"

#include <string>
#include <string_view>

namespace GAME {

// An address the HTTP client can fetch: "http://" (port 80) or "https://" (port 443), a host
// running to the first ':' or '/', an optional decimal port from 1 to 65535 and a path ("/"
// when there is none). Spaces in the path travel as '+'. An address with a control byte (below
// 0x21, the path's spaces aside, or DEL) is refused, so that nothing from a server can add a
// line to a request. Any thread.
struct GAME_API HttpUrl {
    bool secure = false;
    std::string host;
    int port = 0;
    std::string path = "/";

    // False, leaving `out` unspecified, for anything else.
    static bool Parse(std::string_view text, HttpUrl& out);
    // The address a redirect's Location names: a path starting with '/' stays on this scheme,
    // host and port; anything else is taken as it stands (and must parse in turn).
    std::string Resolve(std::string_view location) const;
};

} // namespace GAME
