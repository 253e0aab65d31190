/*
 * Translates socket error numbers between errno and Windows codes through one table that is
 * searched from the top in both directions. The first matching line wins, so the order of the
 * lines decides which errno a shared code turns back into. ErrorText goes through the same table
 * to reach the system's message.
 */
#include "platform/WinErrors.h"

#include <cerrno>
#include <cstring>

namespace HwLink {
namespace Platform {

namespace {

// One line of the table, read from either side.
struct ErrorPair {
    int errnoValue;
    int code;
};

// The first line of a code gives its errno; later lines with the same code
// map one way only.
const ErrorPair kPairs[] = {
    {EINTR, WinError::Interrupted},
    {EBADF, WinError::BadHandle},
    {EACCES, WinError::AccessDenied},
    {EFAULT, WinError::BadAddress},
    {EINVAL, WinError::InvalidArgument},
    {EMFILE, WinError::TooManyFiles},
    {EWOULDBLOCK, WinError::WouldBlock},
    {EAGAIN, WinError::WouldBlock},
    {EINPROGRESS, WinError::InProgress},
    {EALREADY, WinError::Already},
    {ENOTSOCK, WinError::NotSocket},
    {EDESTADDRREQ, WinError::DestinationRequired},
    {EMSGSIZE, WinError::MessageSize},
    {EPROTOTYPE, WinError::ProtocolType},
    {ENOPROTOOPT, WinError::NoProtocolOption},
    {EPROTONOSUPPORT, WinError::ProtocolNotSupported},
    {ESOCKTNOSUPPORT, WinError::SocketTypeNotSupported},
    {EOPNOTSUPP, WinError::OperationNotSupported},
    {EPFNOSUPPORT, WinError::ProtocolFamilyNotSupported},
    {EAFNOSUPPORT, WinError::AddressFamilyNotSupported},
    {EADDRINUSE, WinError::AddressInUse},
    {EADDRNOTAVAIL, WinError::AddressNotAvailable},
    {ENETDOWN, WinError::NetworkDown},
    {ENETUNREACH, WinError::NetworkUnreachable},
    {ENETRESET, WinError::NetworkReset},
    {ECONNABORTED, WinError::ConnectionAborted},
    {ECONNRESET, WinError::ConnectionReset},
    {EPIPE, WinError::ConnectionReset},
    {ENOBUFS, WinError::NoBuffers},
    {EISCONN, WinError::IsConnected},
    {ENOTCONN, WinError::NotConnected},
    {ESHUTDOWN, WinError::Shutdown},
    {ETIMEDOUT, WinError::TimedOut},
    {ETIME, WinError::TimedOut},
    {ECONNREFUSED, WinError::ConnectionRefused},
    {ENAMETOOLONG, WinError::NameTooLong},
    {EHOSTDOWN, WinError::HostDown},
    {EHOSTUNREACH, WinError::HostUnreachable},
};

} // namespace

int ToWinError(int errnoValue)
{
    // A linear search is enough for a table this short. EPIPE and ECONNRESET both give 10054.
    for (const ErrorPair& pair : kPairs)
        if (pair.errnoValue == errnoValue)
            return pair.code;
    return errnoValue;
}

int FromWinError(int code)
{
    // Codes with several lines do not round-trip: EPIPE becomes 10054, which comes back as
    // ECONNRESET because that line stands first. ETIME likewise comes back as ETIMEDOUT.
    for (const ErrorPair& pair : kPairs)
        if (pair.code == code)
            return pair.errnoValue;
    return code;
}

int LastSocketError()
{
    // errno must still be that of the failed call, so call this before anything else that may set
    // it.
    return ToWinError(errno);
}

std::string ErrorText(int code)
{
    char buffer[256];
    // A plain errno passes through unchanged, so both kinds of number reach strerror_r as errno
    // values.
    int value = FromWinError(code);
    // GNU strerror_r returns the text, which need not be in the buffer.
    const char* text = strerror_r(value, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error");
}

} // namespace Platform
} // namespace HwLink
