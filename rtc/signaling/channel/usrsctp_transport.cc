#include "rtc/signaling/channel/usrsctp_transport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <usrsctp.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "p2p/base/dtls_transport_internal.h"
#include "rtc/signaling/channel/sctp_data_channel.h"
#include "rtc/signaling/channel/sctp_messages.h"
#include "src/vexa/base/quill_basic_log.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

constexpr char kUsrsctpTransportTag[] = "Conn";
constexpr uint16_t kStreamCount = 1024;
// Free send space that wakes a blocked sender.
constexpr uint32_t kSendThreshold = 64 * 1024;

// The notification reader works on offsets; keep them tied to the stack's
// structures.
static_assert(offsetof(sctp_assoc_change, sac_state) == 8, "association change layout");
static_assert(offsetof(sctp_stream_reset_event, strreset_stream_list) == 12, "stream reset layout");
static_assert(SCTP_ASSOC_CHANGE == 0x0001 && SCTP_STREAM_RESET_EVENT == 0x0009, "event types");
static_assert(SCTP_STREAM_RESET_INCOMING_SSN == 1 && SCTP_STREAM_RESET_OUTGOING_SSN == 2,
              "stream reset flags");

// Live transports by id, with the thread each lives on. The stack's
// callbacks carry only the id; work they post finds the transport here on
// its own thread, where it is also destroyed.
class Registry {
 public:
  static Registry& Get() {
    static Registry* registry = new Registry();  // outlives every callback
    return *registry;
  }

  uintptr_t Add(rtc::Thread* thread, UsrsctpTransport* transport) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t id = ++next_id_;
    entries_[id] = Entry{thread, transport, false};
    return id;
  }
  void Remove(uintptr_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(id);
  }
  // While set, packets the stack emits on the transport's own thread are
  // handed over at once (the abort sent while closing).
  void SetSynchronous(uintptr_t id, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.synchronous = on;
  }
  UsrsctpTransport* Find(uintptr_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.transport;
  }
  UsrsctpTransport* FindSynchronous(uintptr_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.synchronous || !it->second.thread->IsCurrent()) {
      return nullptr;
    }
    return it->second.transport;
  }
  // Runs `work` on the transport's thread if it still exists then.
  template <class Work>
  void Post(uintptr_t id, Work&& work) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second.thread->PostTask([id, work = std::forward<Work>(work)]() mutable {
      UsrsctpTransport* transport = Get().Find(id);
      if (transport != nullptr) work(transport);
    });
  }

 private:
  struct Entry {
    rtc::Thread* thread;
    UsrsctpTransport* transport;
    bool synchronous;
  };
  std::mutex mutex_;
  uintptr_t next_id_ = 0;
  std::map<uintptr_t, Entry> entries_;
};

int OnStackOutput(void* addr, void* buffer, size_t length, uint8_t, uint8_t) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(addr);
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> packet(bytes, bytes + length);
  if (UsrsctpTransport* transport = Registry::Get().FindSynchronous(id)) {
    transport->OnPacketFromStack(packet);
    return 0;
  }
  Registry::Get().Post(id, [packet = std::move(packet)](UsrsctpTransport* transport) {
    transport->OnPacketFromStack(packet);
  });
  return 0;
}

int OnStackReceive(struct socket*, union sctp_sockstore, void* data, size_t length,
                   struct sctp_rcvinfo info, int flags, void* ulp_info) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(ulp_info);
  if (data == nullptr) {
    // End of the association's data.
    Registry::Get().Post(id, [](UsrsctpTransport* transport) {
      transport->OnMessageFromStack({}, 0, 0, -1);
    });
    return 1;
  }
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  std::free(data);
  const uint16_t sid = info.rcv_sid;
  const uint32_t ppid = ntohl(info.rcv_ppid);
  Registry::Get().Post(id, [bytes = std::move(bytes), sid, ppid, flags](
                               UsrsctpTransport* transport) mutable {
    transport->OnMessageFromStack(std::move(bytes), sid, ppid, flags);
  });
  return 1;
}

int OnStackSendSpace(struct socket*, uint32_t, void* ulp_info) {
  Registry::Get().Post(reinterpret_cast<uintptr_t>(ulp_info),
                       [](UsrsctpTransport* transport) { transport->OnSendSpace(); });
  return 0;
}

void StopStack() {
  // Every association must be gone before the stack stops; closing ones
  // finish within a few timer ticks.
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (usrsctp_finish() == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The stack is process-wide: started by the first transport, stopped (its
// timer thread joined) when the process exits.
void EnsureStack() {
  static std::once_flag once;
  std::call_once(once, [] {
    Registry::Get();
    usrsctp_init(0, &OnStackOutput, nullptr);
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    std::atexit(&StopStack);
  });
}

template <class T>
bool SetOption(struct socket* sock, int level, int name, const T& value, const char* what) {
  if (usrsctp_setsockopt(sock, level, name, &value, sizeof(value)) == 0) return true;
  VD_LOG_TAG(kLogWarning, kUsrsctpTransportTag) << "Sctp set option failed: " << what << ", errno: " << errno;
  return false;
}

}  // namespace

UsrsctpTransport::UsrsctpTransport(rtc::Thread* network_thread,
                                   cricket::DtlsTransportInternal* dtls_transport)
    : network_thread_(network_thread) {
  EnsureStack();
  id_ = Registry::Get().Add(network_thread_, this);
  usrsctp_register_address(reinterpret_cast<void*>(id_));
  ConnectDtls(dtls_transport);
}

UsrsctpTransport::~UsrsctpTransport() {
  // The abort that closing sends goes out at once; later work of the stack
  // finds nothing.
  Registry::Get().SetSynchronous(id_, true);
  CloseSocket();
  Registry::Get().Remove(id_);
  usrsctp_deregister_address(reinterpret_cast<void*>(id_));
}

void UsrsctpTransport::SetConfig(const SignalingSctpConfig& config) { config_ = config; }

void UsrsctpTransport::SetDtlsTransport(cricket::DtlsTransportInternal* transport) {
  ConnectDtls(transport);
}

void UsrsctpTransport::ConnectDtls(cricket::DtlsTransportInternal* transport) {
  if (transport == dtls_transport_) return;
  if (dtls_transport_ != nullptr) {
    dtls_transport_->SignalWritableState.disconnect(this);
    dtls_transport_->SignalReadPacket.disconnect(this);
    dtls_transport_->destroyed_event.disconnect(this);
  }
  dtls_transport_ = transport;
  if (dtls_transport_ == nullptr) return;
  dtls_transport_->SignalWritableState.connect(this, &UsrsctpTransport::OnDtlsWritable);
  dtls_transport_->SignalReadPacket.connect(this, &UsrsctpTransport::OnDtlsReadPacket);
  dtls_transport_->destroyed_event.connect(this, &UsrsctpTransport::OnDtlsDestroyed);
  if (started_ && dtls_transport_->writable()) Connect();
}

bool UsrsctpTransport::Start(int32_t local_port, int32_t remote_port) {
  if (started_) return local_port == local_port_ && remote_port == remote_port_;
  if (local_port <= 0 || local_port > 0xFFFF || remote_port <= 0 || remote_port > 0xFFFF) {
    return false;
  }
  local_port_ = local_port;
  remote_port_ = remote_port;
  if (!OpenSocket()) return false;
  started_ = true;
  if (dtls_transport_ != nullptr && dtls_transport_->writable()) Connect();
  return true;
}

bool UsrsctpTransport::OpenSocket() {
  sock_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, &OnStackReceive, &OnStackSendSpace,
                         kSendThreshold, reinterpret_cast<void*>(id_));
  if (sock_ == nullptr) {
    VD_LOG_TAG(kLogError, kUsrsctpTransportTag) << "Sctp socket creation failed, errno: " << errno;
    return false;
  }
  if (usrsctp_set_non_blocking(sock_, 1) < 0) {
    VD_LOG_TAG(kLogError, kUsrsctpTransportTag) << "Sctp non-blocking mode failed, errno: " << errno;
    CloseSocket();
    return false;
  }
  // Closing aborts the association instead of lingering.
  struct linger linger_option;
  linger_option.l_onoff = 1;
  linger_option.l_linger = 0;
  SetOption(sock_, SOL_SOCKET, SO_LINGER, linger_option, "linger");
  struct sctp_assoc_value reset;
  reset.assoc_id = SCTP_ALL_ASSOC;
  reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ;
  SetOption(sock_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset, "stream reset");
  const int on = 1;
  SetOption(sock_, IPPROTO_SCTP, SCTP_NODELAY, on, "nodelay");
  SetOption(sock_, IPPROTO_SCTP, SCTP_RECVRCVINFO, on, "rcvinfo");
  for (uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    struct sctp_event event;
    std::memset(&event, 0, sizeof(event));
    event.se_assoc_id = SCTP_ALL_ASSOC;
    event.se_type = type;
    event.se_on = 1;
    SetOption(sock_, IPPROTO_SCTP, SCTP_EVENT, event, "event");
  }
  struct sctp_initmsg init;
  std::memset(&init, 0, sizeof(init));
  init.sinit_num_ostreams = kStreamCount;
  init.sinit_max_instreams = kStreamCount;
  SetOption(sock_, IPPROTO_SCTP, SCTP_INITMSG, init, "initmsg");
  ApplyConfig();
  struct sockaddr_conn local;
  std::memset(&local, 0, sizeof(local));
  local.sconn_family = AF_CONN;
  local.sconn_port = htons(static_cast<uint16_t>(local_port_));
  local.sconn_addr = reinterpret_cast<void*>(id_);
  if (usrsctp_bind(sock_, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) < 0) {
    VD_LOG_TAG(kLogError, kUsrsctpTransportTag) << "Sctp bind failed, errno: " << errno;
    CloseSocket();
    return false;
  }
  return true;
}

// Settings of -1 (or 0) leave the stack's defaults. The stack has no
// per-association setting for the initial and minimum congestion window, the
// RTT smoothing factors and the RTO coefficient; those stay at its defaults.
void UsrsctpTransport::ApplyConfig() {
  auto set = [](int32_t value) { return value > 0; };
  if (set(config_.rto_initial) || set(config_.rto_max) || set(config_.rto_min)) {
    struct sctp_rtoinfo rto;
    std::memset(&rto, 0, sizeof(rto));
    if (set(config_.rto_initial)) rto.srto_initial = static_cast<uint32_t>(config_.rto_initial);
    if (set(config_.rto_max)) rto.srto_max = static_cast<uint32_t>(config_.rto_max);
    if (set(config_.rto_min)) rto.srto_min = static_cast<uint32_t>(config_.rto_min);
    SetOption(sock_, IPPROTO_SCTP, SCTP_RTOINFO, rto, "rtoinfo");
  }
  if (set(config_.assoc_rtx_max)) {
    struct sctp_assocparams assoc;
    std::memset(&assoc, 0, sizeof(assoc));
    assoc.sasoc_asocmaxrxt = static_cast<uint16_t>(std::min<int32_t>(config_.assoc_rtx_max, 0xFFFF));
    SetOption(sock_, IPPROTO_SCTP, SCTP_ASSOCINFO, assoc, "associnfo");
  }
  if (set(config_.heartbeat_interval) || set(config_.path_rtx_max)) {
    struct sctp_paddrparams params;
    std::memset(&params, 0, sizeof(params));
    if (set(config_.heartbeat_interval)) {
      params.spp_hbinterval = static_cast<uint32_t>(config_.heartbeat_interval);
      params.spp_flags |= SPP_HB_ENABLE;
    }
    if (set(config_.path_rtx_max)) {
      params.spp_pathmaxrxt = static_cast<uint16_t>(std::min<int32_t>(config_.path_rtx_max, 0xFFFF));
    }
    SetOption(sock_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, params, "paddrparams");
  }
  if (set(config_.sack_freq)) {
    struct sctp_sack_info sack;
    std::memset(&sack, 0, sizeof(sack));
    socklen_t size = sizeof(sack);
    if (usrsctp_getsockopt(sock_, IPPROTO_SCTP, SCTP_DELAYED_SACK, &sack, &size) == 0) {
      sack.sack_freq = static_cast<uint32_t>(config_.sack_freq);
      SetOption(sock_, IPPROTO_SCTP, SCTP_DELAYED_SACK, sack, "delayed sack");
    }
  }
}

bool UsrsctpTransport::Connect() {
  if (sock_ == nullptr || connect_sent_) return connect_sent_;
  connect_sent_ = true;
  struct sockaddr_conn remote;
  std::memset(&remote, 0, sizeof(remote));
  remote.sconn_family = AF_CONN;
  remote.sconn_port = htons(static_cast<uint16_t>(remote_port_));
  remote.sconn_addr = reinterpret_cast<void*>(id_);
  if (usrsctp_connect(sock_, reinterpret_cast<struct sockaddr*>(&remote), sizeof(remote)) < 0 &&
      errno != EINPROGRESS) {
    VD_LOG_TAG(kLogError, kUsrsctpTransportTag) << "Sctp connect failed, errno: " << errno;
    return false;
  }
  return true;
}

void UsrsctpTransport::CloseSocket() {
  if (sock_ == nullptr) return;
  usrsctp_close(sock_);
  sock_ = nullptr;
  ready_to_send_ = false;
  association_up_ = false;
}

bool UsrsctpTransport::OpenStream(int32_t sid) {
  if (sid < 0 || sid >= kStreamCount) return false;
  open_streams_.insert(sid);
  return true;
}

bool UsrsctpTransport::ResetStream(int32_t sid) {
  if (sock_ == nullptr || open_streams_.count(sid) == 0) return false;
  open_streams_.erase(sid);
  std::vector<uint8_t> storage(sizeof(struct sctp_reset_streams) + sizeof(uint16_t));
  auto* reset = reinterpret_cast<struct sctp_reset_streams*>(storage.data());
  reset->srs_assoc_id = SCTP_ALL_ASSOC;
  reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  reset->srs_number_streams = 1;
  const uint16_t stream = static_cast<uint16_t>(sid);
  std::memcpy(storage.data() + offsetof(struct sctp_reset_streams, srs_stream_list), &stream,
              sizeof(stream));
  if (usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_RESET_STREAMS, storage.data(),
                         static_cast<socklen_t>(storage.size())) < 0) {
    VD_LOG_TAG(kLogWarning, kUsrsctpTransportTag) << "Sctp stream reset failed, sid: " << sid << ", errno: " << errno;
    return false;
  }
  return true;
}

bool UsrsctpTransport::SendData(const SctpSendParams& params,
                                const rtc::CopyOnWriteBuffer& payload, int32_t* result) {
  int32_t ignored = kSctpSendSuccess;
  if (result == nullptr) result = &ignored;
  *result = kSctpSendError;
  const uint32_t ppid = PpidForMessage(params.type, payload.size());
  if (sock_ == nullptr || ppid == 0 || params.sid < 0 || params.sid >= kStreamCount ||
      payload.size() > kMaxMessageSize) {
    return false;
  }
  if (!ready_to_send_) {
    *result = kSctpSendBlock;
    return false;
  }
  struct sctp_sendv_spa spa;
  std::memset(&spa, 0, sizeof(spa));
  spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
  spa.sendv_sndinfo.snd_sid = static_cast<uint16_t>(params.sid);
  spa.sendv_sndinfo.snd_ppid = htonl(ppid);
  spa.sendv_sndinfo.snd_flags = SCTP_EOR;
  if (!params.ordered) spa.sendv_sndinfo.snd_flags |= SCTP_UNORDERED;
  if (params.max_rtx_count >= 0) {
    spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
    spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
    spa.sendv_prinfo.pr_value = static_cast<uint32_t>(params.max_rtx_count);
  } else if (params.max_rtx_ms >= 0) {
    spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
    spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_TTL;
    spa.sendv_prinfo.pr_value = static_cast<uint32_t>(params.max_rtx_ms);
  }
  const uint8_t zero = 0;
  const void* data = payload.empty() ? static_cast<const void*>(&zero) : payload.data();
  const size_t size = payload.empty() ? 1 : payload.size();
  const ssize_t sent = usrsctp_sendv(sock_, data, size, nullptr, 0, &spa, sizeof(spa),
                                     SCTP_SENDV_SPA, 0);
  if (sent < 0) {
    if (errno == EWOULDBLOCK || errno == EAGAIN) {
      ready_to_send_ = false;
      *result = kSctpSendBlock;
    } else {
      VD_LOG_TAG(kLogError, kUsrsctpTransportTag) << "Sctp send failed, sid: " << params.sid << ", errno: " << errno;
    }
    return false;
  }
  if (static_cast<size_t>(sent) != size) return false;
  *result = kSctpSendSuccess;
  return true;
}

void UsrsctpTransport::OnDtlsDestroyed(cricket::DtlsTransportInternal* transport) {
  if (transport == dtls_transport_) dtls_transport_ = nullptr;
}

void UsrsctpTransport::OnDtlsWritable(rtc::PacketTransportInternal* transport) {
  if (started_ && transport != nullptr && transport->writable()) Connect();
}

void UsrsctpTransport::OnDtlsReadPacket(rtc::PacketTransportInternal*, const char* data,
                                        size_t size, const int64_t&, int flags) {
  if ((flags & cricket::PF_SRTP_BYPASS) != 0 || data == nullptr || size == 0) return;
  if (sock_ == nullptr || !started_) return;
  // The peer may start before our transport reported writable: answering
  // its first packet with our own INIT turns that into an ordinary collision.
  Connect();
  usrsctp_conninput(reinterpret_cast<void*>(id_), data, size, 0);
}

void UsrsctpTransport::OnPacketFromStack(const std::vector<uint8_t>& packet) {
  if (dtls_transport_ == nullptr) return;
  rtc::PacketOptions options;
  dtls_transport_->SendPacket(reinterpret_cast<const char*>(packet.data()), packet.size(), options,
                              0);
}

void UsrsctpTransport::SetReadyToSend(bool ready) {
  if (ready_to_send_ == ready) return;
  ready_to_send_ = ready;
  if (ready) SignalReadyToSendData(true);
}

void UsrsctpTransport::OnSendSpace() {
  if (association_up_) SetReadyToSend(true);
}

void UsrsctpTransport::OnMessageFromStack(std::vector<uint8_t> data, uint16_t sid, uint32_t ppid,
                                          int flags) {
  if (flags == -1) {
    OnNotification(nullptr, 0);
    return;
  }
  if ((flags & MSG_NOTIFICATION) != 0) {
    OnNotification(data.data(), data.size());
    return;
  }
  if (partial_.empty() && !partial_too_big_) {
    partial_sid_ = sid;
    partial_ppid_ = ppid;
  }
  if (partial_.size() + data.size() > kMaxMessageSize) {
    partial_too_big_ = true;
    partial_.clear();
  } else if (!partial_too_big_) {
    partial_.insert(partial_.end(), data.begin(), data.end());
  }
  if ((flags & MSG_EOR) == 0) return;
  std::vector<uint8_t> message = std::move(partial_);
  partial_.clear();
  const bool too_big = partial_too_big_;
  partial_too_big_ = false;
  if (too_big) {
    VD_LOG_TAG(kLogError, kUsrsctpTransportTag) << "Sctp message too large, dropped, sid: " << partial_sid_;
    return;
  }
  const int32_t type = MessageTypeForPpid(partial_ppid_);
  if (type == 0) {
    VD_LOG_TAG(kLogWarning, kUsrsctpTransportTag) << "Sctp message with unknown ppid dropped: " << partial_ppid_;
    return;
  }
  SctpReceiveParams params;
  params.sid = partial_sid_;
  params.type = type;
  rtc::CopyOnWriteBuffer payload;
  if (!IsEmptyPpid(partial_ppid_)) payload.SetData(message.data(), message.size());
  SignalDataReceived(params, payload);
}

void UsrsctpTransport::OnNotification(const uint8_t* data, size_t size) {
  SctpNotificationEvent event;
  if (data == nullptr) {
    event.kind = SctpNotificationEvent::kAssociationDown;
  } else {
    event = ParseSctpNotification(data, size);
  }
  switch (event.kind) {
    case SctpNotificationEvent::kAssociationUp:
      association_up_ = true;
      SetReadyToSend(true);
      break;
    case SctpNotificationEvent::kAssociationDown: {
      if (!association_up_ && open_streams_.empty()) break;
      VD_LOG_TAG(kLogInfo, kUsrsctpTransportTag) << "Sctp association closed";
      association_up_ = false;
      ready_to_send_ = false;
      const std::set<int32_t> streams = std::move(open_streams_);
      open_streams_.clear();
      for (int32_t sid : streams) {
        SignalClosingProcedureStartedRemotely(sid);
        SignalClosingProcedureComplete(sid);
      }
      break;
    }
    case SctpNotificationEvent::kIncomingStreamsReset:
      for (uint16_t sid : event.streams) {
        if (open_streams_.count(sid) == 0) continue;
        SignalClosingProcedureStartedRemotely(sid);
        ResetStream(sid);
        SignalClosingProcedureComplete(sid);
      }
      break;
    default:
      break;
  }
}

}  // namespace vedodado
