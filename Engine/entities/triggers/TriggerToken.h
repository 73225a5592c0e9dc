#pragma once

#include "core/EngineApi.h"

#include <string>
#include <vector>

namespace GAME {

class IOStream;

// A name the triggers of a level share (a quest flag, say), with the files that use it.
// Main thread.
class GAME_API TriggerToken {
public:
    TriggerToken() = default;
    explicit TriggerToken(std::string name) : name_(std::move(name)) {}

    // Tokens are equal when their names are, byte for byte.
    bool operator==(const TriggerToken& other) const { return name_ == other.name_; }

    const std::string& GetName() const { return name_; }
    void AddFileReference(const char* file) { fileReferences_.emplace_back(file != nullptr ? file : ""); }
    int GetFileReferenceCount() const { return static_cast<int>(fileReferences_.size()); }
    // An empty text out of range.
    const std::string& GetFileReference(int index) const;

    // In a block: "name", "fileReferenceCount" and each reference as "fileReference" (appended
    // when reading). Answers whether there was a token to read (always true when writing).
    bool StreamProperties(IOStream* stream);

private:
    std::string name_;
    std::vector<std::string> fileReferences_;
};

} // namespace GAME
