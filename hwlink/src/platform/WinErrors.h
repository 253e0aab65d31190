// Socket error numbers as the device library reports them: the Windows
// socket codes (10013 access denied, 10054 connection reset, ...), which
// peers, logs and callers compare against, mapped to and from errno.
#pragma once

#include <string>

namespace HwLink {
namespace Platform {

namespace WinError {
constexpr int Interrupted = 10004;
constexpr int BadHandle = 10009;
constexpr int AccessDenied = 10013;
constexpr int BadAddress = 10014;
constexpr int InvalidArgument = 10022;
constexpr int TooManyFiles = 10024;
constexpr int WouldBlock = 10035;
constexpr int InProgress = 10036;
constexpr int Already = 10037;
constexpr int NotSocket = 10038;
constexpr int DestinationRequired = 10039;
constexpr int MessageSize = 10040;
constexpr int ProtocolType = 10041;
constexpr int NoProtocolOption = 10042;
constexpr int ProtocolNotSupported = 10043;
constexpr int SocketTypeNotSupported = 10044;
constexpr int OperationNotSupported = 10045;
constexpr int ProtocolFamilyNotSupported = 10046;
constexpr int AddressFamilyNotSupported = 10047;
constexpr int AddressInUse = 10048;
constexpr int AddressNotAvailable = 10049;
constexpr int NetworkDown = 10050;
constexpr int NetworkUnreachable = 10051;
constexpr int NetworkReset = 10052;
constexpr int ConnectionAborted = 10053;
constexpr int ConnectionReset = 10054;
constexpr int NoBuffers = 10055;
constexpr int IsConnected = 10056;
constexpr int NotConnected = 10057;
constexpr int Shutdown = 10058;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int NameTooLong = 10063;
constexpr int HostDown = 10064;
constexpr int HostUnreachable = 10065;
} // namespace WinError

// The Windows code of an errno value; values without one pass unchanged
// (so 1, operation not permitted, stays 1). A time-out of the networking
// library (ETIME) and a write to a closed connection (EPIPE) map to 10060
// and 10054.
int ToWinError(int errnoValue);
// The errno value of a Windows code; other values pass unchanged.
int FromWinError(int code);
// ToWinError(errno).
int LastSocketError();
// The system's text for a code of either kind.
std::string ErrorText(int code);

} // namespace Platform
} // namespace HwLink
