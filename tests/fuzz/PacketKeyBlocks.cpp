// Arbitrary bytes as the key-exchange blocks of a connect request: a parameter block and a peer
// public key block are refused or used, never read beyond the input.
#include "net/link/DiffieHellmanSession.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::DiffieHellmanSession local;
    const std::vector<unsigned char> block(data, data + size);
    std::vector<unsigned char> secret;
    local.ComputeSharedKey(block.data(), block.size(), secret);
    // Groups cost a key generation each: keep the ones tried small.
    if (size <= 160) {
        GAME::DiffieHellmanSession fromPeer(block.data(), block.size());
        std::vector<unsigned char> out;
        fromPeer.WriteParameters(out);
    }
    const unsigned char* at = block.data();
    std::vector<unsigned char> magnitude;
    while (GAME::DiffieHellmanSession::ReadNumber(at, block.data() + block.size(), magnitude)) {
    }
    return 0;
}
