#include "tests/fakes/test_pki.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace fakes {
namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string CertPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

X509* NewCert(EVP_PKEY* key, const std::string& cn, long serial, long not_before_s,
              long not_after_s) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), not_before_s);
  X509_gmtime_adj(X509_getm_notAfter(cert), not_after_s);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

}  // namespace

TestPki::TestPki(const std::string& common_name) {
  EVP_PKEY* key = NewKey();
  if (!key) return;
  X509* cert = NewCert(key, common_name, serial_++, -3600, 7L * 24 * 3600);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  if (X509_sign(cert, key, EVP_sha256()) == 0) {
    X509_free(cert);
    EVP_PKEY_free(key);
    return;
  }
  ca_key_ = key;
  ca_cert_ = cert;
  ca_pem_ = CertPem(cert);
}

TestPki::~TestPki() {
  X509_free(static_cast<X509*>(ca_cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(ca_key_));
}

bool TestPki::WriteCaFile(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(ca_pem_.data(), 1, ca_pem_.size(), f) == ca_pem_.size();
  return std::fclose(f) == 0 && ok;
}

TestCertificate TestPki::Issue(const std::vector<std::string>& dns_names,
                               const std::vector<std::string>& ip_addresses, bool expired) {
  TestCertificate out;
  if (!valid()) return out;
  auto* ca_cert = static_cast<X509*>(ca_cert_);
  auto* ca_key = static_cast<EVP_PKEY*>(ca_key_);
  EVP_PKEY* key = NewKey();
  if (!key) return out;
  const std::string cn = dns_names.empty() ? "leaf" : dns_names.front();
  X509* cert = expired ? NewCert(key, cn, serial_++, -3L * 24 * 3600, -24L * 3600)
                       : NewCert(key, cn, serial_++, -3600, 24L * 3600);
  X509_set_issuer_name(cert, X509_get_subject_name(ca_cert));
  std::string san;
  for (const std::string& d : dns_names) san += (san.empty() ? "" : ",") + ("DNS:" + d);
  for (const std::string& ip : ip_addresses) san += (san.empty() ? "" : ",") + ("IP:" + ip);
  AddExtension(cert, ca_cert, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, ca_cert, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert, ca_cert, NID_ext_key_usage, "serverAuth");
  AddExtension(cert, ca_cert, NID_authority_key_identifier, "keyid:always");
  if (!san.empty()) AddExtension(cert, ca_cert, NID_subject_alt_name, san);
  if (X509_sign(cert, ca_key, EVP_sha256()) != 0) {
    out.cert_pem = CertPem(cert);
    out.key_pem = KeyPem(key);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace fakes
