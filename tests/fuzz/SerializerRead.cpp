// Arbitrary bytes as a serializer stream: the first byte chooses the fast or the verbose form,
// the rest is read into registered variables and then through the stream operators. Reading
// stays within the data and ends.
#include "data/streams/BinaryReader.h"
#include "data/streams/Serializer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool fast = (data[0] & 1) != 0;
    std::string name;
    std::string title;
    int level = 0;
    unsigned int gold = 0;
    float speed = 0.0f;
    bool alive = false;
    GAME::Serializer serializer;
    serializer.Register("name", name);
    serializer.Register("level", level);
    serializer.Register("gold", gold);
    serializer.Register("speed", speed);
    serializer.Register("alive", alive);
    serializer.Register("title", title);

    GAME::BinaryReader reader(data + 1, size - 1);
    serializer.Deserialize(reader, fast);
    int extra = 0;
    std::string text;
    serializer << extra << text << alive;
    if (reader.Tell() > reader.GetSize())
        std::abort();
    return 0;
}
