#pragma once

#include "net/NetworkSettings.h"

namespace GAME::TestSupport {

// Settings that keep a test's or benchmark's managers to loopback and to ports nobody else uses.
inline NetworkSettings LoopbackSettings(int queryPort)
{
    NetworkSettings settings;
    settings.controlPort = 0;
    settings.lanQueryPort = queryPort;
    settings.firstLinkPort = 0;
    settings.localAddress = "127.0.0.1";
    settings.broadcastAddress = "127.0.0.1";
    return settings;
}

} // namespace GAME::TestSupport
