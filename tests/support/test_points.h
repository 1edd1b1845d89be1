// The solver's test points (solver/test_point.h), seen from a test: where the
// solver stands, and a hold at one of them until go(). The solver with the
// test points is SOLVER_HOOKS_EXE; it learns the hold from its environment
// (setting()) and reaches the test through a socket whose end it inherits
// (theirs(): a descriptor the test hands to the program it starts, through
// solid3d and its shell too).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

#ifdef SOLVER_HOOKS_EXE
inline constexpr const char* kHooksProgram = SOLVER_HOOKS_EXE;
#else
inline constexpr const char* kHooksProgram = nullptr;
#endif

class TestPoints {
 public:
  // The solver pauses at `point`.
  explicit TestPoints(std::string point) : point_(std::move(point)) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair failed");
    ours_ = ends[0];
    theirs_ = ends[1];
  }
  ~TestPoints() {
    if (ours_ >= 0) close(ours_);
    if (theirs_ >= 0) close(theirs_);
  }
  TestPoints(const TestPoints&) = delete;
  TestPoints& operator=(const TestPoints&) = delete;

  // The solver's descriptor, and the environment entry that names it.
  int theirs() const { return theirs_; }
  std::string setting() const { return "TOLVEMQUINAXE_TEST_PAUSE=" + point_ + ":" + std::to_string(theirs_); }
  // Once the program runs: only it (and what it starts) holds its end.
  void started() {
    if (theirs_ >= 0) close(std::exchange(theirs_, -1));
  }

  // Waits for the solver to reach `point`: false when every holder of the
  // other end has ended before (or after two minutes).
  bool reached(const std::string& point) {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        seen_.push_back(line);
        if (line == point) return true;
        continue;
      }
      pollfd p{ours_, POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) return false;
      char chunk[256];
      const ssize_t got = read(ours_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Waits until every holder of the other end has ended (the solver among
  // them), whatever points it reaches meanwhile: false after two minutes.
  bool ended() {
    while (reached("\n")) {
    }
    pollfd p{ours_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  // Lets the paused thread go on.
  void go() {
    const char byte = 1;
    if (send(ours_, &byte, 1, MSG_NOSIGNAL) != 1) {
      // The solver is gone: its status tells how.
    }
  }
  // The points reached so far, in order.
  std::string seen() const {
    std::string s;
    for (const std::string& line : seen_) s += line + " ";
    return s;
  }

 private:
  std::string point_;
  int ours_ = -1, theirs_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
};

}  // namespace test_support
