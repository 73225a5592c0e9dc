// Arbitrary plain bytes as the list master's stream after its header: the fuzz target plays the
// master, enciphering them as it would, and hands them to the list in pieces whose size the first
// byte picks (its bit 0x80 asks for a messages-only stream). Whatever the bytes, the list keeps to
// its buffer and its limits, and frees every record.
#include "online/OnlineConfig.h"
#include "online/browser/ListStreamCipher.h"
#include "online/browser/MasterList.h"
#include "online/browser/StringInterning.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const bool configured = [] {
        GAME::OnlineConfig config;
        config.maxListServers = 500;
        GAME::SetOnlineConfig(config);
        return true;
    }();
    (void)configured;
    {
        std::unique_ptr<GAME::MasterList> list = GAME::MasterList::Create("fuzz", "fuzz", "secret", 0, true, nullptr, nullptr);
        const unsigned char challenge[8] = {'!', '"', '#', '$', '%', '&', '(', ')'};
        list->ExpectStream((data[0] & 0x80) != 0 ? GAME::MasterList::kNoServerList : 0, challenge);
        // Header: L = 0 (two bytes), options 0x80 0x00 overlapping, no server challenge.
        std::vector<unsigned char> stream = {0xEC, 0xEA ^ 0};
        std::vector<unsigned char> plain(data + 1, data + size);
        GAME::ListStreamCipher cipher;
        cipher.KeyFromChallenges(challenge, nullptr, 0, "secret");
        cipher.Encrypt(plain.data(), plain.size());
        stream.insert(stream.end(), plain.begin(), plain.end());
        const std::size_t piece = 1 + (data[0] & 0x7F);
        for (std::size_t at = 0; at < stream.size() && list->GetState() != GAME::MasterList::kIdle; at += piece) {
            const std::size_t length = std::min(piece, stream.size() - at);
            // Each piece in a block of its own size: ASan sees any read past it.
            const std::vector<unsigned char> chunk(stream.begin() + static_cast<long>(at),
                                                   stream.begin() + static_cast<long>(at + length));
            list->Feed(chunk.data(), chunk.size());
        }
        if (list->ServerCount() > 500)
            std::abort();
    }
    if (GAME::StringInterning::Count() != 0)
        std::abort();
    return 0;
}
