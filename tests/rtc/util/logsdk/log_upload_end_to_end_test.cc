// Several processes write records into one store; one is killed in the
// middle of its writing; this process then takes their files over at
// start-up and uploads everything to a TLS websocket log server (Python),
// which also sends a deny rule, its clock and a log-recovery request.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "rtc/util/logsdk/src/md5.h"
#include "rtc/util/logsdk/src/upload/websocket_client.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/child_process.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/fakes/test_pki.h"

namespace vedodado {
namespace {

std::string DeflateForUpload(const std::string& in) {
  uLongf size = compressBound(in.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(in.data()), in.size(), 9) != Z_OK) {
    return in;
  }
  out.resize(size);
  return out;
}

// Writes `count` records "<tag>-<i>" (or until killed when count < 0) and
// reports each on `report_fd`.
[[noreturn]] void RunWriter(const std::string& tag, int count, size_t pad, int report_fd) {
  LogTransferSetWebsocketUpload("app1", true);
  for (int i = 0; count < 0 || i < count; ++i) {
    std::string text = tag + "-" + std::to_string(i) + "-" + std::string(pad, 'p');
    LogTransferRecordEvent(1, "app1", 12, text);
    std::string line = tag + "-" + std::to_string(i) + "\n";
    if (report_fd >= 0 && write(report_fd, line.data(), line.size()) < 0) _exit(3);
    if (count < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  _exit(0);
}

// Issues the log server's certificate for 127.0.0.1 from a test authority,
// writes it (cert.pem, key.pem) and the authority (ca.pem) into `dir`, and
// makes this process and its children trust the authority.
bool LogUploadWriteServerPki(const corvane_test::ScopedTempDir& dir) {
  fakes::TestPki pki;
  if (!pki.valid()) return false;
  fakes::TestCertificate leaf = pki.Issue({}, {"127.0.0.1"});
  const std::string ca = dir.path() + "/ca.pem";
  if (!pki.WriteCaFile(ca)) return false;
  std::ofstream(dir.path() + "/cert.pem") << leaf.cert_pem;
  std::ofstream(dir.path() + "/key.pem") << leaf.key_pem;
  setenv("SSL_CERT_FILE", ca.c_str(), 1);
  return true;
}

// Starts the log server with the certificate in `dir` and the arguments
// after it (device id, mode); answers its websocket port, 0 when it printed
// none.
int LogUploadStartServer(const corvane_test::ScopedTempDir& dir,
                         vedodado::testing::ChildProcess& server,
                         const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", LOG_SERVER_SCRIPT,
                                   dir.path() + "/cert.pem", dir.path() + "/key.pem"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!server.Start(argv)) return 0;
  const std::string port_line = server.WaitForLine("PORT ", true);
  if (port_line.empty()) return 0;
  std::istringstream ports(port_line.substr(5));
  int port = 0;
  ports >> port;
  return port;
}

TEST(LogUploadEndToEndTest, SurvivorUploadsEveryProcessRecordsExactlyOnce) {
  corvane_test::ScopedTempDir dir;
  ASSERT_TRUE(LogUploadWriteServerPki(dir));

  // Writers: A is killed while writing; B and C end on their own.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t a = fork();
  ASSERT_GE(a, 0);
  if (a == 0) {
    close(report[0]);
    RunWriter("A", -1, 4000, report[1]);
  }
  close(report[1]);
  pid_t b = fork();
  if (b == 0) RunWriter("B", 300, 100, -1);
  pid_t c = fork();
  if (c == 0) RunWriter("C", 300, 100, -1);
  std::string reported;
  char buf[4096];
  while (std::count(reported.begin(), reported.end(), '\n') < 400) {
    ssize_t n = read(report[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    reported.append(buf, static_cast<size_t>(n));
  }
  kill(a, SIGKILL);
  int status = 0;
  waitpid(a, &status, 0);
  while (true) {
    ssize_t n = read(report[0], buf, sizeof buf);
    if (n <= 0) break;
    reported.append(buf, static_cast<size_t>(n));
  }
  close(report[0]);
  waitpid(b, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  waitpid(c, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const int a_reported = static_cast<int>(std::count(reported.begin(), reported.end(), '\n'));

  vedodado::testing::ChildProcess server;
  const int ws_port = LogUploadStartServer(dir, server, {"dev1"});
  ASSERT_GT(ws_port, 0);

  // The survivor: this process. Its text log holds the marker that the
  // recovery package must carry.
  LogTransferWriteLog(2, "TEST", "e2e", "1", "recovery-marker");
  LogTransferFlushTextLog();
  LogTransferSetWebsocketUrl("wss://127.0.0.1:" + std::to_string(ws_port) + "/report");
  LogTransferSetMessageCompressor(DeflateForUpload);
  LogTransferSetKeepConnected(true);
  LogTransferSetWebsocketUpload("app1", true);
  LogTransferRegisterApp("app1");
  LogTransferSendCommon(1, "dev1", "common-record");
  LogTransferSendEngineCreate(1, "engine-create");
  for (int i = 0; i < 20; ++i) LogTransferRecordEvent(1, "app1", 12, "S-" + std::to_string(i) + "-");

  std::map<std::string, int> seen;
  std::set<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    expected.insert("B-" + std::to_string(i));
    expected.insert("C-" + std::to_string(i));
  }
  for (int i = 0; i < a_reported; ++i) expected.insert("A-" + std::to_string(i));
  for (int i = 0; i < 20; ++i) expected.insert("S-" + std::to_string(i));
  bool zip_ok = false;
  bool denied = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    LogTransferTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen.clear();
    for (const std::string& line : server.Lines()) {
      if (line.rfind("RECORD ", 0) == 0) {
        std::istringstream in(line.substr(7));
        int kind, seq, event;
        std::string text;
        in >> kind >> seq >> event >> text;
        seen[text.substr(0, text.find('-', 2))]++;
      }
      if (line.rfind("ZIP ", 0) == 0 && line.find(".log") != std::string::npos &&
          line.find("marker=1") != std::string::npos) {
        zip_ok = true;
      }
    }
    denied = LogTransferIsEventDisabled("app1", 7);
    bool all = true;
    for (const std::string& e : expected) all = all && seen.count(e) != 0;
    if (all && zip_ok && denied) break;
  }
  size_t missing = 0;
  for (const std::string& e : expected) missing += seen.count(e) == 0 || seen.at(e) != 1;
  EXPECT_EQ(missing, 0u);
  std::map<char, int> missing_by_writer;
  for (const std::string& e : expected) {
    if (seen.count(e) == 0) missing_by_writer[e[0]]++;
  }
  for (const auto& [writer, n] : missing_by_writer) ADD_FAILURE() << writer << " misses " << n;
  // A's records beyond what it reported are those it appended just before
  // the kill; no other record may appear, and none twice.
  for (const auto& [text, count] : seen) {
    EXPECT_EQ(count, 1) << text;
    if (expected.count(text) == 0) EXPECT_EQ(text.rfind("A-", 0), 0u) << text;
  }
  EXPECT_FALSE(server.WaitForLine("HEADERS ok", false, std::chrono::seconds(1)).empty());
  EXPECT_TRUE(server.WaitForLine("HEADERS bad", false, std::chrono::milliseconds(10)).empty());
  EXPECT_TRUE(denied);
  EXPECT_FALSE(LogTransferIsEventDisabled("app1", 8));
  EXPECT_TRUE(zip_ok);
  EXPECT_FALSE(server.WaitForLine("RECEIPT 77", false, std::chrono::seconds(1)).empty());
  int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_NEAR(static_cast<double>(LogTransferServerTimeMs()), static_cast<double>(now_ms), 5000.0);
  if (HasFailure()) {
    for (const std::string& line : server.Lines()) {
      if (line.rfind("RECORD", 0) != 0) ADD_FAILURE() << "server: " << line;
    }
  }
  LogTransferSetWebsocketUpload("app1", false);
  server.Send("");
}

TEST(UploadRetransmissionTest, CloseMidBatchResendsUnacknowledgedRecordsUnderTheirIds) {
  corvane_test::ScopedTempDir dir;
  ASSERT_TRUE(LogUploadWriteServerPki(dir));
  vedodado::testing::ChildProcess server;
  const int ws_port = LogUploadStartServer(dir, server, {"dev2", "drop-first"});
  ASSERT_GT(ws_port, 0);
  LogTransferSetWebsocketUrl("wss://127.0.0.1:" + std::to_string(ws_port) + "/report");
  LogTransferSetMessageCompressor(DeflateForUpload);
  LogTransferSetKeepConnected(true);
  LogTransferSetWebsocketUpload("app2", true);
  LogTransferSendCommon(1, "dev2", "common-2");
  LogTransferSendEngineCreate(4, "create-4");
  for (int i = 0; i < 10; ++i) LogTransferRecordEvent(1, "app2", 12, "R-" + std::to_string(i) + "-");
  LogTransferTick();
  // Each record arrives twice, under the same id both times.
  std::map<std::string, std::set<int>> ids;
  std::map<std::string, int> count;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    LogTransferTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ids.clear();
    count.clear();
    for (const std::string& line : server.Lines()) {
      if (line.rfind("RECORD ", 0) != 0) continue;
      std::istringstream in(line.substr(7));
      int kind, seq, event;
      std::string text;
      in >> kind >> seq >> event >> text;
      ids[text].insert(seq);
      count[text]++;
    }
    if (count.size() == 10 && std::all_of(count.begin(), count.end(),
                                          [](const auto& e) { return e.second >= 2; })) {
      break;
    }
  }
  ASSERT_EQ(count.size(), 10u);
  for (const auto& [text, n] : count) {
    EXPECT_EQ(n, 2) << text;
    EXPECT_EQ(ids[text].size(), 1u) << text;
  }
  // The second connection announces the device and the live engine before
  // the records come again.
  std::vector<std::string> lines = server.Lines();
  auto drop = std::find(lines.begin(), lines.end(), "DROP");
  ASSERT_NE(drop, lines.end());
  std::vector<std::string> after(drop + 1, lines.end());
  auto first_of = [&](const std::string& prefix) {
    return std::find_if(after.begin(), after.end(),
                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  auto common = first_of("FRAME 2 4 ");
  auto create = first_of("FRAME 2 5 ");
  auto record = first_of("RECORD ");
  ASSERT_NE(common, after.end());
  ASSERT_NE(create, after.end());
  EXPECT_LT(common, create);
  EXPECT_LT(create, record);
  LogTransferSetWebsocketUpload("app2", false);
  server.Send("");
}

TEST(UploadWebSocketTest, OpensThroughAnHttpProxyAndShutsDownWhileOpen) {
  corvane_test::ScopedTempDir dir;
  ASSERT_TRUE(LogUploadWriteServerPki(dir));
  vedodado::testing::ChildProcess server;
  const int ws_port = LogUploadStartServer(dir, server, {"dev9"});
  ASSERT_GT(ws_port, 0);
  fakes::HttpConnectProxy proxy({});
  ASSERT_TRUE(proxy.Start());
  {
    WebSocketClient client;
    std::atomic<int> opened{0};
    client.SetOnOpen([&](int32_t) { opened++; });
    const std::string random = "12345";
    client.AddHeader("random", random);
    client.AddHeader("msg", Md5Hex(random + "dev9" + "54321"));
    client.SetProxy({"127.0.0.1", proxy.port(), "u", "p"});
    client.SetTimeout(3000);
    ASSERT_TRUE(client.Connect("wss://127.0.0.1:" + std::to_string(ws_port) + "/report"));
    for (int i = 0; i < 500 && opened.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(client.state(), 2);
    EXPECT_FALSE(server.WaitForLine("HEADERS ok", false, std::chrono::seconds(5)).empty());
    ASSERT_FALSE(proxy.requests().empty());
    const std::string head = proxy.requests()[0];
    EXPECT_EQ(head.rfind("CONNECT 127.0.0.1:" + std::to_string(ws_port) + " HTTP/1.1", 0), 0u) << head;
    EXPECT_NE(head.find("Proxy-Authorization: Basic dTpw"), std::string::npos) << head;
    // A connection that has not shown life for more than 30 s is closed on send.
    client.SetLastActivityForTest(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count() -
                                  30001);
    EXPECT_FALSE(client.Send("late"));
    // Closing, or already closed when the server answered the close at once.
    EXPECT_GE(client.state(), 3);
  }  // destroyed with the connection still closing: returns, no thread left behind
  server.Send("");
}

}  // namespace
}  // namespace vedodado
