/*
 * Makes new random ids and moves ids to and from binary streams. Generate shapes 16 secure random
 * bytes into GUID fields with version and variant bits set. Read and Write both go from word 3
 * down to word 0, so an id written here reads back unchanged.
 */
#include "core/objects/UniqueId.h"

#include "core/system/SecureRandom.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

namespace {

unsigned int BigEndian(const unsigned char* bytes)
{
    return (static_cast<unsigned int>(bytes[0]) << 24) | (static_cast<unsigned int>(bytes[1]) << 16) |
           (static_cast<unsigned int>(bytes[2]) << 8) | bytes[3];
}

} // namespace

UniqueId UniqueId::Generate()
{
    // A GUID: Data1 (32 bits), Data2 and Data3 (16 bits each), Data4 (8 bytes).
    unsigned char bytes[16];
    GetSecureRandomBytes(bytes, sizeof bytes);
    const unsigned int data1 = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<unsigned int>(bytes[3]) << 24);
    const unsigned int data2 = bytes[4] | (bytes[5] << 8);
    const unsigned int data3 = ((bytes[6] | (bytes[7] << 8)) & 0x0FFF) | 0x4000; // version 4
    unsigned char* data4 = bytes + 8;
    data4[0] = static_cast<unsigned char>((data4[0] & 0x3F) | 0x80); // RFC 4122 variant

    // Word 1 holds Data2 in its high half and Data3 in its low half. Words 2 and 3 take Data4's
    // bytes high byte first.
    return UniqueId(data1, (data2 << 16) | data3, BigEndian(data4), BigEndian(data4 + 4));
}

void UniqueId::Read(BinaryReader& reader)
{
    for (int i = 3; i >= 0; --i)
        words_[i] = reader.ReadUInt32();
}

void UniqueId::Write(BinaryWriter& writer) const
{
    for (int i = 3; i >= 0; --i)
        writer.WriteUInt32(words_[i]);
}

} // namespace GAME
