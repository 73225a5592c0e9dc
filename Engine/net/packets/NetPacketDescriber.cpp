/*
 * Writes each field as a text line. In offset mode it also puts five numbers in front of each
 * line, so a viewer can map lines to byte ranges. The constructor emits the header block first.
 * Each Describe overload formats one value and passes a byte size to InsertDescription, which
 * advances the running offset only for non-empty values. Each group of numbers is inserted at the
 * front, so the groups appear in reverse order of their lines. GetDescription finally prepends the
 * total count.
 */
#include "net/packets/NetPacketDescriber.h"

#include "core/math/Coords.h"
#include "core/math/Plane.h"
#include "net/encoding/NetworkRegionIndex.h"
#include "net/encoding/PrintableText.h"
#include "net/packets/NetPacket.h"
#include "net/replication/SmartObjectId.h"
#include "world/coords/WorldCoords.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <vector>

namespace GAME {

namespace {

std::string SignedDecimal(long long value)
{
    // 24 characters hold any long long with its sign, which needs at most 20.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Six significant digits, as every float of a description.
std::string Decimal(float value)
{
    char buffer[64];
    // Six significant digits in general format: 1234567.0f prints as 1.23457e+06 and 0.5f prints
    // as 0.5.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string Triple(const Vec3& value)
{
    return Decimal(value.x) + ", " + Decimal(value.y) + ", " + Decimal(value.z);
}

// Windows-1252 for the description of wide text; what the code page cannot show becomes '?'.
char ToWindows1252(char16_t unit)
{
    // Units below 0x80, and units from 0xA0 to 0xFF, keep their value as a single byte. Everything
    // else is looked up in the 32-slot table, where the slot index plus 0x80 gives the byte.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i) {
        // Zero slots never match. Any unit found nowhere, including every surrogate, becomes '?'.
        if (kHigh[i] != 0 && kHigh[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

NetPacketDescriber::NetPacketDescriber(NetPacket* packet, bool offsetMode) : packet_(packet), offsetMode_(offsetMode)
{
    const NetPacketHeader& header = packet_->GetHeader();
    // The header block is a heading with no bytes, then the wire fields at depth 1 with the two
    // auth values at depth 0, closed by an empty line that also takes no bytes.
    Heading("PacketHeader:", 0);
    // With a packet size of 40 the line is "    PacketSize: 40\r\n", 20 characters long, and
    // covers bytes 0 to 4. Offset mode therefore adds "20,4,0,20,16,".
    InsertDescription("PacketSize: ", SignedDecimal(static_cast<int>(header.GetPacketSize())), 4, 1);
    InsertDescription("PacketType: ", GetPacketTypeAsText(header.GetPacketType()), 4, 1);
    InsertDescription("HostID: ", SignedDecimal(header.GetHostID()), 4, 1);
    InsertDescription("Sequence Number: ", SignedDecimal(static_cast<int>(header.GetSequenceNumber())), 4, 1);
    InsertDescription("IsOutOfBand: ", header.IsOutOfBand() ? "true" : "false", 1, 1);
    InsertDescription("Auth0: ", SignedDecimal(static_cast<int>(header.GetAuth0())), 4, 0);
    InsertDescription("Auth1: ", SignedDecimal(static_cast<int>(header.GetAuth1())), 4, 0);
    InsertDescription("", "", 0, 0);
}

void NetPacketDescriber::InsertDescription(const std::string& label, const std::string& value, int byteSize, int depth)
{
    // Four spaces per depth level; a negative depth indents like zero.
    const std::string indent(static_cast<std::size_t>(depth > 0 ? depth : 0) * 4, ' ');
    const std::string line = indent + label + value + "\r\n";
    text_ += line;
    const int lineLength = static_cast<int>(line.size());
    int start = -1;
    int end = -1;
    // Only an entry with a value claims byteSize bytes. Headings and blank lines keep start and
    // end at -1 and leave the running offset unchanged.
    if (!value.empty()) {
        start = runningOffset_;
        end = runningOffset_ + byteSize;
        runningOffset_ = end;
    }
    if (!offsetMode_)
        return;
    // The five numbers are: line length, end offset, start offset, line length again, and the
    // column where the value starts (indent plus label).
    std::string numbers = SignedDecimal(lineLength) + ",";
    if (value.empty()) {
        numbers += "-1,-1,-1,-1,";
    } else {
        numbers += SignedDecimal(end) + "," + SignedDecimal(start) + "," + SignedDecimal(lineLength) + "," +
                   SignedDecimal(static_cast<long long>(indent.size() + label.size())) + ",";
    }
    // Inserted at the front, so the newest entry's numbers come first while its line comes last.
    text_.insert(0, numbers);
    // This counts numbers, not entries: five per line.
    offsetCount_ += 5;
}

void NetPacketDescriber::Heading(const std::string& label, int depth)
{
    InsertDescription(label, "", 0, depth);
}

void NetPacketDescriber::Describe(const std::string& label, unsigned int value, int depth)
{
    InsertDescription(label, SignedDecimal(static_cast<int>(value)), 4, depth);
}

void NetPacketDescriber::Describe(const std::string& label, int value, int depth)
{
    InsertDescription(label, SignedDecimal(value), 4, depth);
}

void NetPacketDescriber::Describe(const std::string& label, const SmartObjectId& value, int depth)
{
    InsertDescription(label, SignedDecimal(static_cast<int>(value.GetId())), 4, depth);
}

void NetPacketDescriber::Describe(const std::string& label, char value, int depth)
{
    // Cast through signed char, so byte 0xFF prints as -1 whatever the signedness of char on the
    // platform.
    InsertDescription(label, SignedDecimal(static_cast<signed char>(value)), 1, depth);
}

void NetPacketDescriber::Describe(const std::string& label, float value, int depth)
{
    InsertDescription(label, Decimal(value), 4, depth);
}

void NetPacketDescriber::Describe(const std::string& label, const Vec3& value, int depth)
{
    // Three 4-byte floats, hence 12 bytes.
    InsertDescription(label, Triple(value), 12, depth);
}

void NetPacketDescriber::Describe(const std::string& label, const WorldVec3& value, int depth)
{
    // Without region resolution only a placeholder is written, but it still takes 16 bytes so
    // later offsets stay in step.
    if (!CanResolveNetworkRegions()) {
        InsertDescription(label, "WorldVec3 class cannot be deserialized.", 16, depth);
        return;
    }
    std::string text = Triple(value.GetRegionPosition());
    if (value.GetRegion() == nullptr) {
        text += " Invalid Region";
    } else {
        const unsigned int index = RegionToNetworkIndex(value.GetRegion());
        // An index equal to kNoNetworkRegion prints as -1.
        text += " Region " + SignedDecimal(index == kNoNetworkRegion ? -1 : static_cast<int>(index));
    }
    InsertDescription(label, text, 16, depth);
}

void NetPacketDescriber::Describe(const std::string& label, const WorldCoords& value, int depth)
{
    if (!CanResolveNetworkRegions()) {
        // The placeholder claims 52 bytes, the same total the full path adds up: 16 for the origin
        // plus 12 for each of the three axes.
        InsertDescription(label, "WorldCoords class cannot be deserialized", 52, depth);
        return;
    }
    const Coords frame = value.GetRegionCoords();
    // The heading itself takes no bytes; the four lines beneath it carry them.
    Heading(label, depth);
    Describe("Origin: ", value.GetOrigin(), depth + 1);
    Describe("xAxis: ", frame.xAxis, depth + 1);
    Describe("yAxis: ", frame.yAxis, depth + 1);
    Describe("zAxis: ", frame.zAxis, depth + 1);
}

void NetPacketDescriber::Describe(const std::string& label, const Plane& value, int depth)
{
    const std::string text = "(" + Decimal(value.normal.x) + "," + Decimal(value.normal.y) + "," +
                             Decimal(value.normal.z) + "," + Decimal(value.d) + ")";
    // Four floats, 16 bytes.
    InsertDescription(label, text, 16, depth);
}

void NetPacketDescriber::Describe(const std::string& label, const Coords& value, int depth)
{
    Heading(label, depth);
    Describe("Origin: ", value.origin, depth + 1);
    Describe("xAxis: ", value.xAxis, depth + 1);
    Describe("yAxis: ", value.yAxis, depth + 1);
    Describe("zAxis: ", value.zAxis, depth + 1);
}

void NetPacketDescriber::Describe(const std::string& label, PACKET_TYPE value, int depth)
{
    InsertDescription(label, GetPacketTypeAsText(value), 4, depth);
}

void NetPacketDescriber::Describe(const std::string& label, in_addr value, int depth)
{
    // The buffer starts zeroed, so if inet_ntop fails the value is empty and the entry takes no
    // bytes.
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, buffer, sizeof buffer);
    InsertDescription(label, buffer, 4, depth);
}

void NetPacketDescriber::Describe(const std::string& label, bool value, int depth)
{
    InsertDescription(label, value ? "true" : "false", 1, depth);
}

void NetPacketDescriber::Describe(const std::string& label, const std::string& value, int depth)
{
    // The byte size is the raw length plus four, taken from the unconverted text, so whatever
    // PrintableText does to the shown text does not change it.
    InsertDescription(label, PrintableText(value), static_cast<int>(value.size()) + 4, depth);
}

void NetPacketDescriber::Describe(const std::string& label, const std::u16string& value, int depth)
{
    std::string narrow;
    narrow.reserve(value.size());
    // One byte per UTF-16 unit, so a surrogate pair becomes two '?'.
    for (const char16_t unit : value)
        narrow.push_back(ToWindows1252(unit));
    // Two bytes per unit plus four: a 5-unit name takes 14 bytes.
    InsertDescription(label, PrintableText(narrow), static_cast<int>(value.size()) * 2 + 4, depth);
}

void NetPacketDescriber::Describe(NetPacket* other, bool offsetMode)
{
    // The other packet builds its description with its own running offset starting at 0.
    const std::string otherText = other->GetPacketDescription(offsetMode);
    if (!offsetMode) {
        // Without offset mode the text is appended as it comes, including its own leading count.
        text_ += otherText;
        return;
    }
    // "<count>,<numbers>,...,<lines>": read the count, then that many numbers.
    std::size_t position = 0;
    auto readNumber = [&](long long& number) {
        const std::size_t comma = otherText.find(',', position);
        if (comma == std::string::npos)
            return false;
        const auto result = std::from_chars(otherText.data() + position, otherText.data() + comma, number);
        if (result.ec != std::errc() || result.ptr != otherText.data() + comma)
            return false;
        position = comma + 1;
        return true;
    };
    long long count = 0;
    // A missing or negative count means there is no offset block to shift, so the text is appended
    // unchanged.
    if (!readNumber(count) || count < 0) {
        text_ += otherText;
        return;
    }
    // Nested start and end offsets are shifted by how far this description has got. For example,
    // with a base of 25, an entry at bytes 0–4 of the other packet becomes 25–29.
    const int base = runningOffset_;
    std::string groups;
    for (long long group = 0; group < count / 5; ++group) {
        long long numbers[5];
        for (long long& number : numbers) {
            if (!readNumber(number))
                return; // a description of our own making is never cut short
        }
        // The span (end minus start) is taken before shifting. -1 minus -1 gives 0 for entries
        // without bytes, and the running offset grows by the sum of the spans.
        const long long span = numbers[1] - numbers[2];
        if (numbers[1] != -1)
            numbers[1] += base;
        if (numbers[2] != -1)
            numbers[2] += base;
        runningOffset_ += static_cast<int>(span);
        // Line length and value column are copied unchanged.
        for (const long long number : numbers)
            groups += SignedDecimal(number) + ",";
    }
    offsetCount_ += static_cast<int>(count);
    // The shifted groups go to the front like local ones. The other packet's lines, which are all
    // the text after its last number read, go to the end.
    text_.insert(0, groups);
    text_ += otherText.substr(position);
}

std::string NetPacketDescriber::GetDescription()
{
    // Without offset mode the count stays 0, so the text starts with "0,".
    text_.insert(0, SignedDecimal(offsetCount_) + ",");
    return text_;
}

} // namespace GAME
