#pragma once

#include "core/EngineApi.h"
#include "online/http/HttpConnection.h"
#include "online/http/HttpTypes.h"

#include <cstdint>

namespace GAME {

// The online services' HTTP client: GET requests over HTTP and HTTPS, polled from the main
// thread (nothing blocks the frame unless the caller asks a request to), into memory or piece by
// piece to a progress callback. One lock guards the table of requests; callbacks run under it,
// on the thread that polls, and may start or abort requests.
//
// Request ids are positive and carry a serial, so an id that has ended never names a later
// request.

// Reference-counted start and stop. A request starts the client when it is not started. The
// last HttpShutdown frees every open request without its completed callback (during a poll:
// when the poll ends).
GAME_API void HttpInitialize();
GAME_API void HttpShutdown();

// Fetches into memory (at most 1 MiB). Returns the request id; 0 when blocking (the request has
// ended and its callback has run); -1 when it could not be started.
GAME_API int HttpGet(const char* url, bool blocking, HttpCompletedCallback completed, void* param);
// Hands the body to the progress callback piece by piece. `headers` are extra header lines, each
// ending in "\r\n", sent as given. Returns as HttpGet.
GAME_API int HttpStream(const char* url, const char* headers, bool blocking, HttpProgressCallback progress,
                        HttpCompletedCallback completed, void* param);
// HttpStream with wide address and headers (UTF-8 on the wire); -1 when either is longer than
// 1023 bytes in UTF-8.
GAME_API int HttpDownloadToFileW(const char16_t* url, const char16_t* headers, bool blocking,
                                 HttpProgressCallback progress, HttpCompletedCallback completed, void* param);

// Runs one step of every open request, in table order.
GAME_API void HttpPoll();
// Ends a request without its completed callback; nothing for an id that is not open.
GAME_API void HttpAbortRequest(int requestId);

// The encryption of a request that has not started its engine yet: 0 none, 1 TLS. Returns 1
// when set (or already so); 0 once the engine has started, when turning it off for an https
// address, or for an unknown id or kind.
GAME_API int SSLSetEngine(int requestId, int engine);
// How the reply's body of an open request is framed (HttpBodyFraming); callbacks use it to tell
// a complete body from one that simply stopped.
GAME_API int HttpGetBodyFraming(int requestId);
// The number of open requests.
GAME_API int HttpOpenRequestCount();

} // namespace GAME
