/*
 * Holds a growable array of fixed-size byte elements in one block from PlatformAlloc. Elements are
 * copied in with memcpy and shifted with memmove on insert and remove. An optional free function
 * is called on an element whenever DeleteAt, ReplaceAt, Clear or the destructor discards it;
 * RemoveAt only drops the bytes. Search scans linearly, or bisects when the caller says the array
 * is sorted.
 */
#include "online/DynArray.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace GAME {

namespace {

constexpr int kDefaultCapacity = 8;

} // namespace

// The initial capacity doubles as the growth step that Grow falls back to.
DynArray::DynArray(int elementSize, int capacity, FreeFunction freeFunction)
    : elementSize_(elementSize), growthStep_(capacity), freeFunction_(freeFunction)
{
}

std::unique_ptr<DynArray> DynArray::Create(int elementSize, int initialCapacity, FreeFunction freeFunction)
{
    if (elementSize <= 0)
        return nullptr;
    const int capacity = initialCapacity > 0 ? initialCapacity : kDefaultCapacity;
    // Rejects sizes whose byte count would overflow size_t; a non-positive capacity is replaced by
    // 8 first.
    if (static_cast<std::size_t>(capacity) > SIZE_MAX / static_cast<std::size_t>(elementSize))
        return nullptr;
    std::unique_ptr<DynArray> array(new (std::nothrow) DynArray(elementSize, capacity, freeFunction));
    if (array == nullptr)
        return nullptr;
    array->data_ = static_cast<unsigned char*>(PlatformAlloc(static_cast<std::size_t>(capacity) * elementSize));
    if (array->data_ == nullptr)
        return nullptr;
    array->capacity_ = capacity;
    return array;
}

DynArray::~DynArray()
{
    if (freeFunction_ != nullptr) {
        for (int i = 0; i < count_; ++i)
            freeFunction_(At(i));
    }
    PlatformFree(data_);
}

void* DynArray::Nth(int index)
{
    return index >= 0 && index < count_ ? At(index) : nullptr;
}

const void* DynArray::Nth(int index) const
{
    return index >= 0 && index < count_ ? At(index) : nullptr;
}

bool DynArray::Grow()
{
    // Doubling keeps appends linear however long the array gets: a list of 100,000 servers grown
    // by a fixed step would copy itself a thousand times.
    const int step = capacity_ <= INT_MAX - capacity_ ? std::max(growthStep_, capacity_) : growthStep_;
    if (capacity_ > INT_MAX - step)
        return false;
    const int capacity = capacity_ + step;
    if (static_cast<std::size_t>(capacity) > SIZE_MAX / static_cast<std::size_t>(elementSize_))
        return false;
    void* grown = PlatformRealloc(data_, static_cast<std::size_t>(capacity) * elementSize_);
    if (grown == nullptr)
        return false; // the old block stays ours, whole
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = capacity;
    return true;
}

bool DynArray::InsertAt(const void* element, int index)
{
    if (element == nullptr || index < 0 || index > count_)
        return false;
    // Growth happens only when the array is full, and a failed growth leaves the contents
    // unchanged.
    if (count_ == capacity_ && !Grow())
        return false;
    if (index < count_)
        std::memmove(At(index + 1), At(index), static_cast<std::size_t>(count_ - index) * elementSize_);
    std::memcpy(At(index), element, elementSize_);
    ++count_;
    return true;
}

bool DynArray::Append(const void* element)
{
    return InsertAt(element, count_);
}

bool DynArray::RemoveAt(int index)
{
    if (index < 0 || index >= count_)
        return false;
    // The free function is not called here, so ownership of whatever the element refers to passes
    // to the caller.
    std::memmove(At(index), At(index + 1), static_cast<std::size_t>(count_ - index - 1) * elementSize_);
    --count_;
    return true;
}

bool DynArray::DeleteAt(int index)
{
    if (index < 0 || index >= count_)
        return false;
    if (freeFunction_ != nullptr)
        freeFunction_(At(index));
    return RemoveAt(index);
}

bool DynArray::ReplaceAt(const void* element, int index)
{
    if (element == nullptr || index < 0 || index >= count_)
        return false;
    if (freeFunction_ != nullptr)
        freeFunction_(At(index));
    std::memcpy(At(index), element, elementSize_);
    return true;
}

void DynArray::Clear()
{
    // Deleting from the back means each RemoveAt shifts zero bytes; the capacity is kept.
    for (int i = count_ - 1; i >= 0; --i)
        DeleteAt(i);
}

void DynArray::Map(MapFunction function, void* argument)
{
    if (function == nullptr)
        return;
    for (int i = 0; i < count_; ++i)
        function(At(i), argument);
}

int DynArray::Search(const void* key, CompareFunction compare, int fromIndex, bool sorted) const
{
    if (compare == nullptr || count_ == 0)
        return -1;
    // A negative fromIndex starts at 0; a fromIndex at or past the end finds nothing.
    const int first = fromIndex > 0 ? fromIndex : 0;
    if (!sorted) {
        for (int i = first; i < count_; ++i) {
            if (compare(key, At(i)) == 0)
                return i;
        }
        return -1;
    }
    int low = first;
    int high = count_ - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        // Bisection keeps [low, high] as the range still searched: a negative result continues
        // above middle, a positive one below it.
        const int order = compare(key, At(middle));
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

} // namespace GAME
