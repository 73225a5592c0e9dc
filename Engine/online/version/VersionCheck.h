#pragma once

#include "core/EngineApi.h"

namespace GAME {

// The answer of a version check: whether a newer version exists, whether this one is locked
// out, the new version's name, the vendor's file id and where to download it (texts in wide
// characters, at most 255, empty when there is no new version).
using VersionCheckCallback = void (*)(bool newVersionAvailable, bool lockout, const char16_t* newVersionName,
                                      int fpFileId, const char16_t* downloadUrl, void* param);

// Asks the version service (OnlineConfig::versionCheckUrl, which must be an https address) with
// one GET of "<base>?productid=..&versionuniqueid=..&distid=..&gamename=..", the texts
// percent-encoded and the game name the one the availability check was started with. Sends
// nothing and returns false unless the availability check answered "available", a version id and
// a callback are given, the base address is https and the query fits 255 bytes; otherwise the
// callback runs exactly once, with "no new version" on any failure, unless the query is
// cancelled first. Blocking runs the request to its end (within the HTTP client's deadline)
// before returning; otherwise the answer comes from a later HttpPoll. Main thread.
GAME_API bool VersionCheckQuery(int productId, const char* versionUniqueId, int distributionId,
                                VersionCheckCallback callback, bool blocking, void* param);
GAME_API bool VersionCheckQueryW(int productId, const char16_t* versionUniqueId, int distributionId,
                                 VersionCheckCallback callback, bool blocking, void* param);
// Ends every query asked with this param that is still waiting for its answer: its request is
// aborted and its callback never runs (for an owner that goes away first).
GAME_API void VersionCheckCancel(void* param);

} // namespace GAME
