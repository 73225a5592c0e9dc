/*
 * Keeps fixed-size elements in a vector of DynArray buckets, picks a bucket by the hash modulo the
 * bucket count, and finds an element by a linear compare search within that bucket. Enter, Remove
 * and Find each go through BucketOf and DynArray::Search, and count_ tracks how many elements the
 * buckets hold. Rehash builds a second table with the same functions and swaps its buckets in.
 */
#include "online/HashTable.h"

#include <new>

namespace GAME {

std::unique_ptr<HashTable> HashTable::Create(int elementSize, int bucketCount, int bucketCapacity, HashFunction hash,
                                             CompareFunction compare, DynArray::FreeFunction freeFunction)
{
    // bucketCapacity is not checked here: DynArray::Create turns 0 or less into its default of 8.
    if (elementSize <= 0 || bucketCount <= 0 || hash == nullptr || compare == nullptr)
        return nullptr;
    std::unique_ptr<HashTable> table(
        new (std::nothrow) HashTable(elementSize, bucketCapacity, hash, compare, freeFunction));
    if (table == nullptr)
        return nullptr;
    try {
        table->buckets_.reserve(static_cast<std::size_t>(bucketCount));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int i = 0; i < bucketCount; ++i) {
        std::unique_ptr<DynArray> bucket = DynArray::Create(elementSize, bucketCapacity, freeFunction);
        // Returning here destroys the partly built table, whose buckets are all still empty.
        if (bucket == nullptr)
            return nullptr;
        table->buckets_.push_back(std::move(bucket)); // reserved: cannot throw
    }
    return table;
}

HashTable::~HashTable() = default;

DynArray& HashTable::BucketOf(const void* element) const
{
    // The hash's result is reduced again in case it is not below the count; a hash of 27 over 10
    // buckets gives bucket 7.
    const unsigned int index = hash_(element, BucketCount()) % static_cast<unsigned int>(BucketCount());
    return *buckets_[index];
}

bool HashTable::Enter(const void* element)
{
    DynArray& bucket = BucketOf(element);
    const int index = bucket.Search(element, compare_, 0, false);
    // An equal element keeps its place, so the count stays the same.
    if (index >= 0)
        return bucket.ReplaceAt(element, index);
    if (!bucket.Append(element))
        return false;
    ++count_;
    return true;
}

bool HashTable::Remove(const void* element)
{
    DynArray& bucket = BucketOf(element);
    const int index = bucket.Search(element, compare_, 0, false);
    if (index < 0 || !bucket.DeleteAt(index))
        return false;
    --count_;
    return true;
}

bool HashTable::Rehash(int bucketCount)
{
    std::unique_ptr<HashTable> spread =
        Create(elementSize_, bucketCount, bucketCapacity_, hash_, compare_, freeFunction_);
    if (spread == nullptr)
        return false;
    // The elements are copied first and taken out of the old buckets only once every copy is
    // in, so that a failure leaves this table whole; either way each element is freed once.
    const auto takeOutAll = [](BucketList& buckets) {
        for (auto& bucket : buckets)
            while (bucket->Count() > 0)
                bucket->RemoveAt(bucket->Count() - 1);
    };
    for (const auto& bucket : buckets_) {
        for (int i = 0; i < bucket->Count(); ++i) {
            if (!spread->BucketOf(bucket->Nth(i)).Append(bucket->Nth(i))) {
                // RemoveAt does not free, so the copies leave spread before it is destroyed and
                // the elements stay owned only by this table.
                takeOutAll(spread->buckets_);
                return false;
            }
        }
    }
    takeOutAll(buckets_);
    buckets_.swap(spread->buckets_);
    return true;
}

void* HashTable::Find(const void* element)
{
    DynArray& bucket = BucketOf(element);
    // A miss gives -1, which Nth turns into null.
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
