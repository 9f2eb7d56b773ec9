// Outside headers nearly every test unit includes, compiled once for all test
// executables (CORVANE_TEST_PCH). Project headers stay out: a change to one
// would rebuild every test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
