#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>
#include <utility>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class LoadTable;

// One variable of a host object registered with a Serializer under a name: it writes and reads
// the variable's value and compares it with the value of the same name in the object's record.
// The variable is the host's and must outlive the property.
class GAME_API Property {
public:
    explicit Property(std::string name) : name_(std::move(name)) {}
    virtual ~Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual void Write(BinaryWriter& writer) const = 0;
    // Reads one value into the variable; when the data ends first the variable keeps its value
    // and the answer is false.
    virtual bool Read(BinaryReader& reader) = 0;
    // The number of bytes Write produces.
    virtual std::uint32_t GetSize() const = 0;
    // Whether the variable equals the record's value of the same name (the record's default when
    // it has none).
    virtual bool MatchesRecord(const LoadTable& table) const = 0;
    // Whether `size` bytes at the reader's cursor hold exactly one value of this kind.
    virtual bool IsValueOfSize(const BinaryReader& reader, std::uint32_t size) const = 0;

    const std::string& GetName() const { return name_; }

private:
    const std::string name_;
};

// An 8-bit string: its u32 length, then the bytes.
class GAME_API StringProperty final : public Property {
public:
    StringProperty(std::string name, std::string& variable) : Property(std::move(name)), variable_(variable) {}

    void Write(BinaryWriter& writer) const override;
    bool Read(BinaryReader& reader) override;
    std::uint32_t GetSize() const override { return static_cast<std::uint32_t>(variable_.size()) + 4; }
    bool MatchesRecord(const LoadTable& table) const override;
    bool IsValueOfSize(const BinaryReader& reader, std::uint32_t size) const override;

private:
    std::string& variable_;
};

// An int or unsigned int: a u32.
class GAME_API IntProperty final : public Property {
public:
    IntProperty(std::string name, int& variable) : Property(std::move(name)), variable_(variable) {}
    // Unsigned variables share the signed one's bytes.
    IntProperty(std::string name, unsigned int& variable)
        : Property(std::move(name)), variable_(reinterpret_cast<int&>(variable))
    {
    }

    void Write(BinaryWriter& writer) const override;
    bool Read(BinaryReader& reader) override;
    std::uint32_t GetSize() const override { return 4; }
    bool MatchesRecord(const LoadTable& table) const override;
    bool IsValueOfSize(const BinaryReader&, std::uint32_t size) const override { return size == 4; }

private:
    int& variable_;
};

// A float: IEEE 754 single, compared with the record exactly.
class GAME_API FloatProperty final : public Property {
public:
    FloatProperty(std::string name, float& variable) : Property(std::move(name)), variable_(variable) {}

    void Write(BinaryWriter& writer) const override;
    bool Read(BinaryReader& reader) override;
    std::uint32_t GetSize() const override { return 4; }
    bool MatchesRecord(const LoadTable& table) const override;
    bool IsValueOfSize(const BinaryReader&, std::uint32_t size) const override { return size == 4; }

private:
    float& variable_;
};

// A bool: a u32, 1 or 0; any non-zero value reads as true.
class GAME_API BoolProperty final : public Property {
public:
    BoolProperty(std::string name, bool& variable) : Property(std::move(name)), variable_(variable) {}

    void Write(BinaryWriter& writer) const override;
    bool Read(BinaryReader& reader) override;
    std::uint32_t GetSize() const override { return 4; }
    bool MatchesRecord(const LoadTable& table) const override;
    bool IsValueOfSize(const BinaryReader&, std::uint32_t size) const override { return size == 4; }

private:
    bool& variable_;
};

} // namespace GAME
