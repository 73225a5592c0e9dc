// Arbitrary bytes as text: tokens, lines and delimited tokens never read past the text, each
// loop ends, and a text record made of the bytes answers its getters.
#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes are copied into a heap block of exactly their size, so any read past the text
    // lands outside it.
    const std::vector<char> text(data, data + size);
    const auto length = static_cast<unsigned int>(text.size());
    {
        // The third argument follows the length's parity, so inputs reach both of its settings.
        GAME::BasicTextParser<char> parser(text.data(), length, size % 2 == 0);
        parser.DefineSymbol("DEFINED");
        // Each loop must advance to the end; a call that stops consuming never ends and shows as a
        // time-out.
        while (!parser.AtEnd())
            parser.NextToken();
    }
    {
        GAME::BasicTextParser<char> parser(text.data(), length);
        while (!parser.AtEnd())
            parser.GetLine();
    }
    {
        GAME::BasicTextParser<char> parser(text.data(), length);
        while (!parser.AtEnd()) {
            parser.ReadDelimitedToken('(', ')', true);
            parser.ReadDelimitedToken(0, ';', false);
        }
    }
    {
        // An odd final byte is dropped; each pair is read low byte first, so 0x41 0x00 gives unit
        // 0x0041.
        std::vector<char16_t> units(text.size() / 2);
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
        GAME::BasicTextParser<char16_t> parser(units.data(), static_cast<unsigned int>(units.size()), true);
        while (!parser.AtEnd())
            parser.NextToken();
    }
    GAME::LoadTable table;
    // Deserialize gets its own parser, which starts at the beginning of the text.
    GAME::BasicTextParser<char> parser(text.data(), length);
    table.Deserialize(parser);
    std::vector<int> ints;
    std::vector<float> reals;
    std::vector<std::string> values;
    // The indexed getters ask for elements 5 and 1, which short or missing arrays lack.
    for (const char* key : {"Class", "a", "value", "x"}) {
        table.GetValue(key, "");
        table.GetInt(key, 0);
        table.GetFloat(key, 0.0f);
        table.GetBool(key, false);
        table.GetArrayInt(key, ints);
        table.GetArrayReal(key, reals);
        table.GetArrayValue(key, values);
        table.GetArrayInt(key, 5, 0);
        table.GetArrayValue(key, 1, "");
        table.GetNumElementsForField(key);
    }
    return 0;
}
