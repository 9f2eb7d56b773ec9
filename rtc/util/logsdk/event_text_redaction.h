// The one redaction step every text of an event-log record passes before it
// is stored: secrets that callers hand over inside message texts (tokens,
// Authorization values, signatures, passwords, ICE passwords, SDES keys) are
// replaced by "***". Pure function; any thread.
#pragma once

#include <string>

namespace vedodado {

// Masks the value after every key whose name ends in "token", "authorization",
// "signature", "password", "passwd", "pwd" or "secret" (any case; JSON
// "key":"value", key=value and key: value forms, including SDP
// "a=ice-pwd:..."), and the key of every SDES "inline:" attribute. Text
// without such keys comes back unchanged.
std::string RedactEventText(const std::string& text);

}  // namespace vedodado
