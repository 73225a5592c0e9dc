#pragma once

#include "core/EngineApi.h"
#include "net/packets/PacketTypes.h"

#include <netinet/in.h>

#include <string>

namespace GAME {

class NetPacket;
class WorldCoords;
class WorldVec3;
struct Coords;
struct Plane;
struct Vec3;
class SmartObjectId;

// Builds a packet's description for logs and packet viewers: one line per field, starting with
// the header block. In offset mode every entry also records five numbers (line length, end and
// start byte offsets, line length, value column) in front of the lines, so that a viewer can
// match each line to a byte range; the offsets are the running sum of the byte sizes given.
// Main thread; one per description.
class GAME_API NetPacketDescriber {
public:
    NetPacketDescriber(NetPacket* packet, bool offsetMode);

    // Appends "<indent><label><value>\r\n"; an entry with an empty value occupies no bytes.
    void InsertDescription(const std::string& label, const std::string& value, int byteSize, int depth);
    void Heading(const std::string& label, int depth);

    // Numbers print as signed decimals (so unsigned values of 2^31 and above print negative).
    void Describe(const std::string& label, unsigned int value, int depth);
    void Describe(const std::string& label, int value, int depth);
    // A char prints as its signed value, not as the character.
    void Describe(const std::string& label, char value, int depth);
    void Describe(const std::string& label, float value, int depth);
    void Describe(const std::string& label, PACKET_TYPE value, int depth);
    void Describe(const std::string& label, in_addr value, int depth);
    void Describe(const std::string& label, bool value, int depth);
    void Describe(const std::string& label, const std::string& value, int depth);
    void Describe(const std::string& label, const char* value, int depth) { Describe(label, std::string(value), depth); }
    void Describe(const std::string& label, const std::u16string& value, int depth);
    // "x, y, z".
    void Describe(const std::string& label, const Vec3& value, int depth);
    // "x, y, z Region <index in the world>", or "Invalid Region" for a point without one; 16 bytes.
    void Describe(const std::string& label, const WorldVec3& value, int depth);
    // A heading, then the origin and the three axes one level deeper.
    void Describe(const std::string& label, const WorldCoords& value, int depth);
    // "(a,b,c,d)".
    void Describe(const std::string& label, const Plane& value, int depth);
    void Describe(const std::string& label, const Coords& value, int depth);
    // The id as a signed decimal number, 4 bytes (a carried entity's block is not described).
    void Describe(const std::string& label, const SmartObjectId& value, int depth);

    // Merges another packet's description (a packet carried inside this one), shifting its
    // offsets by this description's running offset.
    void Describe(NetPacket* other, bool offsetMode);

    // The count of offset numbers and ",", then the text. The prefix is added to the stored
    // text, so ask once.
    std::string GetDescription();

private:
    NetPacket* packet_; // not owned
    std::string text_;
    int runningOffset_ = 0;
    bool offsetMode_;
    int offsetCount_ = 0;
};

} // namespace GAME
