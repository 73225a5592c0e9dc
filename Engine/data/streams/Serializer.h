#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class LoadTable;
class Property;

// Saves and restores named variables of a host object as a compact delta against the object's
// record: the host registers its variables once, Serialize writes only those whose value differs
// from the record's, and Deserialize reads them back.
// Two forms: the verbose one carries each variable's name and size, so a reader skips what it
// does not know (ended by the string "XXDoneXX"); the fast one carries only the registration
// number (a u16, ended by 0xDEAD) and must be read with the same registrations in the same
// order. The fast form therefore holds the registrations numbered below 57005 only.
// Reading stops at the terminator, at the end of the data and at the first read that fails; a
// value that cannot be read whole leaves its variable as it was.
// One thread at a time. The writer or reader of the last Serialize or Deserialize stays current
// for operator<< and must outlive its use there.
class GAME_API Serializer {
public:
    static constexpr std::uint16_t kFastTerminator = 0xDEAD;
    static constexpr const char* kVerboseTerminator = "XXDoneXX";

    Serializer();
    ~Serializer();
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    // The variable must outlive the serializer. A name registered twice keeps both entries; the
    // verbose form then reads into the newer one.
    void Register(const std::string& name, std::string& variable);
    void Register(const std::string& name, int& variable);
    void Register(const std::string& name, unsigned int& variable);
    void Register(const std::string& name, float& variable);
    void Register(const std::string& name, bool& variable);

    // Writes, in registration order, every variable that differs from the table's value, then
    // the form's terminator. False, logged and nothing written, when the fast form cannot hold
    // the number of a variable to write (57005 or more).
    bool Serialize(const LoadTable& table, BinaryWriter& writer, bool fast) const;
    // Reads variables until the terminator. False when the data ended or was malformed first.
    bool Deserialize(BinaryReader& reader, bool fast);

    // Reads one value into the variable while deserializing, else writes it to the current
    // writer (nothing without one).
    Serializer& operator<<(int& value);
    Serializer& operator<<(unsigned int& value);
    Serializer& operator<<(float& value);
    Serializer& operator<<(bool& value);
    Serializer& operator<<(std::string& value);
    bool IsReading() const { return reader_ != nullptr; }

private:
    enum class Header { Property, Skipped, Done, Failed };

    void Add(std::unique_ptr<Property> property);
    Serializer& Stream(Property& property);

    void WritePropertyID(bool fast, std::uint16_t number, const std::string& name, std::uint32_t size) const;
    void WriteTerminator(bool fast) const;
    void VerboseWritePropertyID(const std::string& name, std::uint32_t size) const;
    void VerboseWriteTerminator() const;
    void FastWritePropertyID(std::uint16_t number) const;
    void FastWriteTerminator() const;
    Header GetProperty(bool fast, Property*& property);
    Header VerboseGetProperty(Property*& property);

    std::vector<std::unique_ptr<Property>> properties_;
    std::map<std::string, Property*> byName_;
    // The current direction; Serialize sets them although it changes no variable.
    mutable BinaryWriter* writer_ = nullptr; // not owned
    mutable BinaryReader* reader_ = nullptr; // not owned
};

} // namespace GAME
