#include "src/vexa/core/vx_model_downloader_factory.h"

#include <map>
#include <utility>

#include "src/vexa/base/vx_resource_version.h"
#include "src/vexa/core/vx_resource_config_model.h"
#include "src/vexa/core/vx_resource_manager.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

VXModelUpgrader::VXModelUpgrader(std::shared_ptr<VXResourceManagerFactory> provider,
                                 std::string model_setting, VXModelDownloadReportCallback report)
    : provider_(std::move(provider)),
      report_(std::move(report)),
      model_config_(std::move(model_setting)) {}

VXModelUpgrader::~VXModelUpgrader() = default;

int32_t VXModelUpgrader::prepare(const std::string& model_config, int32_t environment,
                                 const std::string& extra) {
  if (stopped() || provider_ == nullptr) {
    RTC_LOG(LS_WARNING) << "model upgrader not ready: "
                        << (provider_ == nullptr ? "no downloader provider" : "stopped");
    return 0;
  }
  std::unique_ptr<VXResourceManager> made;
  provider_->CreateResourceManager(&made);
  if (made == nullptr) {
    RTC_LOG(LS_WARNING) << "model upgrader not ready: no resource manager";
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return 0;
  if (!model_config.empty()) model_config_ = model_config;
  environment_ = environment;
  extra_ = extra;
  manager_ = std::move(made);
  return 1;
}

int32_t VXModelUpgrader::fetch(int32_t mode, const std::string& model_name, int32_t wait_ms,
                               std::string* path) {
  std::shared_ptr<VXResourceManager> manager;
  std::string model_config;
  std::string extra;
  int32_t environment = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || manager_ == nullptr || mode != kFetchNewest || path == nullptr) return 0;
    manager = manager_;
    model_config = model_config_;
    extra = extra_;
    environment = environment_;
  }
  const bool test_environment = environment == kTestEnvironment;
  const auto report = [&](bool success, const std::string& file, const std::string& message,
                          int32_t code) {
    if (report_) {
      report_(model_name, success, file, message, model_config, code, static_cast<uint8_t>(mode),
              test_environment ? 1 : 0, extra);
    }
  };
  const int32_t init = InitModelResourceManager(*manager, model_name, test_environment);
  if (init != kVXResourceOk) {
    RTC_LOG(LS_WARNING) << model_name << " model upgrader init failed: " << init;
    report(false, "", "init failed", init);
    return 0;
  }
  std::string file;
  std::string message;
  const int32_t code =
      manager->GetResource(VXResourceVersion(), ModelRequestParameters(), &file, &message, wait_ms);
  if (code != kVXResourceOk || file.empty()) {
    RTC_LOG(LS_WARNING) << model_name << " model upgrader fetch failed: " << code << " "
                        << message;
    report(false, "", message, code != kVXResourceOk ? code : kVXResourceBadPath);
    return 0;
  }
  report(true, file, message, code);
  *path = file;
  return 1;
}

void VXModelUpgrader::stop() {
  std::shared_ptr<VXResourceManager> manager;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    manager = manager_;
  }
  if (manager != nullptr) manager->Cancel();
}

bool VXModelUpgrader::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

VXModelDownloaderFactory::VXModelDownloaderFactory(
    std::shared_ptr<VXResourceManagerFactory> provider)
    : provider_(std::move(provider)) {}

void VXModelDownloaderFactory::set_downloader_settings(std::shared_ptr<void> settings) {
  settings_ = std::move(settings);
}

void VXModelDownloaderFactory::set_report_callback(VXModelDownloadReportCallback report) {
  report_ = std::move(report);
}

void VXModelDownloaderFactory::set_model_setting(std::string model_config) {
  model_setting_ = std::move(model_config);
}

std::unique_ptr<VXModelUpgrader> VXModelDownloaderFactory::create_model_upgrader() const {
  return std::make_unique<VXModelUpgrader>(provider_, model_setting_, report_);
}

}  // namespace vexa
