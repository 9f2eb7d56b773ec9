#pragma once

// The DTLS transport a sender's or receiver's packets travel on.

#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

enum class DtlsTransportState { kNew, kConnecting, kConnected, kClosed, kFailed };

struct DtlsTransportInformation {
  DtlsTransportState state = DtlsTransportState::kNew;
};

class DtlsTransportObserverInterface {
 public:
  virtual void OnStateChange(DtlsTransportInformation info) = 0;
  virtual void OnError() = 0;

 protected:
  virtual ~DtlsTransportObserverInterface() = default;
};

class DtlsTransportInterface : public rtc::RefCountInterface {
 public:
  virtual DtlsTransportInformation Information() = 0;
  virtual void RegisterObserver(DtlsTransportObserverInterface* observer) = 0;
  virtual void UnregisterObserver() = 0;

 protected:
  ~DtlsTransportInterface() override = default;
};

}  // namespace webrtc
