#include "src/vexa/engine/media/vx_packet_observer_registration.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "corvane/rtc_packet_observer.h"
#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"

namespace vexa {
namespace {

// Forwards the engine's observer operations to the application's observer.
class VXApplicationPacketObserverAdapter : public VXVedodadoPacketObserver {
 public:
  explicit VXApplicationPacketObserverAdapter(vedodado::IPacketObserver* target)
      : target_(target) {}
  void on_audio_encrypt(uint8_t** data, size_t* length) override {
    target_->onAudioEncrypt(data, length);
  }
  void on_audio_decrypt(uint8_t** data, size_t* length) override {
    target_->onAudioDecrypt(data, length);
  }
  void on_video_encrypt(uint8_t** data, size_t* length) override {
    target_->onVideoEncrypt(data, length);
  }
  void on_video_decrypt(uint8_t** data, size_t* length) override {
    target_->onVideoDecrypt(data, length);
  }

 private:
  vedodado::IPacketObserver* const target_;
};

std::mutex& PacketObserverRegistrationMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// The installed adapter; lives until it is replaced.
VXApplicationPacketObserverAdapter*& InstalledPacketObserverAdapter() {
  static VXApplicationPacketObserverAdapter* adapter = nullptr;
  return adapter;
}

}  // namespace

void register_application_packet_observer(vedodado::IPacketObserver* observer) {
  std::lock_guard<std::mutex> lock(PacketObserverRegistrationMutex());
  // Stages call the observer under the registration lock of the network
  // layer: once the old adapter is unset no stage still uses it.
  set_vedodado_packet_observer(nullptr);
  delete InstalledPacketObserverAdapter();
  InstalledPacketObserverAdapter() = nullptr;
  if (observer == nullptr) return;
  InstalledPacketObserverAdapter() = new VXApplicationPacketObserverAdapter(observer);
  set_vedodado_packet_observer(InstalledPacketObserverAdapter());
}

}  // namespace vexa
