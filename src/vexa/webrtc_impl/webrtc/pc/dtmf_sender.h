#pragma once

// Thread proxy of an audio sender's DTMF sender: every call, and the
// release of the sender, on one thread.

#include "webrtc/api/dtmf_sender_interface.h"
#include "webrtc/api/proxy.h"

namespace webrtc {

BEGIN_PROXY_MAP(DtmfSender, DtmfSenderInterface)
  PROXY_METHOD1(void, RegisterObserver, DtmfSenderObserverInterface*)
  PROXY_METHOD0(void, UnregisterObserver)
  PROXY_METHOD0(bool, CanInsertDtmf)
  PROXY_METHOD3(bool, InsertDtmf, const std::string&, int, int)
  PROXY_CONSTMETHOD0(std::string, tones)
  PROXY_CONSTMETHOD0(int, duration)
  PROXY_CONSTMETHOD0(int, inter_tone_gap)
END_PROXY_MAP()

}  // namespace webrtc
