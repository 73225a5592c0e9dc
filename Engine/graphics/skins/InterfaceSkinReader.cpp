/*
 * Turns skin description text into area records and parses each region's four numbers, touching
 * neither files nor the engine.
 */
#include "graphics/skins/InterfaceSkinReader.h"

#include "core/text/BasicTextParser.h"
#include "core/text/TextUtilities.h"

#include <charconv>
#include <limits>

namespace GAME {

// Numbers fill x, y, w and h in order, stopping at the first that does not read or after the last
// comma; any past four are ignored. Example: "(1, 2, x, 4)" gives Rect(1, 2, 0, 0), and "(5, 6)"
// gives Rect(5, 6, 0, 0).
Rect InterfaceSkinReader::ReadRegion(std::string_view text)
{
    text = TrimSpace(text);
    if (!text.empty() && text.front() == '(')
        text.remove_prefix(1);
    if (!text.empty() && text.back() == ')')
        text.remove_suffix(1);
    float numbers[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (float& number : numbers) {
        const std::size_t comma = text.find(',');
        const std::string_view part = TrimSpace(text.substr(0, comma));
        // Numbers are read in the C locale whatever the host's locale is.
        if (std::from_chars(part.data(), part.data() + part.size(), number).ptr != part.data() + part.size() ||
            part.empty())
            break;
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return Rect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

bool InterfaceSkinReader::Read(std::string_view text, std::vector<AreaText>& areas, std::string& error)
{
    areas.clear();
    error.clear();
    // The parser takes an unsigned int length, so longer text is refused rather than cut short.
    if (text.size() > std::numeric_limits<unsigned int>::max()) {
        error = "the text is too long";
        return false;
    }
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()), true);
    while (!parser.AtEnd()) {
        if (parser.NextToken() != "Area")
            continue;
        if (parser.AtEnd() || parser.NextToken() != "{") {
            error = "\"Area\" is not followed by \"{\"";
            return false;
        }
        AreaText area;
        // Any word that is neither a key nor "}" is passed over one at a time, and a key repeated
        // in a block overwrites its earlier value.
        for (;;) {
            if (parser.AtEnd()) {
                error = "the text ends inside an area";
                return false;
            }
            const std::string key = parser.NextToken();
            if (key == "}")
                break;
            if (key == "name") {
                area.name = parser.NextToken();
            } else if (key == "bitmap") {
                area.bitmap = parser.NextToken();
            } else if (key == "region") {
                area.region = ReadRegion(parser.ReadDelimitedToken('(', ')', true));
            }
        }
        // A nameless block is still read through to its "}" before it is dropped.
        if (!area.name.empty())
            areas.push_back(std::move(area));
    }
    return true;
}

} // namespace GAME
