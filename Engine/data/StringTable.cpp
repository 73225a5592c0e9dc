#include "data/StringTable.h"

#include "data/BinaryReader.h"
#include "data/BinaryWriter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace GAME {

StringTable::StringTable()
{
    ids_.reserve(100);
}

int StringTable::FindLocked(std::string_view text) const
{
    const auto found = ids_.find(text);
    return found != ids_.end() ? static_cast<int>(found->second) : kNotFound;
}

std::uint32_t StringTable::AppendLocked(std::string_view text)
{
    const auto id = static_cast<std::uint32_t>(strings_.size());
    const std::string& stored = strings_.emplace_back(text);
    ids_.emplace(std::string_view(stored), id);
    return id;
}

bool StringTable::Add(const std::string& text)
{
    std::unique_lock lock(mutex_);
    if (FindLocked(text) != kNotFound)
        return false;
    AppendLocked(text);
    return true;
}

std::uint32_t StringTable::FindOrAdd(std::string_view text)
{
    {
        std::shared_lock lock(mutex_);
        if (const int id = FindLocked(text); id != kNotFound)
            return static_cast<std::uint32_t>(id);
    }
    std::unique_lock lock(mutex_);
    if (const int id = FindLocked(text); id != kNotFound)
        return static_cast<std::uint32_t>(id);
    return AppendLocked(text);
}

int StringTable::Find(std::string_view text) const
{
    std::shared_lock lock(mutex_);
    return FindLocked(text);
}

int StringTable::FindConst(const char* text) const
{
    if (text == nullptr)
        return kNotFound;
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    int id = kNotFound;
    {
        std::shared_lock lock(mutex_);
        if (const PointerHashMap::Entry* cached = addressCache_.Find(address)) {
            // The address may now hold another text: the cache is only a hint.
            const auto cachedId = static_cast<std::uint32_t>(cached->value);
            if (cachedId < strings_.size() && std::strcmp(strings_[cachedId].c_str(), text) == 0)
                return static_cast<int>(cachedId);
        }
        id = FindLocked(text);
    }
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

const char* StringTable::GetString(std::uint32_t index) const
{
    std::shared_lock lock(mutex_);
    return index < strings_.size() ? strings_[index].c_str() : nullptr;
}

std::uint32_t StringTable::GetCount() const
{
    std::shared_lock lock(mutex_);
    return static_cast<std::uint32_t>(strings_.size());
}

bool StringTable::ReadStrings(BinaryReader& reader, std::vector<std::string>& strings)
{
    const std::uint32_t count = reader.ReadUInt32();
    // Each string takes at least its 4-byte length: a larger count cannot be there.
    if (reader.HasFailed() || count > reader.GetRemaining() / 4)
        return false;
    std::vector<std::string> read;
    read.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (!reader.ReadString(text))
            return false;
        read.push_back(std::move(text));
    }
    strings = std::move(read);
    return true;
}

void StringTable::Assign(std::vector<std::string>&& strings, std::vector<std::uint32_t>* firstIds)
{
    std::unique_lock lock(mutex_);
    strings_.clear();
    ids_.clear();
    ids_.reserve(strings.size());
    if (firstIds != nullptr)
        firstIds->clear();
    for (std::string& text : strings) {
        const auto id = static_cast<std::uint32_t>(strings_.size());
        const std::string& stored = strings_.emplace_back(std::move(text));
        const auto [entry, added] = ids_.emplace(std::string_view(stored), id);
        if (!added && firstIds != nullptr && firstIds->empty()) {
            // The first repeat: every id so far was its own first.
            firstIds->resize(id);
            for (std::uint32_t i = 0; i < id; ++i)
                (*firstIds)[i] = i;
        }
        if (firstIds != nullptr && !firstIds->empty())
            firstIds->push_back(entry->second);
    }
    ResetAddressCache();
}

void StringTable::ResetAddressCache() const
{
    // Buckets for a full cache, so that chains stay short; the pool grows as it fills.
    const auto count = static_cast<unsigned int>(std::min<std::size_t>(strings_.size(), 2 * kAddressCacheLimit));
    addressCache_.Initialize(kAddressCacheLimit / 4, count / 2);
}

bool StringTable::Read(BinaryReader& reader)
{
    std::vector<std::string> strings;
    if (!ReadStrings(reader, strings))
        return false;
    Assign(std::move(strings));
    return true;
}

void StringTable::Write(BinaryWriter& writer) const
{
    std::shared_lock lock(mutex_);
    writer.WriteUInt32(static_cast<std::uint32_t>(strings_.size()));
    for (const std::string& text : strings_)
        writer.WriteString(text);
}

void StringTable::Clear()
{
    std::unique_lock lock(mutex_);
    strings_.clear();
    ids_.clear();
    addressCache_.Clear();
}

} // namespace GAME
