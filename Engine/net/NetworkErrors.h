#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

// The network code reports socket failures with the Winsock error numbers (10035 for a read
// that would block, ...), which the connection managers test; system error numbers are mapped
// onto them.
enum NetworkErrorCode : int {
    NETWORK_ERROR_NONE = 0,
    NETWORK_ERROR_INTERRUPTED = 10004,
    NETWORK_ERROR_ACCESS = 10013,
    NETWORK_ERROR_FAULT = 10014,
    NETWORK_ERROR_INVALID = 10022,
    NETWORK_ERROR_TOO_MANY_FILES = 10024,
    NETWORK_ERROR_WOULD_BLOCK = 10035,
    NETWORK_ERROR_IN_PROGRESS = 10036,
    NETWORK_ERROR_ALREADY = 10037,
    NETWORK_ERROR_NOT_SOCKET = 10038,
    NETWORK_ERROR_MESSAGE_SIZE = 10040,
    NETWORK_ERROR_ADDRESS_FAMILY = 10047,
    NETWORK_ERROR_ADDRESS_IN_USE = 10048,
    NETWORK_ERROR_ADDRESS_NOT_AVAILABLE = 10049,
    NETWORK_ERROR_NETWORK_DOWN = 10050,
    NETWORK_ERROR_NETWORK_UNREACHABLE = 10051,
    NETWORK_ERROR_CONNECTION_RESET = 10054,
    NETWORK_ERROR_NO_BUFFERS = 10055,
    NETWORK_ERROR_CONNECTION_REFUSED = 10061,
    NETWORK_ERROR_HOST_UNREACHABLE = 10065,
    NETWORK_ERROR_HOST_NOT_FOUND = 11001,
    NETWORK_ERROR_TRY_AGAIN = 11002,
};

// The symbolic name of a Winsock error number, or "UNKNOWN ERROR".
GAME_API const char* GetErrorAsText(int code);
// The name, ": ", and the system's text for the error (nothing after ": " when it has none).
GAME_API std::string FormatNetworkErrorMessage(int code);
// The Winsock number for a system error number (errno); one without a counterpart becomes
// WSASYSCALLFAILURE, so that it still counts as an error.
GAME_API int NetworkErrorFromErrno(int systemError);

} // namespace GAME
