#pragma once

#include "entities/pathing/library/NavTypes.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

class iGroundMesh;
class iShape;

// The root object of the path-finding library: it makes shapes and loads ground meshes. It keeps
// no state that its meshes share, so shapes may be made and meshes loaded on several threads at
// once. Release frees it last, after every mesh and shape it made.
class iNavEngine {
public:
    virtual int GetInterfaceMajorVersion() const = 0;
    virtual int GetInterfaceMinorVersion() const = 0;
    // Name and value pairs, ending with a null name ("release", "minor_release", ...).
    virtual const char* const* GetVersionAttributes() const = 0;

    // Whether the vertices (x, y pairs) make a shape: at least three, clockwise, strictly convex,
    // around the reference point.
    virtual bool IsValidShape(int count, const std::int32_t* xy) const = 0;
    // Null (with an error report) when they do not.
    virtual iShape* NewShape(int count, const std::int32_t* xy) = 0;
    // Loads a ground mesh from its "tok" (binary) or "xml" form; null, with an error report, when
    // the data is damaged.
    virtual iGroundMesh* LoadMesh(const char* format, const char* data, std::size_t size) = 0;
    // Frees caches it no longer needs.
    virtual void ReleaseUnused() = 0;
    virtual void Release() = 0;

protected:
    ~iNavEngine() = default;
};

} // namespace GAME
