#include "rtc/util/logsdk/src/upload/upload_service.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "rtc/util/logsdk/src/md5.h"
#include "rtc/util/logsdk/src/record/event_tracking_handler.h"
#include "rtc/util/logsdk/src/record/file_upload_registry.h"
#include "rtc/util/logsdk/src/record/record_folders.h"
#include "rtc/util/logsdk/src/record/upload_file_queue.h"
#include "rtc/util/logsdk/src/upload/upload_messages.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

#define UPLOAD_LOG(fn) \
  ::vedodado::LogMessage(kLogInfo, VD_FROM_HERE, "UploadService::" fn, kLogTagDefault).self()

UploadService::UploadService() { RecoverRecordFiles(); }

UploadService::~UploadService() {
  upload_enabled_ = false;
  DoStopUpload();
  for (const std::string& name : FileUploadRegistry::Instance().ListFiles()) {
    EventTrackingHandler::Instance().CloseFile(name);
  }
}

uint32_t UploadService::acked_seq() {
  std::lock_guard<std::mutex> g(state_mutex_);
  return acked_seq_;
}
uint32_t UploadService::max_sent_seq() {
  std::lock_guard<std::mutex> g(state_mutex_);
  return max_sent_seq_;
}

void UploadService::Start() {
  upload_enabled_ = true;
  StartUpload();
}

void UploadService::Stop() {
  upload_enabled_ = false;
  DoStopUpload();
}

void UploadService::MarkSendDue() { send_due_ = true; }

void UploadService::RequestReconnect() {
  int32_t expected = 0;
  if (reconnect_state_.compare_exchange_strong(expected, 1)) wake_cv_.notify_all();
}

void UploadService::StartUpload() {
  if (running_.load() && client_) return;
  wake_cv_.notify_all();
  std::lock_guard<std::mutex> g(thread_mutex_);
  if (!file_queue_) file_queue_ = std::make_unique<UploadFileQueue>();
  if (!client_) {
    std::lock_guard<std::mutex> s(send_mutex_);
    client_ = std::make_unique<WebSocketClient>();
  }
  running_ = true;
  std::thread(&UploadService::UploadLoop, this).detach();
}

void UploadService::DoStopUpload() {
  if (!running_.load()) return;
  running_ = false;
  int32_t expected = 0;
  if (stop_requested_.compare_exchange_strong(expected, 1)) {
    wake_cv_.notify_all();
    std::lock_guard<std::mutex> g(thread_mutex_);
  }
  if (client_ && connected_.load()) client_->Close("");
  stop_requested_ = 0;
  UPLOAD_LOG("DoStopUpload") << "logsdk stop success";
}

void UploadService::UploadLoop() {
  UPLOAD_LOG("UploadLoop") << "logsdk UploadLoop begin";
  std::unique_lock<std::mutex> thread_lock(thread_mutex_);
  while (running_.load()) {
    if (!connected_.load() && stop_requested_.load() == 0) ConnectWebSocket();
    if (reconnect_state_.load() == 1 && client_) {
      client_->Close("");
      connected_ = false;
      reconnect_state_ = 2;
      continue;
    }
    if (stop_requested_.load() == 1) {
      UPLOAD_LOG("UploadLoop") << "logsdk UploadLoop stop!";
      break;
    }
    if (!connected_.load()) {
      std::unique_lock<std::mutex> lock(state_mutex_);
      wake_cv_.wait_for(lock, std::chrono::milliseconds(1000));
      continue;
    }
    if (!common_sent_.load()) {
      if (!SendCommonInfo()) {
        std::unique_lock<std::mutex> lock(state_mutex_);
        wake_cv_.wait_for(lock, std::chrono::milliseconds(std::max<uint32_t>(current_interval_ms_, 200)));
      }
      continue;
    }
    {
      std::lock_guard<std::mutex> g(state_mutex_);
      if (!pending_creates_.empty()) SendEngineCreateEvent();
      if (!pending_destroys_.empty()) SendEngineDestroyEvent();
    }
    if (stop_requested_.load() == 1) {
      UPLOAD_LOG("UploadLoop") << "logsdk UploadLoop stop!";
      break;
    }
    int32_t count = SendOnce(GetLogSdkConfig().GetUploadBatchSize());
    if (!keep_connected_.load()) {
      std::lock_guard<std::mutex> g(state_mutex_);
      if (live_engines_.empty() &&
          ((count == 0 && acked_seq_ == max_sent_seq_) || NowMs() - last_engine_gone_ms_ > 3000)) {
        break;
      }
    }
    std::unique_lock<std::mutex> lock(state_mutex_);
    if (current_interval_ms_ > 0) {
      wake_cv_.wait_for(lock, std::chrono::milliseconds(current_interval_ms_));
    }
  }
  running_ = false;
  wake_cv_.notify_all();
  if (client_ && connected_.load()) {
    client_->Close("");
    connected_ = false;
  }
  ReleaseUploadedFiles();
  UPLOAD_LOG("UploadLoop") << "upload thread exit";
}

std::string UploadService::MakeHandshakeRandom() {
  // A CSPRNG draw in the same range as the handshake expects.
  uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    value = static_cast<uint32_t>(NowMs());
  }
  return std::to_string(10000 + value % 89999);
}

bool UploadService::ExtractHost(const std::string& url, std::string* host) {
  size_t scheme = url.size() < 3 ? std::string::npos : url.find("://");
  if (scheme == std::string::npos) return false;
  size_t slash = url.find('/', scheme + 3);
  if (slash == std::string::npos) return false;
  *host = url.substr(scheme + 3, slash - scheme - 3);
  return true;
}

bool UploadService::ConnectWebSocket() {
  UPLOAD_LOG("ConnectWebSocket") << "logsdk websocket connect start";
  current_interval_ms_ = GetLogSdkConfig().GetUploadInterval();
  std::string device;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    device = device_id_;
  }
  std::string random = MakeHandshakeRandom();
  client_->AddHeader("random", random);
  client_->AddHeader("msg", Md5Hex(random + device + std::string(random.rbegin(), random.rend())));
  {
    std::lock_guard<std::mutex> g(send_mutex_);
    if (proxy_enabled_.load()) client_->SetProxy(proxy_);
  }
  client_->SetOnOpen([this](int32_t s) { OnConnect(s); });
  client_->SetOnFail([this](int32_t s) { OnFail(s); });
  client_->SetOnClose([this](int32_t s) { OnClose(s); });
  client_->SetOnMessage([this](int32_t s, const std::string& b) { OnReceive(s, b); });
  LogTransferMarkServerTimeRequest();
  client_->SetTimeout(3000);
  std::string url = GetLogSdkConfig().GetLogWebsocketUrl();
  if (!cloud_proxy_enabled_.load()) {
    if (!client_->Connect(url)) {
      UPLOAD_LOG("ConnectWebSocket") << "socket client connect failed";
      return false;
    }
  } else {
    std::string host;
    if (!ExtractHost(url, &host)) return false;
    client_->AddHeader("host", host);
    std::vector<std::string> hosts;
    std::vector<int32_t> ports;
    {
      std::lock_guard<std::mutex> g(send_mutex_);
      hosts = cloud_proxy_hosts_;
      ports = cloud_proxy_ports_;
    }
    bool started = false;
    for (size_t i = 0; i < hosts.size() && i < ports.size() && !started; ++i) {
      started = client_->Connect("wss://" + hosts[i] + ":" + std::to_string(ports[i]) + "/report");
    }
    if (!started) {
      UPLOAD_LOG("ConnectWebSocket") << "socket client connect cloud proxy failed";
      return false;
    }
  }
  bool has_common = false;
  bool has_engines = false;
  {
    std::unique_lock<std::mutex> lock(state_mutex_);
    if (!connected_.load()) wake_cv_.wait_for(lock, std::chrono::milliseconds(10000));
    UPLOAD_LOG("ConnectWebSocket") << "logsdk websocket connect end";
    if (!connected_.load()) return false;
    if (acked_seq_ != max_sent_seq_) {
      next_seq_ = acked_seq_ + 1;
      retransmitting_ = true;
    }
    has_common = !common_record_.empty();
    has_engines = !live_engines_.empty();
  }
  if (has_common) SendCommonInfo();
  if (has_engines) ResendEngines();
  return true;
}

void UploadService::OnConnect(int32_t status) {
  UPLOAD_LOG("OnConnect") << "logsdk websocket connect success";
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    if (status == 0) connected_ = true;
    int32_t two = 2;
    reconnect_state_.compare_exchange_strong(two, 0);
  }
  wake_cv_.notify_all();
}

void UploadService::OnFail(int32_t) {
  UPLOAD_LOG("OnFail") << "logsdk websocket connect failed";
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    connected_ = false;
  }
  wake_cv_.notify_all();
}

void UploadService::OnClose(int32_t) {
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    UPLOAD_LOG("OnClose") << "logsdk websocket connect close";
    next_seq_ = acked_seq_ + 1;
    FileUploadRegistry& registry = FileUploadRegistry::Instance();
    for (const std::string& name : registry.ListFiles()) {
      registry.SetSentOffset(name, registry.GetAckedOffset(name));
    }
    connected_ = false;
  }
  wake_cv_.notify_all();
}

void UploadService::OnReceive(int32_t status, const std::string& bytes) {
  UploadFrameHeader header;
  std::string body;
  if (status != 0 || bytes.size() < kUploadFrameHeaderSize ||
      !ParseFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header)) {
    UPLOAD_LOG("OnReceive") << "on receive error";
    return;
  }
  if (header.kind == ACK) {
    std::lock_guard<std::mutex> g(state_mutex_);
    uint32_t a = header.sequence_id;
    last_ack_ms_ = NowMs();
    acked_seq_ = a;
    FileUploadRegistry::Instance().Acknowledge(a);
    if (a == max_sent_seq_) {
      retransmitting_ = false;
      next_seq_ = a + 1;
    } else if (a >= next_seq_) {
      next_seq_ = a + 1;
      held_records_.clear();
      held_count_ = 0;
    }
    return;
  }
  if (header.kind == SERVER_CONFIG || header.kind == LOG_RECOVERY || header.kind == SERVER_TIME) {
    if (!ServerMessageBody(bytes, &header, &body)) return;
    ServerMessageCallback callback;
    {
      std::lock_guard<std::mutex> g(callback_mutex_);
      callback = server_message_callback_;
    }
    if (callback) callback(header.kind, body);
  }
}

std::string UploadService::ApplyMessageCompressor(const std::string& bytes) {
  MessageCompressor compressor = GetLogSdkConfig().GetMessageCompressor();
  return compressor ? compressor(bytes) : bytes;
}

bool UploadService::SendRaw(const std::string& message) {
  return client_ && client_->Send(ApplyMessageCompressor(message));
}

int32_t UploadService::SendOnce(uint32_t batch) {
  int32_t count = 0;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    count = held_count_;
    if (pending_message_.empty()) {
      int64_t now = NowMs();
      if (last_ack_ms_ == 0) last_ack_ms_ = now;
      if (!retransmitting_.load() &&
          static_cast<uint32_t>(now - last_ack_ms_) > GetLogSdkConfig().GetUploadAckTimeout() &&
          acked_seq_ != max_sent_seq_) {
        retransmitting_ = true;
        next_seq_ = acked_seq_ + 1;
      }
      pending_message_ = retransmitting_.load()
                             ? GetRetransMessage(next_seq_, static_cast<int32_t>(batch), count)
                             : GetNormalMessage(static_cast<int32_t>(batch), count);
      if (max_sent_seq_ < next_seq_ - 1) max_sent_seq_ = next_seq_ - 1;
      if (pending_message_.empty()) {
        current_interval_ms_ =
            std::min<uint64_t>(2ull * current_interval_ms_, GetLogSdkConfig().GetUploadMaxInterval());
        return 0;
      }
    }
  }
  if (!client_ || !connected_.load()) return count;
  std::string message;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    message = pending_message_;
  }
  bool sent = false;
  {
    std::lock_guard<std::mutex> g(send_mutex_);
    sent = SendRaw(message);
  }
  if (sent) {
    current_interval_ms_ = GetLogSdkConfig().GetUploadInterval();
    std::lock_guard<std::mutex> s(state_mutex_);
    pending_message_.clear();
  } else {
    current_interval_ms_ = std::max<uint32_t>(current_interval_ms_, 200);
  }
  return count;
}

void UploadService::SendCommon(const std::string& device_id, const std::string& record) {
  std::lock_guard<std::mutex> g(state_mutex_);
  if (device_id.empty()) {
    UPLOAD_LOG("SendCommon") << "logsdk send common error, device id empty";
    return;
  }
  {
    std::lock_guard<std::mutex> d(device_mutex_);
    device_id_ = device_id;
  }
  common_record_ = record;
}

bool UploadService::SendCommonInfo() {
  std::string message;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    if (connected_.load() && !common_record_.empty()) {
      message = BuildFrame(COMMON, next_seq_, common_record_);
    }
  }
  if (message.empty()) {
    UPLOAD_LOG("SendCommonInfo") << "logsdk send commoninfo error";
    return false;
  }
  bool ok = SendRaw(message);
  if (ok) common_sent_ = true;
  return ok;
}

void UploadService::SendEngineCreate(int32_t handle, const std::string& record) {
  std::lock_guard<std::mutex> g(state_mutex_);
  UPLOAD_LOG("SendEngineCreate") << "logsdk send engine create";
  live_engines_[handle] = record;
  pending_creates_.push_back(record);
  if (upload_enabled_.load() && pending_creates_.size() == 1) {
    send_due_ = false;
    StartUpload();
  }
}

void UploadService::SendEngineDestory(int32_t handle, const std::string& record) {
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    UPLOAD_LOG("SendEngineDestory") << "logsdk send engine destroy";
    pending_destroys_.push_back(record);
    live_engines_.erase(handle);
    if (!live_engines_.empty()) return;
    last_engine_gone_ms_ = NowMs();
    send_due_ = true;
  }
  wake_cv_.notify_all();
}

void UploadService::SendEngineCreateEvent() {
  UPLOAD_LOG("SendEngineCreateEvent") << "create engine";
  for (const std::string& record : pending_creates_) SendRaw(BuildFrame(ENGINE_CREATE, next_seq_, record));
  pending_creates_.clear();
}

void UploadService::SendEngineDestroyEvent() {
  for (const std::string& record : pending_destroys_) {
    SendRaw(BuildFrame(ENGINE_DESTROY, next_seq_, record));
  }
  pending_destroys_.clear();
}

void UploadService::ResendEngines() {
  std::lock_guard<std::mutex> g(state_mutex_);
  for (const auto& [handle, record] : live_engines_) SendRaw(BuildFrame(ENGINE_CREATE, next_seq_, record));
  pending_creates_.clear();
}

void UploadService::SetWebsocketProxy(const std::string& host, int32_t port,
                                      const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> g(send_mutex_);
  proxy_enabled_ = true;
  proxy_ = WebsocketProxy{host, port, user, password};
}

void UploadService::RemoveWebsocketProxy() {
  std::lock_guard<std::mutex> g(send_mutex_);
  UPLOAD_LOG("RemoveWebsocketProxy") << "RemoveWebsocketProxy.\n";
  proxy_enabled_ = false;
  proxy_ = WebsocketProxy();
}

void UploadService::SetCloudProxy(bool on, const std::vector<std::string>& hosts,
                                  const std::vector<int32_t>& ports) {
  std::lock_guard<std::mutex> g(send_mutex_);
  cloud_proxy_enabled_ = on;
  cloud_proxy_hosts_ = hosts;
  cloud_proxy_ports_ = ports;
}

void UploadService::SetKeepConnected(bool keep) { keep_connected_ = keep; }

void UploadService::SetServerMessageCallback(ServerMessageCallback callback) {
  std::lock_guard<std::mutex> g(callback_mutex_);
  server_message_callback_ = std::move(callback);
}

void UploadService::SendNotice(int32_t kind, uint16_t parameter, const std::string& text) {
  std::lock_guard<std::mutex> g(send_mutex_);
  std::string message;
  if (kind == TEXT) {
    std::string device;
    {
      std::lock_guard<std::mutex> d(device_mutex_);
      device = device_id_;
    }
    message = BuildTextMessage(parameter, text, device);
  } else {
    message = BuildFrame(static_cast<uint8_t>(kind), 0, text);
  }
  if (client_) SendRaw(message);
}

void UploadService::ReleaseUploadedFiles() {
  FileUploadRegistry& registry = FileUploadRegistry::Instance();
  std::string write = registry.GetWriteFile();
  std::string memory = GetLogSdkConfig().GetMemoryUploadName();
  for (const std::string& name : registry.ListFiles()) {
    RecordFileReader reader(name);
    if (!reader.Open()) continue;
    reader.SetAckedOffset(registry.GetAckedOffset(name));
    uint32_t sent = registry.GetSentOffset(name);
    if (name != write && name != memory && sent == registry.GetAckedOffset(name) &&
        sent == registry.GetEndOffset(name)) {
      RemoveLogFile(name);
    }
  }
}

std::string UploadService::GetFileMessage(const std::string& name, int32_t batch,
                                          int32_t& counter) {
  if (name.empty() || batch <= 0) {
    UPLOAD_LOG("GetFileMessage") << "logsdk GetFileMessage error";
    return std::string();
  }
  FileUploadRegistry& registry = FileUploadRegistry::Instance();
  RecordFileReader reader(name);
  if (!reader.Open()) {
    uint32_t size = FileUtil::GetFileSize(name);
    EventTrackingHandler::Instance().CloseFile(name);
    if (size == 0 && name != GetLogSdkConfig().GetMemoryUploadName()) RemoveLogFile(name);
    file_queue_->Advance(name);
    UPLOAD_LOG("GetFileMessage") << "logsdk open read file error";
    return std::string();
  }
  if (registry.Contains(name)) {
    uint32_t s = registry.GetSentOffset(name);
    if (s != 0) reader.SetReadOffset(s);
    reader.SetAckedOffset(registry.GetAckedOffset(name));
  } else {
    uint32_t a = reader.GetAckedOffset();
    if (a != 0) reader.SetReadOffset(a);
    registry.SetEndOffset(name, reader.GetWriteOffset());
    registry.SetAckedOffset(name, a);
  }
  const uint8_t kind = reader.IsMemory() ? MEMORY_RECORDS : RECORDS;
  std::string frames;
  while (counter < batch && reader.HasNext()) {
    std::string record = reader.ReadNext();
    if (record.empty()) {
      SendNotice(TEXT, 0, "GetFileMessage : read a empty data : ");
      continue;
    }
    if (record.size() + kUploadFrameHeaderSize > kUploadMaxFrameSize) continue;
    registry.SetSequenceOffset(name, next_seq_, reader.GetReadOffset());
    frames += BuildFrame(kind, next_seq_, record);
    ++next_seq_;
    ++counter;
  }
  registry.SetSentOffset(name, reader.GetReadOffset());
  return frames;
}

std::string UploadService::GetNormalMessage(int32_t batch, int32_t& counter) {
  std::string name = file_queue_->NextFile();
  if (name.empty()) {
    UPLOAD_LOG("GetNormalMessage") << "logsdk GetNormalMessage file_path empty";
    return std::string();
  }
  FileUploadRegistry& registry = FileUploadRegistry::Instance();
  registry.SetUploadFile(name);
  std::string message = GetFileMessage(name, batch, counter);
  if (counter < batch && old_files_pending_.load()) {
    std::string old = file_queue_->CurrentOldFile();
    if (old.empty()) {
      old_files_pending_ = false;
    } else {
      registry.SetOldFile(old);
      message += GetFileMessage(old, batch, counter);
      EventTrackingHandler::Instance().CloseFile(old);
      // A file that could not be opened was already advanced past; advancing
      // again would skip this process's own file.
      if (counter < batch && old_files_pending_.load() && file_queue_->old_file() == old) {
        file_queue_->Advance(old);
      }
    }
  }
  std::string write = registry.GetWriteFile();
  bool memory = GetLogSdkConfig().IsMemoryUploadMode();
  if (counter < batch) {
    if (!old_files_pending_.load() && !send_due_.load() && name == write && !memory) {
      held_records_ += message;
      held_count_ = counter;
      return std::string();
    }
    if (name != write && registry.IsFullyRead(name)) {
      file_queue_->Advance(name);
      UPLOAD_LOG("GetNormalMessage") << "read finished: " << name;
    }
  }
  std::string result = held_records_ + message;
  held_records_.clear();
  held_count_ = 0;
  return result;
}

std::string UploadService::GetRetransMessage(uint32_t first, int32_t batch, int32_t& counter) {
  if (first > max_sent_seq_) {
    retransmitting_ = false;
    next_seq_ = max_sent_seq_ + 1;
    return std::string();
  }
  FileUploadRegistry& registry = FileUploadRegistry::Instance();
  std::string name;
  uint32_t i = first;
  for (; i <= max_sent_seq_ && i != 0; ++i) {
    name = registry.FindFileOfSequence(i);
    if (!name.empty()) break;
  }
  if (name.empty()) {
    retransmitting_ = false;
    next_seq_ = max_sent_seq_ + 1;
    UPLOAD_LOG("GetRetransMessage") << "cannot find retrans file";
    return std::string();
  }
  UPLOAD_LOG("GetRetransMessage") << "get retrans file: " << name;
  RecordFileReader reader(name);
  if (!reader.Open()) {
    EventTrackingHandler::Instance().CloseFile(name);
    UPLOAD_LOG("GetRetransMessage") << "cannot open retrans file: " << name;
    return std::string();
  }
  if (i != 0) {
    uint32_t o = registry.HasSequence(name, i - 1) ? registry.GetSequenceOffset(name, i - 1) : 0;
    if (o != 0) {
      reader.SetReadOffset(o);
    } else {
      // The record before i was not read from this storage: i is the first
      // unacknowledged record of it, which starts where its acknowledged
      // part ends (not at its read offset, which is past everything sent).
      o = registry.GetAckedOffset(name);
      reader.SetReadOffset(o != 0 ? o : reader.GetAckedOffset());
    }
  }
  bool has_next = reader.HasNext();
  UPLOAD_LOG("GetRetransMessage") << "now seq id:" << next_seq_ << "file_reader has next: "
                                  << (has_next ? 1 : 0);
  const uint8_t kind = reader.IsMemory() ? MEMORY_RECORDS : RECORDS;
  std::string frames;
  if (has_next) {
    while (counter < batch) {
      if (!registry.HasSequence(name, i)) {
        UPLOAD_LOG("GetRetransMessage") << name << " has not this sequence id: " << i;
        break;
      }
      std::string record = reader.ReadNext();
      if (!record.empty()) {
        frames += BuildFrame(kind, i, record);
        ++counter;
        ++i;
      }
      if (!reader.HasNext()) break;
    }
  }
  uint32_t o = reader.GetReadOffset();
  if (registry.GetSentOffset(name) < o) registry.SetSentOffset(name, o);
  next_seq_ = i;
  UPLOAD_LOG("GetRetransMessage") << "send retrans file, now seq id:" << i << "now file name is "
                                  << name;
  return frames;
}

#undef UPLOAD_LOG

}  // namespace vedodado
