// Media encryption: AES block sizes, fresh IVs, round trips, refusals and the
// two-stage linker.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

VXMediaBlock Block(const Bytes& bytes) {
  auto block = std::make_shared<VXByteMemory>(bytes.size() + 1);
  block->append(bytes.data(), bytes.size());
  return block;
}

Bytes BytesOf(const VXMediaBlock& block) {
  return block ? Bytes(block->data(), block->data() + block->size()) : Bytes();
}

Bytes Key() {
  Bytes key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  return key;
}

TEST(MediaEncryptionTest, BlockSizesByType) {
  struct Case {
    int32_t type;
    size_t input, output;
  };
  const Case cases[] = {{2, 100, 128}, {4, 100, 112}, {3, 32, 64}, {5, 16, 32}, {2, 0, 32}};
  const Bytes key = Key();
  for (const Case& c : cases) {
    auto encryptor = CreateAesEncryption(c.type, key.data(), key.size(), true);
    auto decryptor = CreateAesEncryption(c.type, key.data(), key.size(), false);
    ASSERT_TRUE(encryptor && decryptor);
    const Bytes plain(c.input, 0x42);
    const VXMediaBlock sealed = encryptor->encrypt(Block(plain));
    ASSERT_TRUE(sealed) << c.type;
    EXPECT_EQ(sealed->size(), c.output) << c.type;
    EXPECT_EQ(BytesOf(decryptor->decrypt(sealed)), plain) << c.type;
  }
}

TEST(MediaEncryptionTest, EveryBlockGetsAFreshIv) {
  const Bytes key = Key();
  auto encryptor = CreateAesEncryption(2, key.data(), key.size(), true);
  auto decryptor = CreateAesEncryption(2, key.data(), key.size(), false);
  const Bytes plain(64, 0x11);
  const VXMediaBlock a = encryptor->encrypt(Block(plain));
  const VXMediaBlock b = encryptor->encrypt(Block(plain));
  EXPECT_NE(BytesOf(a), BytesOf(b));
  EXPECT_EQ(BytesOf(decryptor->decrypt(b)), plain);
  EXPECT_EQ(BytesOf(decryptor->decrypt(a)), plain);
}

TEST(MediaEncryptionTest, RefusalsAndPassThrough) {
  const Bytes key = Key();
  auto decryptor = CreateAesEncryption(2, key.data(), key.size(), false);
  const Bytes short_input(10, 1);
  EXPECT_EQ(BytesOf(decryptor->decrypt(Block(short_input))), short_input);
  // A wrong key never gives the plain text back. Each block has a fresh IV,
  // so the garbled padding happens to look valid now and then (about once in
  // 256 blocks); the padding check drops the others.
  Bytes other_key = key;
  other_key[0] ^= 0xFF;
  auto encryptor = CreateAesEncryption(2, other_key.data(), other_key.size(), true);
  const Bytes plain(40, 3);
  int dropped = 0;
  for (int i = 0; i < 16; ++i) {
    auto out = decryptor->decrypt(encryptor->encrypt(Block(plain)));
    if (out == nullptr) {
      ++dropped;
    } else {
      EXPECT_NE(BytesOf(out), plain);
    }
  }
  EXPECT_GT(dropped, 8);
  // Ciphertext that is not a whole number of blocks is refused too.
  EXPECT_EQ(decryptor->decrypt(Block(Bytes(16 + 5, 0))), nullptr);
  EXPECT_EQ(CreateAesEncryption(1, key.data(), key.size(), true), nullptr);
  EXPECT_EQ(CreateAesEncryption(2, key.data(), 16, true), nullptr);
  auto unknown = CreateAesEncryption(7, key.data(), key.size(), true);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->has_cipher());
  const Bytes bytes = {1, 2, 3};
  EXPECT_EQ(BytesOf(unknown->encrypt(Block(bytes))), bytes);
}

// Records what it is given and transforms by appending its tag.
class TaggingStage : public VXNetEncyptionInterface {
 public:
  VXMediaBlock encrypt(VXMediaBlock block) override { return Tag(std::move(block), 'E'); }
  VXMediaBlock decrypt(VXMediaBlock block) override {
    seen = BytesOf(block);
    if (fail) return nullptr;
    Bytes bytes = BytesOf(block);
    bytes.pop_back();  // remove the tag
    return Block(bytes);
  }
  Bytes seen;
  bool fail = false;

 private:
  VXMediaBlock Tag(VXMediaBlock block, uint8_t tag) {
    Bytes bytes = BytesOf(block);
    seen = bytes;
    bytes.push_back(tag);
    return Block(bytes);
  }
};

TEST(MediaEncryptionTest, LinkerOrdersItsStages) {
  const Bytes key = Key();
  auto application = std::make_shared<TaggingStage>();
  VXNetEncryptionInterfaceLinker sender(CreateAesEncryption(3, key.data(), key.size(), true),
                                        application);
  auto receiver_application = std::make_shared<TaggingStage>();
  VXNetEncryptionInterfaceLinker receiver(CreateAesEncryption(3, key.data(), key.size(), false),
                                          receiver_application);
  const Bytes plain(50, 9);
  const VXMediaBlock sealed = sender.encrypt(Block(plain));
  // The application saw the ciphertext, not the plain bytes.
  EXPECT_EQ(application->seen.size(), 16u + 64u);
  EXPECT_EQ(BytesOf(receiver.decrypt(sealed)), plain);
  EXPECT_EQ(receiver_application->seen, BytesOf(sealed));
  receiver_application->fail = true;
  EXPECT_EQ(receiver.decrypt(sealed), nullptr);
}

// The packet observer sees each block through the operation of its media type
// and direction; what it leaves (changed in place or replaced) comes back as
// a copy. Without a registered observer blocks pass unchanged.
TEST(MediaEncryptionTest, PacketObserverStageHandsBlocksToTheRegisteredObserver) {
  class Recorder : public VXVedodadoPacketObserver {
   public:
    void on_audio_encrypt(uint8_t** data, size_t*) override {
      calls.push_back("audio encrypt");
      (*data)[0] ^= 0xff;  // in place
    }
    void on_audio_decrypt(uint8_t**, size_t* length) override {
      calls.push_back("audio decrypt");
      *length -= 1;  // drops the last byte
    }
    void on_video_encrypt(uint8_t** data, size_t* length) override {
      calls.push_back("video encrypt");
      *data = replacement.data();  // other bytes
      *length = replacement.size();
    }
    void on_video_decrypt(uint8_t**, size_t*) override {
      calls.push_back("video decrypt");
    }
    std::vector<std::string> calls;
    Bytes replacement{9, 8, 7, 6};
  };
  const std::shared_ptr<VXNetEncyptionInterface> audio = make_vedodado_packet_observer(1);
  const std::shared_ptr<VXNetEncyptionInterface> video = make_vedodado_packet_observer(2);
  const Bytes media{1, 2, 3};
  EXPECT_EQ(BytesOf(audio->encrypt(Block(media))), media) << "no observer: unchanged";
  Recorder recorder;
  set_vedodado_packet_observer(&recorder);
  struct Case {
    std::shared_ptr<VXNetEncyptionInterface> stage;
    bool encrypt;
    Bytes expected;
    const char* call;
  };
  const Case cases[] = {
      {audio, true, {0xfe, 2, 3}, "audio encrypt"},
      {audio, false, {1, 2}, "audio decrypt"},
      {video, true, {9, 8, 7, 6}, "video encrypt"},
      {video, false, {1, 2, 3}, "video decrypt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const VXMediaBlock in = Block(media);
    const VXMediaBlock out = c.encrypt ? c.stage->encrypt(in) : c.stage->decrypt(in);
    ASSERT_TRUE(out);
    EXPECT_NE(out.get(), in.get()) << "a copy comes back";
    EXPECT_EQ(BytesOf(out), c.expected);
    EXPECT_EQ(recorder.calls.back(), c.call);
  }
  EXPECT_EQ(recorder.calls.size(), 4u);
  set_vedodado_packet_observer(nullptr);
  EXPECT_EQ(BytesOf(video->decrypt(Block(media))), media);
  EXPECT_EQ(recorder.calls.size(), 4u);
}

}  // namespace
}  // namespace vexa
