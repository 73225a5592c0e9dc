// Arbitrary datagrams to a reporting server, as from a client or the master: the first byte
// chooses the option byte (query verification on or off) and whether the packet carries the
// instance's key. Replies go to a loopback port where nothing listens.
#include "online/QueryReport.h"
#include "online/QueryReportInstance.h"
#include "online/PlatformSocket.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void ServerKey(int keyId, GAME::QueryReportBuffer* buffer, void*)
{
    GAME::QueryReportAppendInt(buffer, keyId);
}

void PlayerKey(int keyId, int index, GAME::QueryReportBuffer* buffer, void*)
{
    const std::string value = "player " + std::to_string(index) + std::string(static_cast<std::size_t>(keyId % 40), 'x');
    GAME::QueryReportAppendText(buffer, value.c_str());
}

void KeyList(int keyType, GAME::QueryReportKeyBuffer* keys, void*)
{
    for (int id = 1 + keyType; id < 30; id += 3)
        GAME::QueryReportAddKeyId(keys, id);
}

int Count(int keyType, void*)
{
    return keyType == 1 ? 64 : 3;
}

void Error(int, const char16_t* text, void*)
{
    for (; *text != 0; ++text) {
        if (*text < 0x20)
            __builtin_trap();
    }
}

void Nat(int, void*) {}

GAME::QueryReportInstance* Instance()
{
    static GAME::QueryReportInstance* instance = [] {
        GAME::QueryReportInstance* made = nullptr;
        GAME::QueryReportStart(&made, "127.0.0.1", 0, "fuzzgame", "secret", false, true, &ServerKey, &PlayerKey,
                               &PlayerKey, &KeyList, &Count, &Error, nullptr);
        GAME::QueryReportSetNatNegotiationCallback(made, &Nat);
        return made;
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::QueryReportInstance* instance = Instance();
    if (instance == nullptr || size == 0)
        return 0;
    // The option byte arrives with a challenge: send one (with the tail 80... or 00...) first.
    const bool verify = (data[0] & 0x01) != 0;
    const sockaddr_in from = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), 9);
    std::string challenge = "\xFE\xFD\x01";
    challenge.append(reinterpret_cast<const char*>(instance->GetInstanceKey()), 4);
    challenge += verify ? "ABCDEF807F0000010009" : "ABCDEF007F0000010009";
    challenge += '\0';
    instance->HandleDatagram(reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), from);

    std::vector<unsigned char> datagram(data + 1, data + size);
    if ((data[0] & 0x02) != 0 && datagram.size() >= 7)
        std::memcpy(datagram.data() + 3, instance->GetInstanceKey(), 4);
    // Received datagrams are at most 255 bytes and NUL-terminated.
    if (datagram.size() > 255)
        datagram.resize(255);
    datagram.push_back(0);
    instance->HandleDatagram(datagram.data(), datagram.size() - 1, from);
    return 0;
}
