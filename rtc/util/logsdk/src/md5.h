// MD5 (RFC 1321) over OpenSSL's EVP digest, fed incrementally; asking for
// the digest does not end the message. Used for the upload handshake.
#pragma once

#include <cstddef>
#include <string>

namespace vedodado {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(const void* data, size_t count);
  void Update(const std::string& data) { Update(data.data(), data.size()); }
  // 32 lower-case hexadecimal characters of everything added so far.
  std::string HexDigest();

 private:
  void* ctx_;  // EVP_MD_CTX*
  bool finished_ = false;
  std::string hex_;
};

std::string Md5Hex(const std::string& bytes);

}  // namespace vedodado
