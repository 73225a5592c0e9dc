#include "core/objects/TrackerProperty.h"

#include <locale>
#include <sstream>

namespace GAME {

void TrackerProperty::ToString(std::string& out) const
{
    std::ostringstream stream;
    // Statistics read the same whatever locale the host chose.
    stream.imbue(std::locale::classic());
    Write(stream);
    out = stream.str();
}

} // namespace GAME
