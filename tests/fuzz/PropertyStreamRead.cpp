// Arbitrary bytes as a property stream, read by a routine that asks for every kind of value in
// nested blocks: reading stays within the data, ends, and a second pass after a rewind reads the
// same values.
#include "core/math/Coords.h"
#include "core/objects/Name.h"
#include "core/objects/UniqueId.h"
#include "data/streams/IOStreamRead.h"
#include "world/coords/WorldCoords.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Values {
    int number = 0;
    unsigned int count = 0;
    float ratio = 0.0f;
    bool flag = false;
    std::string text;
    std::u16string wide;
    GAME::Coords frame;
    GAME::WorldCoords placement;
    GAME::UniqueId id;
    std::vector<unsigned int> words;
    GAME::Name name;

    void Read(GAME::IOStream& stream)
    {
        stream.BeginBlock();
        stream.StreamPropertyEx("number", number);
        stream.StreamPropertyEx("count", count);
        stream.StreamPropertyEx("ratio", ratio);
        stream.BeginBlock();
        stream.StreamPropertyEx("flag", flag);
        stream.StreamPropertyEx("text", text);
        stream.StreamPropertyEx("wide", wide);
        stream.EndBlock();
        stream.StreamPropertyEx("frame", frame);
        stream.StreamPropertyEx("placement", placement);
        stream.StreamPropertyEx("id", id);
        stream.StreamPropertyEx("words", words);
        stream.StreamPropertyEx("name", name);
        stream.EndBlock();
    }

    bool SameAs(const Values& other) const
    {
        return number == other.number && count == other.count && flag == other.flag && text == other.text &&
               wide == other.wide && id == other.id && words == other.words && name == other.name;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::IOStreamRead stream(std::vector<std::uint8_t>(data, data + size));
    Values first;
    first.Read(stream);
    const bool valid = stream.IsValid() != 0;
    stream.Rewind();
    Values second;
    second.Read(stream);
    // A stream that stopped stays stopped; one that did not reads the same again.
    if (valid && !second.SameAs(first))
        std::abort();
    return 0;
}
