#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

// The elements of the list master's deciphered stream, read from the front of a buffer. Each
// element is read only when it is whole: a short buffer gives NeedMore and changes nothing, so the
// caller waits for more bytes. Main thread.
class GAME_API MasterListParser {
public:
    enum class Result { Ok, NeedMore, Malformed };

    // Key types of the stream's key list.
    static constexpr unsigned char kStringKey = 0;
    static constexpr unsigned char kByteKey = 1;
    static constexpr unsigned char kShortKey = 2;
    static constexpr unsigned char kInlineString = 0xFF;

    struct Key {
        std::string name;
        unsigned char type = kStringKey;
    };

    // One server entry (addresses in network order), or the end marker.
    struct Entry {
        bool end = false;
        unsigned char flags = 0;
        std::uint32_t publicAddress = 0;
        std::uint16_t publicPort = 0;
        std::uint32_t privateAddress = 0;
        std::uint16_t privatePort = 0;
        std::uint32_t icmpAddress = 0;
        std::vector<std::pair<std::string, std::string>> values;
    };

    // `used` is set to the element's length on Ok.
    // A count byte, then a type byte and a NUL-terminated name per key; a type other than 0, 1
    // or 2 is malformed.
    static Result ParseKeyList(const unsigned char* data, std::size_t length, std::size_t& used, std::vector<Key>& keys);
    // A count byte, then that many NUL-terminated strings.
    static Result ParseFrequentValues(const unsigned char* data, std::size_t length, std::size_t& used,
                                      std::vector<std::string>& values);
    // One entry: flags, addresses and ports as the flags say (a missing port is defaultPort), the
    // values of the key list (0x40) and extra pairs (0x80). A string value is an index into the
    // frequent values or 0xFF and an inline string (`inlineOnly`: always an inline string, as in
    // pushed messages); an index at or past the count is malformed. Numbers become decimal text.
    // Flags and the address 255.255.255.255 are the end marker.
    static Result ParseEntry(const unsigned char* data, std::size_t length, std::size_t& used,
                             const std::vector<Key>& keys, const std::vector<std::string>& frequent,
                             std::uint16_t defaultPort, bool inlineOnly, Entry& entry);
};

} // namespace GAME
