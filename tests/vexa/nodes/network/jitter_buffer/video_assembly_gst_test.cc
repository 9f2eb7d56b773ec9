// H.264 packetized by an independent payloader (GStreamer's rtph264pay, run
// by gst-launch-1.0 into a file of RFC 4571 length-framed RTP packets) comes
// out of the video receive chain as the original access units.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vexa/nodes/network/jitter_buffer/video_stream_fixture.h"

namespace vexa::video_test {
namespace {

std::string GstTempDir() {
  char pattern[] = "/tmp/corvane_gst_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "";
}

// Slices without start-code emulation, so the payloader splits them as sent.
Bytes GstSlice(bool idr, size_t size, std::mt19937& rng) {
  Bytes unit = H264Slice(idr, size, rng);
  for (size_t i = 2; i < unit.size(); ++i) {
    if (unit[i] < 4) unit[i] = 0x55;
  }
  return unit;
}

std::vector<RtpPayload> ReadFramedRtp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<RtpPayload> packets;
  size_t at = 0;
  while (at + 2 <= data.size()) {
    const size_t n = static_cast<size_t>((data[at] << 8) | data[at + 1]);
    at += 2;
    if (at + n > data.size()) break;
    VXNetRtpPacket packet(VXRtpExtensionMap(), 1500);
    if (packet.Parse(data.data() + at, n)) {
      RtpPayload p;
      p.payload.assign(packet.payload(), packet.payload() + packet.payload_size());
      p.marker = packet.Marker();
      p.seq = packet.SequenceNumber();
      p.timestamp = packet.Timestamp();
      packets.push_back(std::move(p));
    }
    at += n;
  }
  return packets;
}

TEST(VideoAssemblyGstTest, IndependentPayloaderStreamReassembles) {
  if (std::system("command -v gst-launch-1.0 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gst-launch-1.0 is not installed (scripts/install-deps installs it)";
  }
  const std::string dir = GstTempDir();
  ASSERT_FALSE(dir.empty());
  std::mt19937 rng(17);
  std::vector<AccessUnit> units;
  const size_t sizes[] = {60, 900, 2500, 6000, 300};
  for (size_t i = 0; i < 24; ++i) {
    AccessUnit au;
    au.key = i % 12 == 0;
    if (au.key) {
      au.nalus.push_back(kH264Sps);
      au.nalus.push_back(kH264Pps);
    }
    au.nalus.push_back(GstSlice(au.key, sizes[rng() % 5], rng));
    if (rng() % 3 == 0) au.nalus.push_back(GstSlice(au.key, 40, rng));
    char name[64];
    std::snprintf(name, sizeof(name), "/au%05zu.h264", i);
    std::ofstream(dir + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(au.AnnexB().data()),
               static_cast<std::streamsize>(au.AnnexB().size()));
    units.push_back(std::move(au));
  }
  const std::string out = dir + "/stream.rtp";
  const std::string command =
      "timeout 60 gst-launch-1.0 -q multifilesrc location=" + dir +
      "/au%05d.h264 index=0 stop-index=" + std::to_string(units.size() - 1) +
      " do-timestamp=true caps=\"video/x-h264,stream-format=byte-stream,alignment=au,"
      "framerate=30/1\" ! identity sleep-time=5000 ! rtph264pay mtu=1200 pt=96 "
      "aggregate-mode=zero-latency ! rtpstreampay ! filesink location=" + out +
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<RtpPayload> packets = ReadFramedRtp(out);
  std::system(("rm -rf " + dir).c_str());
  ASSERT_GT(packets.size(), units.size());

  // Delivered reordered, with duplicates and with late copies of some.
  std::vector<RtpPayload> arrival;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i % 9 == 4) continue;  // lost, sent again below
    arrival.push_back(packets[i]);
    if (i % 5 == 0) arrival.push_back(packets[i]);
    if (i % 9 == 8) {
      arrival.push_back(packets[i - 4]);
      if (i + 1 < packets.size()) std::swap(arrival.back(), arrival[arrival.size() - 2]);
    }
  }
  for (size_t i = 4; i < packets.size(); i += 9) {
    if (i + 4 >= packets.size()) arrival.push_back(packets[i]);
  }
  VideoReceiver receiver(0);
  for (const RtpPayload& p : arrival) ASSERT_EQ(receiver.Receive(p), kFixInsert);
  // Each access unit comes out exactly once (a key frame may overtake the
  // delta frames waiting for a retransmission).
  // A duplicate that arrives after its single-packet frame was released
  // builds that frame again; it carries the same picture id and bytes (the
  // frame buffer keeps one frame per id). Each access unit comes out under
  // exactly one picture id; a key frame may overtake deltas that wait for a
  // retransmission.
  std::map<int64_t, const ReceivedFrame*> by_id;
  for (const ReceivedFrame& f : receiver.frames) {
    auto [it, inserted] = by_id.emplace(f.picture_id, &f);
    if (!inserted) EXPECT_EQ(it->second->bitstream, f.bitstream) << f.picture_id;
  }
  ASSERT_EQ(by_id.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    size_t matches = 0;
    for (const auto& [id, f] : by_id) {
      if (f->bitstream == units[i].AnnexB()) {
        ++matches;
        EXPECT_EQ(f->key, units[i].key) << i;
      }
    }
    EXPECT_EQ(matches, 1u) << "access unit " << i;
  }
}

}  // namespace
}  // namespace vexa::video_test
