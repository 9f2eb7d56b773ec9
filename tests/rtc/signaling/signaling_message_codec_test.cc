// The frame codec against hand-made frames: golden bytes, every header
// switch, the size limits of both scratch buffers, keys and cipher seeds.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_message_codec.h"
#include "rtc/util/base64.h"

namespace vedodado::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Deflate(const Bytes& in) {
  uLongf size = compressBound(in.size());
  Bytes out(size);
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, in.data(), in.size(), Z_DEFAULT_COMPRESSION));
  out.resize(size);
  return out;
}

Bytes Inflate(const Bytes& in) {
  Bytes out(1 << 20);
  uLongf size = out.size();
  EXPECT_EQ(Z_OK, uncompress(out.data(), &size, in.data(), in.size()));
  out.resize(size);
  return out;
}

// Independent AES-CTR with the counter block seed||seed (little-endian).
Bytes Ctr(const std::string& key, uint64_t seed, const Bytes& in) {
  uint8_t iv[16];
  for (int i = 0; i < 8; ++i) iv[i] = iv[i + 8] = static_cast<uint8_t>(seed >> (8 * i));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_ctr() : EVP_aes_128_ctr();
  Bytes out(in.size() + 16);
  int len = 0;
  EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, cipher, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), iv));
  EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(len);
  return out;
}

Bytes LittleEndian64(uint64_t v) {
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

const std::string kKey16(16, '\x11');
const std::string kKey32 = "0123456789abcdef0123456789ABCDEF";
const std::string kKeyText16 = Base64Encode(kKey16);
const std::string kKeyText32 = Base64Encode(kKey32);

class CodecTest : public ::testing::Test {
 protected:
  int32_t Encode(const SignalingFrame& frame, Bytes& out, const std::string& key = kKeyText16) {
    std::unique_ptr<uint8_t[]> block;
    size_t size = 0;
    const int32_t code = codec_.Encode(frame, key, block, size);
    if (code == 0) out.assign(block.get(), block.get() + size);
    return code;
  }
  int32_t Decode(const Bytes& in, SignalingFrame& frame, const std::string& key = kKeyText16) {
    return codec_.Decode(in.data(), in.size(), key, frame);
  }

  SignalingMessageCodec codec_;
};

SignalingFrame MultiLinkRequest() {
  SignalingFrame f;
  f.kind = 3;
  f.needs_reply = true;
  f.sequence = 300;
  f.type = "MultiLinkConfig";
  f.payload = R"({"audio":true})";
  return f;
}

const char kMultiLinkBody[] =
    "5B 22 4D 75 6C 74 69 4C 69 6E 6B 43 6F 6E 66 69 67 22 2C 7B 22 61 75 64 69 6F 22 3A 74 72 "
    "75 65 7D 5D";

TEST_F(CodecTest, WorkedExampleEncodesAndDecodesToTheGoldenBytes) {
  const Bytes golden = Concat({FromHex("02 09 AC 02"), FromHex(kMultiLinkBody)});
  ASSERT_EQ(38u, golden.size());
  Bytes out;
  ASSERT_EQ(0, Encode(MultiLinkRequest(), out));
  EXPECT_EQ(golden, out);

  SignalingFrame back;
  back.kind = 99;
  ASSERT_EQ(0, Decode(golden, back));
  EXPECT_EQ(3, back.kind);
  EXPECT_TRUE(back.needs_reply);
  EXPECT_FALSE(back.is_reply);
  EXPECT_FALSE(back.compressed);
  EXPECT_FALSE(back.encrypted);
  EXPECT_EQ(300u, back.sequence);
  EXPECT_EQ("MultiLinkConfig", back.type);
  EXPECT_EQ(Text(R"({"audio":true})"), Text(back.payload));

  SignalingFrame no_reply = MultiLinkRequest();
  no_reply.needs_reply = false;
  const Bytes golden_no_reply = Concat({FromHex("02 08"), FromHex(kMultiLinkBody)});
  ASSERT_EQ(0, Encode(no_reply, out));
  EXPECT_EQ(golden_no_reply, out);
  ASSERT_EQ(0, Decode(golden_no_reply, back));
  EXPECT_EQ(0u, back.sequence);
  EXPECT_FALSE(back.needs_reply);
}

TEST_F(CodecTest, AutomaticReplyIsDeflatedBehindHeader0A12) {
  SignalingFrame reply;
  reply.kind = 3;
  reply.is_reply = true;
  reply.compressed = true;
  reply.sequence = 300;
  reply.type = "MultiLinkConfig-res";
  reply.payload = R"({"messageId":"m1"})";
  Bytes out;
  ASSERT_EQ(0, Encode(reply, out));
  ASSERT_GT(out.size(), 4u);
  EXPECT_EQ(FromHex("12 0A AC 02"), Bytes(out.begin(), out.begin() + 4));
  EXPECT_EQ(Text(R"(["MultiLinkConfig-res",{"messageId":"m1"}])"),
            Inflate(Bytes(out.begin() + 4, out.end())));
}

// Every switch combination with every kind value: header word, sequence
// presence, and what the decoder gives back.
TEST_F(CodecTest, EveryHeaderBitCombination) {
  for (int32_t kind = 0; kind <= 7; ++kind) {
    for (int bits = 0; bits < 16; ++bits) {
      SignalingFrame f;
      f.kind = kind;
      f.compressed = bits & 1;
      f.encrypted = bits & 2;
      f.needs_reply = bits & 4;
      f.is_reply = bits & 8;
      f.sequence = 0x12345;
      f.type = kind == 6 ? "rtm" : "t";
      f.payload = R"({"k":1})";
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " bits " << bits);
      Bytes out;
      ASSERT_EQ(0, Encode(f, out));
      const uint16_t expected_kind_bits =
          kind >= 2 && kind <= 6 ? static_cast<uint16_t>((kind - 1) << 10) : 0;
      const uint16_t expected = 0x0002 | (f.compressed ? 0x10 : 0) | (f.encrypted ? 0x20 : 0) |
                                (f.needs_reply ? 0x100 : 0) | (f.is_reply ? 0x200 : 0) |
                                expected_kind_bits;
      EXPECT_EQ(expected, out[0] | (out[1] << 8));
      const bool has_sequence = f.needs_reply || f.is_reply;
      if (has_sequence) {
        EXPECT_EQ(FromHex("C5 C6 04"), Bytes(out.begin() + 2, out.begin() + 5));
      }
      SignalingFrame back;
      ASSERT_EQ(0, Decode(out, back));
      EXPECT_EQ(kind >= 2 && kind <= 6 ? kind : 1, back.kind);
      EXPECT_EQ(f.compressed, back.compressed);
      EXPECT_EQ(f.encrypted, back.encrypted);
      EXPECT_EQ(f.needs_reply, back.needs_reply);
      EXPECT_EQ(f.is_reply, back.is_reply);
      EXPECT_EQ(has_sequence ? 0x12345u : 0u, back.sequence);
      EXPECT_EQ(f.type, back.type);
      EXPECT_EQ(f.payload, back.payload);
    }
  }
  // Unknown kind bits decode as kind 0 with a JSON array body; the low
  // nibble, bits 6-7 and 14-15 are not examined.
  for (uint16_t kind_bits = 0x1800; kind_bits <= 0x3C00; kind_bits += 0x0400) {
    const uint16_t header = static_cast<uint16_t>(kind_bits | 0xC0C5);
    Bytes in = Concat({Bytes{static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)},
                       Text("[\"x\",1]")});
    SignalingFrame back;
    ASSERT_EQ(0, Decode(in, back)) << kind_bits;
    EXPECT_EQ(0, back.kind);
    EXPECT_EQ("x", back.type);
  }
}

TEST_F(CodecTest, MalformedFramesAndSequenceBounds) {
  struct Case {
    const char* name;
    Bytes frame;
    int32_t code;
    std::string type = "";
    std::string payload = "";
  };
  const Case cases[] = {
      {"empty", {}, 10},
      {"one byte", FromHex("02"), 10},
      {"header only", FromHex("02 00"), 10},
      {"varint runs to the end", FromHex("02 01 80 80"), 1},
      {"varint of six bytes", Concat({FromHex("02 01 80 80 80 80 80 01"), Text("[]")}), 1},
      {"sequence 2^32 - 1", Concat({FromHex("02 01 FF FF FF FF 0F"), Text("[]")}), 0},
      {"sequence 2^32", Concat({FromHex("02 01 80 80 80 80 10"), Text("[]")}), 1},
      {"nothing after varint", FromHex("02 02 05"), 10},
      {"two brackets", Concat({FromHex("02 00"), Text("[]")}), 0},
      {"type with empty payload", Concat({FromHex("02 00"), Text("[\"a\",]")}), 0, "a"},
      {"type then bracket", Concat({FromHex("02 00"), Text("[\"a\"]")}), 10},
      {"type then other", Concat({FromHex("02 00"), Text("[\"a\"x1]")}), 10},
      {"unclosed type", Concat({FromHex("02 00"), Text("[\"abc]")}), 10},
      {"object first", Concat({FromHex("02 00"), Text("[{\"a\":\"b\"}]")}), 0, "", "{\"a\":\"b\"}"},
      {"no brackets", Concat({FromHex("02 00"), Text("{}")}), 10},
      {"single bracket", Concat({FromHex("02 00"), Text("[")}), 10},
      {"rtm raw", Concat({FromHex("02 14"), Text("ab")}), 0, "rtm", "ab"},
      {"encrypted body of 8 bytes", Concat({FromHex("22 00"), Bytes(8, 1)}), 10},
      {"not deflate data", Concat({FromHex("12 00"), Text("[]xyz")}), 3},
  };
  for (const Case& c : cases) {
    SignalingFrame back;
    back.type = "untouched";
    EXPECT_EQ(c.code, Decode(c.frame, back)) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(c.type, back.type) << c.name;
      EXPECT_EQ(c.payload, back.payload) << c.name;
    } else {
      EXPECT_EQ("untouched", back.type) << c.name << ": output left alone on failure";
    }
  }
  Bytes too_long(SignalingMessageCodec::kMaxFrameSize + 1, ' ');
  too_long[0] = 2;
  too_long[1] = 0;
  SignalingFrame back;
  EXPECT_EQ(9, Decode(too_long, back));

  SignalingFrame f;
  f.needs_reply = true;
  f.sequence = 1ull << 32;
  Bytes out;
  ASSERT_EQ(0, Encode(f, out)) << "the encoder takes up to 35 bits";
  EXPECT_EQ(1, Decode(out, back)) << "the decoder refuses values above 32 bits";
  f.sequence = 1ull << 35;
  EXPECT_EQ(1, Encode(f, out));

  SignalingFrame empty_rtm;
  empty_rtm.kind = 6;
  empty_rtm.type = "rtm";
  ASSERT_EQ(0, Encode(empty_rtm, out));
  EXPECT_EQ(FromHex("02 14"), out);
  EXPECT_EQ(10, Decode(out, back));
}

TEST_F(CodecTest, CompressionBufferLimits) {
  std::mt19937 rng(7);
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
  };
  SignalingFrame f;
  f.compressed = true;
  f.kind = 6;
  f.type = "rtm";
  Bytes out;

  f.payload = noise(65536);
  EXPECT_EQ(2, Encode(f, out)) << "incompressible 65536 bytes do not fit the first buffer";
  EXPECT_EQ(65536u, codec_.compression_capacity());
  f.payload = noise(65537);
  ASSERT_EQ(0, Encode(f, out));
  EXPECT_EQ(262144u, codec_.compression_capacity());
  SignalingFrame back;
  ASSERT_EQ(0, Decode(out, back));
  EXPECT_EQ(f.payload, back.payload);

  // A frame that inflates beyond the current buffer goes through one retry.
  SignalingMessageCodec fresh;
  Bytes body = Deflate(Bytes(300000, 'z'));
  Bytes frame = Concat({FromHex("12 14"), body});
  ASSERT_EQ(0, fresh.Decode(frame.data(), frame.size(), "", back));
  EXPECT_EQ(300000u, back.payload.size());
  EXPECT_EQ(1048576u, fresh.compression_capacity());

  // Deflate bomb: 4 MiB of zeros in a few kilobytes fails cleanly.
  Bytes bomb = Concat({FromHex("12 14"), Deflate(Bytes(4 << 20, 0))});
  ASSERT_LT(bomb.size(), 10000u);
  EXPECT_EQ(9, fresh.Decode(bomb.data(), bomb.size(), "", back));
  EXPECT_EQ(1048576u, fresh.compression_capacity());
  EXPECT_EQ(300000u, back.payload.size()) << "the output is left as it was";

  // Uncompressed, the whole frame is capped.
  f.compressed = false;
  f.payload = std::string(SignalingMessageCodec::kMaxFrameSize - 2, 'x');
  ASSERT_EQ(0, Encode(f, out));
  f.payload.push_back('x');
  EXPECT_EQ(9, Encode(f, out));
  f.encrypted = true;
  f.payload.append(1, 'x');
  EXPECT_EQ(9, Encode(f, out)) << "a body over 262144 bytes is not enciphered";
}

TEST_F(CodecTest, KeysSelectTheCipherAndBadKeysAreRefused) {
  struct Case {
    std::string key_text;
    int32_t code;
    std::string key;  // expected key bytes on success
  };
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  const std::string forty = "0123456789012345678901234567890123456789";
  const Case cases[] = {
      {"", 4, ""},
      {"not base64!", 5, ""},
      {Base64Encode(twenty) + " ", 5, ""},
      {"QUJD", 6, ""},  // 3 bytes
      {Base64Encode(std::string(12, 'k')), 6, ""},
      {Base64Encode(twenty), 0, twenty.substr(0, 16)},
      {Base64Encode(forty), 0, forty.substr(0, 32)},
      {kKeyText16, 0, kKey16},
  };
  for (const Case& c : cases) {
    SignalingFrame f;
    f.encrypted = true;
    f.type = "t";
    f.payload = "{}";
    Bytes out;
    ASSERT_EQ(c.code, Encode(f, out, c.key_text)) << c.key_text;
    SignalingFrame back;
    if (c.code != 0) {
      const Bytes frame = Concat({FromHex("22 00"), Bytes(12, 1)});
      EXPECT_EQ(c.code, Decode(frame, back, c.key_text));
      continue;
    }
    // The ciphertext is the body under AES-CTR with the key cut to 16 or 32
    // bytes and the seed twice as the counter block.
    uint64_t seed = 0;
    for (int i = 0; i < 8; ++i) seed |= static_cast<uint64_t>(out[2 + i]) << (8 * i);
    EXPECT_EQ(Text("[\"t\",{}]"), Ctr(c.key, seed, Bytes(out.begin() + 10, out.end())));
    ASSERT_EQ(0, Decode(out, back, c.key_text));
    EXPECT_EQ("{}", back.payload);
  }
}

TEST_F(CodecTest, HandMadeEncryptedFrameAndWrongKey) {
  const uint64_t seed = 0x0000018C2A3B4C5Dull;
  const Bytes plain = Text(R"(["login",{"token":"x"}])");
  const Bytes frame = Concat({FromHex("22 14"), LittleEndian64(seed), Ctr(kKey32, seed, plain)});
  // kind bits 0x1400 with a login body would be rtm; use kind 5 (0x1000).
  Bytes kind5 = frame;
  kind5[1] = 0x10;
  SignalingFrame back;
  ASSERT_EQ(0, Decode(kind5, back, kKeyText32));
  EXPECT_EQ(5, back.kind);
  EXPECT_TRUE(back.encrypted);
  EXPECT_EQ("login", back.type);
  EXPECT_EQ(R"({"token":"x"})", back.payload);
  // Counter mode detects no wrong key; the body check that follows does.
  EXPECT_EQ(10, Decode(kind5, back, kKeyText16));
  // With compression the inflater rejects the garbage.
  const Bytes zipped = Concat({FromHex("32 10"), LittleEndian64(seed), Ctr(kKey32, seed, Deflate(plain))});
  ASSERT_EQ(0, Decode(zipped, back, kKeyText32));
  EXPECT_EQ("login", back.type);
  EXPECT_NE(0, Decode(zipped, back, Base64Encode(std::string(32, 'w'))));
}

TEST_F(CodecTest, CipherSeedsNeverRepeatUnderOneCodec) {
  const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  SignalingFrame f;
  f.encrypted = true;
  f.payload = "{}";
  int64_t previous = 0;
  for (int i = 0; i < 200; ++i) {
    Bytes out;
    ASSERT_EQ(0, Encode(f, out));
    int64_t seed = 0;
    for (int b = 0; b < 8; ++b) seed |= static_cast<int64_t>(out[2 + b]) << (8 * b);
    EXPECT_GE(seed, before);
    EXPECT_GT(seed, previous) << "frame " << i;
    previous = seed;
  }
  EXPECT_EQ(previous, codec_.last_seed());
}

}  // namespace
}  // namespace vedodado::testing
