#include "webrtc/pc/dtmf_sender.h"

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

int DtmfToneCode(char tone) {
  if (tone >= '0' && tone <= '9') return tone - '0';
  switch (tone) {
    case '*': return 10;
    case '#': return 11;
    case 'A': case 'a': return 12;
    case 'B': case 'b': return 13;
    case 'C': case 'c': return 14;
    case 'D': case 'd': return 15;
    case ',': return -1;
    default: return -2;
  }
}

rtc::scoped_refptr<DtmfSender> DtmfSender::Create(rtc::Thread* signaling_thread,
                                                  DtmfProviderInterface* provider) {
  if (signaling_thread == nullptr) return nullptr;
  return rtc::scoped_refptr<DtmfSender>(
      new rtc::RefCountedObject<DtmfSender>(signaling_thread, provider));
}

DtmfSender::DtmfSender(rtc::Thread* signaling_thread, DtmfProviderInterface* provider)
    : signaling_thread_(signaling_thread),
      provider_(provider),
      alive_(std::make_shared<DtmfSender*>(this)) {
  if (provider_ != nullptr) {
    provider_->GetOnDestroyedSignal()->connect(this, &DtmfSender::OnProviderDestroyed);
  }
}

DtmfSender::~DtmfSender() { alive_.reset(); }

void DtmfSender::RegisterObserver(DtmfSenderObserverInterface* observer) {
  observer_ = observer;
}

void DtmfSender::UnregisterObserver() { observer_ = nullptr; }

bool DtmfSender::CanInsertDtmf() {
  return provider_ != nullptr && provider_->CanInsertDtmf();
}

bool DtmfSender::InsertDtmf(const std::string& tones, int duration,
                            int inter_tone_gap) {
  if (duration < kMinDurationMs || duration > kMaxDurationMs ||
      inter_tone_gap < kMinInterToneGapMs) {
    RTC_LOG(LS_ERROR) << "InsertDtmf is called with invalid duration or tones gap. "
                         "The duration cannot be more than "
                      << kMaxDurationMs << "ms or less than " << kMinDurationMs
                      << "ms. The gap between tones must be at least "
                      << kMinInterToneGapMs << "ms.";
    return false;
  }
  for (char c : tones) {
    if (DtmfToneCode(c) == -2) {
      RTC_LOG(LS_ERROR) << "InsertDtmf is called with an invalid tone character.";
      return false;
    }
  }
  if (!CanInsertDtmf()) {
    RTC_LOG(LS_ERROR) << "InsertDtmf is called on DtmfSender that can't send DTMF.";
    return false;
  }
  tones_ = tones;
  duration_ = duration;
  inter_tone_gap_ = inter_tone_gap;
  ++generation_;
  Schedule(1);
  return true;
}

std::string DtmfSender::tones() const { return tones_; }
int DtmfSender::duration() const { return duration_; }
int DtmfSender::inter_tone_gap() const { return inter_tone_gap_; }

void DtmfSender::Schedule(int delay_ms) {
  std::weak_ptr<DtmfSender*> alive = alive_;
  const uint64_t generation = generation_;
  signaling_thread_->PostDelayedTask(
      [alive, generation] {
        if (auto self = alive.lock()) (*self)->PlayNext(generation);
      },
      static_cast<uint32_t>(delay_ms));
}

void DtmfSender::PlayNext(uint64_t generation) {
  if (generation != generation_) return;
  if (tones_.empty()) {
    if (observer_ != nullptr) observer_->OnToneChange(std::string(), tones_);
    return;
  }
  const char tone = tones_[0];
  const int code = DtmfToneCode(tone);
  int delay_ms;
  if (code == -1) {
    delay_ms = kDtmfDefaultCommaDelayMs;
  } else {
    if (provider_ == nullptr || !provider_->InsertDtmf(code, duration_)) {
      RTC_LOG(LS_ERROR) << "The DtmfProvider can no longer send DTMF.";
      tones_.clear();
      return;
    }
    delay_ms = duration_ + inter_tone_gap_;
  }
  tones_.erase(0, 1);
  // The observer may destroy this sender's last user; the posted step checks
  // the liveness token.
  Schedule(delay_ms);
  if (observer_ != nullptr) observer_->OnToneChange(std::string(1, tone), tones_);
}

void DtmfSender::OnProviderDestroyed() {
  RTC_LOG(LS_INFO) << "The Dtmf provider is deleted. Clear the sending queue.";
  provider_ = nullptr;
  tones_.clear();
  ++generation_;
}

}  // namespace webrtc
