// Arbitrary bytes as a version service's reply: values stay within 255 bytes and NUL-terminated,
// nothing but "no new version" comes from a reply without a non-zero "newver", and the text ends
// at its first NUL.
#include "online/version/VersionReply.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const GAME::VersionReply reply = GAME::VersionReply::Parse(text, size);
    if (strnlen(reply.newVersionName, sizeof reply.newVersionName) >= sizeof reply.newVersionName ||
        strnlen(reply.downloadUrl, sizeof reply.downloadUrl) >= sizeof reply.downloadUrl)
        std::abort();
    if (!reply.newVersion && (reply.lockout || reply.fpFileId != 0 || reply.newVersionName[0] != '\0' ||
                              reply.downloadUrl[0] != '\0'))
        std::abort();
    if (std::strchr(reply.newVersionName, '\\') != nullptr || std::strchr(reply.downloadUrl, '\\') != nullptr)
        std::abort();
    // What follows a NUL is not part of the reply.
    const std::size_t textLength = strnlen(text, size);
    if (textLength < size) {
        const GAME::VersionReply cut = GAME::VersionReply::Parse(text, textLength);
        if (cut.newVersion != reply.newVersion || cut.fpFileId != reply.fpFileId ||
            std::strcmp(cut.downloadUrl, reply.downloadUrl) != 0)
            std::abort();
    }
    return 0;
}
