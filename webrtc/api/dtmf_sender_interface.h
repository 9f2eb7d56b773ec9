#pragma once

// DTMF tones sent on an audio sender.

#include <string>

#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

class DtmfSenderObserverInterface {
 public:
  // A tone started (`tone` is one character) or the buffer ran empty
  // (`tone` empty); `tone_buffer` holds what is still to play.
  virtual void OnToneChange(const std::string& tone,
                            const std::string& /*tone_buffer*/) {
    OnToneChange(tone);
  }
  virtual void OnToneChange(const std::string& /*tone*/) {}

 protected:
  virtual ~DtmfSenderObserverInterface() = default;
};

class DtmfSenderInterface : public rtc::RefCountInterface {
 public:
  static constexpr int kDtmfDefaultCommaDelayMs = 2000;

  virtual void RegisterObserver(DtmfSenderObserverInterface* observer) = 0;
  virtual void UnregisterObserver() = 0;
  virtual bool CanInsertDtmf() = 0;
  // Queues `tones` (0-9, A-D, *, #, and ',' for a pause); `duration` 40 to
  // 6000 ms per tone, `inter_tone_gap` at least 30 ms. False when refused.
  virtual bool InsertDtmf(const std::string& tones, int duration,
                          int inter_tone_gap) = 0;
  virtual std::string tones() const = 0;
  virtual int duration() const = 0;
  virtual int inter_tone_gap() const = 0;

 protected:
  ~DtmfSenderInterface() override = default;
};

}  // namespace webrtc
