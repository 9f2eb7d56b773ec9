#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"

#include <atomic>
#include <mutex>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

const EVP_CIPHER* CipherOfType(int32_t type) {
  switch (type) {
    case kVXEncryptionAes128Cbc: return EVP_aes_128_cbc();
    case kVXEncryptionAes256Cbc: return EVP_aes_256_cbc();
    case kVXEncryptionAes128Ecb: return EVP_aes_128_ecb();
    case kVXEncryptionAes256Ecb: return EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// The crypto library's text for its latest error.
const char* LastCryptoError() {
  const unsigned long code = ERR_get_error();
  const char* text = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return text != nullptr ? text : "unknown";
}

EVP_CIPHER_CTX* Ctx(void* context) { return static_cast<EVP_CIPHER_CTX*>(context); }

}  // namespace

VXNetAESEncyption::VXNetAESEncyption(int32_t cipher_type, const Key& key, bool encrypt)
    : key_(key.begin(), key.end()), encrypt_(encrypt), cipher_type_(cipher_type) {
  const EVP_CIPHER* cipher = CipherOfType(cipher_type);
  cipher_ = cipher;
  iv_.assign(cipher ? static_cast<size_t>(EVP_CIPHER_iv_length(cipher)) : 0, 0);
  InitContext();
}

VXNetAESEncyption::~VXNetAESEncyption() {
  FreeContext();
  // Key material does not outlive the object in memory.
  OPENSSL_cleanse(key_.data(), key_.size());
}

void VXNetAESEncyption::FreeContext() {
  if (context_ != nullptr) EVP_CIPHER_CTX_free(Ctx(context_));
  context_ = nullptr;
}

bool VXNetAESEncyption::InitContext() {
  FreeContext();
  const auto* cipher = static_cast<const EVP_CIPHER*>(cipher_);
  if (cipher == nullptr) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  const uint8_t* iv = iv_.empty() ? nullptr : iv_.data();
  const int ok = encrypt_ ? EVP_EncryptInit_ex(ctx, cipher, nullptr, key_.data(), iv)
                          : EVP_DecryptInit_ex(ctx, cipher, nullptr, key_.data(), iv);
  if (ok != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return false;
  }
  context_ = ctx;
  return true;
}

VXMediaBlock VXNetAESEncyption::encrypt(VXMediaBlock block) {
  if (context_ == nullptr || !block) return block;
  const size_t input = block->size();
  if (input > static_cast<size_t>(INT32_MAX) - 256) return nullptr;
  auto out = std::make_shared<VXByteMemory>(iv_.size() + input + 128);
  if (out->data() == nullptr) {
    RTC_LOG(LS_ERROR) << "AES encyption memory error";
    return nullptr;
  }
  // IVs come from the system's cryptographic generator.
  if (!iv_.empty() && RAND_bytes(iv_.data(), static_cast<int>(iv_.size())) != 1) {
    RTC_LOG(LS_ERROR) << "AES encyption error " << LastCryptoError();
    return nullptr;
  }
  if (!InitContext()) {
    RTC_LOG(LS_ERROR) << "AES encyption error " << LastCryptoError();
    return nullptr;
  }
  if (!iv_.empty()) std::memcpy(out->data(), iv_.data(), iv_.size());
  int update = 0;
  if (EVP_EncryptUpdate(Ctx(context_), out->data() + iv_.size(), &update, block->data(),
                        static_cast<int>(input)) != 1) {
    RTC_LOG(LS_ERROR) << "AES encyption error " << LastCryptoError();
    return nullptr;
  }
  int final_bytes = 0;
  if (EVP_EncryptFinal_ex(Ctx(context_), out->data() + iv_.size() + update, &final_bytes) != 1) {
    RTC_LOG(LS_ERROR) << "AES encyption final error " << LastCryptoError();
    return nullptr;
  }
  out->set_size(iv_.size() + static_cast<size_t>(update) + static_cast<size_t>(final_bytes));
  return out;
}

VXMediaBlock VXNetAESEncyption::decrypt(VXMediaBlock block) {
  if (context_ == nullptr || !block) return block;
  const size_t input = block->size();
  if (input < iv_.size()) return block;
  if (input > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (!iv_.empty()) std::memcpy(iv_.data(), block->data(), iv_.size());
  if (!InitContext()) {
    RTC_LOG(LS_ERROR) << "AES Decyption error " << LastCryptoError();
    return nullptr;
  }
  // One spare block: the library may write a whole block before the final.
  auto out = std::make_shared<VXByteMemory>(input + 16);
  if (out->data() == nullptr) {
    RTC_LOG(LS_ERROR) << "AES Decyption memory error";
    return nullptr;
  }
  int update = 0;
  if (EVP_DecryptUpdate(Ctx(context_), out->data(), &update, block->data() + iv_.size(),
                        static_cast<int>(input - iv_.size())) != 1) {
    RTC_LOG(LS_ERROR) << "AES Decyption error " << LastCryptoError();
    return nullptr;
  }
  int final_bytes = 0;
  if (EVP_DecryptFinal_ex(Ctx(context_), out->data() + update, &final_bytes) != 1) {
    RTC_LOG(LS_ERROR) << "AES Decyption final error " << LastCryptoError();
    return nullptr;
  }
  out->set_size(static_cast<size_t>(update) + static_cast<size_t>(final_bytes));
  return out;
}

std::shared_ptr<VXNetAESEncyption> CreateAesEncryption(int32_t cipher_type, const uint8_t* key,
                                                       size_t key_size, bool encrypt) {
  if (cipher_type <= 1 || key == nullptr || key_size < VXNetAESEncyption::kKeySize) return nullptr;
  VXNetAESEncyption::Key first_bytes;
  std::memcpy(first_bytes.data(), key, first_bytes.size());
  auto aes = std::make_shared<VXNetAESEncyption>(cipher_type, first_bytes, encrypt);
  OPENSSL_cleanse(first_bytes.data(), first_bytes.size());
  return aes;
}

VXMediaBlock VXNetEncryptionInterfaceLinker::encrypt(VXMediaBlock block) {
  VXMediaBlock first = aes_ ? aes_->encrypt(std::move(block)) : std::move(block);
  if (!first) return nullptr;
  return application_ ? application_->encrypt(std::move(first)) : first;
}

VXMediaBlock VXNetEncryptionInterfaceLinker::decrypt(VXMediaBlock block) {
  VXMediaBlock first = application_ ? application_->decrypt(std::move(block)) : std::move(block);
  if (!first) return nullptr;
  return aes_ ? aes_->decrypt(std::move(first)) : first;
}

namespace {

VXMediaBlock EncryptionStageBlock(std::shared_ptr<VXMemory> result) {
  return std::dynamic_pointer_cast<VXByteMemory>(std::move(result));
}

}  // namespace

VXMediaBlock VXNetAudioEncyptionInterface::encrypt(VXMediaBlock block) {
  if (handler_ == nullptr) return block;
  return EncryptionStageBlock(handler_->on_audio_stream_encyption(stream_id_, std::move(block)));
}

VXMediaBlock VXNetAudioEncyptionInterface::decrypt(VXMediaBlock block) {
  if (handler_ == nullptr) return block;
  return EncryptionStageBlock(handler_->on_audio_stream_decyption(stream_id_, std::move(block)));
}

VXMediaBlock VXNetVideoEncyptionInterface::encrypt(VXMediaBlock block) {
  if (handler_ == nullptr) return block;
  return EncryptionStageBlock(handler_->on_video_stream_encyption(stream_id_, std::move(block)));
}

VXMediaBlock VXNetVideoEncyptionInterface::decrypt(VXMediaBlock block) {
  if (handler_ == nullptr) return block;
  return EncryptionStageBlock(handler_->on_video_stream_decyption(stream_id_, std::move(block)));
}

namespace {

std::mutex& VedodadoPacketObserverMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

VXVedodadoPacketObserver*& VedodadoPacketObserverSlot() {
  static VXVedodadoPacketObserver* observer = nullptr;
  return observer;
}

// Set while an observer is registered, so that stages pass packets without
// the lock when none is.
std::atomic<bool>& VedodadoPacketObserverPresent() {
  static std::atomic<bool> present{false};
  return present;
}

}  // namespace

void set_vedodado_packet_observer(VXVedodadoPacketObserver* observer) {
  std::lock_guard<std::mutex> lock(VedodadoPacketObserverMutex());
  VedodadoPacketObserverSlot() = observer;
  VedodadoPacketObserverPresent().store(observer != nullptr, std::memory_order_release);
}

VXMediaBlock VXNetVedodAdoPacketObserver::encrypt(VXMediaBlock block) {
  return Observe(std::move(block), true);
}

VXMediaBlock VXNetVedodAdoPacketObserver::decrypt(VXMediaBlock block) {
  return Observe(std::move(block), false);
}

VXMediaBlock VXNetVedodAdoPacketObserver::Observe(VXMediaBlock block, bool encrypting) {
  if (!block || !VedodadoPacketObserverPresent().load(std::memory_order_acquire)) return block;
  // Held while the observer runs, so that it is not unregistered under it.
  std::lock_guard<std::mutex> lock(VedodadoPacketObserverMutex());
  VXVedodadoPacketObserver* observer = VedodadoPacketObserverSlot();
  if (observer == nullptr) return block;
  uint8_t* data = block->data();
  size_t length = block->size();
  const bool audio = media_type_ == 1;
  if (audio) {
    encrypting ? observer->on_audio_encrypt(&data, &length)
               : observer->on_audio_decrypt(&data, &length);
  } else {
    encrypting ? observer->on_video_encrypt(&data, &length)
               : observer->on_video_decrypt(&data, &length);
  }
  auto copy = std::make_shared<VXByteMemory>(length);
  if (length != 0 && (data == nullptr || copy->data() == nullptr)) return nullptr;
  copy->append(data, length);
  return copy;
}

std::shared_ptr<VXNetEncyptionInterface> make_vedodado_packet_observer(int32_t media_type) {
  return std::make_shared<VXNetVedodAdoPacketObserver>(media_type);
}

std::shared_ptr<VXNetEncyptionInterface> make_audio_encyption_interface(
    const std::string& stream_id, VXMediaTransportHandler* handler) {
  return std::make_shared<VXNetAudioEncyptionInterface>(stream_id, handler);
}

std::shared_ptr<VXNetEncyptionInterface> make_video_encyption_interface(
    const std::string& stream_id, VXMediaTransportHandler* handler) {
  return std::make_shared<VXNetVideoEncyptionInterface>(stream_id, handler);
}

}  // namespace vexa
