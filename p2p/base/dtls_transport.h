#pragma once

// cricket::DtlsTransport: DTLS 1.2 with DTLS-SRTP over one ICE transport.
//
// Set-up: set_local_certificate, optionally set_dtls_role and
// set_ssl_max_protocol_version, then set_remote_fingerprint, which sets DTLS
// up; the handshake starts once the ICE transport is writable. Application
// data goes through DTLS; SRTP/SRTCP packets pass beside it (flag
// PF_SRTP_BYPASS) once connected.
//
// DTLS never falls back to plain packets: a missing local certificate, a
// remote fingerprint with no algorithm, an unknown algorithm or a digest
// that does not match the peer's certificate ends the transport in state
// failed (with a "dtls_state_change" transport event). Until DTLS is
// connected nothing is delivered upwards and nothing but DTLS is sent.
// Sessions without DTLS use NoOpDtlsTransport, chosen by the owner, or
// switch this transport DTLS-inactive before any certificate is set (again
// the owner's choice): packets then pass the ICE transport unchanged.
//
// A ClientHello that arrives before set-up is kept; with a local certificate
// it makes this transport the DTLS server and is replayed when the
// handshake starts.
//
// Everything runs on the thread of the ICE transport. A listener may
// destroy the transport from inside any of its signals.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "webrtc/rtc_base/stream.h"

namespace cricket {

// The stream under the SSL stream adapter: writes go to the ICE transport
// as packets of media kind 4 (message); received DTLS packets wait in a
// queue of one packet until the adapter reads them.
class StreamInterfaceChannel : public rtc::StreamInterface {
 public:
  explicit StreamInterfaceChannel(IceTransportInternal* ice_transport);
  ~StreamInterfaceChannel() override;

  // Queues one received packet and raises SE_READ. False (packet dropped)
  // while the previous packet is still unread.
  bool OnPacketReceived(const char* data, size_t size);
  // Stops using the ICE transport (it is going away).
  void Detach();

  rtc::StreamState GetState() const override;
  rtc::StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  rtc::StreamResult Write(const void* data, size_t data_len, size_t* written,
                          int* error) override;
  void Close() override;

 private:
  IceTransportInternal* ice_transport_;
  rtc::StreamState state_ = rtc::SS_OPEN;
  mutable std::mutex mutex_;
  // The one queued packet; its buffer keeps at least 2048 bytes of capacity.
  std::vector<uint8_t> packet_;
  bool has_packet_ = false;
};

// Counts of the handshake types seen in received DTLS records.
struct HandshakeCounters {
  uint32_t hello_request = 0;         // 0
  uint32_t client_hello = 0;          // 1
  uint32_t server_hello = 0;          // 2
  uint32_t hello_verify_request = 0;  // 3
  uint32_t certificate = 0;           // 11
  uint32_t server_key_exchange = 0;   // 12
  uint32_t certificate_request = 0;   // 13
  uint32_t server_hello_done = 0;     // 14
  uint32_t certificate_verify = 0;    // 15
  uint32_t client_key_exchange = 0;   // 16
  uint32_t finished = 0;              // 20
  uint32_t new_session_ticket = 0;    // 4
  uint32_t other = 0;                 // any other type byte
  uint32_t length_overrun = 0;        // record length past the packet
  uint32_t short_header = 0;          // fewer than 13 bytes left for a header
  bool client_hello_reported = false;
  bool server_hello_reported = false;
  bool client_key_exchange_reported = false;
  bool session_ticket_reported = false;

  void Count(uint8_t handshake_type);
};

class DtlsTransport : public DtlsTransportInternal {
 public:
  DtlsTransport(std::unique_ptr<IceTransportInternal> ice_transport,
                const webrtc::CryptoOptions& crypto_options);
  ~DtlsTransport() override;

  DtlsTransport(const DtlsTransport&) = delete;
  DtlsTransport& operator=(const DtlsTransport&) = delete;

  // rtc::PacketTransportInternal
  const std::string& transport_name() const override { return transport_name_; }
  bool writable() const override { return writable_; }
  bool receiving() const override { return receiving_; }
  int SendPacket(const char* data, size_t size, const rtc::PacketOptions& options,
                 int flags) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  bool GetOption(rtc::Socket::Option opt, int* value) override;
  int GetError() override;
  std::optional<rtc::NetworkRoute> network_route() const override;

  // DtlsTransportInternal
  const webrtc::CryptoOptions& get_crypto_options() const override { return crypto_options_; }
  DtlsState get_dtls_state() const override { return dtls_state_; }
  bool is_strongly_writable() const override;
  int get_component() const override { return component_; }
  bool is_dtls_active() const override { return dtls_active_; }
  bool get_dtls_role(rtc::SSLRole* role) const override;
  bool set_dtls_role(rtc::SSLRole role) override;
  bool get_srtp_crypto_suite(int* cipher) override;
  bool get_ssl_cipher_suite(int* cipher) override;
  rtc::scoped_refptr<rtc::RTCCertificate> get_local_certificate() const override;
  bool set_local_certificate(
      const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) override;
  std::unique_ptr<rtc::SSLCertChain> get_remote_cert_chain() const override;
  bool export_keying_material(const std::string& label, const uint8_t* context,
                              size_t context_len, bool use_context, uint8_t* result,
                              size_t result_len) override;
  bool set_remote_fingerprint(const std::string& digest_alg, const uint8_t* digest,
                              size_t digest_len) override;
  bool set_ssl_max_protocol_version(rtc::SSLProtocolVersion version) override;
  IceTransportInternal* get_ice_transport() override { return ice_transport_.get(); }
  uint32_t get_stat_1() const override { return stats_[0]; }
  uint32_t get_stat_2() const override { return stats_[1]; }
  uint32_t get_stat_3() const override { return stats_[2]; }
  uint32_t get_stat_4() const override { return stats_[3]; }
  uint32_t get_stat_5() const override { return stats_[4]; }
  void set_srtp_key_cache_enabled(bool enabled) override { srtp_key_cache_enabled_ = enabled; }
  bool is_srtp_key_cache_enabled() const override { return srtp_key_cache_enabled_; }
  void cache_srtp_keys(int crypto_suite, const std::vector<uint8_t>& send_key,
                       const std::vector<uint8_t>& recv_key) override;
  bool get_cached_srtp_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                            std::vector<uint8_t>* recv_key) const override;
  void notify_transport_switch(DtlsTransportInternal* successor) override;
  void notify_rtp_transport_switched(int mode) override;
  void set_in_use(bool in_use) override { in_use_ = in_use; }
  bool is_in_use() const override { return in_use_; }
  bool set_dtls_inactive(bool inactive) override;
  bool is_dtls_inactive() const override { return dtls_inactive_; }
  bool set_sdes_mode(bool enabled) override;
  bool set_sdes_keys(int crypto_suite, const std::vector<uint8_t>& send_key,
                     const std::vector<uint8_t>& recv_key) override;
  bool get_sdes_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                     std::vector<uint8_t>* recv_key) const override;

  bool HasSrtpKeys() const override;
  bool GetSrtpKeys(int* crypto_suite, std::vector<uint8_t>* send_key,
                   std::vector<uint8_t>* recv_key) const override;
  uint32_t client_hello_count() const override { return counters_.client_hello; }
  uint32_t server_hello_count() const override { return counters_.server_hello; }
  uint32_t client_key_exchange_count() const override { return counters_.client_key_exchange; }
  uint32_t server_key_exchange_count() const override { return counters_.server_key_exchange; }
  uint32_t session_ticket_count() const override { return counters_.new_session_ticket; }

  const HandshakeCounters& handshake_counters() const { return counters_; }
  // "DtlsTransport[name|component|RW]"
  std::string to_string() const;

  // Initial handshake time-out for an ICE round-trip time: 2 x rtt, kept
  // within 50..3000 ms.
  static int HandshakeTimeoutForRtt(int rtt_ms);

 private:
  class CallbackScope;

  void connect_to_ice_transport();
  void on_ice_read_packet(rtc::PacketTransportInternal* transport, const char* data,
                          size_t size, const int64_t& packet_time_us, int flags);
  void on_ice_writable_state(rtc::PacketTransportInternal* transport);
  void on_ice_receiving_state(rtc::PacketTransportInternal* transport);
  void on_ice_ready_to_send(rtc::PacketTransportInternal* transport);
  void on_ice_sent_packet(rtc::PacketTransportInternal* transport,
                          const rtc::SentPacket& sent_packet);
  void on_ice_network_route(std::optional<rtc::NetworkRoute> route);
  bool setup_dtls();
  void maybe_start_dtls();
  void configure_handshake_timeout();
  bool handle_dtls_packet(const char* data, size_t size);
  bool count_handshake_records(const uint8_t* data, size_t size);
  int next_handshake_event();
  void on_dtls_event(rtc::StreamInterface* stream, int events, int error);
  void on_dtls_handshake_error(rtc::SSLHandshakeError kind, int code);
  void set_dtls_state(DtlsState state, const std::string& reason);
  void set_writable(bool writable);
  // Fails the transport: DTLS cannot be used as configured.
  void fail_closed(const std::string& reason);
  void report_handshake_event(int event_type);
  // Exports and splits this side's DTLS-SRTP keys once the handshake is done.
  void derive_dtls_srtp_keys();
  void wipe_dtls_srtp_keys();

  const std::string transport_name_;
  const int component_;
  DtlsState dtls_state_ = DtlsState::kNew;
  std::unique_ptr<IceTransportInternal> ice_transport_;
  std::unique_ptr<rtc::SSLStreamAdapter> dtls_;
  StreamInterfaceChannel* downward_ = nullptr;  // owned by dtls_
  std::vector<int> srtp_ciphers_;
  bool dtls_active_ = false;
  rtc::scoped_refptr<rtc::RTCCertificate> local_certificate_;
  std::optional<rtc::SSLRole> dtls_role_;
  rtc::SSLProtocolVersion ssl_max_version_ = rtc::SSL_PROTOCOL_DTLS_12;
  const webrtc::CryptoOptions crypto_options_;
  std::vector<uint8_t> remote_fingerprint_value_;
  std::string remote_fingerprint_algorithm_;
  std::vector<uint8_t> cached_client_hello_;
  bool receiving_ = false;
  bool writable_ = false;
  uint32_t stats_[5] = {0, 0, 0, 0, 0};
  HandshakeCounters counters_;
  bool srtp_key_cache_enabled_ = false;
  int cached_crypto_suite_ = 0;
  std::vector<uint8_t> cached_send_key_;
  std::vector<uint8_t> cached_recv_key_;
  bool destroyed_notice_sent_ = false;
  bool in_use_ = false;
  // Chosen by the owner: no certificate, packets pass ICE directly.
  bool dtls_inactive_ = false;
  bool sdes_mode_ = false;
  int sdes_crypto_suite_ = 0;
  std::vector<uint8_t> sdes_send_key_;
  std::vector<uint8_t> sdes_recv_key_;
  // Keys exported from the finished handshake (key then salt).
  int dtls_srtp_suite_ = 0;
  std::vector<uint8_t> dtls_srtp_send_key_;
  std::vector<uint8_t> dtls_srtp_recv_key_;
  bool writable_notices_muted_ = false;
  // Depth of calls into this object from the ICE transport or the adapter;
  // the destructor then leaves their deletion to the thread.
  int callback_depth_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Stands in for DtlsTransport in sessions without DTLS, chosen by the owner
// of the session (never by remote input). It reports its ICE transport's
// (not owned) name, writability, receiving state, error and strong
// writability, forwards option settings, carries no packets and reports
// itself connected.
class NoOpDtlsTransport : public DtlsTransportInternal {
 public:
  NoOpDtlsTransport(IceTransportInternal* ice_transport,
                    const webrtc::CryptoOptions& crypto_options);
  ~NoOpDtlsTransport() override;

  const std::string& transport_name() const override;
  bool writable() const override;
  bool receiving() const override;
  // Sends nothing; answers 0.
  int SendPacket(const char* data, size_t size, const rtc::PacketOptions& options,
                 int flags) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  bool GetOption(rtc::Socket::Option opt, int* value) override;
  int GetError() override;

  const webrtc::CryptoOptions& get_crypto_options() const override { return crypto_options_; }
  DtlsState get_dtls_state() const override { return DtlsState::kConnected; }
  bool is_strongly_writable() const override;
  int get_component() const override { return -1; }
  bool is_dtls_active() const override { return true; }
  bool get_dtls_role(rtc::SSLRole*) const override { return false; }
  bool set_dtls_role(rtc::SSLRole) override { return false; }
  bool get_srtp_crypto_suite(int*) override { return false; }
  bool get_ssl_cipher_suite(int*) override { return false; }
  rtc::scoped_refptr<rtc::RTCCertificate> get_local_certificate() const override {
    return nullptr;
  }
  bool set_local_certificate(const rtc::scoped_refptr<rtc::RTCCertificate>&) override {
    return false;
  }
  std::unique_ptr<rtc::SSLCertChain> get_remote_cert_chain() const override {
    return nullptr;
  }
  bool export_keying_material(const std::string&, const uint8_t*, size_t, bool, uint8_t*,
                              size_t) override {
    return false;
  }
  bool set_remote_fingerprint(const std::string&, const uint8_t*, size_t) override {
    return true;
  }
  bool set_ssl_max_protocol_version(rtc::SSLProtocolVersion) override { return true; }
  IceTransportInternal* get_ice_transport() override { return ice_transport_; }
  uint32_t get_stat_1() const override { return 0; }
  uint32_t get_stat_2() const override { return 0; }
  uint32_t get_stat_3() const override { return 0; }
  uint32_t get_stat_4() const override { return 0; }
  uint32_t get_stat_5() const override { return 0; }
  void set_srtp_key_cache_enabled(bool) override {}
  bool is_srtp_key_cache_enabled() const override { return false; }
  void cache_srtp_keys(int, const std::vector<uint8_t>&, const std::vector<uint8_t>&) override {}
  bool get_cached_srtp_keys(int*, std::vector<uint8_t>*, std::vector<uint8_t>*) const override {
    return false;
  }
  void notify_transport_switch(DtlsTransportInternal*) override {}
  void notify_rtp_transport_switched(int) override {}
  void set_in_use(bool) override {}
  bool is_in_use() const override { return true; }

 private:
  IceTransportInternal* ice_transport_;
  const webrtc::CryptoOptions crypto_options_;
};

}  // namespace cricket
