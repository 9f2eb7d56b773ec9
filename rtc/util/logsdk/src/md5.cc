#include "rtc/util/logsdk/src/md5.h"

#include <openssl/evp.h>

namespace vedodado {

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ != nullptr) EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr);
}

Md5::~Md5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Md5::Update(const void* data, size_t count) {
  if (ctx_ == nullptr) return;
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, count);
  finished_ = false;
}

std::string Md5::HexDigest() {
  if (!finished_) {
    hex_.clear();
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (copy != nullptr && ctx_ != nullptr &&
        EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX*>(ctx_)) == 1 &&
        EVP_DigestFinal_ex(copy, digest, &length) == 1) {
      static const char kHex[] = "0123456789abcdef";
      for (unsigned int i = 0; i < length; ++i) {
        hex_.push_back(kHex[digest[i] >> 4]);
        hex_.push_back(kHex[digest[i] & 15]);
      }
      finished_ = true;
    }
    EVP_MD_CTX_free(copy);
  }
  return hex_;
}

std::string Md5Hex(const std::string& bytes) {
  Md5 md5;
  md5.Update(bytes);
  return md5.HexDigest();
}

}  // namespace vedodado
