/*
 * Builds the list master's plain byte stream by appending to one buffer, and each call returns the
 * writer so calls can chain. Addresses and ports are copied as given, so callers pass them already
 * in network order. Counts and message lengths are written byte by byte, high byte first.
 * EntryBytes is static so a test can get one entry's bytes outside a stream, and Server appends
 * those same bytes. The writer enforces no record order, so the caller decides what comes when,
 * malformed sequences included.
 */
#include "OnlineServers/ListStreamWriter.h"

namespace GAME::Tools {

namespace {

// Copies the four bytes in memory order and does no swap, so a value already in network order
// reaches the stream unchanged.
void Raw32(std::string& bytes, std::uint32_t networkOrder)
{
    bytes.append(reinterpret_cast<const char*>(&networkOrder), 4);
}

void Raw16(std::string& bytes, std::uint16_t networkOrder)
{
    bytes.append(reinterpret_cast<const char*>(&networkOrder), 2);
}

} // namespace

ListStreamWriter& ListStreamWriter::OwnAddress(std::uint32_t address, std::uint16_t port)
{
    Raw32(bytes_, address);
    Raw16(bytes_, port);
    return *this;
}

ListStreamWriter& ListStreamWriter::Error(const std::string& text, bool terminated)
{
    // Four zero bytes, FF FF, then the text: "busy" gives 00 00 00 00 FF FF 62 75 73 79, followed
    // by a NUL unless terminated is false.
    bytes_ += std::string(4, '\0') + "\xFF\xFF" + text;
    if (terminated)
        bytes_ += '\0';
    return *this;
}

ListStreamWriter& ListStreamWriter::KeyList(const std::vector<std::pair<unsigned char, std::string>>& keys)
{
    // The count is one byte, so 256 keys would write 00.
    bytes_ += static_cast<char>(keys.size());
    for (const auto& [type, name] : keys)
        bytes_ += static_cast<char>(type) + name + '\0';
    return *this;
}

ListStreamWriter& ListStreamWriter::FrequentValues(const std::vector<std::string>& values)
{
    // Same one-byte count as the key list; each value follows as a NUL-terminated string.
    bytes_ += static_cast<char>(values.size());
    for (const std::string& value : values)
        bytes_ += value + '\0';
    return *this;
}

std::string ListStreamWriter::EntryBytes(const Entry& entry, bool inlineOnly)
{
    // The flag byte leads and decides what follows: 0x10 the port, 0x02 the private address, 0x20
    // the private port, 0x08 the ICMP address, 0x40 the values, 0x80 the pairs. With the default
    // 0x11 an entry is flags, address and port, 7 bytes.
    std::string bytes(1, static_cast<char>(entry.flags));
    Raw32(bytes, entry.address);
    if ((entry.flags & 0x10) != 0)
        Raw16(bytes, entry.port);
    if ((entry.flags & 0x02) != 0)
        Raw32(bytes, entry.privateAddress);
    if ((entry.flags & 0x20) != 0)
        Raw16(bytes, entry.privatePort);
    if ((entry.flags & 0x08) != 0)
        Raw32(bytes, entry.icmpAddress);
    if ((entry.flags & 0x40) != 0) {
        for (const auto& [type, value] : entry.values) {
            // The key type passed with each value decides the encoding, not the Kind. Type 1
            // writes one byte of number and type 2 writes two bytes, high first (0x1234 gives 12
            // 34). Any other type writes an index byte for an Index kind, else an inline string.
            if (type == 1) {
                bytes += static_cast<char>(value.number);
            } else if (type == 2) {
                bytes += static_cast<char>((value.number >> 8) & 0xFF);
                bytes += static_cast<char>(value.number & 0xFF);
            } else if (value.kind == Value::Index) {
                bytes += static_cast<char>(value.index);
            } else {
                // In a full list, FF marks an inline string; with inlineOnly the string stands
                // alone.
                if (!inlineOnly)
                    bytes += '\xFF';
                bytes += value.text + '\0';
            }
        }
    }
    if ((entry.flags & 0x80) != 0) {
        for (const auto& [key, value] : entry.pairs)
            bytes += key + '\0' + value + '\0';
        // Each pair is key, NUL, value, NUL; one more NUL, an empty key, ends the pairs.
        bytes += '\0';
    }
    return bytes;
}

ListStreamWriter& ListStreamWriter::Server(const Entry& entry, bool inlineOnly)
{
    bytes_ += EntryBytes(entry, inlineOnly);
    return *this;
}

ListStreamWriter& ListStreamWriter::End()
{
    // A NUL, then four FF bytes.
    bytes_ += std::string(1, '\0') + "\xFF\xFF\xFF\xFF";
    return *this;
}

ListStreamWriter& ListStreamWriter::Message(unsigned char type, const std::string& body)
{
    // The length counts the two length bytes and the type byte, so a 5-byte body gives 8, written
    // 00 08.
    const std::size_t length = body.size() + 3;
    bytes_ += static_cast<char>((length >> 8) & 0xFF);
    bytes_ += static_cast<char>(length & 0xFF);
    bytes_ += static_cast<char>(type);
    bytes_ += body;
    return *this;
}

ListStreamWriter& ListStreamWriter::Raw(const std::string& bytes)
{
    bytes_ += bytes;
    return *this;
}

} // namespace GAME::Tools
