#pragma once

// OpenSSL side of message_digest.h, for the certificate and stream code.

#include <openssl/types.h>

#include <string>
#include <string_view>

namespace rtc {

// The EVP digest of a digest name; null for an unknown name.
const EVP_MD* DigestAlgorithmToEvp(std::string_view algorithm);
// The digest name of an OpenSSL digest NID; "" for one we do not name.
std::string DigestAlgorithmFromNid(int nid);

}  // namespace rtc
