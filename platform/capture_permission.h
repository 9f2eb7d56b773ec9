// Whether this process may record from a microphone: the ALSA capture
// device nodes (/dev/snd/pcmC*D*c) can be opened. Opening is what the
// permission guards on Linux (device-node modes, groups, sandboxes).
#pragma once

#include <string>

namespace platform {

enum class CaptureAccess {
  kAllowed,   // a capture node opened (or was merely busy)
  kDenied,    // every capture node refused with EACCES or EPERM
  kNoDevice,  // no capture node to ask
};

// How a node is opened; replaced by tests (returns an fd or -1 with errno).
using OpenNodeFn = int (*)(const char* path, int flags);

// Looks under dev_root + "/dev/snd" (empty root: the live system).
// `denied_path` receives the first node that refused.
CaptureAccess CheckCaptureAccess(const std::string& dev_root, OpenNodeFn open_node,
                                 std::string* denied_path);

}  // namespace platform
