#include "src/vadadudizevi/impl/core/kit_call.h"

#include <sstream>

#include "rtc/engine/vedodado_config.h"
#include "rtc/util/api_names.h"
#include "rtc/util/rtc_session_reports.h"

namespace vedodado {

void WeakTaskPoster::Post(std::function<void()> task) const {
  std::shared_ptr<TaskQueue> queue = queue_.lock();
  if (!queue) return;
  queue->PostTask(location_, MakeOwnerGuardedTask(owner_, std::move(task)));
}

int RunOnQueueAndWaitInt(const std::weak_ptr<TaskQueue>& queue, const SourceLocation& location,
                         const std::function<int()>& task, int failure) {
  std::shared_ptr<TaskQueue> locked = queue.lock();
  if (!locked) return failure;
  return InvokeOnQueueWithResult<int>(locked, location, task, failure);
}

bool RunOnQueueAndWaitBool(const std::weak_ptr<TaskQueue>& queue, const SourceLocation& location,
                           const std::function<bool()>& task) {
  std::shared_ptr<TaskQueue> locked = queue.lock();
  if (!locked) return false;
  return InvokeOnQueueWithResult<bool>(locked, location, task, false);
}

ApiParam::ApiParam(const char* key, double value) : key_(key) {
  std::ostringstream stream;
  stream << value;
  text_ = stream.str();
}

std::string FormatApiParams(std::initializer_list<ApiParam> params) {
  if (params.size() == 0) return std::string();
  std::string text = "{";
  bool first = true;
  for (const ApiParam& param : params) {
    if (!first) text += ", ";
    first = false;
    text += param.key() ? param.key() : "";
    text += ": ";
    text += param.text();
  }
  text += "}";
  return text;
}

void ReportApiCall(const std::shared_ptr<EngineContext>& context, const std::string& api_name,
                   const std::string& params, int64_t value) {
  std::string key;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
    key = config->GetRoomUserKey();
  }
  ReportRtcSdkApiCall(context, key, api_name, value, params);
}

void ReportApiCall(const std::shared_ptr<EngineContext>& context, int32_t api_id,
                   const std::string& params, int64_t value) {
  ReportApiCall(context, ApiNameOf(api_id), params, value);
}

std::string SecretMarker(std::string_view secret) {
  return secret.empty() ? std::string() : std::string("***");
}

}  // namespace vedodado
