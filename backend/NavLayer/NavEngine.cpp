/*
 * Validates shape outlines and turns raw mesh bytes into ground meshes for the path-finding root.
 * NewShape and LoadMesh both check their input first. On failure they pass a message through
 * Report to the handler given at construction and return null. LoadMesh picks a reader by the
 * format name and gathers vertices, faces and any burned polygons. NavGround::Build then checks
 * the mesh before it is wrapped in a GroundMesh.
 */
#include "NavEngine.h"

#include "GroundMesh.h"
#include "NavShape.h"
#include "TokFormat.h"
#include "XmlMeshReader.h"

#include "entities/pathing/library/iErrorHandler.h"

#include <cstring>
#include <string>

namespace GAME::Nav {

namespace {

// Shapes are small: their vertices stay well inside the coordinate range.
constexpr std::int32_t kMaxShapeCoordinate = 1 << 20;
// IsValidShape refuses outlines with more vertices than this.
constexpr int kMaxShapeVertices = 64;

// Pairs a flat x, y array into points: xy must hold 2 * count values, so count 3 reads xy[0] to
// xy[5].
Polygon ToPolygon(int count, const std::int32_t* xy)
{
    Polygon polygon(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        polygon[i] = {xy[2 * i], xy[2 * i + 1]};
    return polygon;
}

} // namespace

const char* const* NavEngine::GetVersionAttributes() const
{
    // Null-terminated name, value pairs; static, so the returned pointer stays valid after the
    // call.
    static const char* const kAttributes[] = {"release", "1", "minor_release", "0", nullptr};
    return kAttributes;
}

void NavEngine::Report(const char* text) const
{
    // With no handler, messages are dropped and callers only see the null result.
    if (errors_ != nullptr)
        errors_->Handle("Error", text);
}

bool NavEngine::IsValidShape(int count, const std::int32_t* xy) const
{
    if (xy == nullptr || count < 3 || count > kMaxShapeVertices)
        return false;
    // Each coordinate must lie strictly within ±2^20: 1048575 passes, 1048576 is refused.
    for (int i = 0; i < 2 * count; ++i)
        if (xy[i] <= -kMaxShapeCoordinate || xy[i] >= kMaxShapeCoordinate)
            return false;
    const Polygon polygon = ToPolygon(count, xy);
    // The origin must be strictly inside, so a convex outline whose edge or vertex touches its
    // reference point is still refused.
    return IsStrictlyConvexClockwise(polygon.data(), count) && StrictlyInside(polygon.data(), count, {0, 0});
}

iShape* NavEngine::NewShape(int count, const std::int32_t* xy)
{
    if (!IsValidShape(count, xy)) {
        Report("a shape must be at least three clockwise vertices of a strictly convex polygon around its origin");
        return nullptr;
    }
    return new Shape(ShapeGeometry::Make(ToPolygon(count, xy)));
}

iGroundMesh* NavEngine::LoadMesh(const char* format, const char* data, std::size_t size)
{
    // A null buffer passes only with size zero, so an empty buffer still reaches the reader, which
    // decides whether that is an error.
    if (format == nullptr || (data == nullptr && size != 0)) {
        Report("no mesh data");
        return nullptr;
    }
    std::string error;
    std::vector<NavGround::Vertex> vertices;
    std::vector<NavGround::Face> faces;
    std::vector<std::pair<int, Polygon>> burned;
    // Only the tok form carries burned polygons, each keyed by a face index; xml meshes start with
    // none.
    if (std::strcmp(format, "tok") == 0) {
        TokFormat::Content content;
        if (!TokFormat::Read(data, size, content, error)) {
            Report(("ground mesh not loaded: " + error).c_str());
            return nullptr;
        }
        vertices = std::move(content.vertices);
        faces = std::move(content.faces);
        for (TokFormat::Burned& b : content.burned)
            burned.emplace_back(b.face, std::move(b.polygon));
    } else if (std::strcmp(format, "xml") == 0) {
        if (!XmlMeshReader::Read(data, size, vertices, faces, error)) {
            Report(("ground mesh not loaded: " + error).c_str());
            return nullptr;
        }
    } else {
        Report("ground meshes load from the \"tok\" or \"xml\" form");
        return nullptr;
    }
    // Build checks indices, links and winding; its message is reported with the same prefix as the
    // readers' errors.
    NavGround ground;
    if (!ground.Build(std::move(vertices), std::move(faces), error)) {
        Report(("ground mesh not loaded: " + error).c_str());
        return nullptr;
    }
    return new GroundMesh(errors_, std::move(ground), burned);
}

iNavEngine* MakeNavEngine(iErrorHandler* errors)
{
    return new NavEngine(errors);
}

} // namespace GAME::Nav
