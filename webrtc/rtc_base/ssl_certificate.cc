#include "webrtc/rtc_base/ssl_certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <utility>

#include "webrtc/rtc_base/message_digest.h"
#include "webrtc/rtc_base/openssl_digest.h"

namespace rtc {

SSLCertificate::SSLCertificate(X509* x509) : x509_(x509) { X509_up_ref(x509_); }

SSLCertificate::~SSLCertificate() { X509_free(x509_); }

std::unique_ptr<SSLCertificate> SSLCertificate::FromPEMString(std::string_view pem) {
  if (pem.empty() || pem.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!x509) return nullptr;
  auto cert = std::make_unique<SSLCertificate>(x509);
  X509_free(x509);
  return cert;
}

std::unique_ptr<SSLCertificate> SSLCertificate::FromDER(const uint8_t* der, size_t length) {
  if (!der || length == 0 || length > static_cast<size_t>(INT32_MAX)) return nullptr;
  const unsigned char* p = der;
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(length));
  if (!x509) return nullptr;
  if (p != der + length) {  // trailing bytes
    X509_free(x509);
    return nullptr;
  }
  auto cert = std::make_unique<SSLCertificate>(x509);
  X509_free(x509);
  return cert;
}

std::unique_ptr<SSLCertificate> SSLCertificate::Clone() const {
  return std::make_unique<SSLCertificate>(x509_);
}

std::string SSLCertificate::ToPEMString() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return std::string();
  std::string out;
  if (PEM_write_bio_X509(bio, x509_) == 1) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    if (n > 0) out.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return out;
}

std::vector<uint8_t> SSLCertificate::ToDER() const {
  int n = i2d_X509(x509_, nullptr);
  if (n <= 0) return {};
  std::vector<uint8_t> der(static_cast<size_t>(n));
  unsigned char* p = der.data();
  if (i2d_X509(x509_, &p) != n) return {};
  return der;
}

bool SSLCertificate::GetSignatureDigestAlgorithm(std::string* algorithm) const {
  int md_nid = NID_undef;
  int pk_nid = NID_undef;
  if (OBJ_find_sigid_algs(X509_get_signature_nid(x509_), &md_nid, &pk_nid) != 1) {
    return false;
  }
  std::string name = DigestAlgorithmFromNid(md_nid);
  if (name.empty()) return false;
  *algorithm = name;
  return true;
}

bool SSLCertificate::ComputeDigest(std::string_view algorithm, uint8_t* digest,
                                   size_t size, size_t* length) const {
  const EVP_MD* md = DigestAlgorithmToEvp(algorithm);
  if (!md || size < static_cast<size_t>(EVP_MD_get_size(md))) return false;
  unsigned int n = 0;
  if (X509_digest(x509_, md, digest, &n) != 1) return false;
  *length = n;
  return true;
}

int64_t SSLCertificate::CertificateExpirationTime() const {
  const ASN1_TIME* not_after = X509_get0_notAfter(x509_);
  struct tm tm_value {};
  if (!not_after || ASN1_TIME_to_tm(not_after, &tm_value) != 1) return -1;
  return static_cast<int64_t>(timegm(&tm_value));
}

bool SSLCertificate::operator==(const SSLCertificate& other) const {
  return X509_cmp(x509_, other.x509_) == 0;
}

SSLCertChain::SSLCertChain(std::vector<std::unique_ptr<SSLCertificate>> certs)
    : certs_(std::move(certs)) {}

SSLCertChain::SSLCertChain(std::unique_ptr<SSLCertificate> leaf) {
  certs_.push_back(std::move(leaf));
}

SSLCertChain::~SSLCertChain() = default;

std::unique_ptr<SSLCertChain> SSLCertChain::Clone() const {
  std::vector<std::unique_ptr<SSLCertificate>> copies;
  copies.reserve(certs_.size());
  for (const auto& c : certs_) copies.push_back(c->Clone());
  return std::make_unique<SSLCertChain>(std::move(copies));
}

}  // namespace rtc
