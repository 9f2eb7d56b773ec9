// The process-wide reporting point for transport, proxy and engine events.
//
// Network code reports notable moments (candidate gathering, STUN pings, DTLS
// steps, socket errors, SOCKS5 handshake steps) by name with a JSON body. One
// sink may be installed per process; without one every report is a no-op.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Json {
class Value;
}

namespace rtc {

class TransportEventSink {
 public:
  virtual ~TransportEventSink() = default;

  virtual void OnEngineEvent(const std::string& name, const std::string& json) = 0;
  virtual void OnTransportEvent(const std::string& name, const std::string& json) = 0;
  // State 0..3 as the send-side congestion controller defines them.
  virtual void OnBandwidthStateChangeEvent(int32_t state) = 0;
  // One step of a SOCKS5 proxy connection. Addresses are host:port text;
  // `elapsed_ms` counts from the start of the connection attempt.
  virtual void OnSocks5ProxyStats(const std::string& proxy_addr,
                                  const std::string& local_addr,
                                  const std::string& remote_addr,
                                  const std::string& command,
                                  int32_t code,
                                  int64_t elapsed_ms) = 0;
  // Spare notification; nothing in the engine gives its arguments a meaning.
  virtual void OnSpareNotification(int64_t /*a*/, int64_t /*b*/, int64_t /*c*/) {}
};

// Transport event codes (wire names in TransportEventName).
enum TransportEventType : uint32_t {
  kTransportEventIceStateChange = 1,
  kTransportEventGatherLocalCandidate = 2,
  kTransportEventFilterLocalCandidate = 3,
  kTransportEventGatherLocalCandidateFail = 4,
  kTransportEventAddRemoteCandidate = 5,
  kTransportEventLearnRemoteCandidate = 6,
  kTransportEventTranslateRemoteCandidate = 7,
  kTransportEventAddRemoteCandidateFail = 8,
  kTransportEventCreateCandidatePair = 9,
  kTransportEventCreateCandidatePairFail = 10,
  kTransportEventNewSelectedPair = 11,
  kTransportEventUpdateSelectedPair = 12,
  kTransportEventSendStunPing = 13,
  kTransportEventRecvStunPong = 14,
  kTransportEventRecvStunPing = 15,
  kTransportEventSendStunPong = 16,
  kTransportEventSendInvalidStun = 17,
  kTransportEventRecvInvalidStun = 18,
  kTransportEventDtlsStateChange = 19,
  kTransportEventDtlsClientHello = 20,
  kTransportEventDtlsServerHello = 21,
  kTransportEventDtlsClientKeyExchange = 22,
  kTransportEventDtlsServerKeyExchange = 23,
  kTransportEventDtlsSessionTicket = 24,
  kTransportEventDtlsHandshakeError = 25,
  kTransportEventDtlsHandshakeDone = 26,
  kTransportEventSocketSendError = 27,
  kTransportEventSocketRecvError = 28,
  kTransportEventP2pNegotiated = 29,
  kTransportEventP2pPairSelected = 30,
};

// Engine event codes (wire names in EngineEventName).
enum EngineEventType : int32_t {
  kEngineEventUnknown = 0,
  kEngineEventProxyChanged = 1,
  kEngineEventEnterInherentLoss = 2,
  kEngineEventEnterLossbaseDetect = 3,
  kEngineEventExitInherentLoss = 4,
  kEngineEventAudioDeviceError = 5,
  kEngineEventAudioApmError = 6,
  kEngineEventAudioMixError = 7,
  kEngineEventAudioDeviceMetrics = 8,
  kEngineEventAudioDeviceCost = 9,
};

// Wire name of a code; "" for a code outside the table.
const char* TransportEventName(uint32_t code);
const char* EngineEventName(int32_t code);

// The slot holding the installed sink (not owned). Reads and writes are
// atomic. A reader holds a Lease while it calls the sink; Set() returns only
// once no lease taken on another thread may still see the previous sink, so
// the owner may destroy its sink right after uninstalling it.
class TransportEventSinkSlot {
 public:
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    TransportEventSink* get() const { return sink_; }
    TransportEventSink* operator->() const { return sink_; }
    explicit operator bool() const { return sink_ != nullptr; }

   private:
    friend class TransportEventSinkSlot;
    Lease(TransportEventSinkSlot* slot, TransportEventSink* sink)
        : slot_(slot), sink_(sink) {}
    TransportEventSinkSlot* slot_;
    TransportEventSink* sink_;
  };

  constexpr TransportEventSinkSlot() = default;

  Lease Acquire();
  void Set(TransportEventSink* sink);

 private:
  std::atomic<TransportEventSink*> sink_{nullptr};
  std::atomic<int> readers_{0};
};

// The process-wide slot; never destroyed. Callable from any thread.
TransportEventSinkSlot* GetTransportEventSink();
// Installs `sink` (null uninstalls). Waits for reports still running on the
// previous sink on other threads.
void SetTransportEventSink(TransportEventSink* sink);

// Serialises `body` (styled JSON text) and hands it to the sink's
// OnTransportEvent under the code's name. No-op without a sink or for a code
// outside the table; nothing is serialised then.
void ReportTransportEvent(TransportEventSinkSlot* slot, uint32_t code, const Json::Value& body);
// The same for OnEngineEvent; a code outside the table goes out with "".
void ReportEngineEvent(TransportEventSinkSlot* slot, int32_t code, const Json::Value& body);
void NotifyBandwidthState(TransportEventSinkSlot* slot, int32_t state);
void NotifySpare(TransportEventSinkSlot* slot, int64_t a, int64_t b, int64_t c);

}  // namespace rtc
