#pragma once

#include <cstdint>

namespace GAME {

class iErrorHandler;
class iNavEngine;

// A place on a ground mesh of the path-finding library: integer mesh units (0.01 world units) in
// the mesh's plan, X along world x and Y along world z, and the index of the face that holds it.
// A cell of -1 is no place. Plain value, any thread.
struct NavPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t cell = -1;

    bool IsValid() const { return cell >= 0; }
    bool operator==(const NavPosition& o) const = default;
};

// The interface version the engine is written against: the library must answer this major
// version and at least this minor version.
constexpr int kNavInterfaceMajorVersion = 2;
constexpr int kNavInterfaceMinorVersion = 42;

// The entry point a path-finding library exports under kNavEntryPointName: it makes the root
// object, which reports its errors to the handler (which must outlive it).
extern "C" {
using NavEngineFactory = iNavEngine* (*)(iErrorHandler* errors);
}
constexpr const char* kNavEntryPointName = "CreateNavEngine";

} // namespace GAME
