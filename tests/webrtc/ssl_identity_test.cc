#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "webrtc/rtc_base/message_digest.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_certificate.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/ssl_identity.h"

namespace rtc {
namespace {

std::string SerialHex(const SSLCertificate& cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.x509());
  std::string out;
  for (int i = 0; i < serial->length; ++i) out += std::to_string(serial->data[i]) + ".";
  return out;
}

TEST(SSLIdentityTest, CreatesSelfSignedEcdsaP256Certificate) {
  auto identity = SSLIdentity::Create("corvane");
  ASSERT_TRUE(identity);
  EVP_PKEY* key = identity->pkey();
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_EC);
  char group[64] = {};
  size_t group_len = 0;
  ASSERT_EQ(EVP_PKEY_get_group_name(key, group, sizeof(group), &group_len), 1);
  EXPECT_STREQ(group, "prime256v1");

  X509* x509 = identity->certificate().x509();
  EXPECT_EQ(X509_verify(x509, key), 1) << "the certificate is signed by its own key";
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x509), X509_get_issuer_name(x509)), 0);
  char cn[64] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x509), NID_commonName, cn, sizeof(cn));
  EXPECT_STREQ(cn, "corvane");

  std::string algorithm;
  ASSERT_TRUE(identity->certificate().GetSignatureDigestAlgorithm(&algorithm));
  EXPECT_EQ(algorithm, DIGEST_SHA_256);

  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int64_t expires = identity->certificate().CertificateExpirationTime();
  EXPECT_NEAR(static_cast<double>(expires - now),
              static_cast<double>(SSLIdentity::kDefaultLifetimeSeconds), 120.0);
  EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(x509)), 0) << "valid already now";
}

TEST(SSLIdentityTest, EachIdentityHasItsOwnKeyAndSerial) {
  auto a = SSLIdentity::Create("a");
  auto b = SSLIdentity::Create("a");
  ASSERT_TRUE(a && b);
  EXPECT_NE(SerialHex(a->certificate()), SerialHex(b->certificate()));
  EXPECT_NE(EVP_PKEY_eq(a->pkey(), b->pkey()), 1);
  EXPECT_NE(a->PrivateKeyToPEMString(), b->PrivateKeyToPEMString());
  EXPECT_FALSE(*a == *b);
  // Serials are positive.
  EXPECT_EQ(X509_get0_serialNumber(a->certificate().x509())->type, V_ASN1_INTEGER);
}

TEST(SSLIdentityTest, PemRoundTripKeepsIdentityAndRefusesMismatches) {
  auto cert = RTCCertificate::Create(SSLIdentity::Create("pem"));
  ASSERT_TRUE(cert);
  RTCCertificatePEM pem = cert->ToPEM();
  EXPECT_NE(pem.private_key().find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE(pem.certificate().find("BEGIN CERTIFICATE"), std::string::npos);

  auto back = RTCCertificate::FromPEM(pem);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == *cert);
  EXPECT_EQ(back->Expires(), cert->Expires());
  auto fp1 = SSLFingerprint::CreateFromCertificate(*cert);
  auto fp2 = SSLFingerprint::CreateFromCertificate(*back);
  ASSERT_TRUE(fp1 && fp2);
  EXPECT_EQ(*fp1, *fp2);

  auto other = RTCCertificate::Create(SSLIdentity::Create("other"));
  ASSERT_TRUE(other);
  // A key with somebody else's certificate is no identity.
  EXPECT_FALSE(RTCCertificate::FromPEM(
      RTCCertificatePEM(other->ToPEM().private_key(), pem.certificate())));
  EXPECT_FALSE(RTCCertificate::FromPEM(RTCCertificatePEM("garbage", pem.certificate())));
  EXPECT_FALSE(RTCCertificate::FromPEM(RTCCertificatePEM(pem.private_key(), "")));
}

TEST(SSLCertificateTest, DerRoundTripAndTrailingBytesRefused) {
  auto identity = SSLIdentity::Create("der");
  ASSERT_TRUE(identity);
  std::vector<uint8_t> der = identity->certificate().ToDER();
  ASSERT_FALSE(der.empty());
  auto back = SSLCertificate::FromDER(der.data(), der.size());
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == identity->certificate());
  EXPECT_FALSE(SSLCertificate::FromDER(der.data(), der.size() - 1));
  der.push_back(0);
  EXPECT_FALSE(SSLCertificate::FromDER(der.data(), der.size()));
  auto pem_back = SSLCertificate::FromPEMString(identity->certificate().ToPEMString());
  ASSERT_TRUE(pem_back);
  EXPECT_TRUE(*pem_back == identity->certificate());
}

// Every named digest equals the same hash computed straight over the DER.
TEST(SSLFingerprintTest, DigestsMatchAnIndependentHashOfTheDer) {
  struct Case {
    const char* name;
    const char* openssl_name;
    size_t length;
  };
  const Case cases[] = {
      {"sha-1", "SHA1", 20},     {"sha-224", "SHA224", 28}, {"sha-256", "SHA256", 32},
      {"SHA-256", "SHA256", 32}, {"sha-384", "SHA384", 48}, {"sha-512", "SHA512", 64},
  };
  auto identity = SSLIdentity::Create("fp");
  ASSERT_TRUE(identity);
  const std::vector<uint8_t> der = identity->certificate().ToDER();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DigestLength(c.name), c.length);
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int expected_len = 0;
    ASSERT_EQ(EVP_Digest(der.data(), der.size(), expected, &expected_len,
                         EVP_get_digestbyname(c.openssl_name), nullptr),
              1);
    auto fp = SSLFingerprint::Create(c.name, identity->certificate());
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp->algorithm, CanonicalDigestName(c.name));
    ASSERT_EQ(fp->digest.size(), expected_len);
    EXPECT_EQ(0, memcmp(fp->digest.data(), expected, expected_len));
  }
  for (const char* unknown : {"", "md5", "sha-257", "sha256", "sha-2560"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(DigestLength(unknown), 0u);
    EXPECT_FALSE(SSLFingerprint::Create(unknown, identity->certificate()));
  }
}

TEST(SSLFingerprintTest, Rfc4572TextRoundTripAndMalformedTexts) {
  auto cert = RTCCertificate::Create(SSLIdentity::Create("text"));
  ASSERT_TRUE(cert);
  auto fp = SSLFingerprint::CreateFromCertificate(*cert);
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->algorithm, "sha-256");
  const std::string text = fp->GetRfc4572Fingerprint();
  ASSERT_EQ(text.size(), 32u * 3 - 1);
  EXPECT_EQ(fp->ToString(), "sha-256 " + text);

  auto parsed = SSLFingerprint::CreateUniqueFromRfc4572("sha-256", text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, *fp);
  std::string lower = text;
  for (char& ch : lower) ch = static_cast<char>(tolower(ch));
  auto parsed_lower = SSLFingerprint::CreateUniqueFromRfc4572("SHA-256", lower);
  ASSERT_TRUE(parsed_lower);
  EXPECT_EQ(*parsed_lower, *fp);

  std::string no_colon = text;
  no_colon[2] = '-';
  std::string bad_hex = text;
  bad_hex[0] = 'G';
  const std::pair<const char*, std::string> bad[] = {
      {"sha-256", text.substr(0, text.size() - 3)},  // one byte short
      {"sha-256", text + ":00"},                     // one byte long
      {"sha-256", no_colon},
      {"sha-256", bad_hex},
      {"sha-1", text},  // length of another algorithm
      {"md5", text},
      {"", text},
      {"sha-256", ""},
  };
  for (const auto& [alg, value] : bad) {
    SCOPED_TRACE(std::string(alg) + " " + value);
    EXPECT_FALSE(SSLFingerprint::CreateUniqueFromRfc4572(alg, value));
  }
}

}  // namespace
}  // namespace rtc
