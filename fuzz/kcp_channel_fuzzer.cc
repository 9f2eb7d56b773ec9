// Datagrams into the KCP data channel as the product sets it up: the
// channel header and the demux by conversation in the channel, and the
// conversations the session opens with its window, MTU, receive time-out
// and retransmission cap. The harness writes well-formed segment headers
// around the input (conversation ids the demux knows, flags that fit the
// conversation, sequence numbers near the window), with now and then a
// header or a length that does not fit; local sends run beside them.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "rtc/signaling/kcp/kcp_protocol.h"
#include "rtc/signaling/kcp/kcp_session.h"
#include "rtc/signaling/signaling_client_config.h"
#include "src/vexa/base/quill_basic_log.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace {

using vedodado::KcpDataChannel;
namespace kcp = vedodado::kcp;

// One segment: a header that fits one of the channel's conversations, or
// any header, and its data.
void AppendSegment(FuzzedDataProvider& in, std::string* out) {
  static constexpr uint32_t kConvs[] = {
      KcpDataChannel::kReliableConv, KcpDataChannel::kUnorderedConv, KcpDataChannel::kOrderedConv};
  static constexpr uint8_t kCmds[] = {kcp::kCmdPush, kcp::kCmdPush, kcp::kCmdAck, kcp::kCmdWask,
                                      kcp::kCmdWins};
  kcp::SegmentHeader h;
  const bool shaped = in.ConsumeIntegralInRange<int>(0, 7) != 0;
  h.conv =
      static_cast<uint16_t>(shaped ? in.PickValueInArray(kConvs) : in.ConsumeIntegral<uint16_t>());
  h.cmd = shaped ? in.PickValueInArray(kCmds) : in.ConsumeIntegral<uint8_t>();
  if (shaped && h.cmd == kcp::kCmdPush && h.conv != KcpDataChannel::kReliableConv) {
    h.flags = kcp::kFlagUnreliable;
    if (h.conv == KcpDataChannel::kUnorderedConv) h.flags |= kcp::kFlagUnordered;
    if (in.ConsumeBool()) h.flags |= kcp::kFlagFirst;
  } else if (!shaped) {
    h.flags = in.ConsumeIntegral<uint8_t>();
  }
  h.frg = shaped ? in.ConsumeIntegralInRange<uint16_t>(0, 8) : in.ConsumeIntegral<uint16_t>();
  h.wnd = in.ConsumeIntegral<uint16_t>();
  h.ts = in.ConsumeIntegral<uint32_t>();
  h.sn = shaped ? in.ConsumeIntegralInRange<uint32_t>(0, 80) : in.ConsumeIntegral<uint32_t>();
  h.una = shaped ? in.ConsumeIntegralInRange<uint32_t>(0, 80) : in.ConsumeIntegral<uint32_t>();
  const std::string data =
      h.cmd == kcp::kCmdPush ? in.ConsumeRandomLengthString(1400) : std::string();
  h.len = static_cast<uint32_t>(data.size());
  if (!shaped && in.ConsumeBool()) h.len = in.ConsumeIntegral<uint32_t>();
  uint8_t header[kcp::kHeaderSize];
  h.Write(header);
  out->append(reinterpret_cast<const char*>(header), sizeof(header));
  *out += data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  vedodado::SetMinLogLevel(vedodado::kLogNone);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rtc::AutoThread* const thread = new rtc::AutoThread();
  FuzzedDataProvider in(data, size);
  const vedodado::SignalingClientConfig::Kcp config;
  vedodado::KcpSessionConfig session_config;
  session_config.update_interval = config.kcp_loop_interval;
  session_config.mtu = config.kcp_mtu;
  vedodado::KcpSession session(session_config);
  auto ice = std::make_unique<corvane_test::InMemoryIceTransport>("fuzz", 1, thread);
  cricket::DtlsTransport dtls(std::move(ice), webrtc::CryptoOptions());
  {
    // A channel to the service or to a peer: their receive time-outs differ.
    const int32_t rcv_timeout = static_cast<int32_t>(in.ConsumeBool() ? config.p2s_kcp_rcv_timeout
                                                                      : config.p2p_kcp_rcv_timeout);
    KcpDataChannel channel(&session, thread, &dtls, rcv_timeout, config.kcp_snd_max_trans);
    std::atomic<int64_t> received{0};
    channel.SetMessageCallback([&received](const uint8_t* message, int32_t n) {
      if (n < 0 || (n > 0 && message == nullptr)) std::abort();
      received += n;
    });
    while (in.remaining_bytes() > 0) {
      if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
        // A local message of some kind, sent while datagrams arrive.
        const std::string text = in.ConsumeRandomLengthString(4000);
        auto buffer = std::make_unique<uint8_t[]>(text.size() + 1);
        std::memcpy(buffer.get(), text.data(), text.size());
        channel.Send(std::move(buffer), static_cast<int32_t>(text.size()),
                     in.ConsumeIntegralInRange<int32_t>(0, 4), nullptr);
        continue;
      }
      std::string datagram;
      if (in.ConsumeIntegralInRange<int>(0, 7) != 0) {
        datagram = {static_cast<char>(KcpDataChannel::kMarker), 0, 0, 4};
      } else {
        datagram = in.ConsumeBytesAsString(4);
      }
      const int segments = in.ConsumeIntegralInRange<int>(1, 4);
      for (int i = 0; i < segments; ++i) AppendSegment(in, &datagram);
      if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        datagram.resize(in.ConsumeIntegralInRange<size_t>(0, datagram.size()));
      }
      dtls.SignalReadPacket(&dtls, datagram.data(), datagram.size(), -1, 0);
    }
    // Waits on the worker: every datagram above has been taken in.
    channel.GetStats();
    thread->ProcessMessages(0);
  }
  thread->ProcessMessages(0);
  return 0;
}
