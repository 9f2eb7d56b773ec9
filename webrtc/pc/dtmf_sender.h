#pragma once

// webrtc::DtmfSender: plays queued DTMF tones through a provider (the audio
// sender), one at a time on its signaling thread.

#include <cstdint>
#include <memory>
#include <string>

#include "webrtc/api/dtmf_sender_interface.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {

// What sends the tones: the audio sender.
class DtmfProviderInterface {
 public:
  virtual bool CanInsertDtmf() = 0;
  // Sends tone `code` (0-9, 10 '*', 11 '#', 12-15 A-D) for `duration` ms.
  virtual bool InsertDtmf(int code, int duration) = 0;
  // Emitted when the provider goes; the sender drops it then.
  virtual sigslot::signal0<>* GetOnDestroyedSignal() = 0;

 protected:
  virtual ~DtmfProviderInterface() = default;
};

// The code of a tone character, or -1 for ',' (a pause) and -2 for a
// character that is no tone.
int DtmfToneCode(char tone);

class DtmfSender : public DtmfSenderInterface, public sigslot::has_slots<> {
 public:
  static constexpr int kMinDurationMs = 40;
  static constexpr int kMaxDurationMs = 6000;
  static constexpr int kMinInterToneGapMs = 30;

  // Null when `signaling_thread` is null. `provider` may be null (then
  // nothing can be inserted).
  static rtc::scoped_refptr<DtmfSender> Create(rtc::Thread* signaling_thread,
                                               DtmfProviderInterface* provider);

  void RegisterObserver(DtmfSenderObserverInterface* observer) override;
  void UnregisterObserver() override;
  bool CanInsertDtmf() override;
  bool InsertDtmf(const std::string& tones, int duration,
                  int inter_tone_gap) override;
  std::string tones() const override;
  int duration() const override;
  int inter_tone_gap() const override;

 protected:
  DtmfSender(rtc::Thread* signaling_thread, DtmfProviderInterface* provider);
  ~DtmfSender() override;

 private:
  void PlayNext(uint64_t generation);
  void OnProviderDestroyed();
  void Schedule(int delay_ms);

  rtc::Thread* const signaling_thread_;
  DtmfProviderInterface* provider_;
  DtmfSenderObserverInterface* observer_ = nullptr;
  std::string tones_;
  int duration_ = 100;
  int inter_tone_gap_ = 50;
  // Bumped by every InsertDtmf: a playout step of an older sequence ends.
  uint64_t generation_ = 0;
  // Posted steps check it: gone once the sender is destroyed.
  std::shared_ptr<DtmfSender*> alive_;
};

}  // namespace webrtc
