#pragma once

#include "core/EngineApi.h"
#include "core/PointerHashMap.h"

#include <cstdint>
#include <deque>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// A list of strings whose ids are their positions, with lookup by text. The record database
// keeps every record name, field name and string value here; levels write one beside their
// records. A text that repeats keeps every position, and lookup answers its first id.
//
// Lookup by constant text remembers the text's address, so that field names a program passes as
// literals are found without hashing them again. The cache holds one entry an address and at
// most kAddressCacheLimit entries.
//
// Any thread: lookups share a lock, additions take it alone. String pointers stay valid until
// the table is cleared or read anew.
class GAME_API StringTable {
public:
    static constexpr int kNotFound = -1;
    static constexpr unsigned int kAddressCacheLimit = 4096;

    StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // False when the text is there already; otherwise it gets the next id.
    bool Add(const std::string& text);
    // The id of the text, added when absent.
    std::uint32_t FindOrAdd(std::string_view text);
    // The first id of the text, or kNotFound.
    int Find(std::string_view text) const;
    // The same for a text whose address stays fixed (a literal): answered from the address
    // cache when the cached id still holds that text.
    int FindConst(const char* text) const;

    // Null for an index at or past the count.
    const char* GetString(std::uint32_t index) const;
    std::uint32_t GetCount() const;

    // Replaces the table by a 32-bit count and that many strings; false, with the table left as
    // it was, when they are not all there.
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    void Clear();

    // The strings of a table in the form Read takes, checked against the reader's end.
    static bool ReadStrings(BinaryReader& reader, std::vector<std::string>& strings);
    // Replaces the table by these strings, ids in their order. When texts repeat and
    // `firstIds` is given, it receives for every id the first id of the same text (and stays
    // empty when nothing repeats).
    void Assign(std::vector<std::string>&& strings, std::vector<std::uint32_t>* firstIds = nullptr);

private:
    int FindLocked(std::string_view text) const;
    std::uint32_t AppendLocked(std::string_view text);
    // Under the exclusive lock: the address now names this id.
    void Remember(std::uintptr_t address, std::uint32_t id) const;
    void ResetAddressCache() const;

    mutable std::shared_mutex mutex_;
    std::deque<std::string> strings_; // a deque: adding never moves the texts
    std::unordered_map<std::string_view, std::uint32_t> ids_; // views into strings_
    mutable PointerHashMap addressCache_; // address of a constant text -> id
};

} // namespace GAME
