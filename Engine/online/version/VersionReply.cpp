/*
 * Parses the version service's backslash-delimited reply into a VersionReply. Parse bounds the
 * text, ReadValue finds one key and copies its value into a fixed buffer, and ValueAsNumber reads
 * such a value as a clamped int.
 */
#include "online/version/VersionReply.h"

#include <climits>
#include <cstring>
#include <string>

namespace GAME {

bool VersionReply::ReadValue(std::string_view reply, std::string_view key, char (&out)[kValueBytes])
{
    out[0] = '\0';
    std::string pattern;
    pattern.reserve(key.size() + 2);
    pattern += '\\';
    pattern += key;
    pattern += '\\';
    // The key must have a backslash on both sides, so "newver" does not match inside
    // "\newvername\"; the first match wins. In "\newver\1\newvername\1.02", key "newver" gives
    // "1".
    const std::size_t found = reply.find(pattern);
    if (found == std::string_view::npos)
        return false;
    std::string_view value = reply.substr(found + pattern.size());
    value = value.substr(0, value.find('\\'));
    // A longer value is cut to 255 bytes so that the NUL always fits.
    const std::size_t copied = value.size() < kValueBytes - 1 ? value.size() : kValueBytes - 1;
    std::memcpy(out, value.data(), copied);
    out[copied] = '\0';
    return true;
}

int VersionReply::ValueAsNumber(const char* value)
{
    while (*value == ' ' || *value == '\t')
        ++value;
    const bool negative = *value == '-';
    if (*value == '-' || *value == '+')
        ++value;
    long long number = 0;
    // Digits stop adding once the number passes INT_MAX, so a long digit string cannot overflow;
    // "99999999999" gives INT_MAX, and with a minus sign INT_MIN.
    for (; *value >= '0' && *value <= '9'; ++value)
        if (number <= INT_MAX)
            number = number * 10 + (*value - '0');
    if (negative)
        number = -number;
    return number > INT_MAX ? INT_MAX : (number < INT_MIN ? INT_MIN : static_cast<int>(number));
}

VersionReply VersionReply::Parse(const char* text, std::size_t length)
{
    VersionReply reply;
    if (text == nullptr)
        return reply;
    const std::string_view whole(text, strnlen(text, length));
    char value[kValueBytes];
    // Nothing else is read unless newver is a nonzero number, so without it every field keeps its
    // default.
    if (!ReadValue(whole, "newver", value) || ValueAsNumber(value) == 0)
        return reply;
    reply.newVersion = true;
    reply.lockout = ReadValue(whole, "lockout", value) && ValueAsNumber(value) != 0;
    reply.fpFileId = ReadValue(whole, "fpfileid", value) ? ValueAsNumber(value) : 0;
    ReadValue(whole, "newvername", reply.newVersionName);
    ReadValue(whole, "dlurl", reply.downloadUrl);
    return reply;
}

} // namespace GAME
