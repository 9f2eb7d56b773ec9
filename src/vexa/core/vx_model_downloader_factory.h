#pragma once

// The model-downloader factory and the model upgrader it makes: the upgrader
// finds a model's file through a resource manager of the downloader provider
// (the resource managers are the download layer). The factory is made and
// configured on the engine's worker thread; an upgrader's prepare and fetch
// run on one download thread at a time, and stop may come from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vexa {

class VXResourceManager;
class VXResourceManagerFactory;

// One download report: model name, success, file path, message, model
// configuration text, result code, mode, test-environment flag (0 or 1) and
// the extra word given to prepare.
using VXModelDownloadReportCallback = std::function<void(
    const std::string& name, bool success, const std::string& path, const std::string& message,
    const std::string& model_config, int32_t code, uint8_t mode, uint8_t test_environment,
    const std::string& extra)>;

class VXModelUpgrader {
 public:
  // The environment value 2 selects the resource service's test environment.
  static constexpr int32_t kTestEnvironment = 2;
  // The only fetch mode: the file of the model's newest version.
  static constexpr int32_t kFetchNewest = 1;

  VXModelUpgrader(std::shared_ptr<VXResourceManagerFactory> provider, std::string model_setting,
                  VXModelDownloadReportCallback report);
  ~VXModelUpgrader();
  VXModelUpgrader(const VXModelUpgrader&) = delete;
  VXModelUpgrader& operator=(const VXModelUpgrader&) = delete;

  // Makes the resource manager of the next fetch. An empty `model_config`
  // keeps the factory's model setting. 1 when ready; 0 when stopped or when
  // the provider is absent or makes no manager.
  int32_t prepare(const std::string& model_config, int32_t environment, const std::string& extra);
  // Asks the prepared manager for the model's file, waiting at most
  // `wait_ms`. 1 with `*path` set when the file is there; 0 otherwise (not
  // prepared, another mode, stopped, refused, failed or empty path). Each
  // fetch that reaches the manager is reported.
  int32_t fetch(int32_t mode, const std::string& model_name, int32_t wait_ms, std::string* path);
  // Cancels a fetch in progress; later prepare and fetch answer 0.
  void stop();
  bool stopped() const;

 private:
  const std::shared_ptr<VXResourceManagerFactory> provider_;
  const VXModelDownloadReportCallback report_;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::string model_config_;
  int32_t environment_ = 0;
  std::string extra_;
  std::shared_ptr<VXResourceManager> manager_;
};

class VXModelDownloaderFactory {
 public:
  explicit VXModelDownloaderFactory(std::shared_ptr<VXResourceManagerFactory> provider);

  // Opaque settings of the application's downloader; kept for its upgraders.
  void set_downloader_settings(std::shared_ptr<void> settings);
  const std::shared_ptr<void>& downloader_settings() const { return settings_; }
  void set_report_callback(VXModelDownloadReportCallback report);
  // The configured model configuration text, used when prepare gives none.
  void set_model_setting(std::string model_config);
  const std::string& model_setting() const { return model_setting_; }

  // A new upgrader over the provider, reporting through the callback set now.
  std::unique_ptr<VXModelUpgrader> create_model_upgrader() const;

 private:
  const std::shared_ptr<VXResourceManagerFactory> provider_;
  std::shared_ptr<void> settings_;
  VXModelDownloadReportCallback report_;
  std::string model_setting_;
};

}  // namespace vexa
