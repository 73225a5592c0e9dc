/*
 * Keeps one game server's addresses, state and reported key/value pairs, and turns the server's
 * replies into those pairs. The pairs sit in a per-record HashTable whose elements are KeyPair
 * structs, each holding one interning reference to its key and one to its value. AddKey interns
 * both texts and enters the pair, and FreePair gives the references back. Look-ups wrap the
 * caller's text in a temporary InternedString, so a look-up takes no reference. The four reply
 * parsers only feed AddKey and AddIndexedKey, and the free functions at the end accept a null
 * record and then return the caller's default.
 */
#include "online/browser/ServerRecord.h"

#include "online/PlatformSocket.h"
#include "online/PlatformText.h"
#include "online/QueryReportKeyNames.h"
#include "online/browser/ServerRecordList.h"
#include "online/browser/StringInterning.h"

#include <arpa/inet.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace GAME {

namespace {

// Starting shape of every record's key table, passed to HashTable::Create as its bucket count and
// per-bucket capacity.
constexpr int kKeyBuckets = 8;
constexpr int kKeyBucketCapacity = 4;
// The split-reply prefix is compared including its NUL, so sizeof is 9 and the datagram number
// byte sits at body[9].
constexpr unsigned char kSplitMark[] = {'s', 'p', 'l', 'i', 't', 'n', 'u', 'm', '\0'};
// splitMask has one bit per datagram, so numbers 0 to 7 are the only ones it can record.
constexpr int kMaxSplitDatagrams = 8;

// The table's element type; FreePair, the table's free function, releases both references.
struct KeyPair {
    InternedString* key;
    InternedString* value;
};

// Hashes only the key, case-folded, so "Map" and "map" land in one bucket, as ComparePairs, which
// also ignores case, requires.
unsigned int HashPair(const void* element, int buckets)
{
    const KeyPair* pair = static_cast<const KeyPair*>(element);
    return OnlineStringHash(pair->key != nullptr ? pair->key->text : "", static_cast<unsigned int>(buckets));
}

int ComparePairs(const void* first, const void* second)
{
    const KeyPair* a = static_cast<const KeyPair*>(first);
    const KeyPair* b = static_cast<const KeyPair*>(second);
    if (a->key == nullptr || b->key == nullptr)
        return 1; // a null key never matches
    return OnlineCompareNoCase(a->key->text, b->key->text);
}

// Also called directly by AddKey on failure; Release ignores a null pointer, so a half-interned
// pair is undone safely.
void FreePair(void* element)
{
    KeyPair* pair = static_cast<KeyPair*>(element);
    StringInterning::Release(pair->key);
    StringInterning::Release(pair->value);
}

// NUL-terminated fields of one reply, each checked against the reply's end.
class ReplyReader {
public:
    ReplyReader(const unsigned char* body, std::size_t length) : at_(body), end_(body + length) {}

    bool AtEnd() const { return at_ >= end_; }
    // The returned text points into the body itself, so it lives only as long as the caller's
    // buffer does.
    bool CString(const char*& text)
    {
        if (at_ == nullptr || at_ >= end_)
            return false;
        const void* nul = std::memchr(at_, 0, static_cast<std::size_t>(end_ - at_));
        // No NUL before the end means a truncated last field, which is refused rather than read
        // past the buffer.
        if (nul == nullptr)
            return false;
        text = reinterpret_cast<const char*>(at_);
        at_ = static_cast<const unsigned char*>(nul) + 1;
        return true;
    }
    bool Byte(unsigned char& value)
    {
        if (at_ >= end_)
            return false;
        value = *at_++;
        return true;
    }
    // Network order: bytes 0x01 0x02 give 258.
    bool BigEndian16(int& value)
    {
        if (end_ - at_ < 2)
            return false;
        value = (at_[0] << 8) | at_[1];
        at_ += 2;
        return true;
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
};

// Bounds a name so that the name plus a decimal index still fits AddIndexedKey's kMaxKeyName + 16
// buffer.
bool IsKeyName(const char* name)
{
    return std::strlen(name) <= ServerRecord::kMaxKeyName;
}

} // namespace

// Both failure paths return null; the unique_ptr then deletes the partly built record, whose queue
// is still null.
std::unique_ptr<ServerRecord> ServerRecord::Create(std::uint32_t address, std::uint16_t port)
{
    std::unique_ptr<ServerRecord> record(new (std::nothrow) ServerRecord);
    if (record == nullptr)
        return nullptr;
    record->keys_ = HashTable::Create(sizeof(KeyPair), kKeyBuckets, kKeyBucketCapacity, &HashPair, &ComparePairs, &FreePair);
    if (record->keys_ == nullptr)
        return nullptr;
    record->publicAddress = address;
    record->publicPort = port;
    return record;
}

// Unlinking here keeps the query engine's list from holding a pointer to a freed record.
ServerRecord::~ServerRecord()
{
    if (queue != nullptr)
        queue->Remove(*this);
}

bool ServerRecord::AddKey(const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return false;
    // Both texts are interned before the table is touched; if either fails, FreePair gives back
    // the one that succeeded.
    KeyPair pair{StringInterning::Intern(key), StringInterning::Intern(value)};
    if (pair.key == nullptr || pair.value == nullptr || !keys_->Enter(&pair)) {
        FreePair(&pair);
        return false;
    }
    return true;
}

bool ServerRecord::AddIntKey(const char* key, int value)
{
    // 16 bytes hold INT_MIN's 11 characters; the last byte is kept back for the terminating NUL.
    char text[16];
    const auto converted = std::to_chars(text, text + sizeof text - 1, value);
    *converted.ptr = '\0';
    return AddKey(key, text);
}

bool ServerRecord::AddIndexedKey(const char* name, int index, const char* value)
{
    if (!IsKeyName(name))
        return false;
    char key[kMaxKeyName + 16];
    // No separator is added: name "score" with index 3 becomes "score3", so any separator must
    // already end the name.
    std::snprintf(key, sizeof key, "%s%d", name, index);
    return AddKey(key, value);
}

const char* ServerRecord::GetValue(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    // Only the text field is read by HashPair and ComparePairs, so this temporary wrapper finds a
    // pair without interning or counting a reference.
    InternedString probe{const_cast<char*>(key), nullptr, 0};
    const KeyPair wanted{&probe, nullptr};
    const auto* found = static_cast<const KeyPair*>(keys_->Find(&wanted));
    return found != nullptr ? found->value->text : nullptr;
}

const char16_t* ServerRecord::GetValueW(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    InternedString probe{const_cast<char*>(key), nullptr, 0};
    const KeyPair wanted{&probe, nullptr};
    const auto* found = static_cast<const KeyPair*>(keys_->Find(&wanted));
    // The UCS-2 copy made once at interning, so repeated wide look-ups convert nothing.
    return found != nullptr ? found->value->wide : nullptr;
}

int ServerRecord::GetValueInt(const char* key, int defaultValue) const
{
    // Exact, case-sensitive match; the ping field is answered even when no "ping" key was stored.
    if (key != nullptr && std::strcmp(key, "ping") == 0)
        return static_cast<int>(ping);
    const char* value = GetValue(key);
    if (value == nullptr)
        return defaultValue;
    const bool negative = value[0] == '-';
    const char* digits = negative ? value + 1 : value;
    // Requires a digit after an optional '-': "abc", "" and "-" all give the default.
    if (*digits < '0' || *digits > '9')
        return defaultValue;
    // A remote number: parsed in the C locale and clamped, never undefined on overflow.
    long long parsed = 0;
    // Parsing starts at value itself, so from_chars reads the sign; "-12" gives -12 and "42abc"
    // stops at 'a' and gives 42.
    const auto result = std::from_chars(value, value + std::strlen(value), parsed);
    // A value beyond long long's range reports out of range; the sign seen earlier picks which end
    // to clamp to.
    if (result.ec == std::errc::result_out_of_range)
        return negative ? INT_MIN : INT_MAX;
    // "3000000000" fits long long but not int, so it becomes INT_MAX here.
    if (parsed > INT_MAX)
        return INT_MAX;
    if (parsed < INT_MIN)
        return INT_MIN;
    return static_cast<int>(parsed);
}

int ServerRecord::KeyCount() const
{
    return keys_->Count();
}

// The captureless lambda converts to the table's plain function pointer; Visit carries the
// caller's function and argument through the single context pointer.
void ServerRecord::ForEachKey(void (*function)(const InternedString*, const InternedString*, void*),
                              void* argument) const
{
    struct Visit {
        void (*function)(const InternedString*, const InternedString*, void*);
        void* argument;
    } visit{function, argument};
    keys_->Map(
        [](void* element, void* context) {
            const KeyPair* pair = static_cast<const KeyPair*>(element);
            const Visit* v = static_cast<const Visit*>(context);
            v->function(pair->key, pair->value, v->argument);
        },
        &visit);
}

bool ServerRecord::ParseFullReply(const unsigned char* body, std::size_t length)
{
    ReplyReader reader(body, length);
    const char* name = nullptr;
    const char* value = nullptr;
    for (;;) {
        // Server pairs come first and run until an empty name.
        if (!reader.CString(name))
            return false;
        if (*name == '\0')
            break;
        if (!reader.CString(value))
            return false;
        AddKey(name, value);
    }
    // Player keys, then team keys: a count, the names, then the values index by index.
    for (int section = 0; section < 2; ++section) {
        // A reply that ends after the server pairs, or after the player section, still counts as
        // complete.
        if (reader.AtEnd())
            return true;
        int count = 0;
        if (!reader.BigEndian16(count))
            return false;
        // These pointers point into the body and hold at most 256 names; one more makes the parse
        // fail.
        const char* names[256];
        int nameCount = 0;
        for (;;) {
            if (!reader.CString(name) || !IsKeyName(name))
                return false;
            if (*name == '\0')
                break;
            if (nameCount == 256)
                return false;
            names[nameCount++] = name;
        }
        // Values come index-major: with count 2 and names "player_" and "score_", the values fill
        // player_0, score_0, player_1, score_1 in that order.
        for (int index = 0; index < count; ++index) {
            for (int k = 0; k < nameCount; ++k) {
                if (!reader.CString(value))
                    return false;
                AddIndexedKey(names[k], index, value);
            }
        }
    }
    return true;
}

bool ServerRecord::ParseSplitReply(const unsigned char* body, std::size_t length, bool& complete)
{
    // Set before any check, so a refused datagram still reports whether earlier ones completed the
    // set.
    complete = splitMask == 0xFF;
    if (body == nullptr || length < sizeof kSplitMark + 1 || std::memcmp(body, kSplitMark, sizeof kSplitMark) != 0)
        return false;
    const unsigned char numberByte = body[sizeof kSplitMark];
    // The low seven bits give the datagram number; the high bit marks the last datagram.
    const int number = numberByte & 0x7F;
    // The number becomes a shift: a peer's 8 or more is refused before it is one.
    if (number >= kMaxSplitDatagrams)
        return false;
    splitMask = static_cast<unsigned char>(splitMask | (1u << number));
    // The last datagram marks itself and every higher slot: 0x83 sets bit 3, then 0xFF << 3
    // truncated to a byte gives 0xF8, so the set is complete once datagrams 0 to 3 have arrived.
    if ((numberByte & 0x80) != 0)
        splitMask = static_cast<unsigned char>(splitMask | (0xFFu << number));
    complete = splitMask == 0xFF;

    ReplyReader reader(body + sizeof kSplitMark + 1, length - sizeof kSplitMark - 1);
    unsigned char type = 0;
    // Each section opens with a type byte: 0 holds server pairs, 1 and 2 hold indexed fields, and
    // any higher type ends the parse successfully.
    while (reader.Byte(type)) {
        if (type > 2)
            return true;
        const char* name = nullptr;
        const char* value = nullptr;
        for (;;) {
            if (!reader.CString(name))
                return false;
            if (*name == '\0')
                break;
            if (type == 0) {
                if (!reader.CString(value))
                    return false;
                AddKey(name, value);
                continue;
            }
            // An indexed field gives its first index as one byte, then values until an empty one:
            // name "player_", first 4, values "a", "b", "" store player_4 and player_5.
            unsigned char first = 0;
            if (!IsKeyName(name) || !reader.Byte(first))
                return false;
            for (int index = first;; ++index) {
                if (!reader.CString(value))
                    return false;
                if (*value == '\0')
                    break;
                AddIndexedKey(name, index, value);
            }
        }
    }
    return true;
}

// keyIds must have keyCount entries. Ids whose name is empty still have their value read, so the
// later values stay aligned, but nothing is stored for them.
bool ServerRecord::ParseBasicReply(const unsigned char* body, std::size_t length, const unsigned char* keyIds,
                                   int keyCount)
{
    ReplyReader reader(body, length);
    for (int i = 0; i < keyCount; ++i) {
        const char* value = nullptr;
        if (!reader.CString(value))
            return false;
        const char* name = QueryReportKeyName(keyIds[i]);
        if (*name != '\0')
            AddKey(name, value);
    }
    return true;
}

bool ServerRecord::ParseTextReply(const unsigned char* body, std::size_t length, bool& final)
{
    final = false;
    if (body == nullptr || length == 0)
        return false;
    const char* text = reinterpret_cast<const char*>(body);
    const void* nul = std::memchr(body, 0, length);
    // The text ends at the first NUL or at length, whichever comes first.
    const std::string_view reply(text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length);
    if (reply.empty() || reply[0] != '\\')
        return false;
    // Keys and values between backslashes; a value runs to the next backslash or the end.
    std::string_view rest = reply.substr(1);
    std::string key;
    std::string value;
    while (!rest.empty()) {
        const std::size_t keyEnd = rest.find('\\');
        if (keyEnd == std::string_view::npos)
            return rest.empty(); // a key without its value
        key.assign(rest.substr(0, keyEnd));
        rest.remove_prefix(keyEnd + 1);
        // A value runs to the next backslash or to the end. The clamped remove_prefix keeps the
        // last value from stepping past the end. "\hostname\Box\final\" stores hostname=Box and
        // then sets final.
        const std::size_t valueEnd = std::min(rest.find('\\'), rest.size());
        value.assign(rest.substr(0, valueEnd));
        rest.remove_prefix(std::min(valueEnd + 1, rest.size()));
        // Anything after "final" is left unread.
        if (key == "final") {
            final = true;
            return true;
        }
        // "queryid" pairs are dropped, never stored.
        if (key != "queryid")
            AddKey(key.c_str(), value.c_str());
    }
    return true;
}

namespace {

// A wide key as UTF-8 in the caller's buffer.
const char* NarrowKey(const char16_t* key, char* out, std::size_t outBytes)
{
    // The result is always the caller's buffer, so the call can sit inside an argument list.
    Ucs2ToUtf8(key, out, outBytes);
    return out;
}

} // namespace

const char16_t* ServerRecordGetValueTextW(const ServerRecord* server, const char16_t* key, const char16_t* defaultValue)
{
    if (server == nullptr || key == nullptr)
        return defaultValue;
    // A key longer than this buffer reaches GetValueW in whatever form Ucs2ToUtf8 leaves it.
    char narrow[256];
    const char16_t* value = server->GetValueW(NarrowKey(key, narrow, sizeof narrow));
    return value != nullptr ? value : defaultValue;
}

int ServerRecordGetValueInt(const ServerRecord* server, const char* key, int defaultValue)
{
    return server != nullptr ? server->GetValueInt(key, defaultValue) : defaultValue;
}

int ServerRecordGetValueIntW(const ServerRecord* server, const char16_t* key, int defaultValue)
{
    char narrow[256];
    return ServerRecordGetValueInt(server, NarrowKey(key, narrow, sizeof narrow), defaultValue);
}

const char16_t* ServerRecordGetPlayerValueTextW(const ServerRecord* server, int playerIndex, const char16_t* key,
                                                const char16_t* defaultValue)
{
    if (server == nullptr || key == nullptr)
        return defaultValue;
    char narrow[ServerRecord::kMaxKeyName + 1];
    // The length is checked before converting, so the narrow buffer of kMaxKeyName + 1 bytes
    // always holds the whole key.
    if (Ucs2Utf8Length(key) > ServerRecord::kMaxKeyName)
        return defaultValue;
    NarrowKey(key, narrow, sizeof narrow);
    char indexed[ServerRecord::kMaxKeyName + 16];
    // Unlike AddIndexedKey, an underscore is inserted: key "player" with index 3 looks up
    // "player_3".
    std::snprintf(indexed, sizeof indexed, "%s_%d", narrow, playerIndex);
    const char16_t* value = server->GetValueW(indexed);
    return value != nullptr ? value : defaultValue;
}

void ServerRecordForEachKeyW(const ServerRecord* server, ServerRecordKeyCallbackW callback, void* userData)
{
    if (server == nullptr || callback == nullptr)
        return;
    struct Visit {
        ServerRecordKeyCallbackW callback;
        void* userData;
    } visit{callback, userData};
    server->ForEachKey(
        [](const InternedString* key, const InternedString* value, void* context) {
            const Visit* v = static_cast<const Visit*>(context);
            // The wide copies are handed out, so the callback sees interned UCS-2 text and no
            // conversion happens per call.
            v->callback(key->wide, value->wide, v->userData);
        },
        &visit);
}

bool ServerRecordHasAllKeys(const ServerRecord* server)
{
    return server != nullptr && (server->state & ServerRecord::kFullKeys) != 0;
}

bool ServerRecordHasLanAddress(const ServerRecord* server)
{
    return server != nullptr && (server->flags & ServerRecord::kPrivateAddress) != 0;
}

bool ServerRecordIsDirectlyReachable(const ServerRecord* server)
{
    return server != nullptr && (server->flags & ServerRecord::kDirectQueries) != 0;
}

std::uint32_t ServerRecordGetPublicIPv4(const ServerRecord* server)
{
    return server != nullptr ? server->publicAddress : 0;
}

unsigned short ServerRecordGetPublicPort(const ServerRecord* server)
{
    // The port is stored in network order; ntohs gives the caller host order.
    return server != nullptr ? ntohs(server->publicPort) : 0;
}

const char* ServerRecordGetPublicAddressText(const ServerRecord* server, char* out, std::size_t outBytes)
{
    // A null record is formatted as address 0 rather than leaving the buffer untouched.
    return FormatIPv4(server != nullptr ? server->publicAddress : 0, out, outBytes);
}

std::uint32_t ServerRecordGetLanIPv4(const ServerRecord* server)
{
    return server != nullptr ? server->privateAddress : 0;
}

std::uint32_t ServerRecordGetPingTime(const ServerRecord* server)
{
    return server != nullptr ? server->ping : 0;
}

} // namespace GAME
