// An independent reader (python3-protobuf, tests/rtc/util/event_log_decode.py)
// checks the schema's field tables from its descriptor, and every record type
// it builds with all fields set survives our parse and re-serialisation byte
// for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rtc/util/logsdk/event_log.pb.h"

#ifndef CORVANE_SOURCE_DIR
#error "CORVANE_SOURCE_DIR is needed to find the decoder script"
#endif

namespace vedodado {
namespace {

namespace fs = std::filesystem;

// Runs the decoder with the arguments; answers its exit status and output.
int RunDecoder(const std::string& args, std::string* output) {
  const std::string log = "event_log_decode_" + std::to_string(getpid()) + ".txt";
  const std::string command = "/usr/bin/python3 " + std::string(CORVANE_SOURCE_DIR) +
                              "/tests/rtc/util/event_log_decode.py " + args + " > " + log +
                              " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EventLogIndependentReaderTest, SchemaTablesFollowTheConventions) {
  std::string output;
  EXPECT_EQ(0, RunDecoder("schema", &output)) << output;
  EXPECT_NE(std::string::npos, output.find("schema: 90 messages, 0 problems")) << output;
}

TEST(EventLogIndependentReaderTest, EveryRecordTypeRoundTripsThroughOurCode) {
  const fs::path dir = fs::current_path() / ("event_log_samples_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string output;
  ASSERT_EQ(0, RunDecoder("samples " + dir.string(), &output)) << output;
  int types = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".bin") continue;
    LogWrapper record;
    ASSERT_TRUE(record.ParseFromString(ReadFile(entry.path()))) << entry.path();
    EXPECT_NE(LogWrapper::PAYLOAD_NOT_SET, record.payload_case()) << entry.path();
    EXPECT_TRUE(record.common().has_device_id());
    fs::path out = entry.path();
    out.replace_extension(".out");
    std::ofstream(out, std::ios::binary) << record.SerializeAsString();
    ++types;
  }
  EXPECT_EQ(70, types);
  EXPECT_EQ(0, RunDecoder("compare " + dir.string(), &output)) << output;
  EXPECT_NE(std::string::npos, output.find("compare: 70 record types, 0 problems")) << output;
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace vedodado
