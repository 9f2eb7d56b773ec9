// The network probe's RTP transport over the probe channel's DTLS
// transport: which kind of transport each channel gets, and none without a
// transport or without usable keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "rtc/media/probe_pipeline_source.h"
#include "src/vexa/engine/pipelines/vx_probe_channel.h"
#include "src/vexa/webrtc_impl/webrtc/pc/dtls_srtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace vedodado {
namespace {

class ProbeChannelWithTransport : public vexa::VXProbeChannel {
 public:
  std::shared_ptr<cricket::DtlsTransportInternal> GetTransport() override { return dtls; }
  std::shared_ptr<cricket::DtlsTransportInternal> dtls;
};

enum class ProbeTransportKind { kNone, kPlain, kSdes, kDtlsSrtp };

ProbeTransportKind KindOfProbeTransport(vexa::VXRtpTransportInterface* transport) {
  if (transport == nullptr) return ProbeTransportKind::kNone;
  if (dynamic_cast<webrtc::DtlsSrtpTransport*>(transport)) return ProbeTransportKind::kDtlsSrtp;
  if (dynamic_cast<webrtc::SrtpTransport*>(transport)) return ProbeTransportKind::kSdes;
  if (dynamic_cast<webrtc::RtpTransport*>(transport)) return ProbeTransportKind::kPlain;
  return ProbeTransportKind::kNone;
}

TEST(ProbeTransportFactoryTest, ChannelSecurityChoosesTheTransport) {
  struct Case {
    const char* name;
    bool has_transport;
    bool flag;            // the channel is not DTLS-secured
    bool sdes_keys;       // the transport carries its own SRTP keys
    bool key_sized_right;
    ProbeTransportKind kind;
  };
  const Case kCases[] = {
      {"no channel transport", false, true, false, true, ProbeTransportKind::kNone},
      {"unsecured channel without DTLS", true, true, false, true, ProbeTransportKind::kPlain},
      {"keys of the channel", true, true, true, true, ProbeTransportKind::kSdes},
      {"DTLS-secured channel", true, false, false, true, ProbeTransportKind::kDtlsSrtp},
      {"keys that do not fit the suite", true, false, true, false, ProbeTransportKind::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProbeChannelWithTransport channel;
    if (c.has_transport) {
      auto dtls = std::make_shared<cricket::DtlsTransport>(
          std::make_unique<corvane_test::InMemoryIceTransport>("probe", 1, nullptr),
          webrtc::CryptoOptions());
      if (c.sdes_keys) {
        ASSERT_TRUE(dtls->set_sdes_mode(true));
        const size_t size = c.key_sized_right ? 30 : 5;
        ASSERT_TRUE(dtls->set_sdes_keys(rtc::kSrtpAes128CmSha1_80, std::vector<uint8_t>(size, 1),
                                        std::vector<uint8_t>(size, 2)));
      }
      channel.dtls = dtls;
    }
    vexa::VXProbeTransportRequest request;
    request.probe_channel = &channel;
    request.channel_flag = c.flag;
    ProbeTransportFactory factory;
    std::shared_ptr<vexa::VXRtpTransportInterface> transport = factory.create(request);
    EXPECT_EQ(c.kind, KindOfProbeTransport(transport.get()));
    // The transport keeps the channel's DTLS transport alive.
    if (transport && c.has_transport) {
      std::weak_ptr<cricket::DtlsTransportInternal> held = channel.dtls;
      channel.dtls.reset();
      EXPECT_FALSE(held.expired());
      transport.reset();
      EXPECT_TRUE(held.expired());
    }
  }
}

}  // namespace
}  // namespace vedodado
