#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/objects/UniqueId.h"

#include <cstdint>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The kinds of sector, which are also the numbers of the sector layers that paint them.
enum SectorKind : unsigned int {
    SECTOR_FOG = 0,
    SECTOR_NAME = 1,
    SECTOR_AMBIENT = 2,
    SECTOR_BOSS = 3,
    SECTOR_KIND_COUNT = 4,
};

// One sector style of the world: a name, an id that the sector layers map cells to, and two
// colours in which the editor draws its cells. Each kind adds what it carries. Main thread.
class GAME_API SectorData {
public:
    // "New Sector Style", a new id, random editor colours.
    SectorData();
    virtual ~SectorData() = default;
    SectorData(const SectorData&) = default;
    SectorData& operator=(const SectorData&) = default;

    virtual SectorKind GetKind() const { return SECTOR_BOSS; }
    // Takes every field of a record of the same kind (other kinds give their common fields).
    virtual void CopyFrom(const SectorData& other) { *this = other; }

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    const UniqueId& GetId() const { return id_; }
    void SetId(const UniqueId& id) { id_ = id; }
    const Color& GetRenderColorAlpha() const { return alpha_; }
    const Color& GetRenderColorOmega() const { return omega_; }

    // The record in the sector-data stream: the common head (record version 1, name, id in words
    // 3 to 0, the two colours), then the kind's fields as the section's version has them.
    void Write(BinaryWriter& writer) const;
    void Read(BinaryReader& reader, std::uint32_t sectionVersion);

protected:
    virtual void WriteFields(BinaryWriter& writer) const {}
    virtual void ReadFields(BinaryReader& reader, std::uint32_t sectionVersion) {}

    static void WriteColor(BinaryWriter& writer, const Color& color);
    static Color ReadColor(BinaryReader& reader);

private:
    std::string name_ = "New Sector Style";
    UniqueId id_;
    Color alpha_;
    Color omega_;
};

} // namespace GAME
