// SCTP data-channel input: establishment messages (read, written back and
// read again) and the SCTP stack's notifications.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtc/signaling/channel/sctp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  const size_t body_size = size - 1;
  if (data[0] % 2 == 0) {
    std::string label;
    vedodado::SctpDataChannelInit init;
    vedodado::IsOpenAckMessage(body, body_size);
    if (vedodado::IsOpenMessage(body, body_size) &&
        vedodado::ParseDataChannelOpenMessage(body, body_size, &label, &init)) {
      std::vector<uint8_t> written;
      if (!vedodado::WriteDataChannelOpenMessage(label, init, &written)) std::abort();
      std::string again;
      vedodado::SctpDataChannelInit reread;
      if (!vedodado::ParseDataChannelOpenMessage(written.data(), written.size(), &again, &reread) ||
          again != label || reread.protocol != init.protocol || reread.ordered != init.ordered ||
          reread.max_retransmits != init.max_retransmits ||
          reread.max_retransmit_time != init.max_retransmit_time) {
        std::abort();
      }
    }
  } else {
    vedodado::SctpNotificationEvent event = vedodado::ParseSctpNotification(body, body_size);
    if (event.streams.size() > body_size / 2) std::abort();
  }
  return 0;
}
