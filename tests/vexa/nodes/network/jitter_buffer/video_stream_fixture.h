// A sender that packetizes access units with the product's packetizers and a
// receiver that runs the product's receive chain: depacketizer, parameter-set
// tracker, video packet buffer and frame reference finder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sps_pps_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_quillvc1_vps_sps_pps_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_rtp_frame_reference_finder.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa::video_test {

using Bytes = std::vector<uint8_t>;

// Baseline SPS of 1280x720 (id 0) and a PPS (id 0, SPS 0).
inline const Bytes kH264Sps = {0x67, 0x42, 0x00, 0x1F, 0xDA, 0x01, 0x40, 0x16, 0xE4};
inline const Bytes kH264Pps = {0x68, 0xCE, 0x38, 0x80};

struct AccessUnit {
  std::vector<Bytes> nalus;  // without start codes
  uint32_t timestamp = 0;
  bool key = false;

  Bytes AnnexB() const {
    Bytes out;
    for (const Bytes& n : nalus) {
      out.insert(out.end(), {0, 0, 0, 1});
      out.insert(out.end(), n.begin(), n.end());
    }
    return out;
  }
};

// H.264 slices: an IDR (I slice, PPS 0) or a P slice (PPS 0) of `size` bytes.
inline Bytes H264Slice(bool idr, size_t size, std::mt19937& rng) {
  Bytes unit(size < 3 ? 3 : size);
  for (auto& b : unit) b = static_cast<uint8_t>(rng());
  unit[0] = idr ? 0x65 : 0x41;
  unit[1] = idr ? 0xB8 : 0x9A;
  return unit;
}

// A stream of H.264 access units, a key frame every `gop` units; slices of
// mixed sizes so that single units, aggregates and fragments all occur.
inline std::vector<AccessUnit> MakeH264Stream(size_t count, size_t gop, std::mt19937& rng) {
  std::vector<AccessUnit> units;
  const size_t sizes[] = {40, 900, 3100, 7000, 200, 1500};
  for (size_t i = 0; i < count; ++i) {
    AccessUnit au;
    au.timestamp = static_cast<uint32_t>(4000000000u + i * 3000u);  // wraps
    au.key = i % gop == 0;
    if (au.key) {
      au.nalus.push_back(kH264Sps);
      au.nalus.push_back(kH264Pps);
    }
    const size_t slices = 1 + rng() % 2;
    for (size_t s = 0; s < slices; ++s) {
      au.nalus.push_back(H264Slice(au.key, sizes[rng() % 6], rng));
    }
    units.push_back(std::move(au));
  }
  return units;
}

struct RtpPayload {
  Bytes payload;
  bool marker = false;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
};

// Packetizes one access unit; `codec` 0 H.264, 1 QuillVC1, 2 generic.
inline std::vector<RtpPayload> Packetize(const AccessUnit& au, int32_t codec, uint16_t* seq,
                                         int max_payload = 1200) {
  Bytes frame;
  VXEncodedFrameView view;
  for (const Bytes& n : au.nalus) {
    view.nal_units.push_back({frame.size(), n.size()});
    frame.insert(frame.end(), n.begin(), n.end());
  }
  view.codec = codec;
  view.frame_type = au.key ? 1 : 2;
  view.data = frame.data();
  view.size = frame.size();
  PayloadSizeLimits limits;
  limits.max_payload_len = max_payload;
  auto packetizer = VXNetRtpPacketizer::Create(view, limits);
  std::vector<RtpPayload> out;
  const size_t n = packetizer->NumPackets();
  for (size_t i = 0; i < n; ++i) {
    VXNetRtpPacket packet(VXRtpExtensionMap(), 1500);
    if (!packetizer->NextPacket(&packet)) break;
    RtpPayload p;
    p.payload.assign(packet.payload(), packet.payload() + packet.payload_size());
    p.marker = packet.Marker();
    p.seq = (*seq)++;
    p.timestamp = au.timestamp;
    out.push_back(std::move(p));
  }
  return out;
}

struct ReceivedFrame {
  Bytes bitstream;
  uint32_t timestamp = 0;
  int64_t picture_id = -1;
  std::vector<int64_t> references;
  bool key = false;
  int32_t frame_type = 0;
  int32_t sps_width = 0;
};

// The receive chain under test. Packets go depacketizer -> tracker ->
// packet buffer -> reference finder -> `frames`.
class VideoReceiver : public video_coding::OnReceivedFrameCallback,
                      public video_coding::OnCompleteFrameCallback {
 public:
  // `kind` is the depacketizer kind: 0 H.264, 1 QuillVC1, 2 generic.
  explicit VideoReceiver(uint8_t kind, size_t start_size = 512, size_t max_size = 2048)
      : kind_(kind),
        depacketizer_(VXNetRtpDepacketizer::Create(kind)),
        buffer_(video_coding::PacketBuffer::Create(&clock, start_size, max_size, this)),
        finder_(this) {}
  ~VideoReceiver() override { buffer_->Clear(); }

  // Answers the tracker's result, or -1 when the payload did not parse.
  int Receive(const RtpPayload& p) {
    ParsedPayload parsed;
    if (!depacketizer_->Parse(&parsed, p.payload.data(), p.payload.size())) return -1;
    VXNetVCMPacket packet;
    packet.seq_num = p.seq;
    packet.rtp_seq_num = p.seq;
    packet.timestamp = p.timestamp;
    packet.marker_bit = p.marker;
    packet.codec = parsed.video.codec;
    packet.frame_type = parsed.frame_type == 1 ? 3 : 4;
    packet.video_header = parsed.video;
    if (parsed.video.h264_header) {
      packet.video_header.h264_header =
          std::make_shared<RTPVideoHeaderH264>(*parsed.video.h264_header);
    }
    if (parsed.video.quillvc1_header) {
      packet.video_header.quillvc1_header =
          std::make_shared<RTPVideoHeaderQuillVC1>(*parsed.video.quillvc1_header);
    }
    packet.video_header.is_last_packet_in_frame = p.marker;
    packet.is_first_packet_in_frame = parsed.video.is_first_packet_in_frame;
    packet.is_last_packet_in_frame = p.marker;
    packet.width = parsed.video.width;
    packet.height = parsed.video.height;
    packet.receive_time_ms = clock.ms.load();
    packet.SetPayload(parsed.payload, parsed.payload_length);
    int result = kFixInsert;
    if (kind_ == 0) result = h264_tracker.fix_packet_bitstream(&packet);
    if (kind_ == 1) result = quillvc1_tracker.fix_packet_bitstream(&packet);
    if (result == kFixInsert) buffer_->InsertPacket(&packet, 4);
    return result;
  }

  void OnReceivedFrame(std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) override {
    ++assembled;
    finder_.ManageFrame(std::move(frame));
  }
  void OnCompleteFrame(std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) override {
    ReceivedFrame r;
    r.bitstream.assign(frame->data(), frame->data() + frame->size());
    r.timestamp = frame->rtp_timestamp_;
    r.picture_id = frame->id.picture_id;
    for (size_t k = 0; k < frame->num_references; ++k) r.references.push_back(frame->references[k]);
    r.key = frame->is_keyframe();
    r.frame_type = frame->frame_type();
    r.sps_width = frame->sps_width;
    frames.push_back(std::move(r));
  }

  video_coding::PacketBuffer& buffer() { return *buffer_; }
  video_coding::VXNetRtpFrameReferenceFinder& finder() { return finder_; }

  corvane_test::ManualVXClock clock{1000};
  VXNetH264SpsPpsTracker h264_tracker;
  VXNetQuillVC1VpsSpsPpsTracker quillvc1_tracker;
  std::vector<ReceivedFrame> frames;
  size_t assembled = 0;

 private:
  uint8_t kind_;
  std::unique_ptr<VXNetRtpDepacketizer> depacketizer_;
  std::shared_ptr<video_coding::PacketBuffer> buffer_;
  video_coding::VXNetRtpFrameReferenceFinder finder_;
};

}  // namespace vexa::video_test
