#pragma once
// Helpers of the face-pressure and spring element tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace face_test {

using Vec = std::vector<double>;

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs `body` with standard output captured and returns what it printed.
template <class F>
std::string captureStdout(F&& body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

// Column-major entry (i, j), 1-based, of a matrix with `rows` rows.
inline double at(const double* A, int rows, int i, int j) { return A[(i - 1) + rows * (j - 1)]; }

// Sends standard output of the current (death-test child) process to a file.
inline void redirectStdout(const std::string& path) {
  fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::close(fd);
}

inline std::string readAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  ::unlink(path.c_str());
  return s;
}

inline std::string stdoutPath() { return ::testing::TempDir() + "face_stdout_" + std::to_string(::getpid()) + ".out"; }

}  // namespace face_test

// Expects `statement` to end the process with `status`, standard error matching
// `pattern`, after writing exactly `console` to standard output.
#define EXPECT_STOP(statement, status, pattern, console)    \
  do {                                                      \
    const std::string path_ = face_test::stdoutPath();      \
    EXPECT_EXIT(                                            \
        {                                                   \
          face_test::redirectStdout(path_);                 \
          statement;                                        \
        },                                                  \
        ::testing::ExitedWithCode((status)&0xFF), pattern); \
    EXPECT_EQ(face_test::readAndRemove(path_), (console));  \
  } while (0)

#define EXPECT_VEC_NEAR(actual, expected, tol)                                                      \
  do {                                                                                              \
    const auto& a_ = (actual);                                                                      \
    const std::vector<double> e_ = (expected);                                                      \
    for (size_t k_ = 0; k_ < e_.size(); ++k_) EXPECT_NEAR(a_[k_], e_[k_], (tol)) << "entry " << k_; \
  } while (0)
