// Records what the public layer hands the event reporter (API-call records
// and room session information) while it is installed as the process-wide
// session report sink. Records of every engine arrive; filter by context.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/util/rtc_session_reports.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado::testing {

struct RecordedReport {
  uint64_t context = 0;     // handle of the engine context (0: none)
  std::string kind;         // "api", "add_session", "room_info_user_id", ...
  std::string key;          // session key
  std::string name;         // API name
  std::string text;         // parameter text or value
  int64_t value = 0;
};

class SessionReportRecorder : public SessionReportSink {
 public:
  // Called with every API-call record as it arrives (on the reporting
  // thread), before it is stored.
  void SetOnApiCall(std::function<void(const RecordedReport&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_api_call_ = std::move(hook);
  }

  std::vector<RecordedReport> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  std::vector<RecordedReport> ApiCalls(const std::string& name = std::string()) {
    std::vector<RecordedReport> out;
    for (auto& report : All()) {
      if (report.kind == "api" && (name.empty() || report.name == name)) out.push_back(report);
    }
    return out;
  }
  std::vector<RecordedReport> OfKind(const std::string& kind) {
    std::vector<RecordedReport> out;
    for (auto& report : All()) {
      if (report.kind == kind) out.push_back(report);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }

  void OnApiCall(const std::shared_ptr<EngineContext>& context, const std::string& key,
                 const std::string& name, int64_t value, const std::string& params) override {
    RecordedReport report{Handle(context), "api", key, name, params, value};
    std::function<void(const RecordedReport&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = on_api_call_;
    }
    if (hook) hook(report);
    Add(std::move(report));
  }
  void AddSession(const std::shared_ptr<EngineContext>& context, const std::string& key) override {
    Add({Handle(context), "add_session", key, "", "", 0});
  }
  void RemoveSession(const std::shared_ptr<EngineContext>& context,
                     const std::string& key) override {
    Add({Handle(context), "remove_session", key, "", "", 0});
  }
  void SetRoomInfoRoomId(const std::shared_ptr<EngineContext>& context, const std::string& key,
                         const std::string& text) override {
    Add({Handle(context), "room_info_room_id", key, "", text, 0});
  }
  void SetRoomInfoUserId(const std::shared_ptr<EngineContext>& context, const std::string& key,
                         const std::string& text) override {
    Add({Handle(context), "room_info_user_id", key, "", text, 0});
  }
  void SetRoomInfoRtcSessionId(const std::shared_ptr<EngineContext>& context,
                               const std::string& key, const std::string& text) override {
    Add({Handle(context), "room_info_session_id", key, "", text, 0});
  }
  void SetRoomInfoField41(const std::shared_ptr<EngineContext>& context, const std::string& key,
                          bool value) override {
    Add({Handle(context), "room_info_field41", key, "", value ? "1" : "0", 0});
  }
  void AddRoomInfoToList(const std::shared_ptr<EngineContext>& context,
                         const RoomInfoRecord& record) override {
    Add({Handle(context), "add_room_info", record.room_id, record.user_id, record.session_id, 0});
  }
  void RemoveRoomInfoFromList(const std::shared_ptr<EngineContext>& context,
                              const RoomInfoRecord& record) override {
    Add({Handle(context), "remove_room_info", record.room_id, record.user_id, record.session_id,
         0});
  }

 private:
  static uint64_t Handle(const std::shared_ptr<EngineContext>& context) {
    return context ? context->handle() : 0;
  }
  void Add(RecordedReport report) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
  }

  std::mutex mutex_;
  std::vector<RecordedReport> reports_;
  std::function<void(const RecordedReport&)> on_api_call_;
};

// Installs a fresh recorder as the session report sink for its lifetime.
class ScopedSessionReports {
 public:
  ScopedSessionReports() : recorder_(std::make_shared<SessionReportRecorder>()) {
    SetSessionReportSink(recorder_);
  }
  ~ScopedSessionReports() { SetSessionReportSink(nullptr); }
  ScopedSessionReports(const ScopedSessionReports&) = delete;
  ScopedSessionReports& operator=(const ScopedSessionReports&) = delete;

  SessionReportRecorder* operator->() const { return recorder_.get(); }
  SessionReportRecorder& operator*() const { return *recorder_; }

 private:
  std::shared_ptr<SessionReportRecorder> recorder_;
};

}  // namespace vedodado::testing
