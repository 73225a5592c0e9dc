#pragma once

namespace GAME {

// How an HTTP request ended, passed to its completed callback.
enum HttpResult : int {
    HTTP_OK = 0,
    HTTP_OUT_OF_MEMORY = 1,     // a copy or a buffer could not be made
    HTTP_BAD_URL = 3,
    HTTP_HOST_LOOKUP_FAILED = 4,
    HTTP_SOCKET_ERROR = 5,      // also a deadline passed after the connection was made
    HTTP_CONNECT_FAILED = 6,
    HTTP_BAD_RESPONSE = 7,      // malformed, cut before the body, or a redirect without a Location
    HTTP_REQUEST_REJECTED = 8,  // any other 4xx
    HTTP_UNAUTHORIZED = 9,      // 401
    HTTP_FORBIDDEN = 10,        // 403
    HTTP_FILE_NOT_FOUND = 11,   // 404, 410, or too many redirects
    HTTP_SERVER_ERROR = 12,     // 5xx
    HTTP_FILE_INCOMPLETE = 15,  // the body ended before its length or its last chunk
    HTTP_FILE_TOO_BIG = 16,     // a length beyond 64 bits, or a body too large for memory
    HTTP_ENCRYPTION_ERROR = 17, // TLS failed, or a secure request was sent towards plain HTTP
};

// How a reply's body ends.
enum HttpBodyFraming : int {
    HTTP_FRAMING_UNKNOWN = 0, // the head has not been read
    HTTP_FRAMING_LENGTH = 1,  // Content-Length
    HTTP_FRAMING_CHUNKED = 2, // chunked, up to the chunk of size 0
    HTTP_FRAMING_CLOSE = 3,   // until the server closes the connection
};

// The states of a request, reported to the progress callback as each begins.
enum HttpState : int {
    HTTP_STATE_HOST_LOOKUP = 0,
    HTTP_STATE_CONNECTING = 1,
    HTTP_STATE_SECURE_HANDSHAKE = 2,
    HTTP_STATE_SENDING_REQUEST = 3,
    HTTP_STATE_POSTING = 4, // never entered: requests carry no body
    HTTP_STATE_WAITING = 5,
    HTTP_STATE_RECEIVING_STATUS = 6,
    HTTP_STATE_RECEIVING_HEADERS = 7,
    HTTP_STATE_RECEIVING_FILE = 8,
};

// The result of a finished reply: its status decides, except for statuses that say nothing
// about failure, which leave `result` as it is.
inline int HttpResultFromStatus(int status, int result)
{
    if (status == 401)
        return HTTP_UNAUTHORIZED;
    if (status == 403)
        return HTTP_FORBIDDEN;
    if (status == 404 || status == 410)
        return HTTP_FILE_NOT_FOUND;
    if (status >= 400 && status < 500)
        return HTTP_REQUEST_REJECTED;
    if (status >= 500 && status < 600)
        return HTTP_SERVER_ERROR;
    return result;
}

} // namespace GAME
