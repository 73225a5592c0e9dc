/*
 * Default behaviour for every packet type: the base writes no payload, reads only the header,
 * accepts every host, and owns the outgoing and received byte buffers.
 */
#include "net/packets/NetPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetworkPacketCreatorBase.h"

namespace GAME {

NetPacket::NetPacket(PACKET_TYPE type)
{
    header_.SetPacketType(type);
}

NetPacket::~NetPacket() = default;

unsigned int NetPacket::PrepareOutBuffer()
{
    // Zero bytes: types that carry fields override this to build their datagram.
    return 0;
}

unsigned char* NetPacket::GetOutBuffer()
{
    return outBuffer_.empty() ? nullptr : outBuffer_.data();
}

unsigned int NetPacket::GetOutBufferSize() const
{
    return static_cast<unsigned int>(outBuffer_.size());
}

bool NetPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    // Only the header is read, so a null pointer or fewer than 20 bytes makes the result false.
    NetPacketInBuffer in(&header_, data, size);
    return in.IsValid();
}

std::string NetPacket::GetPacketDescription(bool)
{
    return "Description Not Available";
}

bool NetPacket::CheckObjects(int)
{
    return true;
}

void NetPacket::FinishObjectProcessing() {}

void NetPacket::CreateOutBuffer(unsigned int size)
{
    // assign discards any earlier contents, so a second call leaves only the new zeroed buffer.
    outBuffer_.assign(size, 0);
}

std::unique_ptr<NetPacket> NetPacket::CreatePacket(PACKET_TYPE type) const
{
    // A packet that was never given a creator yields null for every type.
    if (creator_ == nullptr)
        return nullptr;
    return creator_->CreatePacket(type);
}

} // namespace GAME
