#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace GAME {

class FileSystem;

// A file of settings, one "key = value" a line, read into a table of strings with typed
// queries. A value is one token, or two tokens joined by one space ("resolution = 1024 768").
// Lines whose second token is not "=" are ignored; the first line of a key wins; keys compare
// with case. Comments as in the text parser. Any thread: every operation holds the table's lock.
class GAME_API ConfigFile {
public:
    using Table = std::unordered_map<std::string, std::string>;

    // Reads the file through the file system; false, leaving the table as it was, when it cannot
    // be opened.
    bool Initialize(const char* path, FileSystem& fileSystem);
    // The same over text already in memory.
    void InitializeFromMemory(const char* text, std::size_t length);

    // The value, or null when the key is absent. Valid while the table lives.
    const char* GetValue(const char* key) const;

    // Each gives false and leaves its output alone when the key is absent, else true.
    bool GetValueAsInt(const char* key, int& value) const;      // as atoi: 0 without digits
    bool GetValueAsBool(const char* key, bool& value) const;    // true exactly for "true"
    bool GetValueAsStr(const char* key, std::string& value) const;
    bool GetValueAsReal(const char* key, float& value) const;   // as atof: 0 without a number
    // Two integers; true only when both are there.
    bool GetValueAsInt2(const char* key, int& first, int& second) const;

    // Iteration in the table's order. The table must not change meanwhile.
    Table::const_iterator Begin() const { return table_.begin(); }
    Table::const_iterator End() const { return table_.end(); }

private:
    const std::string* Find(const char* key) const;

    mutable CriticalSection lock_;
    Table table_;
};

} // namespace GAME
