/*
 * Splits an http or https address into scheme, port, host and path, and rebuilds an absolute
 * address from a redirect's Location. Parse fills `out` as it goes, so a false return can leave
 * some fields set.
 */
#include "online/http/HttpUrl.h"

#include <algorithm>
#include <charconv>

namespace GAME {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool IsControl(unsigned char c)
{
    // The 0x21 bound includes the space, so a host with a space is refused.
    return c < 0x21 || c == 0x7F;
}

} // namespace

bool HttpUrl::Parse(std::string_view text, HttpUrl& out)
{
    if (StartsWithNoCase(text, "https://")) {
        out.secure = true;
        out.port = 443;
        text.remove_prefix(8);
    } else if (StartsWithNoCase(text, "http://")) {
        out.secure = false;
        out.port = 80;
        text.remove_prefix(7);
    } else {
        return false;
    }

    const std::size_t hostEnd = text.find_first_of(":/");
    const std::string_view host = text.substr(0, hostEnd);
    if (host.empty())
        return false;
    for (const char c : host)
        if (IsControl(static_cast<unsigned char>(c)))
            return false;
    text.remove_prefix(host.size());

    if (!text.empty() && text.front() == ':') {
        text.remove_prefix(1);
        const std::size_t portEnd = std::min(text.find('/'), text.size());
        const std::string_view digits = text.substr(0, portEnd);
        int port = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
            return false;
        out.port = port;
        text.remove_prefix(portEnd);
    }

    out.host.assign(host);
    out.path = text.empty() ? std::string("/") : std::string(text);
    // Spaces become '+' before the control check, so they alone of the bytes below 0x21 pass.
    for (char& c : out.path) {
        if (c == ' ')
            c = '+';
        else if (IsControl(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string HttpUrl::Resolve(std::string_view location) const
{
    // Anything not starting with '/' is returned unchanged, for Parse to accept or refuse.
    if (location.empty() || location.front() != '/')
        return std::string(location);
    char port[8];
    const auto converted = std::to_chars(port, port + sizeof port, this->port);
    std::string url = secure ? "https://" : "http://";
    url += host;
    url += ':';
    url.append(port, converted.ptr);
    url += location;
    return url;
}

} // namespace GAME
