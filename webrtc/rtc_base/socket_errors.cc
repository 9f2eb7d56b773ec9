#include "webrtc/rtc_base/socket_errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace rtc {
namespace {

struct ErrorPair {
  int posix;
  int socket;
};

// First match wins in both directions, so the preferred errno of a socket
// number comes first (EAGAIN before EWOULDBLOCK, EACCES before EPERM).
constexpr ErrorPair kErrors[] = {
    {EINTR, SOCKET_EINTR},
    {EBADF, SOCKET_EBADF},
    {EACCES, SOCKET_EACCES},
    {EPERM, SOCKET_EACCES},
    {EFAULT, SOCKET_EFAULT},
    {EINVAL, SOCKET_EINVAL},
    {EMFILE, SOCKET_EMFILE},
    {ENFILE, SOCKET_EMFILE},
    {EAGAIN, SOCKET_EWOULDBLOCK},
    {EWOULDBLOCK, SOCKET_EWOULDBLOCK},
    {EINPROGRESS, SOCKET_EINPROGRESS},
    {EALREADY, SOCKET_EALREADY},
    {ENOTSOCK, SOCKET_ENOTSOCK},
    {EDESTADDRREQ, SOCKET_EDESTADDRREQ},
    {EMSGSIZE, SOCKET_EMSGSIZE},
    {EPROTOTYPE, SOCKET_EPROTOTYPE},
    {ENOPROTOOPT, SOCKET_ENOPROTOOPT},
    {EPROTONOSUPPORT, SOCKET_EPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, SOCKET_ESOCKTNOSUPPORT},
    {EOPNOTSUPP, SOCKET_EOPNOTSUPP},
    {EPFNOSUPPORT, SOCKET_EPFNOSUPPORT},
    {EAFNOSUPPORT, SOCKET_EAFNOSUPPORT},
    {EADDRINUSE, SOCKET_EADDRINUSE},
    {EADDRNOTAVAIL, SOCKET_EADDRNOTAVAIL},
    {ENETDOWN, SOCKET_ENETDOWN},
    {ENETUNREACH, SOCKET_ENETUNREACH},
    {ENETRESET, SOCKET_ENETRESET},
    {ECONNABORTED, SOCKET_ECONNABORTED},
    {ECONNRESET, SOCKET_ECONNRESET},
    {EPIPE, SOCKET_ECONNRESET},
    {ENOBUFS, SOCKET_ENOBUFS},
    {ENOMEM, SOCKET_ENOBUFS},
    {EISCONN, SOCKET_EISCONN},
    {ENOTCONN, SOCKET_ENOTCONN},
    {ESHUTDOWN, SOCKET_ESHUTDOWN},
    {ETIMEDOUT, SOCKET_ETIMEDOUT},
    {ECONNREFUSED, SOCKET_ECONNREFUSED},
    {ELOOP, SOCKET_ELOOP},
    {ENAMETOOLONG, SOCKET_ENAMETOOLONG},
    {EHOSTDOWN, SOCKET_EHOSTDOWN},
    {EHOSTUNREACH, SOCKET_EHOSTUNREACH},
};

}  // namespace

int SocketErrorFromErrno(int errno_value) {
  if (errno_value == 0) return 0;
  for (const ErrorPair& e : kErrors) {
    if (e.posix == errno_value) return e.socket;
  }
  return errno_value;
}

int ErrnoFromSocketError(int socket_error) {
  for (const ErrorPair& e : kErrors) {
    if (e.socket == socket_error) return e.posix;
  }
  return socket_error;
}

int SocketErrorFromResolverError(int eai_error, int errno_value) {
  switch (eai_error) {
    case 0:
      return 0;
    case EAI_NONAME:
      return SOCKET_HOST_NOT_FOUND;
    case EAI_AGAIN:
      return SOCKET_TRY_AGAIN;
    case EAI_FAIL:
      return SOCKET_NO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return SOCKET_NO_DATA;
    case EAI_FAMILY:
      return SOCKET_EAFNOSUPPORT;
    case EAI_SOCKTYPE:
      return SOCKET_ESOCKTNOSUPPORT;
    case EAI_SERVICE:
      return SOCKET_TYPE_NOT_FOUND;
    case EAI_BADFLAGS:
      return SOCKET_EINVAL;
    case EAI_MEMORY:
      return SOCKET_ENOBUFS;
    case EAI_SYSTEM:
      return errno_value != 0 ? SocketErrorFromErrno(errno_value) : SOCKET_NO_RECOVERY;
    default:
      return SOCKET_NO_RECOVERY;
  }
}

const char* SocketErrorText(int error) {
  switch (error) {
    case SOCKET_TYPE_NOT_FOUND:
      return gai_strerror(EAI_SERVICE);
    case SOCKET_HOST_NOT_FOUND:
      return gai_strerror(EAI_NONAME);
    case SOCKET_TRY_AGAIN:
      return gai_strerror(EAI_AGAIN);
    case SOCKET_NO_RECOVERY:
      return gai_strerror(EAI_FAIL);
    case SOCKET_NO_DATA:
      return "No address associated with hostname";
    default:
      break;
  }
  // strerrordesc_np answers static text and is safe on any thread.
  const char* text = strerrordesc_np(ErrnoFromSocketError(error));
  return text ? text : "Unknown error";
}

bool IsBlockingError(int socket_error) {
  return socket_error == SOCKET_EWOULDBLOCK ||
         socket_error == SOCKET_EINPROGRESS ||
         socket_error == SOCKET_EALREADY;
}

}  // namespace rtc
