// An access node for signaling-channel tests: our ICE transport on
// 127.0.0.1, a DTLS transport (certificate + fingerprint, or DTLS switched
// off) and a KCP data channel with its own KCP session, or (option `sctp`)
// an SCTP association on stream 1 used message by message. Everything but the
// message list lives on the network thread; the methods invoke there.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "p2p/base/p2p_transport_channel.h"
#include "p2p/client/basic_port_allocator.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "rtc/signaling/channel/usrsctp_transport.h"
#include "rtc/signaling/kcp/kcp_session.h"
#include "tests/fakes/fake_network_manager.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/ssl_identity.h"
#include "webrtc/rtc_base/thread.h"

namespace corvane_test {

// The loopback network and allocator both ends of a test share. Made and
// destroyed on the network thread.
class LoopbackNetwork {
 public:
  explicit LoopbackNetwork(rtc::Thread* thread) : thread_(thread) {
    thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      nm_ = std::make_unique<FakeNetworkManager>();
      nm_->AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
      allocator_ = std::make_unique<cricket::BasicPortAllocator>(nm_.get());
      allocator_->AllowLoopbackNetworksForTesting();
      allocator_->set_flags(cricket::PORTALLOCATOR_DISABLE_TCP |
                            cricket::PORTALLOCATOR_DISABLE_RELAY |
                            cricket::PORTALLOCATOR_DISABLE_STUN |
                            cricket::PORTALLOCATOR_ENABLE_SHARED_SOCKET);
    });
  }
  ~LoopbackNetwork() {
    thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      allocator_.reset();
      nm_.reset();
    });
  }
  cricket::BasicPortAllocator* allocator() const { return allocator_.get(); }
  FakeNetworkManager* network_manager() const { return nm_.get(); }

 private:
  rtc::Thread* thread_;
  std::unique_ptr<FakeNetworkManager> nm_;
  std::unique_ptr<cricket::BasicPortAllocator> allocator_;
};

class IceTestNode : public sigslot::has_slots<> {
 public:
  struct Options {
    std::string local_ufrag;   // the client's connection id
    std::string local_pwd;     // the node's ICE password
    std::string remote_ufrag;  // the client's ICE ufrag
    std::string remote_pwd;
    bool dtls = true;
    bool sctp = false;
    cricket::IceRole role = cricket::ICEROLE_CONTROLLED;
    uint64_t tiebreaker = 0x1234567890ULL;
  };

  // A message the node's SCTP association delivered.
  struct SctpMessage {
    int32_t sid;
    int32_t type;
    std::string bytes;
  };

  IceTestNode(rtc::Thread* thread, cricket::PortAllocator* allocator, const Options& options)
      : thread_(thread), session_(vedodado::KcpSessionConfig{}) {
    thread_->Invoke<void>(RTC_FROM_HERE, [&] {
      auto ice = std::make_unique<cricket::P2PTransportChannel>("audio", 1, allocator);
      ice_ = ice.get();
      ice_->SetIceRole(options.role);
      ice_->SetIceTiebreaker(options.tiebreaker);
      ice_->SetIceParameters(cricket::IceParameters(options.local_ufrag, options.local_pwd, true));
      ice_->SetRemoteIceParameters(
          cricket::IceParameters(options.remote_ufrag, options.remote_pwd, true));
      ice_->SignalCandidateGathered.connect(this, &IceTestNode::OnCandidate);
      dtls_ = std::make_unique<cricket::DtlsTransport>(std::move(ice), webrtc::CryptoOptions());
      if (options.dtls) {
        cert_ = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("node"));
        dtls_->set_local_certificate(cert_);
        dtls_->set_dtls_role(rtc::SSL_CLIENT);
      } else {
        dtls_->set_dtls_inactive(true);
      }
      if (options.sctp) {
        sctp_ = std::make_unique<vedodado::UsrsctpTransport>(thread_, dtls_.get());
        sctp_->SignalReadyToSendData.connect(this, &IceTestNode::OnSctpReady);
        sctp_->SignalDataReceived.connect(this, &IceTestNode::OnSctpData);
        sctp_->SignalClosingProcedureComplete.connect(this, &IceTestNode::OnSctpClosed);
        sctp_->Start(5000, 5000);
        sctp_->OpenStream(1);
      } else {
        kcp_ = std::make_unique<vedodado::KcpDataChannel>(&session_, thread_, dtls_.get(), 100, 10);
        kcp_->SetMessageCallback([this](const uint8_t* data, int32_t size) {
          std::lock_guard<std::mutex> lock(mutex_);
          messages_.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
          cv_.notify_all();
        });
      }
      ice_->MaybeStartGathering();
    });
  }

  ~IceTestNode() override {
    thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      sctp_.reset();
      kcp_.reset();
      dtls_.reset();
    });
  }

  // The UDP port of the node's first gathered candidate; 0 when none came
  // within the time-out.
  int WaitForPort(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return port_ != 0; });
    return port_;
  }

  // "sha-256" fingerprint text of the node's certificate (or of `other`).
  std::string FingerprintText() const {
    return rtc::SSLFingerprint::Create("sha-256", cert_->GetSSLCertificate())
        ->GetRfc4572Fingerprint();
  }

  void LearnClientCertificate(const rtc::scoped_refptr<rtc::RTCCertificate>& cert) {
    thread_->Invoke<void>(RTC_FROM_HERE, [&] {
      auto fp = rtc::SSLFingerprint::Create("sha-256", cert->GetSSLCertificate());
      dtls_->set_remote_fingerprint(fp->algorithm, fp->digest.data(), fp->digest.size());
    });
  }

  // On the network thread (from a channel observer).
  void AddRemoteCandidateOnNetworkThread(const cricket::Candidate& candidate) {
    ice_->AddRemoteCandidate(candidate);
  }

  void Send(const std::string& bytes, int32_t kind) {
    auto data = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.get());
    kcp_->Send(std::move(data), static_cast<int32_t>(bytes.size()), kind, nullptr);
  }

  // SCTP: sends one message (type 1 control, 2 text, 3 binary) on `sid`.
  bool SctpSend(int32_t sid, int32_t type, const std::string& bytes) {
    return thread_->Invoke<bool>(RTC_FROM_HERE, [&] {
      sctp_->OpenStream(sid);
      vedodado::SctpSendParams params;
      params.sid = sid;
      params.type = type;
      int32_t result = 0;
      return sctp_->SendData(params, rtc::CopyOnWriteBuffer(bytes.data(), bytes.size()), &result);
    });
  }
  bool SctpResetStream(int32_t sid) {
    return thread_->Invoke<bool>(RTC_FROM_HERE, [&] { return sctp_->ResetStream(sid); });
  }
  bool WaitForSctpReady(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return sctp_ready_; });
  }
  bool WaitForSctpMessages(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return sctp_messages_.size() >= count; });
  }
  std::vector<SctpMessage> sctp_messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sctp_messages_;
  }
  // Streams whose closing completed (reset by the peer or association lost).
  bool WaitForSctpClosed(int32_t sid, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::find(sctp_closed_.begin(), sctp_closed_.end(), sid) != sctp_closed_.end();
    });
  }

  bool WaitForMessages(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return messages_.size() >= count; });
  }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  cricket::DtlsState dtls_state() {
    return thread_->Invoke<cricket::DtlsState>(RTC_FROM_HERE,
                                               [this] { return dtls_->get_dtls_state(); });
  }

 private:
  void OnCandidate(cricket::IceTransportInternal*, const cricket::Candidate& c) {
    if (c.protocol() != "udp") return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (port_ == 0) port_ = c.address().port();
    cv_.notify_all();
  }

  void OnSctpReady(bool ready) {
    std::lock_guard<std::mutex> lock(mutex_);
    sctp_ready_ = sctp_ready_ || ready;
    cv_.notify_all();
  }
  void OnSctpData(const vedodado::SctpReceiveParams& params, const rtc::CopyOnWriteBuffer& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    sctp_messages_.push_back(SctpMessage{
        params.sid, params.type,
        std::string(reinterpret_cast<const char*>(payload.data()), payload.size())});
    cv_.notify_all();
  }
  void OnSctpClosed(int sid) {
    std::lock_guard<std::mutex> lock(mutex_);
    sctp_closed_.push_back(sid);
    cv_.notify_all();
  }

  rtc::Thread* thread_;
  vedodado::KcpSession session_;
  cricket::P2PTransportChannel* ice_ = nullptr;
  std::unique_ptr<cricket::DtlsTransport> dtls_;
  std::unique_ptr<vedodado::KcpDataChannel> kcp_;
  std::unique_ptr<vedodado::UsrsctpTransport> sctp_;
  rtc::scoped_refptr<rtc::RTCCertificate> cert_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
  bool sctp_ready_ = false;
  std::vector<SctpMessage> sctp_messages_;
  std::vector<int32_t> sctp_closed_;
};

}  // namespace corvane_test
