// Process-wide message ids: user messages (rooms and the messaging kit share
// one counter, the kit's server messages included) and room messages. Each counter starts at 1 when the library
// is loaded and is advanced with an atomic fetch-and-add.
#pragma once

#include <cstdint>

namespace vedodado {

int64_t NextUserMessageId();
int64_t NextRoomMessageId();

}  // namespace vedodado
