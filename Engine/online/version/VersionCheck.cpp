#include "online/version/VersionCheck.h"

#include "online/AvailabilityCheck.h"
#include "online/OnlineConfig.h"
#include "online/PlatformMemory.h"
#include "online/PlatformText.h"
#include "online/http/HttpClient.h"
#include "online/http/HttpUrl.h"
#include "online/version/VersionReply.h"

#include <cstdint>
#include <string>

namespace GAME {

namespace {

constexpr std::size_t kQueryBytes = 256;

// The caller's callback, carried through the HTTP request.
struct QueryRecord {
    VersionCheckCallback callback;
    void* param;
};

void AppendEncoded(std::string& out, const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (; *text != '\0'; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

bool OnReply(int, int result, char* buffer, std::int64_t length, void* param)
{
    auto* const record = static_cast<QueryRecord*>(param);
    const VersionReply reply = result == HTTP_OK && buffer != nullptr
                                   ? VersionReply::Parse(buffer, static_cast<std::size_t>(length))
                                   : VersionReply();
    char16_t name[VersionReply::kValueBytes];
    char16_t url[VersionReply::kValueBytes];
    Utf8ToUcs2(reply.newVersionName, name, VersionReply::kValueBytes);
    Utf8ToUcs2(reply.downloadUrl, url, VersionReply::kValueBytes);
    const QueryRecord caller = *record;
    PlatformFree(record);
    caller.callback(reply.newVersion, reply.lockout, name, reply.fpFileId, url, caller.param);
    return true;
}

} // namespace

bool VersionCheckQuery(int productId, const char* versionUniqueId, int distributionId, VersionCheckCallback callback,
                       bool blocking, void* param)
{
    if (AvailabilityCheckResult() != AVAILABILITY_AVAILABLE || versionUniqueId == nullptr || callback == nullptr)
        return false;
    const std::string& base = GetOnlineConfig().versionCheckUrl;
    HttpUrl parsed;
    if (!HttpUrl::Parse(base, parsed) || !parsed.secure)
        return false;

    std::string query = base;
    query += "?productid=" + std::to_string(productId) + "&versionuniqueid=";
    AppendEncoded(query, versionUniqueId);
    query += "&distid=" + std::to_string(distributionId) + "&gamename=";
    AppendEncoded(query, AvailabilityCheckGameName());
    if (query.size() >= kQueryBytes)
        return false;

    auto* const record = static_cast<QueryRecord*>(PlatformAlloc(sizeof(QueryRecord)));
    if (record == nullptr)
        return false;
    *record = QueryRecord{callback, param};
    if (HttpGet(query.c_str(), blocking, &OnReply, record) < 0) {
        PlatformFree(record);
        return false;
    }
    return true;
}

bool VersionCheckQueryW(int productId, const char16_t* versionUniqueId, int distributionId,
                        VersionCheckCallback callback, bool blocking, void* param)
{
    if (versionUniqueId == nullptr || Ucs2Utf8Length(versionUniqueId) >= kQueryBytes)
        return false;
    char narrow[kQueryBytes];
    Ucs2ToUtf8(versionUniqueId, narrow, sizeof narrow);
    return VersionCheckQuery(productId, narrow, distributionId, callback, blocking, param);
}

} // namespace GAME
