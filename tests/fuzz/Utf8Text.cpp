// Arbitrary bytes as UTF-8 text: decoding never reads past the input and re-encoding the result
// gives text that decodes to the same characters.
#include "core/text/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string wide = GAME::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string utf8 = GAME::Utf16ToUtf8(wide);
    if (GAME::Utf8ToUtf16(utf8) != wide)
        std::abort();
    return 0;
}
