#pragma once

#include "core/objects/PointerHashMap.h"
#include "data/database/LoadTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class DatabaseArchive;

// The table of a database record. Its fields are typed (integers, floats, string ids or bools)
// and a getter answers only for a field of its own type: nothing is converted, and a field of
// another type gives the default. Field names and string values are ids into the archive's
// string table; getters look keys up without adding them.
//
// Payload: fields back to back, each a u32 with the type in bits 0-15 (0 integer, 1 float,
// 2 string id, 3 bool) and the value count in bits 16-31, a u32 field-name id, then the values
// as u32 words. A field that runs past the end is dropped, and so is anything after it.
//
// Any thread: every operation holds the table's lock.
class GAME_API LoadTableBinary : public LoadTable {
public:
    enum FieldType : std::uint16_t { FIELD_INT = 0, FIELD_FLOAT = 1, FIELD_STRING = 2, FIELD_BOOL = 3 };

    // The archive must outlive the table; without one every getter gives its default.
    explicit LoadTableBinary(DatabaseArchive* archive);
    // Keeps a share of the archive for as long as the table lives.
    explicit LoadTableBinary(std::shared_ptr<DatabaseArchive> archive);

    // Reads fields from the reader's cursor to its end. Values are added to those held; fields
    // of an earlier payload are no longer found.
    void Deserialize(BinaryReader& reader) override;
    using LoadTable::Deserialize;
    // For each field: its name and its first value, "name,value," a line.
    void Serialize(std::FILE* file) const override;

    const char* GetValue(const std::string& key, const char* defaultValue) const override;
    const char* GetValue(const char* key, const char* defaultValue) const override;
    int GetInt(const std::string& key, int defaultValue) const override;
    int GetInt(const char* key, int defaultValue) const override;
    float GetFloat(const std::string& key, float defaultValue) const override;
    float GetFloat(const char* key, float defaultValue) const override;
    bool GetBool(const std::string& key, bool defaultValue) const override;
    bool GetBool(const char* key, bool defaultValue) const override;
    // A single 0 stays one element here.
    void GetArrayInt(const std::string& key, std::vector<int>& values) const override;
    void GetArrayInt(const char* key, std::vector<int>& values) const override;
    int GetArrayInt(const std::string& key, unsigned int index, int defaultValue) const override;
    int GetArrayInt(const char* key, unsigned int index, int defaultValue) const override;
    void GetArrayReal(const std::string& key, std::vector<float>& values) const override;
    void GetArrayReal(const char* key, std::vector<float>& values) const override;
    float GetArrayReal(const std::string& key, unsigned int index, float defaultValue) const override;
    float GetArrayReal(const char* key, unsigned int index, float defaultValue) const override;
    void GetArrayValue(const std::string& key, std::vector<std::string>& values) const override;
    void GetArrayValue(const char* key, std::vector<std::string>& values) const override;
    std::string GetArrayValue(const std::string& key, unsigned int index, const char* defaultValue) const override;
    std::string GetArrayValue(const char* key, unsigned int index, const char* defaultValue) const override;
    // The field's value count whatever its type.
    unsigned int GetNumElementsForField(const std::string& key) const override;
    unsigned int GetNumElementsForField(const char* key) const override;

private:
    struct Field {
        std::uint32_t nameId;
        FieldType type;
        std::uint32_t first; // index of the first value in its type's array
        std::uint32_t count;
    };

    std::uint32_t KeyId(const char* key) const;
    std::uint32_t KeyId(const std::string& key) const;
    const Field* FindField(std::uint32_t nameId) const;
    const Field* FindField(std::uint32_t nameId, FieldType type) const;

    int IntAt(std::uint32_t nameId, unsigned int index, int defaultValue) const;
    float FloatAt(std::uint32_t nameId, unsigned int index, float defaultValue) const;
    bool BoolAt(std::uint32_t nameId, bool defaultValue) const;
    const char* TextAt(std::uint32_t nameId, unsigned int index) const;
    void Ints(std::uint32_t nameId, std::vector<int>& values) const;
    void Floats(std::uint32_t nameId, std::vector<float>& values) const;
    void Texts(std::uint32_t nameId, std::vector<std::string>& values) const;
    unsigned int Count(std::uint32_t nameId) const;

    DatabaseArchive* archive_;
    const std::shared_ptr<DatabaseArchive> sharedArchive_; // when the table keeps its archive alive
    std::vector<std::int32_t> ints_;
    std::vector<float> floats_;
    std::vector<std::uint32_t> stringIds_;
    std::vector<bool> bools_;
    std::vector<Field> fields_;
    PointerHashMap fieldMap_; // field-name id -> index into fields_
};

} // namespace GAME
