// SRTP sessions on libsrtp 2: known answers, round trips per suite, replay
// and tamper refusal, re-keying and header-extension encryption.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "webrtc/pc/srtp_session.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace cricket {
namespace {

// Master key and salt of libsrtp's own validation vector (30 bytes).
const std::vector<uint8_t> kKatKey = {
    0xe1, 0xf9, 0x7a, 0x0d, 0x3e, 0x01, 0x8b, 0xe0, 0xd6, 0x4f, 0xa3, 0x2c, 0x06, 0xde, 0x41,
    0x39, 0x0e, 0xc6, 0x75, 0xad, 0x49, 0x8a, 0xfe, 0xeb, 0xb6, 0x96, 0x0b, 0x3a, 0xab, 0xe6};

std::vector<uint8_t> KatPlainRtp() {
  std::vector<uint8_t> p = {0x80, 0x0f, 0x12, 0x34, 0xde, 0xca, 0xfb, 0xad,
                            0xca, 0xfe, 0xba, 0xbe};
  p.insert(p.end(), 16, 0xab);
  return p;
}

// The same packet protected with AES-CM-128 and HMAC-SHA1: 16 encrypted
// payload bytes, then the 80-bit tag; the 32-bit suite keeps its first 4.
const std::vector<uint8_t> kKatCipherPayload = {0x4e, 0x55, 0xdc, 0x4c, 0xe7, 0x99, 0x78, 0xd8,
                                                0x8c, 0xa4, 0xd2, 0x15, 0x94, 0x9d, 0x24, 0x02};
const std::vector<uint8_t> kKatTag80 = {0xb7, 0x8d, 0x6a, 0xcc, 0x99,
                                        0xea, 0x17, 0x9b, 0x8d, 0xbb};

std::vector<uint8_t> KeyFor(int suite, uint8_t seed) {
  int key_len = 0;
  int salt_len = 0;
  EXPECT_TRUE(rtc::GetSrtpKeyAndSaltLengths(suite, &key_len, &salt_len));
  std::vector<uint8_t> key(static_cast<size_t>(key_len + salt_len));
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + 7 * i);
  return key;
}

std::vector<uint8_t> MakeRtp(uint16_t seq, uint32_t ssrc, size_t payload, size_t capacity) {
  std::vector<uint8_t> p = {0x80, 0x60, static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq), 0x00, 0x00, 0x10, 0x00,
                            static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                            static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
  for (size_t i = 0; i < payload; ++i) p.push_back(static_cast<uint8_t>(i * 31 + seq));
  p.reserve(capacity);
  return p;
}

std::vector<uint8_t> MakeRtcpSr(uint32_t ssrc) {
  std::vector<uint8_t> p = {0x80, 200, 0x00, 0x06, static_cast<uint8_t>(ssrc >> 24),
                            static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
                            static_cast<uint8_t>(ssrc)};
  for (int i = 0; i < 20; ++i) p.push_back(static_cast<uint8_t>(i));
  return p;
}

// libsrtp's AES-GCM-128 validation vector: key 00..0f, salt a0..ab; the
// 16 encrypted payload bytes, then the 128-bit tag.
const std::vector<uint8_t> kKatGcmKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                         0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0xa0, 0xa1, 0xa2, 0xa3,
                                         0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab};
const std::vector<uint8_t> kKatGcmCipher = {
    0xc5, 0x00, 0x2e, 0xde, 0x04, 0xcf, 0xdd, 0x2e, 0xb9, 0x11, 0x59, 0xe0, 0x88, 0x0a, 0xa0, 0x6e,
    0xd2, 0x97, 0x68, 0x26, 0xf7, 0x96, 0xb2, 0x01, 0xdf, 0x31, 0x31, 0xa1, 0x27, 0xe8, 0xa3, 0x92};

std::vector<uint8_t> Concat(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                            size_t b_len) {
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b_len));
  return out;
}

struct KatCase {
  int suite;
  std::vector<uint8_t> key;
  std::vector<uint8_t> cipher;  // encrypted payload and tag
};

TEST(SrtpSessionTest, KnownAnswerVectors) {
  const KatCase cases[] = {
      {rtc::kSrtpAes128CmSha1_80, kKatKey, Concat(kKatCipherPayload, kKatTag80, 10)},
      {rtc::kSrtpAes128CmSha1_32, kKatKey, Concat(kKatCipherPayload, kKatTag80, 4)},
      {rtc::kSrtpAeadAes128Gcm, kKatGcmKey, kKatGcmCipher},
  };
  for (const KatCase& c : cases) {
    SCOPED_TRACE(rtc::SrtpCryptoSuiteToName(c.suite));
    const std::vector<uint8_t> plain = KatPlainRtp();
    std::vector<uint8_t> expected(plain.begin(), plain.begin() + 12);
    expected.insert(expected.end(), c.cipher.begin(), c.cipher.end());

    SrtpSession send;
    ASSERT_TRUE(send.SetSend(c.suite, c.key.data(), c.key.size(), {}));
    EXPECT_EQ(send.GetSrtpOverhead(), static_cast<int>(c.cipher.size() - 16));
    std::vector<uint8_t> packet = plain;
    packet.resize(plain.size() + 16);
    int out = 0;
    ASSERT_TRUE(send.ProtectRtp(packet.data(), static_cast<int>(plain.size()),
                                static_cast<int>(packet.size()), &out));
    packet.resize(static_cast<size_t>(out));
    EXPECT_EQ(packet, expected);

    SrtpSession recv;
    ASSERT_TRUE(recv.SetRecv(c.suite, c.key.data(), c.key.size(), {}));
    int plain_out = 0;
    ASSERT_TRUE(recv.UnprotectRtp(expected.data(), static_cast<int>(expected.size()),
                                  &plain_out));
    expected.resize(static_cast<size_t>(plain_out));
    EXPECT_EQ(expected, plain);
  }
}

TEST(SrtpSessionTest, EverySuiteRoundTripsRtpAndRtcpAndRefusesTampering) {
  for (int suite : {rtc::kSrtpAes128CmSha1_80, rtc::kSrtpAes128CmSha1_32,
                    rtc::kSrtpAeadAes128Gcm, rtc::kSrtpAeadAes256Gcm}) {
    SCOPED_TRACE(rtc::SrtpCryptoSuiteToName(suite));
    const std::vector<uint8_t> key = KeyFor(suite, 3);
    SrtpSession send;
    SrtpSession recv;
    ASSERT_TRUE(send.SetSend(suite, key.data(), key.size(), {}));
    ASSERT_TRUE(recv.SetRecv(suite, key.data(), key.size(), {}));

    const std::vector<uint8_t> plain = MakeRtp(7, 0x11223344, 200, 0);
    std::vector<uint8_t> buf = plain;
    buf.resize(plain.size() + 64);
    int len = 0;
    ASSERT_TRUE(send.ProtectRtp(buf.data(), static_cast<int>(plain.size()),
                                static_cast<int>(buf.size()), &len));
    EXPECT_EQ(len, static_cast<int>(plain.size()) + send.GetSrtpOverhead());
    EXPECT_NE(0, std::memcmp(buf.data() + 12, plain.data() + 12, plain.size() - 12));

    std::vector<uint8_t> tampered(buf.begin(), buf.begin() + len);
    tampered[20] ^= 0x01;
    int out = 0;
    EXPECT_FALSE(recv.UnprotectRtp(tampered.data(), len, &out));

    std::vector<uint8_t> good(buf.begin(), buf.begin() + len);
    ASSERT_TRUE(recv.UnprotectRtp(good.data(), len, &out));
    good.resize(static_cast<size_t>(out));
    EXPECT_EQ(good, plain);
    // The same packet again is a replay.
    std::vector<uint8_t> replay(buf.begin(), buf.begin() + len);
    EXPECT_FALSE(recv.UnprotectRtp(replay.data(), len, &out));

    const std::vector<uint8_t> rtcp = MakeRtcpSr(0x11223344);
    std::vector<uint8_t> rbuf = rtcp;
    rbuf.resize(rtcp.size() + 64);
    ASSERT_TRUE(send.ProtectRtcp(rbuf.data(), static_cast<int>(rtcp.size()),
                                 static_cast<int>(rbuf.size()), &len));
    EXPECT_EQ(len, static_cast<int>(rtcp.size()) + send.GetSrtcpOverhead());
    std::vector<uint8_t> rtampered(rbuf.begin(), rbuf.begin() + len);
    rtampered[10] ^= 0x80;
    EXPECT_FALSE(recv.UnprotectRtcp(rtampered.data(), len, &out));
    ASSERT_TRUE(recv.UnprotectRtcp(rbuf.data(), len, &out));
    rbuf.resize(static_cast<size_t>(out));
    EXPECT_EQ(rbuf, rtcp);
  }
}

TEST(SrtpSessionTest, RefusesBadKeysSmallBuffersAndUnkeyedUse) {
  const std::vector<uint8_t> key = KeyFor(rtc::kSrtpAes128CmSha1_80, 1);
  SrtpSession s;
  EXPECT_FALSE(s.SetSend(rtc::kSrtpInvalidCryptoSuite, key.data(), key.size(), {}));
  EXPECT_FALSE(s.SetSend(rtc::kSrtpAes128CmSha1_80, key.data(), key.size() - 1, {}));
  EXPECT_FALSE(s.SetSend(rtc::kSrtpAeadAes128Gcm, key.data(), key.size(), {}));
  EXPECT_FALSE(s.UpdateSend(rtc::kSrtpAes128CmSha1_80, key.data(), key.size(), {}));
  EXPECT_EQ(s.GetSrtpOverhead(), 0);

  std::vector<uint8_t> p = MakeRtp(1, 5, 50, 0);
  p.resize(p.size() + 10);
  int len = 0;
  EXPECT_FALSE(s.ProtectRtp(p.data(), 62, static_cast<int>(p.size()), &len)) << "unkeyed";
  EXPECT_FALSE(s.UnprotectRtp(p.data(), 62, &len)) << "unkeyed";

  ASSERT_TRUE(s.SetSend(rtc::kSrtpAes128CmSha1_80, key.data(), key.size(), {}));
  EXPECT_FALSE(s.SetSend(rtc::kSrtpAes128CmSha1_80, key.data(), key.size(), {}))
      << "keyed twice";
  EXPECT_FALSE(s.ProtectRtp(p.data(), 62, 62 + 9, &len)) << "no room for the tag";
  EXPECT_FALSE(s.ProtectRtp(p.data(), 11, static_cast<int>(p.size()), &len)) << "short";
  EXPECT_TRUE(s.ProtectRtp(p.data(), 62, 62 + 10, &len));

  // No authentication outside the session with the packaged library.
  s.EnableExternalAuth();
  EXPECT_TRUE(s.IsExternalAuthEnabled());
  EXPECT_FALSE(s.IsExternalAuthActive());
  uint8_t* auth_key = nullptr;
  int auth_key_len = -1;
  int tag_len = -1;
  EXPECT_FALSE(s.GetRtpAuthParams(&auth_key, &auth_key_len, &tag_len));
  EXPECT_EQ(auth_key_len, -1);
}

TEST(SrtpSessionTest, UpdateRekeysBothDirections) {
  const int suite = rtc::kSrtpAes128CmSha1_80;
  const std::vector<uint8_t> k1 = KeyFor(suite, 1);
  const std::vector<uint8_t> k2 = KeyFor(suite, 2);
  SrtpSession send;
  SrtpSession recv;
  ASSERT_TRUE(send.SetSend(suite, k1.data(), k1.size(), {}));
  ASSERT_TRUE(recv.SetRecv(suite, k1.data(), k1.size(), {}));
  ASSERT_TRUE(send.UpdateSend(suite, k2.data(), k2.size(), {}));

  std::vector<uint8_t> p = MakeRtp(100, 9, 40, 0);
  const size_t plain = p.size();
  p.resize(plain + 16);
  int len = 0;
  int64_t index = -1;
  ASSERT_TRUE(send.ProtectRtp(p.data(), static_cast<int>(plain), static_cast<int>(p.size()),
                              &len, &index));
  EXPECT_EQ(index, 100);
  std::vector<uint8_t> copy(p.begin(), p.begin() + len);
  int out = 0;
  EXPECT_FALSE(recv.UnprotectRtp(copy.data(), len, &out)) << "old key";
  ASSERT_TRUE(recv.UpdateRecv(suite, k2.data(), k2.size(), {}));
  copy.assign(p.begin(), p.begin() + len);
  EXPECT_TRUE(recv.UnprotectRtp(copy.data(), len, &out));
  // A new suite on update replaces the session.
  const std::vector<uint8_t> g = KeyFor(rtc::kSrtpAeadAes128Gcm, 4);
  ASSERT_TRUE(send.UpdateSend(rtc::kSrtpAeadAes128Gcm, g.data(), g.size(), {}));
  EXPECT_EQ(send.GetSrtpOverhead(), 16);
}

// One-byte header extensions (RFC 8285) with ids 1 and 2: only the listed id
// is encrypted (RFC 6904), and the receiver restores it.
TEST(SrtpSessionTest, EncryptsOnlyTheListedHeaderExtensions) {
  const int suite = rtc::kSrtpAes128CmSha1_80;
  const std::vector<uint8_t> key = KeyFor(suite, 9);
  std::vector<uint8_t> plain = {0x90, 0x60, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 2,
                                0xbe, 0xde, 0x00, 0x02,  // two words of extensions
                                0x13, 0xa1, 0xa2, 0xa3, 0xa4,  // id 1, 4 bytes
                                0x21, 0xb1, 0xb2};             // id 2, 2 bytes
  plain.insert(plain.end(), 20, 0x55);
  SrtpSession send;
  SrtpSession recv;
  ASSERT_TRUE(send.SetSend(suite, key.data(), key.size(), {1}));
  ASSERT_TRUE(recv.SetRecv(suite, key.data(), key.size(), {1}));
  std::vector<uint8_t> buf = plain;
  buf.resize(plain.size() + 16);
  int len = 0;
  ASSERT_TRUE(send.ProtectRtp(buf.data(), static_cast<int>(plain.size()),
                              static_cast<int>(buf.size()), &len));
  EXPECT_EQ(buf[16], 0x13);
  EXPECT_NE(0, std::memcmp(&buf[17], &plain[17], 4)) << "id 1 encrypted";
  EXPECT_EQ(0, std::memcmp(&buf[21], &plain[21], 3)) << "id 2 in the clear";
  int out = 0;
  ASSERT_TRUE(recv.UnprotectRtp(buf.data(), len, &out));
  buf.resize(static_cast<size_t>(out));
  EXPECT_EQ(buf, plain);
}

}  // namespace
}  // namespace cricket
