// Arbitrary reply bodies through the four reply parsers of a server record: the first byte picks
// the parser (and, for basic replies, the key ids); nothing is read past the body, and the record's
// strings all go with it.
#include "online/browser/ServerRecord.h"
#include "online/browser/StringInterning.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Bodies arrive in a heap block of exactly their size, so ASan sees any read past them.
    const std::vector<unsigned char> body(data + 1, data + size);
    {
        std::unique_ptr<GAME::ServerRecord> record = GAME::ServerRecord::Create(0x0100007F, 0x3930);
        if (record == nullptr)
            return 0;
        bool flag = false;
        const unsigned char ids[] = {1, 5, 8, 10, 50, 200, 253, data[0]};
        switch (data[0] % 4) {
        case 0:
            record->ParseFullReply(body.data(), body.size());
            break;
        case 1:
            // Several datagrams of one split reply.
            record->ParseSplitReply(body.data(), body.size(), flag);
            record->ParseSplitReply(body.data(), body.size() / 2, flag);
            break;
        case 2:
            record->ParseBasicReply(body.data(), body.size(), ids, data[0] % 9);
            break;
        default:
            record->ParseTextReply(body.data(), body.size(), flag);
            break;
        }
        record->GetValueInt("numplayers", 0);
        record->GetValueInt("player_0", 0);
    }
    if (GAME::StringInterning::Count() != 0)
        std::abort();
    return 0;
}
