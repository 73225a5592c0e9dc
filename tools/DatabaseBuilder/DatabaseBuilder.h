#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME::Tools {

// Writes database files (".arz") for tests and sample data; the engine only reads them.
// Records are built field by field, or from text records ("key,value," items), and filed under
// their names in lower case with '\\'. The layout is the one DatabaseArchive reads: header, record
// data, record index, string table and, when asked for, the checksum trailer.
class DatabaseBuilder {
public:
    enum FieldType : std::uint32_t { FIELD_INT = 0, FIELD_FLOAT = 1, FIELD_STRING = 2, FIELD_BOOL = 3 };

    struct Settings {
        bool compressed = true;
        bool checksums = true;
        int level = 6; // zlib level of compressed records
    };

    // A record under construction: fields are appended in the order they are given.
    class Record {
    public:
        Record(DatabaseBuilder& builder, std::string name);

        Record& Int(const std::string& name, const std::vector<std::int32_t>& values);
        Record& Float(const std::string& name, const std::vector<float>& values);
        Record& String(const std::string& name, const std::vector<std::string>& values);
        Record& Bool(const std::string& name, const std::vector<bool>& values);
        // Any type code and raw value words (string values must already be ids).
        Record& Field(std::uint32_t type, const std::string& name, const std::vector<std::uint32_t>& words);
        // Bytes appended to the payload as they are.
        Record& Raw(const std::string& bytes);

        const std::string& Name() const { return name_; }
        const std::string& Payload() const { return payload_; }

    private:
        friend class DatabaseBuilder;
        DatabaseBuilder& builder_;
        std::string name_;
        std::uint32_t nameId_;
        std::string payload_;
    };

    explicit DatabaseBuilder(Settings settings);
    DatabaseBuilder() : DatabaseBuilder(Settings{}) {}

    // The record's name is filed as the engine asks for it: lower case with '\\'.
    Record& AddRecord(const std::string& name);
    // A text record; fields take the type all their elements read as (integer, float, "true"/
    // "false" as bools, otherwise strings). Empty values are left out. An integer field with a
    // value beyond 32 bits throws std::invalid_argument naming the record and the field, and the
    // record is not added.
    Record& AddTextRecord(const std::string& name, const std::string& text);
    // Every ".dbr" file under the folder, named by its path relative to the folder. False, with
    // a message, when the folder cannot be read or a record is not valid.
    bool AddFolder(const std::string& folder, std::string& error);

    // The id of a text, added when absent.
    std::uint32_t AddString(const std::string& text);
    // Appends the text even when it is there already (a repeated string).
    std::uint32_t AppendString(const std::string& text);

    std::size_t GetRecordCount() const { return records_.size(); }
    // The whole file.
    std::string Build() const;
    bool WriteFile(const std::string& path, std::string& error) const;

private:
    Settings settings_;
    std::deque<Record> records_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, std::uint32_t> ids_;
};

} // namespace GAME::Tools
