/*
 * Returns the copy with bytes below 0x20 and 0x7F replaced by '?', and all other bytes unchanged.
 */
#include "net/encoding/PrintableText.h"

namespace GAME {

std::string PrintableText(std::string text)
{
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return text;
}

} // namespace GAME
