#pragma once

#include "core/EngineApi.h"
#include "core/objects/PointerHashMap.h"
#include "data/database/TextIndex.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class StringList;

// A list of strings whose ids are their positions, with lookup by text. The record database
// keeps every record name, field name and string value here; levels write one beside their
// records. A text that repeats keeps every position, and lookup answers its first id.
//
// Texts live in a few large blocks that never move (a table read from a file adopts the block
// it was read into), indexed by a hash of each text.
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
    ~StringTable();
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

    // Null for an index at or past the count. Each string is followed by a zero byte.
    const char* GetString(std::uint32_t index) const;
    // The same with its length (a stored string may hold zero bytes); empty past the count.
    std::string_view GetText(std::uint32_t index) const;
    std::uint32_t GetCount() const;

    // Replaces the table by a 32-bit count and that many strings; false, with the table left as
    // it was, when they are not all there.
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    void Clear();

    // The strings of a table in the form Read takes, checked against the reader's end.
    static bool ReadStrings(BinaryReader& reader, std::vector<std::string>& strings);
    // Replaces the table by the strings of a list, ids in their order, taking over the list's
    // block. When texts repeat and `firstIds` is given, it receives for every id the first id
    // of the same text (and stays empty when nothing repeats).
    void Assign(StringList&& strings, std::vector<std::uint32_t>* firstIds = nullptr);

private:
    struct Text {
        const char* data;
        std::uint32_t length;
        std::uint32_t hash;
    };

    std::string_view TextOf(std::uint32_t id) const { return {texts_[id].data, texts_[id].length}; }
    int FindLocked(std::string_view text, std::uint32_t hash) const;
    std::uint32_t AppendLocked(std::string_view text, std::uint32_t hash);
    // Under the exclusive lock: the address now names this id.
    void Remember(std::uintptr_t address, std::uint32_t id) const;
    void ResetAddressCache() const;
    void ClearLocked();

    mutable std::shared_mutex mutex_;
    std::vector<std::unique_ptr<char[]>> blocks_; // the texts; blocks never move
    char* free_ = nullptr;                        // room left in the last block for additions
    std::size_t freeBytes_ = 0;
    std::vector<Text> texts_;
    TextIndex index_;
    mutable PointerHashMap addressCache_; // address of a constant text -> id
};

} // namespace GAME
