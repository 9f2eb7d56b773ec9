// A certificate authority made at test time with OpenSSL: an EC P-256 root
// and leaf certificates it issues for chosen DNS names and IP addresses,
// valid now or already expired. Everything is PEM text.
#pragma once

#include <string>
#include <vector>

namespace fakes {

struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

class TestPki {
 public:
  // A fresh root; `valid()` tells whether OpenSSL made it.
  explicit TestPki(const std::string& common_name = "Corvane Test Root");
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  bool valid() const { return ca_key_ != nullptr && ca_cert_ != nullptr; }
  const std::string& ca_pem() const { return ca_pem_; }
  // Writes the root as a PEM file (for SSL_CERT_FILE).
  bool WriteCaFile(const std::string& path) const;

  // A leaf for server authentication with these subject alternative names;
  // `expired` makes one whose validity ended a day ago.
  TestCertificate Issue(const std::vector<std::string>& dns_names,
                        const std::vector<std::string>& ip_addresses, bool expired = false);

 private:
  void* ca_key_ = nullptr;   // EVP_PKEY*
  void* ca_cert_ = nullptr;  // X509*
  std::string ca_pem_;
  long serial_ = 1;
};

}  // namespace fakes
