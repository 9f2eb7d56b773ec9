// Writes the input as a 4096-byte record file (zero-padded or cut), reopens
// it as a crashed process's file would be, and reads every record: no read
// may leave the written part of the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtc/util/logsdk/src/record/memory_record_file.h"
#include "rtc/util/logsdk/src/record/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kSize = 4096;
  static const std::string path = "/tmp/fuzz_record_file_" + std::to_string(::getpid());
  std::string bytes(reinterpret_cast<const char*>(data), size < kSize ? size : kSize);
  bytes.resize(kSize, '\0');
  if (size >= 4) std::memcpy(bytes.data(), "para", 4);  // reach past the magic check
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  vedodado::RecordFile file;
  if (file.Open(path, false, kSize)) {
    uint32_t at = file.GetReadOffset();
    for (int guard = 0; guard < 2048 && at < file.GetWriteOffset(); ++guard) {
      uint32_t n = file.RecordLength(at);
      if (n == 0) break;
      if (static_cast<uint64_t>(at) + 4 + n > file.GetWriteOffset()) std::abort();
      volatile uint8_t sink = file.RecordData(at)[n - 1];
      (void)sink;
      uint32_t next = file.NextOffset(at);
      if (next <= at || next > file.GetWriteOffset()) std::abort();
      at = next;
    }
  }
  // The same bytes as a memory ring's records.
  vedodado::MemoryRecordFile ring;
  if (ring.Open("", false, 0)) {
    std::memcpy(ring.GetDataArea(), bytes.data(), bytes.size());
    ring.SetWriteOffset(kSize);
    ring.SetAckedOffset(0);
    uint32_t at = 0;
    for (int guard = 0; guard < 2048 && at < kSize; ++guard) {
      uint32_t n = ring.RecordLength(at);
      if (n == 0 || static_cast<uint64_t>(at) + 4 + n > vedodado::kMemoryRecordCapacity) break;
      uint32_t next = ring.NextOffset(at);
      if (next <= at) break;
      at = next;
    }
  }
  return 0;
}
