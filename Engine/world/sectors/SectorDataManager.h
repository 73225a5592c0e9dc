#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/objects/UniqueId.h"
#include "world/sectors/SectorData.h"

#include <array>
#include <memory>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The sector styles of the world, four lists by kind, saved beside the world file (".sd") and
// held in map files. The engine owns one. Main thread.
class GAME_API SectorDataManager {
public:
    SectorDataManager() = default;
    ~SectorDataManager();
    SectorDataManager(const SectorDataManager&) = delete;
    SectorDataManager& operator=(const SectorDataManager&) = delete;

    int GetCurrentLayer() const { return currentLayer_; }
    void SetCurrentLayer(int layer) { currentLayer_ = layer; }
    bool IsModified() const { return modified_; }

    unsigned int GetNumSectorData(unsigned int kind) const;
    // Null outside the range.
    SectorData* GetSectorData(unsigned int kind, unsigned int index) const;
    // The first record of the kind with the id, or null.
    SectorData* GetSectorData(unsigned int kind, const UniqueId& id) const;
    bool IsValidSectorValue(unsigned int kind, const UniqueId& id) const { return GetSectorData(kind, id) != nullptr; }
    // The record's editor colours; all zero for an unknown id.
    Color GetRenderColorAlpha(unsigned int kind, const UniqueId& id) const;
    Color GetRenderColorOmega(unsigned int kind, const UniqueId& id) const;

    // Appends a new default record of the kind (nothing for a kind above 3); marks modified.
    void NewSectorData(unsigned int kind);
    // Copies the record's fields into the stored one at the index; marks modified.
    void SetSectorData(unsigned int kind, unsigned int index, const SectorData& data);
    // Removes the record; the later ones move down one index. Marks modified.
    void DeleteSectorData(unsigned int kind, unsigned int index);
    // Forgets every record (a new world is loaded).
    void Clear();

    // The sector-data stream: version 1, section count 4, then the fog (version 1), name (2),
    // ambient (2) and boss (1) sections, each a version, a count and the records.
    void Save(BinaryWriter& writer) const;
    // Writes the stream to a file through the engine's file system (replacing the old one only
    // once the new one is whole); false, logged "Could not write %s", when it cannot.
    bool Save(const char* path) const;
    // Appends the stream's records; a stream that ends early keeps the records read before the
    // damage. Clears the modified flag. False for a damaged stream.
    bool Load(BinaryReader& reader);
    // Nothing when the file cannot be opened.
    bool Load(const char* path);

private:
    static std::unique_ptr<SectorData> MakeRecord(unsigned int kind);

    int currentLayer_ = 0;
    bool modified_ = false;
    std::array<std::vector<std::unique_ptr<SectorData>>, SECTOR_KIND_COUNT> records_;
};

} // namespace GAME
