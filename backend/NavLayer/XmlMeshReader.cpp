/*
 * Parses a narrow subset of XML text into ground vertices and faces. Scanner reads one tag at a
 * time and accepts only names of ASCII letters and digits, with double-quoted attribute values
 * that are whole numbers within 32 bits. Text content, comments and declarations all fail. Read
 * asks it for the fixed nesting of mesh, mesh3D, verts and tris through Expect. Vertices at equal
 * x, y and z are welded through a hash map, and the weld table maps each listed vertex to its kept
 * index, which faces then use. Connections are joined on both faces, and only where the two faces
 * run the shared edge in opposite directions.
 */
#include "XmlMeshReader.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace GAME::Nav {

namespace {

// Caps on the listed vertices (counted before welding) and on faces, each checked before the next
// one is added.
constexpr std::size_t kMaxVertices = std::size_t{1} << 25;
constexpr std::size_t kMaxFaces = std::size_t{1} << 24;

struct Attribute {
    std::string_view name;
    // Held as 64 bits so that values beyond 32 bits can be caught before narrowing.
    std::int64_t value = 0;
};

// One element tag: "<name a="1" ... />", "<name>" or "</name>".
struct Tag {
    std::string_view name;
    bool closing = false;
    bool empty = false;
    std::vector<Attribute> attributes;

    // Returns the first attribute with that name, so a later duplicate is ignored.
    const Attribute* Find(std::string_view key) const
    {
        for (const Attribute& a : attributes)
            if (a.name == key)
                return &a;
        return nullptr;
    }
};

class Scanner {
public:
    Scanner(const char* data, std::size_t size) : text_(data, size) {}

    // Skips whitespace first, so trailing whitespace still counts as the end.
    bool AtEnd()
    {
        SkipSpace();
        return pos_ >= text_.size();
    }

    // False with a reason on anything else than a well-formed tag.
    bool Next(Tag& tag, std::string& error)
    {
        // Resets the tag so that attributes of the previous tag do not carry over.
        tag = Tag();
        SkipSpace();
        if (!Take('<'))
            return Fail(error, "an element was expected");
        // A closing tag such as </name> may take no attributes (rejected below) and cannot also
        // end in "/>".
        tag.closing = Take('/');
        tag.name = Name();
        if (tag.name.empty())
            return Fail(error, "an element has no name");
        for (;;) {
            SkipSpace();
            if (Take('/')) {
                if (!Take('>') || tag.closing)
                    return Fail(error, "an element is not closed");
                tag.empty = true;
                return true;
            }
            if (Take('>'))
                return true;
            Attribute attribute;
            attribute.name = Name();
            SkipSpace();
            if (attribute.name.empty() || tag.closing || !Take('='))
                return Fail(error, "an attribute is damaged");
            SkipSpace();
            if (!Take('"'))
                return Fail(error, "an attribute value is not quoted");
            // The value runs to the next double quote; there are no escapes.
            const std::size_t end = text_.find('"', pos_);
            if (end == std::string_view::npos)
                return Fail(error, "an attribute value is not closed");
            const std::string_view digits = text_.substr(pos_, end - pos_);
            // from_chars must consume the whole value: "12" and "-3" pass, while "12a", "", "+5"
            // and " 5" fail.
            const auto [rest, code] = std::from_chars(digits.data(), digits.data() + digits.size(), attribute.value);
            if (code != std::errc() || rest != digits.data() + digits.size() || attribute.value < INT32_MIN ||
                attribute.value > INT32_MAX)
                return Fail(error, "an attribute value is not a whole number");
            pos_ = end + 1;
            tag.attributes.push_back(attribute);
        }
    }

private:
    static bool Fail(std::string& error, const char* reason)
    {
        error = reason;
        return false;
    }
    void SkipSpace()
    {
        // Only space, newline, carriage return and tab count as whitespace.
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    bool Take(char c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Returns an empty view when no letter or digit follows; callers treat that as an error.
    // Characters such as '-', '_' and ':' end a name.
    std::string_view Name()
    {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && ((text_[pos_] >= 'a' && text_[pos_] <= 'z') || (text_[pos_] >= 'A' && text_[pos_] <= 'Z') ||
                                       (text_[pos_] >= '0' && text_[pos_] <= '9')))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

struct RawTri {
    // Indices after welding. A connection of -1 means no link, and other values are checked once
    // all faces are read.
    std::int64_t vertex[3] = {-1, -1, -1};
    std::int64_t connection[3] = {-1, -1, -1};
    std::int32_t userData = -1;
    std::int32_t section = -1;
};

// Fails on a self-closing tag such as <mesh/>, because contents must follow these elements.
bool Expect(Scanner& scanner, std::string_view name, bool closing, std::string& error)
{
    Tag tag;
    if (!scanner.Next(tag, error))
        return false;
    if (tag.name != name || tag.closing != closing || tag.empty) {
        error = "unexpected element <" + std::string(tag.name) + ">";
        return false;
    }
    return true;
}

struct VertexKey {
    std::int32_t x, y, h;
    bool operator==(const VertexKey&) const = default;
};
struct VertexKeyHash {
    std::size_t operator()(const VertexKey& k) const
    {
        // Combines the three coordinates into one 64-bit value and hashes that.
        return std::hash<std::uint64_t>()((std::uint64_t(std::uint32_t(k.x)) << 32 | std::uint32_t(k.y)) ^
                                          (std::uint64_t(std::uint32_t(k.h)) * 0x9E3779B97F4A7C15ull));
    }
};

} // namespace

bool XmlMeshReader::Read(const char* data, std::size_t size, std::vector<NavGround::Vertex>& vertices,
                         std::vector<NavGround::Face>& faces, std::string& error)
{
    Scanner scanner(data, size);
    // The document must open with exactly these three elements, in this order.
    if (!Expect(scanner, "mesh", false, error) || !Expect(scanner, "mesh3D", false, error) ||
        !Expect(scanner, "verts", false, error))
        return false;

    // Vertices, welded by position.
    std::vector<std::int32_t> weld;
    std::unordered_map<VertexKey, std::int32_t, VertexKeyHash> byPosition;
    vertices.clear();
    Tag tag;
    for (;;) {
        if (!scanner.Next(tag, error))
            return false;
        if (tag.closing && tag.name == "verts")
            break;
        if (tag.name != "vert" || !tag.empty) {
            error = "unexpected element <" + std::string(tag.name) + "> among the vertices";
            return false;
        }
        const Attribute* x = tag.Find("x");
        const Attribute* y = tag.Find("y");
        const Attribute* z = tag.Find("z");
        if (x == nullptr || y == nullptr || z == nullptr) {
            error = "a vertex lacks a coordinate";
            return false;
        }
        // Counts listed vertices, including those that welding merges away.
        if (weld.size() >= kMaxVertices) {
            error = "too many vertices";
            return false;
        }
        const VertexKey key{std::int32_t(x->value), std::int32_t(y->value), std::int32_t(z->value)};
        // emplace keeps the first index for a position. For vertices (1,2,3), (4,5,6), (1,2,3),
        // vertices gets two entries and weld becomes {0, 1, 0}.
        const auto [it, added] = byPosition.emplace(key, static_cast<std::int32_t>(vertices.size()));
        if (added)
            vertices.push_back({key.x, key.y, key.h});
        weld.push_back(it->second);
    }

    if (!Expect(scanner, "tris", false, error))
        return false;
    std::vector<RawTri> tris;
    for (;;) {
        if (!scanner.Next(tag, error))
            return false;
        if (tag.closing && tag.name == "tris")
            break;
        if (tag.name != "tri" || !tag.empty) {
            error = "unexpected element <" + std::string(tag.name) + "> among the faces";
            return false;
        }
        if (tris.size() >= kMaxFaces) {
            error = "too many faces";
            return false;
        }
        RawTri tri;
        static constexpr std::string_view kStart[3] = {"edge0StartVert", "edge1StartVert", "edge2StartVert"};
        static constexpr std::string_view kLink[3] = {"edge0Connection", "edge1Connection", "edge2Connection"};
        for (int k = 0; k < 3; ++k) {
            const Attribute* start = tag.Find(kStart[k]);
            // Start vertices index the listed vertices, before welding, so the range is checked
            // against weld.size().
            if (start == nullptr || start->value < 0 || static_cast<std::size_t>(start->value) >= weld.size()) {
                error = "face " + std::to_string(tris.size()) + " refers to a missing vertex";
                return false;
            }
            tri.vertex[k] = weld[static_cast<std::size_t>(start->value)];
            // A missing connection stays -1.
            if (const Attribute* link = tag.Find(kLink[k]))
                tri.connection[k] = link->value;
        }
        // A missing userData stays -1; any 32-bit value is kept.
        if (const Attribute* user = tag.Find("userData"))
            tri.userData = static_cast<std::int32_t>(user->value);
        if (const Attribute* section = tag.Find("sectionID")) {
            // A missing sectionID stays -1, while a negative one given explicitly is rejected.
            if (section->value < 0) {
                error = "face " + std::to_string(tris.size()) + " names a negative section";
                return false;
            }
            tri.section = static_cast<std::int32_t>(section->value);
        }
        tris.push_back(tri);
    }
    if (!Expect(scanner, "mesh3D", true, error) || !Expect(scanner, "mesh", true, error))
        return false;
    // Anything but whitespace after </mesh> fails the read.
    if (!scanner.AtEnd()) {
        error = "text follows the mesh";
        return false;
    }

    faces.assign(tris.size(), NavGround::Face());
    for (std::size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            faces[i].v[k] = static_cast<std::int32_t>(tris[i].vertex[k]);
        faces[i].section = tris[i].section;
        faces[i].userData = tris[i].userData;
    }
    // Links, made on both sides when the two faces share the edge the other way round.
    for (std::size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::int64_t j = tris[i].connection[k];
            // -1 means no link. Any other negative value is rejected just below.
            if (j == -1)
                continue;
            if (j < 0 || static_cast<std::size_t>(j) >= tris.size()) {
                error = "face " + std::to_string(i) + " is joined to a missing face";
                return false;
            }
            // A face linked to itself is ignored.
            if (static_cast<std::size_t>(j) == i)
                continue;
            const int a = faces[i].v[k];
            const int b = faces[i].v[(k + 1) % 3];
            for (int m = 0; m < 3; ++m) {
                // A match needs j's edge to run from b to a, the reverse of i's edge. For i's edge
                // 4 to 7, j must have an edge 7 to 4; otherwise the link is dropped without error.
                // A link listed on both faces is made by the first one, and the second finds both
                // sides taken.
                if (faces[j].v[m] != b || faces[j].v[(m + 1) % 3] != a)
                    continue;
                // An edge joins at most two faces: a second claim on it is dropped.
                if (faces[i].neighbour[k] < 0 && faces[j].neighbour[m] < 0) {
                    faces[i].neighbour[k] = static_cast<std::int32_t>(j);
                    faces[j].neighbour[m] = static_cast<std::int32_t>(i);
                }
                // Only the first matching edge of j is linked.
                break;
            }
        }
    }
    return true;
}

} // namespace GAME::Nav
