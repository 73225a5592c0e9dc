/*
 * Holds each distinct key or value text once, with its UCS-2 copy and a reference count, in a
 * process-wide HashTable created on the first Intern and destroyed when its last string goes.
 * Elements are pointers to heap InternedStrings, so look-ups pass the address of a pointer. Intern
 * and Release pair up: every successful Intern needs exactly one Release. Both refuse calls off
 * the main thread.
 */
#include "online/browser/StringInterning.h"

#include "core/system/Log.h"
#include "core/threads/Thread.h"
#include "online/HashTable.h"
#include "online/PlatformText.h"

#include <cstring>

namespace GAME {

namespace {

// Starting bucket count; Intern doubles it whenever the strings average more than
// kLongestAverageChain per bucket.
constexpr int kBuckets = 500;
constexpr int kBucketCapacity = 4;
constexpr int kLongestAverageChain = 2;

// ASCII-only folding, so the host's locale never affects hashing or comparison.
unsigned char Lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Elements are pointers: a bucket that grows moves its elements, the strings stay put.
unsigned int HashElement(const void* element, int buckets)
{
    const InternedString* string = *static_cast<InternedString* const*>(element);
    return OnlineStringHash(string->text, static_cast<unsigned int>(buckets));
}

int CompareElements(const void* first, const void* second)
{
    return OnlineCompareNoCase((*static_cast<InternedString* const*>(first))->text,
                               (*static_cast<InternedString* const*>(second))->text);
}

void FreeElement(void* element)
{
    InternedString* string = *static_cast<InternedString**>(element);
    // Frees the text, the wide copy and the struct, in that order.
    PlatformFree(string->text);
    PlatformFree(string->wide);
    PlatformFree(string);
}

std::unique_ptr<HashTable>& Table()
{
    static std::unique_ptr<HashTable> table;
    return table;
}

bool OnMainThread()
{
    if (IsMainThread())
        return true;
    LogMessage(LOG_ERROR, "Server record strings are used on the main thread only.");
    return false;
}

} // namespace

unsigned int OnlineStringHash(const char* text, unsigned int buckets)
{
    std::uint32_t hash = 0;
    for (; text != nullptr && *text != '\0'; ++text) {
        // Each byte is case-folded and then taken as signed, so bytes 0x80 and above add negative
        // values.
        const auto c = static_cast<signed char>(Lower(static_cast<unsigned char>(*text)));
        hash = static_cast<std::uint32_t>(static_cast<std::int32_t>(c)) - hash * 0x63306CE7u;
    }
    // With buckets 0 the raw 32-bit hash is returned for callers that take the modulo themselves.
    return buckets == 0 ? hash : hash % buckets;
}

int OnlineCompareNoCase(const char* first, const char* second)
{
    for (;; ++first, ++second) {
        const unsigned char a = Lower(static_cast<unsigned char>(*first));
        const unsigned char b = Lower(static_cast<unsigned char>(*second));
        // Stops at the first difference or at the shared terminator; the result is the difference
        // of the folded bytes, so its sign orders the two texts.
        if (a != b || a == 0)
            return a - b;
    }
}

InternedString* StringInterning::Intern(const char* text)
{
    if (text == nullptr || !OnMainThread())
        return nullptr;
    std::unique_ptr<HashTable>& table = Table();
    if (table == nullptr) {
        table = HashTable::Create(sizeof(InternedString*), kBuckets, kBucketCapacity, &HashElement, &CompareElements,
                                  &FreeElement);
        if (table == nullptr)
            return nullptr;
    }
    // A temporary wrapper around the caller's text; the table compares only text, so no copy is
    // made to search.
    InternedString probe{const_cast<char*>(text), nullptr, 0};
    InternedString* key = &probe;
    if (void* found = table->Find(&key)) {
        InternedString* string = *static_cast<InternedString**>(found);
        // An existing string gains a reference, so equal texts differing only in case share the
        // first spelling interned.
        ++string->references;
        return string;
    }
    auto* string = static_cast<InternedString*>(PlatformAlloc(sizeof(InternedString)));
    if (string == nullptr)
        return nullptr;
    *string = InternedString{PlatformStrDup(text), Utf8ToUcs2Alloc(text).release(), 1};
    if (string->text == nullptr || string->wide == nullptr || !table->Enter(&string)) {
        FreeElement(&string);
        // A failure on a freshly created, still empty table destroys it again, keeping to the rule
        // that the table exists only while it holds strings.
        if (table->Count() == 0)
            table.reset();
        return nullptr;
    }
    // Buckets are searched linearly: the table grows with the strings (a server list brings one
    // name or more a server), so that a look-up stays a few comparisons long. A failed growth
    // leaves the table as it was, only slower.
    if (table->Count() > kLongestAverageChain * table->BucketCount())
        table->Rehash(table->BucketCount() * 2);
    return string;
}

void StringInterning::Release(InternedString* string)
{
    if (string == nullptr || !OnMainThread())
        return;
    std::unique_ptr<HashTable>& table = Table();
    // A string still referenced elsewhere stays; only the last Release takes it out of the table.
    if (--string->references > 0 || table == nullptr)
        return;
    table->Remove(&string);
    if (table->Count() == 0)
        table.reset();
}

int StringInterning::Count()
{
    return Table() != nullptr ? Table()->Count() : 0;
}

} // namespace GAME
