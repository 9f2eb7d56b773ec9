#pragma once

// Version policy a resource downloader asks: which stored versions to keep
// pinned and which to delete.

#include <string>
#include <vector>

namespace vexa {

class VXResourceConfigInterface {
 public:
  virtual ~VXResourceConfigInterface() = default;
  virtual std::vector<std::string> pinned_versions() = 0;
  virtual std::vector<std::string> versions_to_delete(const std::vector<std::string>& stored,
                                                      const std::string& keep) = 0;
  virtual const std::string& current() = 0;
  virtual void set_current(const std::string& version) = 0;
};

// Pins nothing (the newest version is always taken) and deletes every stored
// version but the one kept.
class VXResourceConfigModelAutoUpgradeAndRollDelete : public VXResourceConfigInterface {
 public:
  std::vector<std::string> pinned_versions() override { return {}; }
  std::vector<std::string> versions_to_delete(const std::vector<std::string>& stored,
                                              const std::string& keep) override;
  const std::string& current() override { return current_; }
  void set_current(const std::string& version) override {
    if (&version != &current_) current_ = version;
  }

 private:
  std::string current_;
};

// Minimum media-engine log level from its configured name: "debug" 0,
// "trace" 1, "info" 2, "warning" 3, "error" 4, "none" 5; anything else 2.
int32_t log_level_from_name(const std::string& name);

}  // namespace vexa
