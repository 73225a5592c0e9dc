#pragma once

#include "NavGeometry.h"
#include "NavGround.h"

#include <string>
#include <vector>

namespace GAME::Nav {

// The layer's binary ground form ("tok"): "NAVG", u32 version 1; u32 V, V x (i32 X, Y, height);
// u32 F, F x (u32 three vertices, i32 section, i32 user data, i32 three neighbours); u32 B, B x
// (i32 face, u32 k of 3 to 64, k x (i32 X, Y)): the burned obstacles. Little endian.
class TokFormat {
public:
    struct Burned {
        std::int32_t face = -1;
        Polygon polygon;
    };
    struct Content {
        std::vector<NavGround::Vertex> vertices;
        std::vector<NavGround::Face> faces;
        std::vector<Burned> burned;
    };

    static std::string Write(const NavGround& ground, const std::vector<Burned>& burned);
    // False with the reason when the data is short, a count does not fit what is left, or a
    // burned obstacle names a missing face or is not a clockwise convex polygon. The ground
    // itself is checked when it is built.
    static bool Read(const char* data, std::size_t size, Content& content, std::string& error);
};

} // namespace GAME::Nav
