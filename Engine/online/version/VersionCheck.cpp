/*
 * Builds a version-check GET address from the configured https base and the caller's values, sends
 * it through the HTTP client, and hands the parsed reply to the caller's callback. Each query is
 * kept in a static list under a serial number. The serial, not a pointer, travels as the request's
 * parameter. Whichever of OnReply and VersionCheckCancel removes the entry first decides whether
 * the callback runs. OnReply turns the reply's texts into wide characters before calling back.
 */
#include "online/version/VersionCheck.h"

#include "online/AvailabilityCheck.h"
#include "online/OnlineConfig.h"
#include "online/PlatformText.h"
#include "online/http/HttpClient.h"
#include "online/http/HttpUrl.h"
#include "online/version/VersionReply.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

namespace {

// The whole address, base included, must stay below this many bytes; VersionCheckQueryW also sizes
// its narrowed copy of the id by it.
constexpr std::size_t kQueryBytes = 256;

// A query waiting for its answer. Its request carries the serial, never a pointer, so that a
// query cancelled, or dropped by the HTTP client's shut-down, leaves nothing to free or to call.
struct WaitingQuery {
    // Comes from a counter that starts at 1, so 0 never names a query.
    std::uintptr_t serial = 0;
    // Stays 0 until HttpGet returns an id; a blocking request is answered and removed before that.
    int requestId = 0;
    VersionCheckCallback callback = nullptr;
    void* param = nullptr;
};

// A function-local static, so the list is made on first use.
std::vector<WaitingQuery>& WaitingQueries()
{
    static std::vector<WaitingQuery> queries;
    return queries;
}

// Linear search by serial; end() when the query has already been answered or cancelled.
std::vector<WaitingQuery>::iterator FindQuery(std::uintptr_t serial)
{
    std::vector<WaitingQuery>& queries = WaitingQueries();
    return std::find_if(queries.begin(), queries.end(), [serial](const WaitingQuery& query) { return query.serial == serial; });
}

// Letters, digits and - . _ ~ pass through; every other byte becomes % and two upper-case hex
// digits. For example, a space becomes %20, and the UTF-8 bytes C3 A9 of "é" become %C3%A9.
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
    const auto found = FindQuery(reinterpret_cast<std::uintptr_t>(param));
    if (found == WaitingQueries().end())
        return true; // cancelled
    // The entry is copied and erased before the callback runs, so a query is answered at most
    // once, and a callback that starts or cancels queries cannot disturb this one.
    const WaitingQuery caller = *found;
    WaitingQueries().erase(found);
    // Any result other than HTTP_OK with a body gives a default VersionReply, that is, no new
    // version and empty texts.
    const VersionReply reply = result == HTTP_OK && buffer != nullptr
                                   ? VersionReply::Parse(buffer, static_cast<std::size_t>(length))
                                   : VersionReply();
    char16_t name[VersionReply::kValueBytes];
    char16_t url[VersionReply::kValueBytes];
    Utf8ToUcs2(reply.newVersionName, name, VersionReply::kValueBytes);
    Utf8ToUcs2(reply.downloadUrl, url, VersionReply::kValueBytes);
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
    // The parsed form serves only to require https; the query is built on the original base text.
    if (!HttpUrl::Parse(base, parsed) || !parsed.secure)
        return false;

    std::string query = base;
    query += "?productid=" + std::to_string(productId) + "&versionuniqueid=";
    AppendEncoded(query, versionUniqueId);
    query += "&distid=" + std::to_string(distributionId) + "&gamename=";
    AppendEncoded(query, AvailabilityCheckGameName());
    // Counts the NUL the request text needs: 255 characters is the longest query accepted.
    if (query.size() >= kQueryBytes)
        return false;

    static std::uintptr_t lastSerial = 0;
    const std::uintptr_t serial = ++lastSerial;
    // Registered before HttpGet so that a blocking request's OnReply, which runs inside HttpGet,
    // can find it.
    WaitingQueries().push_back(WaitingQuery{serial, 0, callback, param});
    // A blocking request has answered (and left the list) by the time HttpGet returns.
    const int requestId = HttpGet(query.c_str(), blocking, &OnReply, reinterpret_cast<void*>(serial));
    // Looked up again because OnReply may already have erased it; end() here means a blocking
    // request has been answered.
    const auto waiting = FindQuery(serial);
    // When the request could not be made, the entry is dropped so its callback never runs, and the
    // caller gets false.
    if (requestId < 0) {
        if (waiting != WaitingQueries().end())
            WaitingQueries().erase(waiting);
        return false;
    }
    if (waiting != WaitingQueries().end())
        waiting->requestId = requestId;
    return true;
}

void VersionCheckCancel(void* param)
{
    std::vector<WaitingQuery>& queries = WaitingQueries();
    // erase returns the next entry, so every waiting query with this param is removed, not just
    // the first.
    for (auto query = queries.begin(); query != queries.end();) {
        if (query->param != param) {
            ++query;
            continue;
        }
        const int requestId = query->requestId;
        // Erased before the abort, so if aborting reaches OnReply, it finds no entry and skips the
        // callback.
        query = queries.erase(query);
        HttpAbortRequest(requestId);
    }
}

bool VersionCheckQueryW(int productId, const char16_t* versionUniqueId, int distributionId,
                        VersionCheckCallback callback, bool blocking, void* param)
{
    // The length check makes sure the UTF-8 copy and its NUL fit in narrow; a longer id could not
    // fit the query anyway.
    if (versionUniqueId == nullptr || Ucs2Utf8Length(versionUniqueId) >= kQueryBytes)
        return false;
    char narrow[kQueryBytes];
    Ucs2ToUtf8(versionUniqueId, narrow, sizeof narrow);
    return VersionCheckQuery(productId, narrow, distributionId, callback, blocking, param);
}

} // namespace GAME
