#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/stop.h"
#include "common/test_support.h"
#include "driver/input_reader.h"
#include "support/child_process.h"

// Payloads of a file of framed records (each record in one piece).
inline std::vector<std::string> recordsOf(const std::string& bytes) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    int32_t lead;
    std::memcpy(&lead, bytes.data() + pos, 4);
    out.push_back(bytes.substr(pos + 4, size_t(lead)));
    int32_t trail;
    std::memcpy(&trail, bytes.data() + pos + 4 + size_t(lead), 4);
    EXPECT_EQ(lead, trail);
    pos += 8 + size_t(lead);
  }
  EXPECT_EQ(pos, bytes.size());
  return out;
}

// Builds the payload of a record value by value.
struct Payload {
  std::string bytes;
  Payload& i(int32_t v) {
    bytes.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Payload& d(double v) {
    bytes.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
  }
};

inline std::vector<int32_t> intsOf(const std::string& payload) {
  std::vector<int32_t> v(payload.size() / 4);
  std::memcpy(v.data(), payload.data(), v.size() * 4);
  return v;
}
// The reals of a payload that starts with two counts.
inline std::vector<double> realsAfterCounts(const std::string& payload) {
  std::vector<double> v((payload.size() - 8) / 8);
  std::memcpy(v.data(), payload.data() + 8, v.size() * 8);
  return v;
}

// Runs the input step on `input` in the current directory. Its tables and
// "model-1.inp" stay until the InputRun goes.
struct InputRun {
  InputTables tables;
  InputModel model;
  explicit InputRun(const std::string& input) {
    spit("input.inp", input);
    reserveInputTables(tables);
    model = readInputModel(tables);
  }
};

// Runs `step` as a run of its own and expects it to stop with `status` and a
// text for standard error in which `pattern` (a regular expression) is found.
template <class Step>
void expectStop(Step&& step, int status, const std::string& pattern) {
  const std::optional<RunStop> stop = runSteps(step);
  ASSERT_TRUE(stop.has_value()) << "no stop; expected status " << status << " and " << pattern;
  EXPECT_EQ(stop->status, status) << stop->text;
  EXPECT_THAT(stop->text, ::testing::ContainsRegex(pattern));
}

// Result of running a program in a directory.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs `program` with `workDir` as its current directory; its console output is
// collected in files beside workDir.
inline ProgramRun runProgramIn(const std::string& workDir, const std::string& program,
                               const test_support::ChildSettings& settings = {}) {
  const std::string outFile = workDir + ".stdout", errFile = workDir + ".stderr";
  ProgramRun run;
  run.status = test_support::runChild(program, workDir, {outFile, errFile}, settings);
  run.out = slurp(outFile);
  run.err = slurp(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return run;
}
