#include "core/math/Vec3.h"

#include <cctype>
#include <cstdlib>
#include <locale.h>

namespace GAME {

namespace {

const char* SkipSpace(const char* p)
{
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// One float as a scan would read it, always in the C locale; null when there is none.
const char* ReadFloat(const char* p, float& value)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    const float parsed = strtof_l(p, &end, cLocale);
    if (end == p)
        return nullptr;
    value = parsed;
    return end;
}

} // namespace

Vec3& Vec3::Parse(const char* text)
{
    const char* p = SkipSpace(text);
    if (*p != '(')
        return *this;
    ++p;
    float* const components[3] = {&x, &y, &z};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            p = SkipSpace(p);
            if (*p != ',')
                return *this;
            ++p;
        }
        p = ReadFloat(p, *components[i]);
        if (p == nullptr)
            return *this;
    }
    return *this;
}

} // namespace GAME
