#include "platform/capture_permission.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

namespace {

int OpenNode(const char* path, int flags) { return ::open(path, flags); }

// "pcmC<card>D<device>c".
bool IsCaptureNode(const std::string& name) {
  if (name.size() < 7 || name.compare(0, 4, "pcmC") != 0 || name.back() != 'c') return false;
  const size_t d = name.find('D', 4);
  if (d == std::string::npos || d == 4 || d + 3 > name.size()) return false;
  const std::string card = name.substr(4, d - 4);
  const std::string device = name.substr(d + 1, name.size() - d - 2);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(card) && digits(device);
}

}  // namespace

CaptureAccess CheckCaptureAccess(const std::string& dev_root, OpenNodeFn open_node,
                                 std::string* denied_path) {
  if (!open_node) open_node = &OpenNode;
  const std::string folder = dev_root + "/dev/snd";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    return errno == EACCES || errno == EPERM ? CaptureAccess::kDenied : CaptureAccess::kNoDevice;
  }
  std::vector<std::string> nodes;
  while (dirent* entry = ::readdir(dir)) {
    if (IsCaptureNode(entry->d_name)) nodes.push_back(folder + "/" + entry->d_name);
  }
  ::closedir(dir);
  std::sort(nodes.begin(), nodes.end());
  if (nodes.empty()) return CaptureAccess::kNoDevice;
  bool denied = false;
  for (const std::string& node : nodes) {
    const int fd = open_node(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return CaptureAccess::kAllowed;
    }
    if (errno == EACCES || errno == EPERM) {
      if (!denied && denied_path) *denied_path = node;
      denied = true;
    } else if (errno == EBUSY) {
      return CaptureAccess::kAllowed;  // in use by another program, not refused
    }
  }
  return denied ? CaptureAccess::kDenied : CaptureAccess::kNoDevice;
}

}  // namespace platform
