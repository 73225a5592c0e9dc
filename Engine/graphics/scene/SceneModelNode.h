#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// A named node of a model exchange file, placed in the hierarchy by its parent's name. Every
// record begins with the name, the parent name and the user data (three strings); the kinds add
// their own fields. The host tools sequence the records in a file.
//
// Reading checks every count against the bytes left and keeps nothing of a record that ran out
// of data; a string longer than the reader's limit is skipped and leaves its field as it was.
// Plain data, one thread at a time.
class GAME_API SceneModelNode {
public:
    enum class Type : std::uint32_t { HitBox = 0, Mesh = 1, Physics = 2, Dummy = 4 };

    virtual ~SceneModelNode() = default;

    virtual Type GetType() const = 0;
    // False when the data ran out or a count does not fit in what is left; the node is then
    // unchanged.
    virtual bool Read(BinaryReader& reader) = 0;
    virtual void Write(BinaryWriter& writer) const = 0;

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetParentName() const { return parentName_; }
    void SetParentName(const std::string& name) { parentName_ = name; }
    const std::string& GetUserData() const { return userData_; }
    void SetUserData(const std::string& data) { userData_ = data; }

    // A string as the records store it: a string over the reader's length limit is skipped and
    // `text` keeps its value; one that runs past the end fails the reader.
    static void ReadRecordString(BinaryReader& reader, std::string& text);
    // Whether `count` records of `recordSize` bytes fit in what the reader has left.
    static bool Fits(const BinaryReader& reader, std::uint64_t count, std::uint64_t recordSize);

protected:
    SceneModelNode() = default;
    SceneModelNode(const SceneModelNode&) = default;
    SceneModelNode& operator=(const SceneModelNode&) = default;

    // The three strings every record begins with.
    struct BaseRecord {
        std::string name;
        std::string parentName;
        std::string userData;
    };
    // Reads into a copy of the node's own strings (so that a skipped string keeps its value).
    BaseRecord ReadBase(BinaryReader& reader) const;
    void CommitBase(BaseRecord&& base);
    void WriteBase(BinaryWriter& writer) const;

private:
    std::string name_;
    std::string parentName_;
    std::string userData_;
};

} // namespace GAME
