// Random packets into the video packet buffer and the frame reference finder:
// no fault, and every frame released is exactly the stored payloads of its
// packet range, all of one timestamp.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_rtp_frame_reference_finder.h"

namespace {

struct FuzzPbClock : vexa::VXClock {
  int64_t now() const override { return ms * 1000000; }
  int64_t ms = 1000;
};

struct FuzzPbShadow {
  uint32_t timestamp = 0;
  std::vector<uint8_t> payload;
};

class FuzzPbReader {
 public:
  FuzzPbReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>((u8() << 8) | u8()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class FuzzPbChain : public vexa::video_coding::OnReceivedFrameCallback,
                    public vexa::video_coding::OnCompleteFrameCallback {
 public:
  FuzzPbChain()
      : buffer(vexa::video_coding::PacketBuffer::Create(&clock, 16, 2048, this)),
        finder(std::make_unique<vexa::video_coding::VXNetRtpFrameReferenceFinder>(this)) {}
  ~FuzzPbChain() override {
    finder.reset();
    buffer->Clear();
  }

  void OnReceivedFrame(std::unique_ptr<vexa::video_coding::VXNetRtpFrameObject> frame) override {
    Check(*frame);
    finder->ManageFrame(std::move(frame));
  }
  void OnCompleteFrame(std::unique_ptr<vexa::video_coding::VXNetRtpFrameObject> frame) override {
    if (frame->num_references > vexa::video_coding::VXNetEncodedFrame::kMaxFrameReferences) {
      std::abort();
    }
  }

  void Check(const vexa::video_coding::VXNetRtpFrameObject& frame) {
    std::vector<uint8_t> expected;
    for (uint16_t s = frame.first_seq_num();; ++s) {
      auto it = shadow.find(s);
      if (it == shadow.end() || it->second.timestamp != frame.rtp_timestamp_) std::abort();
      expected.insert(expected.end(), it->second.payload.begin(), it->second.payload.end());
      if (s == frame.last_seq_num()) break;
    }
    if (expected.size() != frame.size()) std::abort();
    for (size_t k = 0; k < expected.size(); ++k) {
      if (frame.data()[k] != expected[k]) std::abort();
    }
  }

  FuzzPbClock clock;
  std::map<uint16_t, FuzzPbShadow> shadow;
  std::shared_ptr<vexa::video_coding::PacketBuffer> buffer;
  std::unique_ptr<vexa::video_coding::VXNetRtpFrameReferenceFinder> finder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPbReader in(data, size);
  FuzzPbChain chain;
  const uint8_t setup = in.u8();
  chain.buffer->SetTsCheck(setup & 1);
  chain.finder->SetTsCheck(setup & 2);
  chain.finder->SetCompositionTimeMode(setup & 4);
  uint16_t seq = in.u16();
  uint32_t ts = 0;
  while (!in.empty()) {
    const uint8_t op = in.u8();
    chain.clock.ms += op & 7;
    if ((op & 0xF0) == 0xF0) {
      const uint16_t at = static_cast<uint16_t>(seq - (in.u8() & 0x3F));
      if (op & 8) {
        chain.buffer->ClearTo(at);
        chain.finder->ClearTo(at, ts - 3000, 0);
      } else {
        chain.buffer->PaddingReceived(at);
        chain.finder->PaddingReceived(at, ts);
      }
      continue;
    }
    const uint8_t flags = in.u8();
    seq = static_cast<uint16_t>(seq + static_cast<int8_t>(in.u8()) / 8);
    if (op & 8) ts += 3000;
    vexa::VXNetVCMPacket p;
    p.seq_num = seq;
    p.rtp_seq_num = seq;
    p.timestamp = ts;
    p.is_first_packet_in_frame = flags & 1;
    p.is_last_packet_in_frame = flags & 2;
    p.marker_bit = flags & 2;
    p.frame_type = (flags & 4) ? 3 : 4;
    p.codec = (flags >> 3) & 3 ? 2 + ((flags >> 3) & 3) : 0;  // 0, 3, 4 or 5
    p.times_nacked = (flags & 0x20) ? 1 : -1;
    p.video_header.simulcast_index = (flags >> 6) & 1;
    p.video_header.composition_time_ms = in.u8();
    p.video_header.reference_frame_timestamp = (flags & 0x80) ? ts - 3000 : -1;
    if (p.codec == 3 || p.codec == 4) {
      auto header = std::make_shared<vexa::RTPVideoHeaderH264>();
      header->nalus_length = in.u8() % 12;
      for (size_t k = 0; k < header->nalus_length && k < vexa::kMaxNalusPerPacket; ++k) {
        header->nalus[k].type = in.u8() & 0x3F;
      }
      if (header->nalus_length > vexa::kMaxNalusPerPacket) header->nalus_length = vexa::kMaxNalusPerPacket;
      if (p.codec == 3) {
        p.video_header.h264_header = header;
      } else {
        p.video_header.quillvc1_header = std::make_shared<vexa::RTPVideoHeaderQuillVC1>();
        static_cast<vexa::RTPVideoHeaderH264&>(*p.video_header.quillvc1_header) = *header;
      }
    }
    if (op & 0x10) {
      auto d = std::make_shared<vexa::VXVideoFrameDescriptor>();
      const uint8_t b = in.u8();
      d->start_of_frame = b & 1;
      d->from_frame_marking = b & 2;
      d->frame_type = (b >> 2) & 7;
      d->temporal_id = in.u8() & 7;
      d->temporal_layer_mode = in.u8() & 7;
      d->frame_number = in.u16() & 0xFFF;
      d->dependency_distance = in.u8();
      for (uint8_t k = in.u8() & 7; k > 0; --k) d->dependencies.push_back(in.u8());
      if (b & 0x40) d->model = {{1}, {in.u8(), 2}};
      p.video_header.generic_descriptor = d;
    }
    std::vector<uint8_t> payload(in.u8() & 0x1F);
    for (auto& byte : payload) byte = in.u8();
    p.SetPayload(payload.data(), payload.size());
    // Frames come out during the insertion: the shadow holds the packet
    // first and gets its old entry back when the packet is refused.
    const auto previous = chain.shadow.find(seq);
    const bool had_previous = previous != chain.shadow.end();
    const FuzzPbShadow saved = had_previous ? previous->second : FuzzPbShadow{};
    chain.shadow[seq] = FuzzPbShadow{ts, payload};
    if (!chain.buffer->InsertPacket(&p, (op >> 5) & 7)) {
      if (had_previous) {
        chain.shadow[seq] = saved;
      } else {
        chain.shadow.erase(seq);
      }
    }
  }
  return 0;
}
