// The upload service: one detached upload-loop thread connects the upload
// websocket, announces the device (COMMON) and the live engines, and then
// sends data messages of numbered record frames read from the record store,
// pacing its passes; the server's cumulative ACKs release the records and
// a close or an acknowledgement time-out resends the unacknowledged ones
// under their first sequence ids. Server configuration, log-recovery and
// time messages go to the server-message callback.
//
// Threads: entry points (holding the log SDK context's mutex), the loop,
// and the websocket client's network thread (handlers). Lock order: context
// mutex, state_mutex_, send_mutex_, upload file registry.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/util/logsdk/src/upload/websocket_client.h"

namespace vedodado {

class UploadFileQueue;

class UploadService {
 public:
  using ServerMessageCallback = std::function<void(int32_t, const std::string&)>;

  UploadService();
  ~UploadService();

  void Start();
  void Stop();
  void MarkSendDue();
  void RequestReconnect();
  void SendCommon(const std::string& device_id, const std::string& record);
  void SendEngineCreate(int32_t handle, const std::string& record);
  void SendEngineDestory(int32_t handle, const std::string& record);
  void SetWebsocketProxy(const std::string& host, int32_t port, const std::string& user,
                         const std::string& password);
  void RemoveWebsocketProxy();
  void SetCloudProxy(bool on, const std::vector<std::string>& hosts,
                     const std::vector<int32_t>& ports);
  void SetKeepConnected(bool keep);
  void SetServerMessageCallback(ServerMessageCallback callback);
  void SendNotice(int32_t kind, uint16_t parameter, const std::string& text);

  static bool ExtractHost(const std::string& url, std::string* host);
  static std::string MakeHandshakeRandom();

  // Observers for tests.
  bool running() const { return running_.load(); }
  bool connected() const { return connected_.load(); }
  uint32_t acked_seq();
  uint32_t max_sent_seq();

 private:
  void StartUpload();
  void DoStopUpload();
  void UploadLoop();
  bool ConnectWebSocket();
  void OnConnect(int32_t status);
  void OnFail(int32_t status);
  void OnClose(int32_t status);
  void OnReceive(int32_t status, const std::string& bytes);
  int32_t SendOnce(uint32_t batch);
  bool SendCommonInfo();
  void SendEngineCreateEvent();
  void SendEngineDestroyEvent();
  void ResendEngines();
  void ReleaseUploadedFiles();
  std::string ApplyMessageCompressor(const std::string& bytes);
  bool SendRaw(const std::string& message);
  std::string GetNormalMessage(int32_t batch, int32_t& counter);
  std::string GetFileMessage(const std::string& name, int32_t batch, int32_t& counter);
  std::string GetRetransMessage(uint32_t first, int32_t batch, int32_t& counter);

  std::atomic<int32_t> stop_requested_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> send_due_{false};
  std::atomic<bool> old_files_pending_{true};
  std::mutex thread_mutex_;
  std::atomic<int32_t> reconnect_state_{0};
  std::unique_ptr<UploadFileQueue> file_queue_;
  uint32_t next_seq_ = 1;
  int64_t last_ack_ms_ = 0;
  uint32_t acked_seq_ = 0;
  uint32_t max_sent_seq_ = 0;
  std::unique_ptr<WebSocketClient> client_;
  std::mutex state_mutex_;
  std::mutex send_mutex_;
  std::condition_variable wake_cv_;
  std::atomic<bool> retransmitting_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> common_sent_{false};
  std::mutex device_mutex_;  // leaf: guards device_id_ for SendNotice
  std::string device_id_;
  std::string common_record_;
  std::string pending_message_;
  std::map<int32_t, std::string> live_engines_;
  std::list<std::string> pending_creates_;
  std::list<std::string> pending_destroys_;
  ServerMessageCallback server_message_callback_;
  std::mutex callback_mutex_;
  uint32_t current_interval_ms_ = 0;
  WebsocketProxy proxy_;
  std::atomic<bool> proxy_enabled_{false};
  std::atomic<bool> upload_enabled_{false};
  int64_t last_engine_gone_ms_ = 0;
  std::atomic<bool> keep_connected_{false};
  std::atomic<bool> cloud_proxy_enabled_{false};
  std::vector<std::string> cloud_proxy_hosts_;
  std::vector<int32_t> cloud_proxy_ports_;
  std::string held_records_;
  int32_t held_count_ = 0;
};

}  // namespace vedodado
