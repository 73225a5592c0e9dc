/*
 * Keeps texts in blocks that are only appended to and files each id in a TextIndex under its
 * text's hash, so an id is a position in texts_ and every lookup goes through FindLocked.
 * Additions go through AppendLocked under the exclusive lock, after a search has shown the text
 * absent. Assign adopts a StringList's pool as one more block and files only the first id of each
 * repeated text, which is why lookups answer first ids. FindConst puts an address-to-id cache in
 * front of hashing and checks each cached id against the stored text before answering.
 */
#include "data/database/StringTable.h"

#include "data/database/StringList.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace GAME {

namespace {

// Texts added one by one go into blocks of this size (a longer text gets a block of its own).
constexpr std::size_t kAddedBlockSize = 64 * 1024;

} // namespace

StringTable::StringTable() = default;

StringTable::~StringTable() = default;

int StringTable::FindLocked(std::string_view text, std::uint32_t hash) const
{
    // The index holds only hashes and ids, so the lambda hands it the stored text of each
    // candidate id whose hash matches.
    const std::uint32_t id = index_.Find(text, hash, [this](std::uint32_t i) { return TextOf(i); });
    return id == TextIndex::kNone ? kNotFound : static_cast<int>(id);
}

std::uint32_t StringTable::AppendLocked(std::string_view text, std::uint32_t hash)
{
    // The zero byte after the text is counted: "abc" takes 4 bytes. When the last block lacks
    // room, a new one of 64 KiB, or of the text's size when larger, is started; the rest of the
    // old block stays unused, and no block ever moves, so earlier pointers stay valid.
    const std::size_t needed = text.size() + 1;
    if (needed > freeBytes_) {
        const std::size_t size = std::max(kAddedBlockSize, needed);
        blocks_.emplace_back(new char[size]);
        free_ = blocks_.back().get();
        freeBytes_ = size;
    }
    char* stored = free_;
    std::memcpy(stored, text.data(), text.size());
    stored[text.size()] = '\0';
    free_ += needed;
    freeBytes_ -= needed;

    // The new id is the count before the push. Insert is reached only after FindLocked found no
    // equal text, which keeps TextIndex's rule of one filed id a text.
    const auto id = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back({stored, static_cast<std::uint32_t>(text.size()), hash});
    index_.Insert(hash, id);
    return id;
}

bool StringTable::Add(const std::string& text)
{
    // Hashing before taking the lock keeps the exclusive section short.
    const std::uint32_t hash = TextIndex::Hash(text);
    std::unique_lock lock(mutex_);
    if (FindLocked(text, hash) != kNotFound)
        return false;
    AppendLocked(text, hash);
    return true;
}

std::uint32_t StringTable::FindOrAdd(std::string_view text)
{
    const std::uint32_t hash = TextIndex::Hash(text);
    {
        std::shared_lock lock(mutex_);
        if (const int id = FindLocked(text, hash); id != kNotFound)
            return static_cast<std::uint32_t>(id);
    }
    // A shared lock cannot be raised to an exclusive one, so the search is repeated: another
    // thread may have added the same text between the two locks, and without this check the text
    // would be appended and filed twice.
    std::unique_lock lock(mutex_);
    if (const int id = FindLocked(text, hash); id != kNotFound)
        return static_cast<std::uint32_t>(id);
    return AppendLocked(text, hash);
}

int StringTable::Find(std::string_view text) const
{
    const std::uint32_t hash = TextIndex::Hash(text);
    std::shared_lock lock(mutex_);
    return FindLocked(text, hash);
}

int StringTable::FindConst(const char* text) const
{
    if (text == nullptr)
        return kNotFound;
    // The address is the cache key; the text itself is only read for the check and, on a miss, for
    // hashing.
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    const std::string_view view(text);
    int id = kNotFound;
    {
        std::shared_lock lock(mutex_);
        if (const PointerHashMap::Entry* cached = addressCache_.Find(address)) {
            // The address may now hold another text: the cache is only a hint.
            const auto cachedId = static_cast<std::uint32_t>(cached->value);
            // The bound check keeps a stale entry from indexing past texts_.
            if (cachedId < texts_.size() && TextOf(cachedId) == view)
                return static_cast<int>(cachedId);
        }
        id = FindLocked(view, TextIndex::Hash(view));
    }
    // Remember writes the cache, so it needs the exclusive lock, taken after the shared one is
    // released. Two threads may both remember the same address; Remember overwrites an existing
    // entry, so no duplicate results.
    if (id != kNotFound) {
        std::unique_lock lock(mutex_);
        Remember(address, static_cast<std::uint32_t>(id));
    }
    return id;
}

void StringTable::Remember(std::uintptr_t address, std::uint32_t id) const
{
    // A reused buffer keeps one entry, whatever it holds over time.
    if (PointerHashMap::Entry* cached = addressCache_.Find(address)) {
        cached->value = id;
        return;
    }
    // Texts at ever new addresses (strings built on the fly) would grow the cache for ever:
    // past its bound it starts again, and literals come back on their next use.
    if (addressCache_.GetCount() >= kAddressCacheLimit)
        ResetAddressCache();
    addressCache_.Insert(address, id);
}

void StringTable::ResetAddressCache() const
{
    // Buckets for a full cache, so that chains stay short; the pool grows as it fills.
    const auto count = static_cast<unsigned int>(std::min<std::size_t>(texts_.size(), 2 * kAddressCacheLimit));
    addressCache_.Initialize(kAddressCacheLimit / 4, count / 2);
}

const char* StringTable::GetString(std::uint32_t index) const
{
    std::shared_lock lock(mutex_);
    // The pointer stays usable after the lock is released, since blocks never move until Clear,
    // Read or Assign.
    return index < texts_.size() ? texts_[index].data : nullptr;
}

std::string_view StringTable::GetText(std::uint32_t index) const
{
    std::shared_lock lock(mutex_);
    return index < texts_.size() ? TextOf(index) : std::string_view();
}

std::uint32_t StringTable::GetCount() const
{
    std::shared_lock lock(mutex_);
    return static_cast<std::uint32_t>(texts_.size());
}

void StringTable::Assign(StringList&& strings, std::vector<std::uint32_t>* firstIds)
{
    std::unique_lock lock(mutex_);
    // Old blocks are freed here, so every pointer handed out before becomes invalid.
    ClearLocked();
    const std::size_t count = strings.Count();
    if (firstIds != nullptr)
        firstIds->clear();
    texts_.reserve(count);
    // The index is sized for every text; repeats only leave it emptier than needed.
    index_.Clear(count);
    const char* const pool = strings.pool_.get();
    for (const StringList::Text& text : strings.texts_) {
        const auto id = static_cast<std::uint32_t>(texts_.size());
        const std::string_view view(pool + text.offset, text.length);
        const std::uint32_t hash = TextIndex::Hash(view);
        texts_.push_back({view.data(), text.length, hash});
        // Looks for an earlier id with the same text; only the first of each text is filed. For
        // "a", "b", "a": ids 0 and 1 are filed, id 2 finds 0, firstIds is filled with 0, 1 and
        // then gets 0, giving {0, 1, 0}.
        const int first = FindLocked(view, hash);
        if (first == kNotFound)
            index_.Insert(hash, id);
        if (first != kNotFound && firstIds != nullptr && firstIds->empty()) {
            // The first repeat: every id so far was its own first.
            firstIds->resize(id);
            for (std::uint32_t i = 0; i < id; ++i)
                (*firstIds)[i] = i;
        }
        if (firstIds != nullptr && !firstIds->empty())
            firstIds->push_back(first == kNotFound ? id : static_cast<std::uint32_t>(first));
    }
    // The texts_ entries point into this pool, so it is kept as a block; an empty list may have no
    // pool.
    if (strings.pool_)
        blocks_.push_back(std::move(strings.pool_));
    // The list's entries would name a pool it no longer owns.
    strings.texts_.clear();
    // ClearLocked emptied the cache; this sizes it again for the new count.
    ResetAddressCache();
}

bool StringTable::ReadStrings(BinaryReader& reader, std::vector<std::string>& strings)
{
    StringList list;
    // On failure nothing is cleared: the output vector and the reader stay as they were.
    if (!list.Read(reader))
        return false;
    strings.clear();
    strings.reserve(list.Count());
    for (std::size_t i = 0; i < list.Count(); ++i)
        strings.emplace_back(list[i]);
    return true;
}

bool StringTable::Read(BinaryReader& reader)
{
    StringList strings;
    if (!strings.Read(reader))
        return false;
    // Assign runs only after the whole list was read, so a short input leaves the table untouched.
    Assign(std::move(strings));
    return true;
}

void StringTable::Write(BinaryWriter& writer) const
{
    std::shared_lock lock(mutex_);
    // Repeated texts are written at each of their positions, so reading the output back gives the
    // same ids.
    writer.WriteUInt32(static_cast<std::uint32_t>(texts_.size()));
    for (std::uint32_t id = 0; id < texts_.size(); ++id)
        writer.WriteString(TextOf(id));
}

void StringTable::ClearLocked()
{
    blocks_.clear();
    // With no free room, the next addition starts a fresh block.
    free_ = nullptr;
    freeBytes_ = 0;
    texts_.clear();
    index_.Clear();
    addressCache_.Clear();
}

void StringTable::Clear()
{
    std::unique_lock lock(mutex_);
    ClearLocked();
}


} // namespace GAME
