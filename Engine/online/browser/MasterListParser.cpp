/*
 * Reads the deciphered master stream's key list, frequent-value table and server entries from the
 * front of a buffer, through a bounds-checked Reader that counts the bytes each element took.
 * ParseKeyList and ParseFrequentValues fill locals and touch their outputs and `used` only on Ok,
 * so after NeedMore the caller can parse the same bytes again once more arrive. ParseEntry needs
 * the key list and frequent values parsed before it, because each key's type decides how its value
 * is encoded.
 */
#include "online/browser/MasterListParser.h"

#include "online/browser/ServerRecord.h"

#include <cstring>

namespace GAME {

namespace {

using Result = MasterListParser::Result;

// Reads fields from the front; any read past the end makes the element incomplete.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t length) : data_(data), length_(length) {}

    std::size_t Used() const { return at_; }
    bool Byte(unsigned char& value)
    {
        // Every read checks before it advances, so at_ never passes length_ and the length_ - at_
        // subtractions below cannot wrap.
        if (at_ >= length_)
            return false;
        value = data_[at_++];
        return true;
    }
    bool Short(std::uint16_t& value)
    {
        if (length_ - at_ < 2 || at_ > length_)
            return false;
        // Big-endian: the bytes 0x01 0x2C give 300.
        value = static_cast<std::uint16_t>((data_[at_] << 8) | data_[at_ + 1]);
        at_ += 2;
        return true;
    }
    // Network order kept as it lies.
    bool Raw16(std::uint16_t& value)
    {
        if (length_ - at_ < 2 || at_ > length_)
            return false;
        std::memcpy(&value, data_ + at_, 2);
        at_ += 2;
        return true;
    }
    bool Raw32(std::uint32_t& value)
    {
        if (length_ - at_ < 4 || at_ > length_)
            return false;
        std::memcpy(&value, data_ + at_, 4);
        at_ += 4;
        return true;
    }
    bool CString(std::string& text)
    {
        if (at_ >= length_)
            return false;
        // The NUL is searched only among the remaining bytes, so a string whose terminator has not
        // arrived yet is NeedMore, not malformed.
        const void* nul = std::memchr(data_ + at_, 0, length_ - at_);
        if (nul == nullptr)
            return false;
        const std::size_t end = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data_);
        text.assign(reinterpret_cast<const char*>(data_ + at_), end - at_);
        // Steps past the NUL, so even an empty string uses one byte.
        at_ = end + 1;
        return true;
    }

private:
    const unsigned char* data_;
    std::size_t length_;
    std::size_t at_ = 0;
};

} // namespace

Result MasterListParser::ParseKeyList(const unsigned char* data, std::size_t length, std::size_t& used,
                                      std::vector<Key>& keys)
{
    Reader reader(data, length);
    unsigned char count = 0;
    if (!reader.Byte(count))
        return Result::NeedMore;
    // The count is one byte, so a list holds at most 255 keys.
    std::vector<Key> read(count);
    for (Key& key : read) {
        if (!reader.Byte(key.type))
            return Result::NeedMore;
        // The type is checked before the name is read, so a bad type is Malformed even when the
        // buffer ends right after it.
        if (key.type > kShortKey)
            return Result::Malformed;
        if (!reader.CString(key.name))
            return Result::NeedMore;
    }
    // Assigned only once the whole list was read.
    keys = std::move(read);
    used = reader.Used();
    return Result::Ok;
}

Result MasterListParser::ParseFrequentValues(const unsigned char* data, std::size_t length, std::size_t& used,
                                             std::vector<std::string>& values)
{
    Reader reader(data, length);
    unsigned char count = 0;
    if (!reader.Byte(count))
        return Result::NeedMore;
    std::vector<std::string> read(count);
    for (std::string& value : read) {
        if (!reader.CString(value))
            return Result::NeedMore;
    }
    values = std::move(read);
    used = reader.Used();
    return Result::Ok;
}

Result MasterListParser::ParseEntry(const unsigned char* data, std::size_t length, std::size_t& used,
                                    const std::vector<Key>& keys, const std::vector<std::string>& frequent,
                                    std::uint16_t defaultPort, bool inlineOnly, Entry& entry)
{
    Reader reader(data, length);
    entry = Entry{};
    if (!reader.Byte(entry.flags) || !reader.Raw32(entry.publicAddress))
        return Result::NeedMore;
    // The end marker reads no further fields whatever the flags say: it uses exactly 5 bytes.
    if (entry.publicAddress == 0xFFFFFFFFu) {
        entry.end = true;
        used = reader.Used();
        return Result::Ok;
    }
    entry.publicPort = defaultPort;
    entry.privatePort = defaultPort;
    // Optional fields follow in this order: public port, private address, private port, ICMP
    // address; each is present only when its flag is set.
    if ((entry.flags & ServerRecord::kPublicPort) != 0 && !reader.Raw16(entry.publicPort))
        return Result::NeedMore;
    if ((entry.flags & ServerRecord::kPrivateAddress) != 0 && !reader.Raw32(entry.privateAddress))
        return Result::NeedMore;
    if ((entry.flags & ServerRecord::kPrivatePort) != 0 && !reader.Raw16(entry.privatePort))
        return Result::NeedMore;
    if ((entry.flags & ServerRecord::kIcmpAddress) != 0 && !reader.Raw32(entry.icmpAddress))
        return Result::NeedMore;
    if ((entry.flags & ServerRecord::kBasicValues) != 0) {
        // One value per key in key-list order; the names are not on the wire but come from the key
        // list.
        for (const Key& key : keys) {
            std::string value;
            if (key.type == kByteKey) {
                unsigned char number = 0;
                if (!reader.Byte(number))
                    return Result::NeedMore;
                // A byte 7 becomes the text "7".
                value = std::to_string(number);
            } else if (key.type == kShortKey) {
                std::uint16_t number = 0;
                if (!reader.Short(number))
                    return Result::NeedMore;
                value = std::to_string(number);
            } else if (inlineOnly) {
                if (!reader.CString(value))
                    return Result::NeedMore;
            } else {
                unsigned char index = 0;
                if (!reader.Byte(index))
                    return Result::NeedMore;
                // With three frequent values, index 2 picks the third, 0xFF reads an inline
                // string, and 3 to 254 are malformed.
                if (index == kInlineString) {
                    if (!reader.CString(value))
                        return Result::NeedMore;
                } else if (index < frequent.size()) {
                    value = frequent[index];
                } else {
                    return Result::Malformed;
                }
            }
            entry.values.emplace_back(key.name, std::move(value));
        }
    }
    if ((entry.flags & ServerRecord::kFullValues) != 0) {
        for (;;) {
            std::string name;
            std::string value;
            if (!reader.CString(name))
                return Result::NeedMore;
            // The empty name ends the pairs; its NUL has been used, so it counts in `used`.
            if (name.empty())
                break;
            if (!reader.CString(value))
                return Result::NeedMore;
            entry.values.emplace_back(std::move(name), std::move(value));
        }
    }
    used = reader.Used();
    return Result::Ok;
}

} // namespace GAME
