// One get-access request to a "kcp://" proxy node: the request body, AES-128-
// CTR encrypted under the node's message key, travels as one reliable KCP
// message (conversation 0) over a UDP socket of its own, each datagram behind
// a small header that names the request and carries the node's token. The
// node's answer comes back the same way. Exactly one result reaches the
// callback, on the result queue: 200 with the answer, or a failure code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtc/signaling/kcp/kcp_session.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/socket_address.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class AsyncInvoker;
class Thread;
}  // namespace rtc

namespace vedodado {

class TaskQueue;

struct KcpNodeRequest {
  std::string ip;
  int32_t port = 0;
  std::string request_id;
  std::string token;
  std::string msg_key;  // Base64 of a 16-byte AES key
};

using KcpAccessResultCallback = std::function<void(int32_t, const std::string&)>;
// Whether a URL may be used; the default allows every URL.
using KcpUrlPolicy = std::function<bool(const std::string&)>;

enum KcpGetAccessCode : int32_t {
  kKcpAccessOk = 200,
  kKcpAccessDecryptFailed = -10010,
  kKcpAccessTimeout = -10011,
  kKcpAccessSocketFailed = -10013,
  kKcpAccessBlocked = -10014,
};

class KcpGetAccessClient : public sigslot::has_slots<>, public OwnerGuard {
 public:
  static constexpr uint8_t kMagic = 0xC6;
  static constexpr size_t kIvSize = 16;

  KcpGetAccessClient(std::shared_ptr<TaskQueue> result_queue, KcpSession* session,
                     rtc::Thread* network_thread, KcpUrlPolicy policy = nullptr);
  ~KcpGetAccessClient() override;
  KcpGetAccessClient(const KcpGetAccessClient&) = delete;
  KcpGetAccessClient& operator=(const KcpGetAccessClient&) = delete;

  virtual void Start(const KcpNodeRequest& request, const std::string& body,
                     KcpAccessResultCallback callback, int32_t timeout_ms);
  virtual void ResetClient();

  // The request datagram's header for a request id and token; empty when the
  // token does not fit the 16-bit length.
  static std::string RequestHeader(const std::string& request_id, const std::string& token);
  // IV (16 bytes) followed by the AES-128-CTR encryption of the text; empty
  // when the key does not decode to 16 bytes.
  static std::string Encrypt(const std::string& msg_key, const std::string& text, int64_t seed);
  // False for a message shorter than the IV, a bad key or a cipher failure.
  static bool Decrypt(const std::string& msg_key, const std::string& message, std::string* text);
  // Offset of the KCP datagram in an answer datagram; 0 when the datagram
  // fails the header checks.
  static size_t AnswerPayloadOffset(const uint8_t* data, size_t size);
  // The seed of the next request: wall-clock ms, above every earlier seed.
  static int64_t NextSeed();

 private:
  int32_t CreateUdpSocket();
  void SendUdpPacket(const uint8_t* data, int32_t size);
  void OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                    const rtc::SocketAddress& remote, const int64_t& time_us);
  void OnKcpMessage(const uint8_t* data, int32_t size);
  void PostResult(int32_t code, std::string text);
  std::function<void()> ResultTask(int32_t code, std::string text);

  std::unique_ptr<rtc::AsyncInvoker> invoker_;
  std::unique_ptr<rtc::AsyncPacketSocket> socket_;
  std::shared_ptr<TaskQueue> result_queue_;
  KcpSession* session_;
  rtc::Thread* network_thread_;
  KcpUrlPolicy policy_;
  rtc::SocketAddress node_address_;
  rtc::PacketOptions packet_options_;
  std::string ip_;
  int32_t port_ = -1;
  std::string request_id_;
  std::string token_;
  std::string msg_key_;
  std::string header_;
  KcpAccessResultCallback callback_;
  int32_t timeout_ms_ = 3000;
  // Drawn once: the KCP worker reads it to cancel the time-out.
  const int64_t timeout_task_id_;
  std::atomic<bool> running_{false};
  std::atomic<bool> delivered_{false};
  KcpHandle handle_ = nullptr;
};

}  // namespace vedodado
