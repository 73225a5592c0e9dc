/*
 * Translates the network code's Winsock-numbered errors into names and readable text, and system
 * error numbers into those numbers. GetErrorAsText searches the name table.
 * FormatNetworkErrorMessage joins that name with the system's text: for the four host-lookup codes
 * the text comes from the resolver, and for other codes it comes from looking the code up in the
 * errno pair table. NetworkErrorFromErrno reads the same pair table the other way. Both tables are
 * searched linearly and nothing here keeps state between calls.
 */
#include "net/NetworkErrors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace GAME {

namespace {

struct ErrorName {
    int code;
    const char* name;
};

// Order does not matter: the first entry with the code wins, and a code absent here reads "UNKNOWN
// ERROR".
constexpr ErrorName kErrorNames[] = {
    {10004, "WSAEINTR"}, {10013, "WSAEACCES"}, {10014, "WSAEFAULT"}, {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"}, {10035, "WSAEWOULDBLOCK"}, {10036, "WSAEINPROGRESS"}, {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"}, {10039, "WSAEDESTADDRREQ"}, {10040, "WSAEMSGSIZE"}, {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"}, {10043, "WSAEPROTONOSUPPORT"}, {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"}, {10046, "WSAEPFNOSUPPORT"}, {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"}, {10049, "WSAEADDRNOTAVAIL"}, {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"}, {10052, "WSAENETRESET"}, {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"}, {10055, "WSAENOBUFS"}, {10056, "WSAEISCONN"}, {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"}, {10060, "WSAETIMEDOUT"}, {10061, "WSAECONNREFUSED"}, {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"}, {10067, "WSAEPROCLIM"}, {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"}, {10093, "WSANOTINITIALISED"}, {10101, "WSAEDISCON"},
    {10107, "WSASYSCALLFAILURE"}, {10109, "WSATYPE_NOT_FOUND"}, {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"}, {11003, "WSANO_RECOVERY"}, {11004, "WSANO_DATA"},
};

// System error numbers and their Winsock counterparts, both ways.
struct ErrnoPair {
    int systemError;
    int code;
};

// Searched in both directions, so a code listed under several system errors formats with the first
// one's text: 10038 comes from both ENOTSOCK and EBADF, and its message uses ENOTSOCK's.
constexpr ErrnoPair kErrnoPairs[] = {
    {EWOULDBLOCK, 10035}, {EINPROGRESS, 10036}, {EALREADY, 10037}, {EAFNOSUPPORT, 10047},
    {ENOBUFS, 10055}, {EMSGSIZE, 10040}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050}, {ENETUNREACH, 10051}, {ENETRESET, 10052}, {ECONNABORTED, 10053},
    {ECONNRESET, 10054}, {EISCONN, 10056}, {ENOTCONN, 10057}, {ESHUTDOWN, 10058},
    {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064}, {EHOSTUNREACH, 10065},
    {EACCES, 10013}, {EINTR, 10004}, {EFAULT, 10014}, {EINVAL, 10022}, {EMFILE, 10024},
    {ENOTSOCK, 10038}, {EBADF, 10038}, {EDESTADDRREQ, 10039}, {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042}, {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
};

} // namespace

const char* GetErrorAsText(int code)
{
    for (const ErrorName& entry : kErrorNames) {
        if (entry.code == code)
            return entry.name;
    }
    return "UNKNOWN ERROR";
}

std::string FormatNetworkErrorMessage(int code)
{
    std::string text = GetErrorAsText(code);
    text += ": ";
    // The four host-lookup codes have no errno counterpart, so their text comes from the
    // resolver's messages; 11003 and 11004 share EAI_FAIL's.
    if (code == 11001 || code == 11002 || code == 11003 || code == 11004) {
        const int lookupError = code == 11002 ? EAI_AGAIN : code == 11001 ? EAI_NONAME : EAI_FAIL;
        text += gai_strerror(lookupError);
        return text;
    }
    for (const ErrnoPair& pair : kErrnoPairs) {
        if (pair.code == code) {
            char buffer[256];
            // GNU strerror_r returns the text, which may or may not be in the buffer.
            const char* message = strerror_r(pair.systemError, buffer, sizeof buffer);
            text += message != nullptr ? message : "";
            break;
        }
    }
    // A code with a name but no pair (10091, for instance) ends in ": " with nothing after it; an
    // unknown code gives "UNKNOWN ERROR: ".
    return text;
}

int NetworkErrorFromErrno(int systemError)
{
    for (const ErrnoPair& pair : kErrnoPairs) {
        if (pair.systemError == systemError)
            return pair.code;
    }
    return 10107; // WSASYSCALLFAILURE: a failure without a Winsock name of its own
}

} // namespace GAME
