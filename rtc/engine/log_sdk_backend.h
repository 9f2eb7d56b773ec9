// The log SDK behind the event reporter's hand-off: each hand-off call goes
// to the log SDK entry point of the same meaning. The log report installs it
// when it is created, unless another backend (a test's recorder) is there.
#pragma once

#include <memory>

namespace vedodado {

class LogSdkBackend;

std::shared_ptr<LogSdkBackend> MakeLogTransferBackend();

}  // namespace vedodado
