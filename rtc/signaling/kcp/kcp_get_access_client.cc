#include "rtc/signaling/kcp/kcp_get_access_client.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "p2p/base/basic_packet_socket_factory.h"
#include "rtc/util/base64.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

constexpr size_t kAnswerHeader = 4;
constexpr size_t kSegmentHeader = 24;

std::atomic<int64_t> g_last_seed{0};

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool AesCtr(const std::string& key, const uint8_t* iv, const uint8_t* in, size_t size,
            uint8_t* out) {
  if (key.size() != 16) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int len = 0;
  int final_len = 0;
  const bool ok =
      EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr,
                         reinterpret_cast<const uint8_t*>(key.data()), iv) == 1 &&
      (size == 0 || EVP_EncryptUpdate(ctx, out, &len, in, static_cast<int>(size)) == 1) &&
      EVP_EncryptFinal_ex(ctx, out + len, &final_len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

size_t KcpGetAccessClient::AnswerPayloadOffset(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kAnswerHeader + kSegmentHeader) return 0;
  if (data[0] != kMagic || data[1] != 0) return 0;
  const size_t header = static_cast<size_t>(data[2]) << 8 | data[3];
  // A header shorter than its own four bytes would hand them to KCP.
  if (header < kAnswerHeader || size <= header) return 0;
  return header;
}

int64_t KcpGetAccessClient::NextSeed() {
  const int64_t now = WallMs();
  int64_t last = g_last_seed.load();
  int64_t seed = 0;
  do {
    seed = now > last ? now : last + 1;
  } while (!g_last_seed.compare_exchange_weak(last, seed));
  return seed;
}

std::string KcpGetAccessClient::RequestHeader(const std::string& request_id,
                                              const std::string& token) {
  const size_t length = 8 + token.size();
  if (length > 0xFFFF) return std::string();
  std::string header(8, '\0');
  header[0] = static_cast<char>(kMagic);
  header[1] = 0;
  header[2] = static_cast<char>(length >> 8);
  header[3] = static_cast<char>(length & 0xFF);
  for (size_t i = 0; i < 4 && i < request_id.size(); ++i) header[4 + i] = request_id[i];
  return header + token;
}

std::string KcpGetAccessClient::Encrypt(const std::string& msg_key, const std::string& text,
                                        int64_t seed) {
  const std::string key = Base64DecodeStrict(msg_key);
  if (key.size() != 16) return std::string();
  std::string out(kIvSize + text.size(), '\0');
  auto* iv = reinterpret_cast<uint8_t*>(out.data());
  for (size_t i = 0; i < 8; ++i) {
    iv[i] = iv[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(seed) >> (8 * i));
  }
  if (!AesCtr(key, iv, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
              iv + kIvSize)) {
    return std::string();
  }
  return out;
}

bool KcpGetAccessClient::Decrypt(const std::string& msg_key, const std::string& message,
                                 std::string* text) {
  if (message.size() < kIvSize) return false;
  const std::string key = Base64DecodeStrict(msg_key);
  if (key.size() != 16) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  std::string plain(message.size() - kIvSize, '\0');
  if (!AesCtr(key, bytes, bytes + kIvSize, plain.size(),
              reinterpret_cast<uint8_t*>(plain.data()))) {
    return false;
  }
  *text = std::move(plain);
  return true;
}

KcpGetAccessClient::KcpGetAccessClient(std::shared_ptr<TaskQueue> result_queue,
                                       KcpSession* session, rtc::Thread* network_thread,
                                       KcpUrlPolicy policy)
    : result_queue_(std::move(result_queue)),
      session_(session),
      network_thread_(network_thread),
      policy_(std::move(policy)),
      timeout_task_id_(TaskQueue::NewTaskId()) {}

KcpGetAccessClient::~KcpGetAccessClient() {
  ResetClient();
  Invalidate();
}

void KcpGetAccessClient::Start(const KcpNodeRequest& request, const std::string& body,
                               KcpAccessResultCallback callback, int32_t timeout_ms) {
  running_.store(true);
  delivered_.store(false);
  ip_ = request.ip;
  port_ = request.port;
  request_id_ = request.request_id;
  token_ = request.token;
  msg_key_ = request.msg_key;
  callback_ = std::move(callback);
  timeout_ms_ = timeout_ms;
  node_address_ = rtc::SocketAddress(ip_, port_);
  header_ = RequestHeader(request_id_, token_);

  const std::string url = "kcp://" + ip_ + ":" + std::to_string(port_);
  if (policy_ && !policy_(url)) {
    PostResult(kKcpAccessBlocked, "blocked due to ZVP non-conformance");
    return;
  }
  // The time-out is queued before anything is sent: an answer may arrive at
  // once and cancel it from the KCP worker.
  if (result_queue_) {
    result_queue_->PostDelayedTask(
        VD_FROM_HERE, static_cast<int64_t>(timeout_ms_) * 1000000,
        ResultTask(kKcpAccessTimeout, "kcp getaccess timeout"), timeout_task_id_);
  }
  // The conversation exists before the socket that feeds it: the network
  // thread reads handle_ only after the socket was made there.
  if (session_) {
    KcpConversationConfig conversation;
    conversation.conv_id = 0;
    conversation.reliable = true;
    conversation.ordered = true;
    conversation.rcv_timeout = 100;
    conversation.max_trans = 10;
    handle_ = session_->CreateKcp(
        [this](const uint8_t* data, int32_t size) { SendUdpPacket(data, size); },
        [this](const uint8_t* data, int32_t size) { OnKcpMessage(data, size); }, conversation);
  }
  if (CreateUdpSocket() < 0) {
    if (result_queue_) result_queue_->CancelTask(timeout_task_id_);
    PostResult(kKcpAccessSocketFailed, "kcp create udp socket failed");
    return;
  }
  const std::string message = Encrypt(msg_key_, body, NextSeed());
  // A token too long for the header or a key that is no 16-byte key sends
  // nothing; the time-out ends the request.
  if (session_ && handle_ && !message.empty() && !header_.empty()) {
    auto buffer = std::make_unique<uint8_t[]>(message.size());
    std::memcpy(buffer.get(), message.data(), message.size());
    session_->Send(handle_, std::move(buffer), static_cast<int32_t>(message.size()), nullptr);
  }
}

int32_t KcpGetAccessClient::CreateUdpSocket() {
  if (!network_thread_) return -1;
  return network_thread_->Invoke<int32_t>(RTC_FROM_HERE, [this]() -> int32_t {
    invoker_ = std::make_unique<rtc::AsyncInvoker>();
    rtc::BasicPacketSocketFactory factory(network_thread_);
    socket_.reset(factory.CreateUdpSocket(rtc::SocketAddress("0.0.0.0", 0), 0, 0));
    if (!socket_) return -1;
    socket_->SignalReadPacket.connect(this, &KcpGetAccessClient::OnReadPacket);
    return 0;
  });
}

void KcpGetAccessClient::SendUdpPacket(const uint8_t* data, int32_t size) {
  if (size <= 0 || !invoker_) return;
  auto datagram = std::make_shared<std::string>(header_);
  datagram->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  invoker_->AsyncInvoke<void>(RTC_FROM_HERE, network_thread_, [this, datagram] {
    if (socket_) socket_->SendTo(datagram->data(), datagram->size(), node_address_, packet_options_);
  });
}

void KcpGetAccessClient::OnReadPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                                      const rtc::SocketAddress&, const int64_t&) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const size_t header = AnswerPayloadOffset(bytes, size);
  if (header == 0) return;
  if (!session_ || !handle_) return;
  const size_t rest = size - header;
  auto buffer = std::make_unique<uint8_t[]>(rest);
  std::memcpy(buffer.get(), bytes + header, rest);
  session_->Input(handle_, std::move(buffer), static_cast<int32_t>(rest));
}

void KcpGetAccessClient::OnKcpMessage(const uint8_t* data, int32_t size) {
  std::string text;
  const std::string message(reinterpret_cast<const char*>(data), size > 0 ? size : 0);
  if (Decrypt(msg_key_, message, &text)) {
    PostResult(kKcpAccessOk, std::move(text));
  } else {
    PostResult(kKcpAccessDecryptFailed, "decrypt message failed");
  }
  if (result_queue_) result_queue_->CancelTask(timeout_task_id_);
}

void KcpGetAccessClient::PostResult(int32_t code, std::string text) {
  if (!result_queue_) return;
  result_queue_->PostTask(VD_FROM_HERE, ResultTask(code, std::move(text)));
}

std::function<void()> KcpGetAccessClient::ResultTask(int32_t code, std::string text) {
  // The first result wins. The callback runs after the client's guard is
  // released: it may destroy the client.
  OwnerToken token = GetHandle();
  return [token, code, text = std::move(text)] {
    KcpAccessResultCallback callback;
    {
      OwnerAccess access = token.Lock();
      if (!access) return;
      auto* self = access.As<KcpGetAccessClient>();
      if (self->delivered_.exchange(true)) return;
      callback = self->callback_;
    }
    if (callback) callback(code, text);
  };
}

void KcpGetAccessClient::ResetClient() {
  if (!running_.exchange(false)) return;
  if (result_queue_) result_queue_->CancelTask(timeout_task_id_);
  // In order: the socket stops reading (the network thread reads handle_),
  // the conversation goes (its worker stops sending), then the socket.
  if (network_thread_) {
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      if (socket_) socket_->SignalReadPacket.disconnect(this);
    });
  }
  if (session_ && handle_) session_->DestroyKcp(handle_);
  handle_ = nullptr;
  if (network_thread_) {
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      invoker_.reset();
      socket_.reset();
    });
  }
  disconnect_all();
  callback_ = nullptr;
  delivered_.store(true);
}

}  // namespace vedodado
