#include <gtest/gtest.h>

#include <string>

#include "webrtc/api/transport/stun.h"

namespace cricket {
namespace {

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

const char kPassword[] = "VOkJxbRl1RmTxUk/WvJxBt";

struct Vector {
  const char* name;
  const char* hex;
  bool has_fingerprint;
};

// RFC 5769 section 2: request, IPv4 response, IPv6 response, long-term request.
const Vector kVectors[] = {
    {"request",
     "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573"
     "7420636c69656e74002400046e0001ff80290008932ff9b151263b3600060009"
     "6576746a3a68367659202020000800149aeaa70cbfd8cb56781ef2b5b2d3f249"
     "c1b571a280280004e57a3bcf",
     true},
    {"ipv4_response",
     "0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
     "746f7220002000080001a147e112a643000800142b91f599fd9e90c38c7489f9"
     "2af9ba53f06be7d780280004c07d4c96",
     true},
    {"ipv6_response",
     "010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
     "746f7220002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d900080014"
     "a382954e4be67bf11784c97c8292c275bfe3ed4180280004c8fb0b4c",
     true},
    {"long_term_request",
     "000100602112a44278ad3433c6ad72c029da412e00060012e3839ee38388e383"
     "aae38383e382afe382b900000015001c662f2f3439396b39353464364f4c3334"
     "6f4c394653547679363473410014000b6578616d706c652e6f72670000080014"
     "f67024656dd64a3e02b8e0712e85c9a28ca89666",
     false},
};

std::string KeyFor(const Vector& v) {
  if (!v.has_fingerprint) {
    return StunMessage::MakeLongTermKey("\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9",
                                        "example.org", "TheMatrIX");
  }
  return kPassword;
}

TEST(StunRfc5769Test, VectorsParseReencodeAndVerify) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    const std::string wire = Unhex(v.hex);
    StunMessage msg;
    ASSERT_TRUE(msg.Read(wire));
    EXPECT_EQ(msg.Write(), wire) << "re-encoding must give the same bytes";
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(U8(wire), wire.size(), KeyFor(v)));
    EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(U8(wire), wire.size(), "wrong"));
    EXPECT_EQ(StunMessage::ValidateFingerprint(U8(wire), wire.size()), v.has_fingerprint);
    EXPECT_TRUE(msg.ValidateMessageIntegrity(KeyFor(v)));

    // Every single flipped bit before MESSAGE-INTEGRITY's value end breaks it;
    // every flipped bit breaks the fingerprint.
    size_t mi_end = wire.size() - (v.has_fingerprint ? 8 : 0);
    for (size_t i = 0; i < wire.size(); ++i) {
      std::string bad = wire;
      bad[i] = static_cast<char>(bad[i] ^ 0x01);
      if (i < mi_end) {
        EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(U8(bad), bad.size(), KeyFor(v)))
            << "byte " << i;
      }
      if (v.has_fingerprint) {
        EXPECT_FALSE(StunMessage::ValidateFingerprint(U8(bad), bad.size())) << "byte " << i;
      }
    }
  }
}

TEST(StunRfc5769Test, DecodedValues) {
  StunMessage req;
  ASSERT_TRUE(req.Read(Unhex(kVectors[0].hex)));
  EXPECT_EQ(req.type(), STUN_BINDING_REQUEST);
  EXPECT_EQ(Hex(req.transaction_id()), "b7e7a701bc34d686fa87dfae");
  EXPECT_EQ(req.TransactionIdHex(), "b7e7a701bc34d686fa87dfae");
  ASSERT_TRUE(req.GetByteString(STUN_ATTR_SOFTWARE));
  EXPECT_EQ(req.GetByteString(STUN_ATTR_SOFTWARE)->GetString(), "STUN test client");
  ASSERT_TRUE(req.GetUInt32(STUN_ATTR_PRIORITY));
  EXPECT_EQ(req.GetUInt32(STUN_ATTR_PRIORITY)->value(), 0x6E0001FFu);
  ASSERT_TRUE(req.GetUInt64(STUN_ATTR_ICE_CONTROLLED));
  EXPECT_EQ(req.GetUInt64(STUN_ATTR_ICE_CONTROLLED)->value(), 0x932FF9B151263B36ull);
  EXPECT_EQ(req.GetByteString(STUN_ATTR_USERNAME)->GetString(), "evtj:h6vY");
  EXPECT_EQ(req.GetUInt32(STUN_ATTR_FINGERPRINT)->value(), 0xE57A3BCFu);

  StunMessage v4;
  ASSERT_TRUE(v4.Read(Unhex(kVectors[1].hex)));
  EXPECT_EQ(v4.GetByteString(STUN_ATTR_SOFTWARE)->GetString(), "test vector");
  ASSERT_TRUE(v4.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS));
  EXPECT_EQ(v4.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)->GetAddress().ToString(),
            "192.0.2.1:32853");

  StunMessage v6;
  ASSERT_TRUE(v6.Read(Unhex(kVectors[2].hex)));
  rtc::SocketAddress want;
  ASSERT_TRUE(want.FromString("[2001:db8:1234:5678:11:2233:4455:6677]:32853"));
  EXPECT_EQ(v6.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)->GetAddress(), want);

  StunMessage lt;
  ASSERT_TRUE(lt.Read(Unhex(kVectors[3].hex)));
  EXPECT_EQ(lt.GetByteString(STUN_ATTR_NONCE)->GetString(), "f//499k954d6OL34oL9FSTvy64sA");
  EXPECT_EQ(lt.GetByteString(STUN_ATTR_REALM)->GetString(), "example.org");
  EXPECT_EQ(Hex(KeyFor(kVectors[3])), "e8ca7ad59d5eb0518e312911d2dab2a9");
  // A key from the password before SASLprep does not verify.
  std::string raw_key = StunMessage::MakeLongTermKey(
      lt.GetByteString(STUN_ATTR_USERNAME)->GetString(), "example.org",
      "The\xc2\xad" "M\xc2\xaatr\xe2\x85\xa8");
  const std::string wire = Unhex(kVectors[3].hex);
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(U8(wire), wire.size(), raw_key));
}

TEST(StunRfc5769Test, EncoderBuildsVerifiableResponses) {
  const std::string tid = Unhex("b7e7a701bc34d686fa87dfae");
  const char* addrs[] = {"192.0.2.1:32853", "[2001:db8:1234:5678:11:2233:4455:6677]:32853"};
  const Vector* vectors[] = {&kVectors[1], &kVectors[2]};
  for (int i = 0; i < 2; ++i) {
    rtc::SocketAddress addr;
    ASSERT_TRUE(addr.FromString(addrs[i]));
    StunMessage msg(STUN_BINDING_RESPONSE, tid);
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_SOFTWARE, "test vector"));
    msg.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS, addr));
    msg.AddMessageIntegrity(kPassword);
    msg.AddFingerprint();
    std::string out = msg.Write();
    // Zero padding where the RFC pads with a space: same size, and the XOR
    // address bytes equal the RFC's.
    std::string rfc = Unhex(vectors[i]->hex);
    ASSERT_EQ(out.size(), rfc.size());
    EXPECT_EQ(out.substr(36, 4 + (i ? 20 : 8)), rfc.substr(36, 4 + (i ? 20 : 8)));
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(U8(out), out.size(), kPassword));
    EXPECT_TRUE(StunMessage::ValidateFingerprint(U8(out), out.size()));
    StunMessage back;
    ASSERT_TRUE(back.Read(out));
    EXPECT_EQ(back.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)->GetAddress(), addr);
  }
}

TEST(StunMessageTest, MalformedInputIsRefused) {
  const std::string good = Unhex(kVectors[0].hex);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string long_len = good;
  long_len[3] = static_cast<char>(long_len[3] + 4);
  std::string overrun = good;
  overrun[22] = 0x7F;  // SOFTWARE length runs past the end
  std::string bad_cookie = good;
  bad_cookie[4] = 0;
  std::string top_bits = good;
  top_bits[0] = static_cast<char>(0xC0);
  std::string bad_prio = Unhex("000100082112a442b7e7a701bc34d686fa87dfae0024000200000000");
  std::string bad_v4 = Unhex("0101000c2112a442b7e7a701bc34d686fa87dfae0020000800030000e112a643");
  const Case cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 19)},
      {"truncated", good.substr(0, good.size() - 4)},
      {"length too long", long_len},
      {"attribute overrun", overrun},
      {"no cookie", bad_cookie},
      {"top bits set", top_bits},
      {"uint32 of 2 bytes", bad_prio},
      {"unknown family", bad_v4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StunMessage msg;
    EXPECT_FALSE(msg.Read(c.bytes));
    EXPECT_FALSE(StunMessage::ValidateFingerprint(U8(c.bytes), c.bytes.size()));
  }
}

TEST(StunMessageTest, IceAttributesRoundTripAndRandomStrings) {
  StunMessage msg(STUN_BINDING_REQUEST);
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "abc:defg"));
  msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_NETWORK_INFO, 0x00050009));
  msg.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, 42));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE, ""));
  msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_NOMINATION, 7));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_STANDBY_LINK, ""));
  msg.AddAttribute(std::make_unique<StunErrorCodeAttribute>(STUN_ATTR_ERROR_CODE, 487, "Role Conflict"));
  msg.AddMessageIntegrity("pw");
  msg.AddFingerprint();
  std::string wire = msg.Write();
  StunMessage back;
  ASSERT_TRUE(back.Read(wire));
  EXPECT_EQ(back.Write(), wire);
  EXPECT_EQ(back.GetUInt32(STUN_ATTR_NETWORK_INFO)->value(), 0x00050009u);
  EXPECT_EQ(back.GetUInt64(STUN_ATTR_ICE_CONTROLLING)->value(), 42u);
  EXPECT_TRUE(back.GetAttribute(STUN_ATTR_USE_CANDIDATE));
  EXPECT_TRUE(back.GetAttribute(STUN_ATTR_STANDBY_LINK));
  EXPECT_EQ(back.GetUInt32(STUN_ATTR_NOMINATION)->value(), 7u);
  EXPECT_EQ(back.GetErrorCodeValue(), 487);
  EXPECT_EQ(back.GetErrorCode()->reason(), "Role Conflict");
  EXPECT_TRUE(back.ValidateMessageIntegrity("pw"));

  std::string a = CreateRandomIceString(16), b = CreateRandomIceString(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
}

}  // namespace
}  // namespace cricket
