#include "net/NetworkShim.h"

#include "core/Engine.h"
#include "core/TimeSystem.h"
#include "entities/ActorConfigCommand.h"
#include "net/ConnectionManager.h"
#include "net/NetPacket.h"

namespace GAME {

void NetworkShim::SendConfigCommand(std::unique_ptr<ActorConfigCommand> command)
{
    if (command == nullptr || !command->SupportsNetwork())
        return;
    const std::unique_ptr<NetPacket> packet(command->GetNetPacket());
    ConnectionManager* connections = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
    if (packet == nullptr || connections == nullptr)
        return;
    packet->GetHeader().SetSendTime(static_cast<unsigned int>(GetMachineTime()));
    connections->SendPacketToServer(*packet);
}

} // namespace GAME
