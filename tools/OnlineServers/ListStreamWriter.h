#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Tools {

// Writes the plain bytes of the list master's stream (before the cipher): the client's address,
// the key list, frequent values, server entries, the end marker and pushed messages. Tests use
// it to script well-formed and malformed streams.
class ListStreamWriter {
public:
    // A value of an entry: a frequent value's index, an inline string, or a number (for byte
    // and 16-bit keys).
    struct Value {
        enum Kind { Index, Inline, Number } kind = Inline;
        int index = 0;
        std::string text;
        int number = 0;

        static Value Frequent(int i) { return {Index, i, {}, 0}; }
        static Value Text(std::string t) { return {Inline, 0, std::move(t), 0}; }
        static Value Num(int n) { return {Number, 0, {}, n}; }
    };
    struct Entry {
        unsigned char flags = 0x11;
        std::uint32_t address = 0;        // network order
        std::uint16_t port = 0;           // network order
        std::uint32_t privateAddress = 0; // network order
        std::uint16_t privatePort = 0;
        std::uint32_t icmpAddress = 0;
        std::vector<std::pair<unsigned char, Value>> values; // key type and value, in key-list order
        std::vector<std::pair<std::string, std::string>> pairs; // 0x80
    };

    ListStreamWriter& OwnAddress(std::uint32_t address, std::uint16_t port);
    ListStreamWriter& Error(const std::string& text, bool terminated = true);
    ListStreamWriter& KeyList(const std::vector<std::pair<unsigned char, std::string>>& keys);
    ListStreamWriter& FrequentValues(const std::vector<std::string>& values);
    // inlineOnly: strings without the index byte, as pushed entries carry them.
    ListStreamWriter& Server(const Entry& entry, bool inlineOnly = false);
    ListStreamWriter& End();
    // A pushed message: the 2-byte length (these 3 header bytes included), the type, the body.
    ListStreamWriter& Message(unsigned char type, const std::string& body);
    ListStreamWriter& Raw(const std::string& bytes);

    static std::string EntryBytes(const Entry& entry, bool inlineOnly);

    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

} // namespace GAME::Tools
