// A small TURN server over UDP and TCP (STUN framing) on the loopback
// interface, on one port number for both: allocations with
// long-term credentials (its own MD5 key derivation), refresh and release,
// permissions and channel bindings, Send/Data indications and ChannelData.
// Runs on the thread that creates it. Tests can script error answers, age
// nonces, cap the allocations and let unrefreshed allocations expire.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/basic_packet_socket_factory.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/thread.h"

namespace corvane_test {

class TurnServer : public sigslot::has_slots<> {
 public:
  struct Options {
    std::string realm = "corvane.test";
    std::string username = "turn-user";
    std::string password = "turn-secret";
    int lifetime_sec = 600;
    // Answers to authenticated Allocate requests, used up in order before
    // an allocation is made (e.g. 438, 486, 508).
    std::deque<int> allocate_errors;
    // Refresh answers go out without MESSAGE-INTEGRITY (as a forger's would).
    bool unsigned_refresh = false;
    // A nonce goes stale this long after it was issued (0: only RotateNonce).
    int nonce_lifetime_ms = 0;
    // Allocations the user may hold at once; more are refused with 486
    // (0: no limit).
    int allocation_quota = 0;
  };

  TurnServer(rtc::Thread* thread, const std::string& ip, Options options);
  ~TurnServer() override;

  bool ok() const { return socket_ != nullptr && tcp_listener_ != nullptr; }
  rtc::SocketAddress address() const { return socket_->GetLocalAddress(); }
  rtc::SocketAddress tcp_address() const { return tcp_listener_->GetLocalAddress(); }

  int allocate_requests() const { return allocate_requests_; }
  int allocations_made() const { return allocations_made_; }
  // Allocations end when their lifetime runs out without a refresh.
  int active_allocations() const;
  int refreshes() const { return refreshes_; }
  int releases() const { return releases_; }
  int channel_binds() const { return channel_binds_; }
  int relayed_to_peers() const { return relayed_to_peers_; }
  int relayed_to_clients() const { return relayed_to_clients_; }
  int bad_integrity() const { return bad_integrity_; }
  // Refresh and release requests refused because their allocation had expired
  // or never existed (437).
  int mismatches() const { return mismatches_; }
  // rtc::TimeMillis() of each granted refresh, and of each allocation made.
  const std::vector<int64_t>& refresh_times_ms() const { return refresh_times_ms_; }
  const std::vector<int64_t>& allocation_times_ms() const { return allocation_times_ms_; }
  // Makes the current nonce stale: the next authenticated request gets 438.
  void RotateNonce();

 private:
  struct Allocation;

  void OnPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                const rtc::SocketAddress& from, const int64_t&);
  void OnNewTcpConnection(rtc::AsyncPacketSocket* listener, rtc::AsyncPacketSocket* socket);
  void OnTcpClose(rtc::AsyncPacketSocket* socket, int error);
  void OnRelayPacket(Allocation* alloc, const char* data, size_t size,
                     const rtc::SocketAddress& from);
  // Checks USERNAME, REALM, NONCE and MESSAGE-INTEGRITY; answers 401/438
  // itself and returns false when the request may not go on.
  bool Authenticate(const cricket::StunMessage& req, const uint8_t* raw, size_t size,
                    const rtc::SocketAddress& from);
  void HandleAllocate(const cricket::StunMessage& req, const rtc::SocketAddress& from);
  void HandleRefresh(const cricket::StunMessage& req, const rtc::SocketAddress& from);
  void HandlePermissionOrBind(const cricket::StunMessage& req, const rtc::SocketAddress& from);
  void HandleSendIndication(const cricket::StunMessage& msg, const rtc::SocketAddress& from);
  void HandleChannelData(const char* data, size_t size, const rtc::SocketAddress& from);
  void SendError(const cricket::StunMessage& req, const rtc::SocketAddress& to, int code,
                 bool with_auth_challenge);
  // Signs with the long-term key.
  void SendSigned(cricket::StunMessage* msg, const rtc::SocketAddress& to);
  // Through the socket the current request came in on.
  void SendTo(const std::string& bytes, const rtc::SocketAddress& to);
  std::string Key() const;
  void ExpireAllocations();

  rtc::BasicPacketSocketFactory factory_;
  rtc::IPAddress ip_;
  Options options_;
  std::unique_ptr<rtc::AsyncPacketSocket> socket_;
  std::unique_ptr<rtc::AsyncPacketSocket> tcp_listener_;
  std::vector<std::unique_ptr<rtc::AsyncPacketSocket>> tcp_connections_;
  rtc::AsyncPacketSocket* current_ = nullptr;
  std::string nonce_;
  int nonce_serial_ = 0;
  std::map<rtc::SocketAddress, std::unique_ptr<Allocation>> allocations_;
  int allocate_requests_ = 0;
  int allocations_made_ = 0;
  int refreshes_ = 0;
  int releases_ = 0;
  int channel_binds_ = 0;
  int relayed_to_peers_ = 0;
  int relayed_to_clients_ = 0;
  int bad_integrity_ = 0;
  int mismatches_ = 0;
  int64_t nonce_issued_ms_ = 0;
  std::vector<int64_t> refresh_times_ms_;
  std::vector<int64_t> allocation_times_ms_;
};

}  // namespace corvane_test
