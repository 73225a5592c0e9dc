#include "core/objects/Name.h"

#include "core/system/SystemFunctions.h"

#include <cstring>

#include <openssl/evp.h>

namespace GAME {

const Name Name::noName;

namespace {

// Fetched once: implicit fetching on every digest is slow in OpenSSL 3. Never freed, so that
// names can be made during static destruction.
const EVP_MD* Md5()
{
    static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md5;
}

} // namespace

Name Name::Create(const char* text)
{
    const char* bytes = text != nullptr ? text : "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Without the digest every name would be the zero name and all of them equal: records,
    // styles and passes would silently stand for one another. Nothing can run like that.
    if (Md5() == nullptr || EVP_Digest(bytes, std::strlen(bytes), digest, &length, Md5(), nullptr) != 1 ||
        length != 16)
        ShowFatalErrorAndExit(u"The MD5 digest is not available: names cannot be made.");
    Name name;
    for (int i = 0; i < 4; ++i) {
        name.words_[i] = static_cast<unsigned int>(digest[i * 4]) | (static_cast<unsigned int>(digest[i * 4 + 1]) << 8) |
                         (static_cast<unsigned int>(digest[i * 4 + 2]) << 16) |
                         (static_cast<unsigned int>(digest[i * 4 + 3]) << 24);
    }
    return name;
}

} // namespace GAME
