#include "webrtc/rtc_base/ssl_identity.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <string>
#include <utility>

#include "webrtc/rtc_base/logging.h"

namespace rtc {

namespace {

constexpr int64_t kCertificateBackdateSeconds = 24 * 60 * 60;

std::string BioToString(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

EVP_PKEY* MakeEcdsaP256Key() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
  if (!ctx) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen_init(ctx) != 1 ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1) != 1 ||
      EVP_PKEY_CTX_set_ec_param_enc(ctx, OPENSSL_EC_NAMED_CURVE) != 1 ||
      EVP_PKEY_keygen(ctx, &key) != 1) {
    key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  return key;
}

// A positive 63-bit serial number from RAND_bytes.
bool SetRandomSerial(X509* x509) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) return false;
  bytes[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(bytes, sizeof(bytes), nullptr);
  if (!bn) return false;
  bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x509)) != nullptr;
  BN_free(bn);
  return ok;
}

X509* MakeCertificate(EVP_PKEY* key, std::string_view common_name,
                      int64_t lifetime_seconds) {
  X509* x509 = X509_new();
  if (!x509) return nullptr;
  X509_NAME* name = X509_NAME_new();
  bool ok = name != nullptr && X509_set_version(x509, 2) == 1 &&
            SetRandomSerial(x509) &&
            X509_NAME_add_entry_by_NID(
                name, NID_commonName, MBSTRING_UTF8,
                reinterpret_cast<const unsigned char*>(common_name.data()),
                static_cast<int>(common_name.size()), -1, 0) == 1 &&
            X509_set_subject_name(x509, name) == 1 &&
            X509_set_issuer_name(x509, name) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x509),
                            -kCertificateBackdateSeconds) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x509),
                            static_cast<long>(lifetime_seconds)) != nullptr &&
            X509_set_pubkey(x509, key) == 1 &&
            X509_sign(x509, key, EVP_sha256()) > 0;
  X509_NAME_free(name);
  if (!ok) {
    X509_free(x509);
    return nullptr;
  }
  return x509;
}

}  // namespace

std::unique_ptr<SSLIdentity> SSLIdentity::Create(std::string_view common_name) {
  return Create(common_name, kDefaultLifetimeSeconds);
}

std::unique_ptr<SSLIdentity> SSLIdentity::Create(std::string_view common_name,
                                                 int64_t lifetime_seconds) {
  if (common_name.size() > 64 || lifetime_seconds <= 0) return nullptr;
  EVP_PKEY* key = MakeEcdsaP256Key();
  if (!key) {
    RTC_LOG(LS_ERROR) << "Failed to generate an ECDSA key";
    return nullptr;
  }
  X509* x509 = MakeCertificate(key, common_name, lifetime_seconds);
  if (!x509) {
    RTC_LOG(LS_ERROR) << "Failed to make a certificate";
    EVP_PKEY_free(key);
    return nullptr;
  }
  auto cert = std::make_unique<SSLCertificate>(x509);
  X509_free(x509);
  auto identity = std::make_unique<SSLIdentity>(key, std::move(cert));
  EVP_PKEY_free(key);
  return identity;
}

std::unique_ptr<SSLIdentity> SSLIdentity::CreateFromPEMStrings(
    std::string_view private_key, std::string_view certificate) {
  std::unique_ptr<SSLCertificate> cert = SSLCertificate::FromPEMString(certificate);
  if (!cert) return nullptr;
  if (private_key.empty() || private_key.size() > static_cast<size_t>(INT32_MAX)) {
    return nullptr;
  }
  BIO* bio = BIO_new_mem_buf(private_key.data(), static_cast<int>(private_key.size()));
  if (!bio) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return nullptr;
  if (X509_check_private_key(cert->x509(), key) != 1) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  auto identity = std::make_unique<SSLIdentity>(key, std::move(cert));
  EVP_PKEY_free(key);
  return identity;
}

SSLIdentity::SSLIdentity(EVP_PKEY* key, std::unique_ptr<SSLCertificate> certificate)
    : key_(key), certificate_(std::move(certificate)) {
  EVP_PKEY_up_ref(key_);
}

SSLIdentity::~SSLIdentity() { EVP_PKEY_free(key_); }

std::unique_ptr<SSLIdentity> SSLIdentity::Clone() const {
  return std::make_unique<SSLIdentity>(key_, certificate_->Clone());
}

std::string SSLIdentity::PrivateKeyToPEMString() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return std::string();
  std::string out;
  if (PEM_write_bio_PrivateKey(bio, key_, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    out = BioToString(bio);
  }
  BIO_free(bio);
  return out;
}

std::string SSLIdentity::PublicKeyToPEMString() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return std::string();
  std::string out;
  if (PEM_write_bio_PUBKEY(bio, key_) == 1) out = BioToString(bio);
  BIO_free(bio);
  return out;
}

bool SSLIdentity::operator==(const SSLIdentity& other) const {
  return *certificate_ == *other.certificate_ &&
         EVP_PKEY_eq(key_, other.key_) == 1;
}

}  // namespace rtc
