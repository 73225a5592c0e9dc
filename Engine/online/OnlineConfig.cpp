/*
 * Holds the process's online settings in one function-local static and expands a host-name
 * pattern's {game} and {index} markers into a caller's buffer.
 */
#include "online/OnlineConfig.h"

#include <charconv>
#include <cstring>

namespace GAME {

namespace {

OnlineConfig& Config()
{
    static OnlineConfig config;
    return config;
}

} // namespace

void SetOnlineConfig(const OnlineConfig& config)
{
    Config() = config;
}

const OnlineConfig& GetOnlineConfig()
{
    return Config();
}

bool FormServiceHostName(const std::string& pattern, const char* gameName, int index, char* out, std::size_t outBytes)
{
    if (outBytes == 0)
        return false;
    std::string name;
    char number[16];
    // Sixteen bytes hold any 32-bit int's decimal text, so the conversion succeeds.
    const auto converted = std::to_chars(number, number + sizeof number, index);
    const std::string_view indexText(number, static_cast<std::size_t>(converted.ptr - number));
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern.compare(at, 6, "{game}") == 0) {
            name += gameName != nullptr ? gameName : "";
            at += 6;
        } else if (pattern.compare(at, 7, "{index}") == 0) {
            name += indexText;
            at += 7;
        } else {
            name += pattern[at++];
        }
    }
    // Too long: the buffer is left an empty string, so a caller never reads a partial name.
    if (name.size() + 1 > outBytes) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

} // namespace GAME
