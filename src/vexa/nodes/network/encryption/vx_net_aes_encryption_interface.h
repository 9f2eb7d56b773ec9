#pragma once

// Media encryption on top of the transport's protection: the one interface
// through which the encryption node transforms a block of media bytes, the
// AES cipher object and the linker that chains two stages. An empty result
// means failure: the caller drops the media.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_buffer.h"

namespace vexa {

class VXMediaTransportHandler;

using VXMediaBlock = std::shared_ptr<VXByteMemory>;

class VXNetEncyptionInterface {
 public:
  virtual ~VXNetEncyptionInterface() = default;
  virtual VXMediaBlock encrypt(VXMediaBlock block) = 0;
  virtual VXMediaBlock decrypt(VXMediaBlock block) = 0;
};

// Encryption types shared by the engine, the tracks and the encryption node.
enum VXMediaEncryptionType : int32_t {
  kVXEncryptionNone = 0,
  kVXEncryptionHandlerOnly = 1,
  kVXEncryptionAes128Cbc = 2,
  kVXEncryptionAes256Cbc = 3,
  kVXEncryptionAes128Ecb = 4,
  kVXEncryptionAes256Ecb = 5,
};

// Each block is a message of its own: a fresh IV (CBC) in front of the
// PKCS#7-padded ciphertext of the whole block.
class VXNetAESEncyption : public VXNetEncyptionInterface {
 public:
  static constexpr size_t kKeySize = 32;

  using Key = std::array<uint8_t, kKeySize>;

  // A type outside 2..5 gives an object that passes every block through.
  VXNetAESEncyption(int32_t cipher_type, const Key& key, bool encrypt);
  ~VXNetAESEncyption() override;
  VXNetAESEncyption(const VXNetAESEncyption&) = delete;
  VXNetAESEncyption& operator=(const VXNetAESEncyption&) = delete;

  VXMediaBlock encrypt(VXMediaBlock block) override;
  VXMediaBlock decrypt(VXMediaBlock block) override;

  size_t iv_length() const { return iv_.size(); }
  bool has_cipher() const { return cipher_ != nullptr; }

 private:
  bool InitContext();
  void FreeContext();

  const void* cipher_ = nullptr;  // the library's cipher description
  void* context_ = nullptr;       // the library's cipher context
  std::vector<uint8_t> key_;
  std::vector<uint8_t> iv_;
  bool encrypt_;
  int32_t cipher_type_;
};

// (cipher type, key of at least 32 bytes, direction): an AES object for
// types above 1, else none.
std::shared_ptr<VXNetAESEncyption> CreateAesEncryption(int32_t cipher_type, const uint8_t* key,
                                                       size_t key_size, bool encrypt);

// AES first when encrypting, the application's stage first when decrypting;
// an empty result of the first stage ends the chain.
class VXNetEncryptionInterfaceLinker : public VXNetEncyptionInterface {
 public:
  VXNetEncryptionInterfaceLinker(std::shared_ptr<VXNetEncyptionInterface> aes,
                                 std::shared_ptr<VXNetEncyptionInterface> application)
      : aes_(std::move(aes)), application_(std::move(application)) {}
  VXMediaBlock encrypt(VXMediaBlock block) override;
  VXMediaBlock decrypt(VXMediaBlock block) override;

 private:
  std::shared_ptr<VXNetEncyptionInterface> aes_;
  std::shared_ptr<VXNetEncyptionInterface> application_;
};

// The application's per-stream encryption hooks as a stage: the handler is
// not owned and outlives the stream's pipelines. A hook's empty result, or
// one that is not a byte block, drops the media.
class VXNetAudioEncyptionInterface : public VXNetEncyptionInterface {
 public:
  VXNetAudioEncyptionInterface(std::string stream_id, VXMediaTransportHandler* handler)
      : stream_id_(std::move(stream_id)), handler_(handler) {}
  VXMediaBlock encrypt(VXMediaBlock block) override;
  VXMediaBlock decrypt(VXMediaBlock block) override;

 private:
  const std::string stream_id_;
  VXMediaTransportHandler* const handler_;
};

class VXNetVideoEncyptionInterface : public VXNetEncyptionInterface {
 public:
  VXNetVideoEncyptionInterface(std::string stream_id, VXMediaTransportHandler* handler)
      : stream_id_(std::move(stream_id)), handler_(handler) {}
  VXMediaBlock encrypt(VXMediaBlock block) override;
  VXMediaBlock decrypt(VXMediaBlock block) override;

 private:
  const std::string stream_id_;
  VXMediaTransportHandler* const handler_;
};

// The application's process-wide packet observer: it sees (and may replace)
// the bytes of every block a packet-observer stage passes. Each operation
// gets the data pointer and length; it may change the bytes in place or point
// them at other bytes, which must stay valid until it returns.
class VXVedodadoPacketObserver {
 public:
  virtual ~VXVedodadoPacketObserver() = default;
  virtual void on_audio_encrypt(uint8_t** data, size_t* length) = 0;
  virtual void on_audio_decrypt(uint8_t** data, size_t* length) = 0;
  virtual void on_video_encrypt(uint8_t** data, size_t* length) = 0;
  virtual void on_video_decrypt(uint8_t** data, size_t* length) = 0;
};

// Registers the process-wide packet observer (null: none); the caller keeps
// it alive until it registers another or null.
void set_vedodado_packet_observer(VXVedodadoPacketObserver* observer);

// Hands each block to the process-wide packet observer, for audio (media
// type 1) or video (2), and returns a copy of the bytes it leaves; with no
// observer registered blocks pass unchanged.
class VXNetVedodAdoPacketObserver : public VXNetEncyptionInterface {
 public:
  explicit VXNetVedodAdoPacketObserver(int32_t media_type) : media_type_(media_type) {}
  VXMediaBlock encrypt(VXMediaBlock block) override;
  VXMediaBlock decrypt(VXMediaBlock block) override;

 private:
  VXMediaBlock Observe(VXMediaBlock block, bool encrypting);
  const int32_t media_type_;
};

std::shared_ptr<VXNetEncyptionInterface> make_vedodado_packet_observer(int32_t media_type);

std::shared_ptr<VXNetEncyptionInterface> make_audio_encyption_interface(
    const std::string& stream_id, VXMediaTransportHandler* handler);
std::shared_ptr<VXNetEncyptionInterface> make_video_encyption_interface(
    const std::string& stream_id, VXMediaTransportHandler* handler);

}  // namespace vexa
