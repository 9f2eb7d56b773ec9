// The persistent list of configuration-service hosts that the signaling
// manager keeps, stored as the compact text of {"configHostlist":[...]}
// under a key its owner chooses. Every change is written through at once.
// No lock: its owner uses it from one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace vedodado::signaling {

class ConfigHostStore {
 public:
  explicit ConfigHostStore(std::string key);
  virtual ~ConfigHostStore();

  // Reads the stored text and refills the list with its string hosts; true
  // when the stored text was not empty, whether or not it held hosts.
  virtual bool Load();
  virtual const std::vector<std::string>& Hosts() const;
  // Replaces the list and stores it.
  virtual void SetHosts(const std::vector<std::string>& hosts);
  virtual bool HasHosts() const;
  // Empties the list and stores the empty list.
  virtual void Clear();

  const std::string& key() const { return key_; }

 private:
  void Store() const;

  std::string key_;
  std::vector<std::string> hosts_;
};

}  // namespace vedodado::signaling
