// The application's packet observer, installed the way registerPacketObserver
// installs it, as seen by the network layer's packet-observer stages.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_packet_observer.h"
#include "src/vexa/engine/media/vx_packet_observer_registration.h"
#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"

namespace vexa {
namespace {

using PacketBytes = std::vector<uint8_t>;

VXMediaBlock PacketBlockOf(const PacketBytes& bytes) {
  auto block = std::make_shared<VXByteMemory>(bytes.size() + 1);
  block->append(bytes.data(), bytes.size());
  return block;
}

PacketBytes BytesOfPacketBlock(const VXMediaBlock& block) {
  return block ? PacketBytes(block->data(), block->data() + block->size()) : PacketBytes();
}

// Records each call and leaves its own mark on the bytes: audio encrypt
// rewrites the first byte, audio decrypt drops the last one, video encrypt
// points at other bytes.
class RecordingPacketObserver : public vedodado::IPacketObserver {
 public:
  explicit RecordingPacketObserver(std::string name) : name_(std::move(name)) {}
  ~RecordingPacketObserver() override = default;
  void onAudioEncrypt(uint8_t** data, size_t* length) override {
    calls.push_back(name_ + " audio encrypt");
    if (*length != 0) (*data)[0] = 0xfe;
  }
  void onAudioDecrypt(uint8_t**, size_t* length) override {
    calls.push_back(name_ + " audio decrypt");
    if (*length != 0) *length -= 1;
  }
  void onVideoEncrypt(uint8_t** data, size_t* length) override {
    calls.push_back(name_ + " video encrypt");
    *data = replacement.data();
    *length = replacement.size();
  }
  void onVideoDecrypt(uint8_t**, size_t*) override { calls.push_back(name_ + " video decrypt"); }

  std::vector<std::string> calls;
  PacketBytes replacement{9, 8, 7, 6};

 private:
  const std::string name_;
};

class PacketObserverRegistrationTest : public ::testing::Test {
 protected:
  void TearDown() override { register_application_packet_observer(nullptr); }
  const std::shared_ptr<VXNetEncyptionInterface> audio_ = make_vedodado_packet_observer(1);
  const std::shared_ptr<VXNetEncyptionInterface> video_ = make_vedodado_packet_observer(2);
  const PacketBytes media_{1, 2, 3};
};

TEST_F(PacketObserverRegistrationTest, EachStageReachesItsOperation) {
  RecordingPacketObserver observer("app");
  register_application_packet_observer(&observer);
  struct Case {
    bool audio;
    bool encrypt;
    PacketBytes expected;
    const char* call;
  };
  const Case cases[] = {
      {true, true, {0xfe, 2, 3}, "app audio encrypt"},
      {true, false, {1, 2}, "app audio decrypt"},
      {false, true, {9, 8, 7, 6}, "app video encrypt"},
      {false, false, {1, 2, 3}, "app video decrypt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const auto& stage = c.audio ? audio_ : video_;
    const VXMediaBlock out =
        c.encrypt ? stage->encrypt(PacketBlockOf(media_)) : stage->decrypt(PacketBlockOf(media_));
    EXPECT_EQ(BytesOfPacketBlock(out), c.expected);
    ASSERT_FALSE(observer.calls.empty());
    EXPECT_EQ(observer.calls.back(), c.call);
  }
  EXPECT_EQ(observer.calls.size(), std::size(cases)) << "one call per packet";
}

TEST_F(PacketObserverRegistrationTest, ReplacingAndRemovingTakeEffectAtOnce) {
  RecordingPacketObserver first("first");
  RecordingPacketObserver second("second");
  register_application_packet_observer(&first);
  audio_->decrypt(PacketBlockOf(media_));
  register_application_packet_observer(&second);
  EXPECT_EQ(BytesOfPacketBlock(audio_->decrypt(PacketBlockOf(media_))), (PacketBytes{1, 2}));
  EXPECT_EQ(first.calls, std::vector<std::string>{"first audio decrypt"});
  EXPECT_EQ(second.calls, std::vector<std::string>{"second audio decrypt"});

  register_application_packet_observer(nullptr);
  EXPECT_EQ(BytesOfPacketBlock(video_->encrypt(PacketBlockOf(media_))), media_)
      << "no observer: packets pass unchanged";
  EXPECT_EQ(second.calls.size(), 1u);
  // Removing twice is harmless.
  register_application_packet_observer(nullptr);
  EXPECT_EQ(BytesOfPacketBlock(audio_->encrypt(PacketBlockOf(media_))), media_);
}

}  // namespace
}  // namespace vexa
