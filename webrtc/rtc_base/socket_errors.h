#pragma once

// The one mapping of operating-system socket errors for the whole project.
// The engine speaks the Windows socket error numbers (10013 access denied,
// 10035 would block, 10040 message too long, 10057 not connected, ...);
// POSIX errno values are turned into them here and nowhere else.

namespace rtc {

enum SocketError : int {
  SOCKET_ENOERROR = 0,
  SOCKET_EINTR = 10004,
  SOCKET_EBADF = 10009,
  SOCKET_EACCES = 10013,
  SOCKET_EFAULT = 10014,
  SOCKET_EINVAL = 10022,
  SOCKET_EMFILE = 10024,
  SOCKET_EWOULDBLOCK = 10035,
  SOCKET_EINPROGRESS = 10036,
  SOCKET_EALREADY = 10037,
  SOCKET_ENOTSOCK = 10038,
  SOCKET_EDESTADDRREQ = 10039,
  SOCKET_EMSGSIZE = 10040,
  SOCKET_EPROTOTYPE = 10041,
  SOCKET_ENOPROTOOPT = 10042,
  SOCKET_EPROTONOSUPPORT = 10043,
  SOCKET_ESOCKTNOSUPPORT = 10044,
  SOCKET_EOPNOTSUPP = 10045,
  SOCKET_EPFNOSUPPORT = 10046,
  SOCKET_EAFNOSUPPORT = 10047,
  SOCKET_EADDRINUSE = 10048,
  SOCKET_EADDRNOTAVAIL = 10049,
  SOCKET_ENETDOWN = 10050,
  SOCKET_ENETUNREACH = 10051,
  SOCKET_ENETRESET = 10052,
  SOCKET_ECONNABORTED = 10053,
  SOCKET_ECONNRESET = 10054,
  SOCKET_ENOBUFS = 10055,
  SOCKET_EISCONN = 10056,
  SOCKET_ENOTCONN = 10057,
  SOCKET_ESHUTDOWN = 10058,
  SOCKET_ETIMEDOUT = 10060,
  SOCKET_ECONNREFUSED = 10061,
  SOCKET_ELOOP = 10062,
  SOCKET_ENAMETOOLONG = 10063,
  SOCKET_EHOSTDOWN = 10064,
  SOCKET_EHOSTUNREACH = 10065,
  SOCKET_TYPE_NOT_FOUND = 10109,   // service not known
  SOCKET_HOST_NOT_FOUND = 11001,   // authoritative: no such host
  SOCKET_TRY_AGAIN = 11002,        // temporary resolver failure
  SOCKET_NO_RECOVERY = 11003,      // non-recoverable resolver failure
  SOCKET_NO_DATA = 11004,          // the name has no address of the asked kind
};

// The socket error number for a getaddrinfo result (EAI_*); EAI_SYSTEM goes
// through the errno value given with it. 0 stays 0.
int SocketErrorFromResolverError(int eai_error, int errno_value);

// The socket error number for an errno value. 0 stays 0; an errno without a
// socket counterpart is returned unchanged (errno values are below 10000).
int SocketErrorFromErrno(int errno_value);

// The errno value behind a socket error number (the inverse of the above);
// values that are not socket error numbers are returned unchanged.
int ErrnoFromSocketError(int socket_error);

// The system's message text for a socket error number or an errno value.
const char* SocketErrorText(int error);

// True for the errors that mean "try again later" (would block, in
// progress, already), after which a write or read event follows.
bool IsBlockingError(int socket_error);

}  // namespace rtc
