#include "online/HashTable.h"

#include <new>

namespace GAME {

std::unique_ptr<HashTable> HashTable::Create(int elementSize, int bucketCount, int bucketCapacity, HashFunction hash,
                                             CompareFunction compare, DynArray::FreeFunction freeFunction)
{
    if (elementSize <= 0 || bucketCount <= 0 || hash == nullptr || compare == nullptr)
        return nullptr;
    std::unique_ptr<HashTable> table(new (std::nothrow) HashTable(hash, compare));
    if (table == nullptr)
        return nullptr;
    try {
        table->buckets_.reserve(static_cast<std::size_t>(bucketCount));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int i = 0; i < bucketCount; ++i) {
        std::unique_ptr<DynArray> bucket = DynArray::Create(elementSize, bucketCapacity, freeFunction);
        if (bucket == nullptr)
            return nullptr;
        table->buckets_.push_back(std::move(bucket)); // reserved: cannot throw
    }
    return table;
}

HashTable::~HashTable() = default;

DynArray& HashTable::BucketOf(const void* element) const
{
    const unsigned int index = hash_(element, BucketCount()) % static_cast<unsigned int>(BucketCount());
    return *buckets_[index];
}

int HashTable::Count() const
{
    int count = 0;
    for (const auto& bucket : buckets_)
        count += bucket->Count();
    return count;
}

bool HashTable::Enter(const void* element)
{
    DynArray& bucket = BucketOf(element);
    const int index = bucket.Search(element, compare_, 0, false);
    return index >= 0 ? bucket.ReplaceAt(element, index) : bucket.Append(element);
}

bool HashTable::Remove(const void* element)
{
    DynArray& bucket = BucketOf(element);
    const int index = bucket.Search(element, compare_, 0, false);
    return index >= 0 && bucket.DeleteAt(index);
}

void* HashTable::Find(const void* element)
{
    DynArray& bucket = BucketOf(element);
    return bucket.Nth(bucket.Search(element, compare_, 0, false));
}

const void* HashTable::Find(const void* element) const
{
    const DynArray& bucket = BucketOf(element);
    return bucket.Nth(bucket.Search(element, compare_, 0, false));
}

void HashTable::Map(DynArray::MapFunction function, void* argument)
{
    if (function == nullptr)
        return;
    for (auto& bucket : buckets_)
        bucket->Map(function, argument);
}

} // namespace GAME
