#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>

#include "common/console.h"
#include "common/fixed.h"
#include "common/freeformat.h"
#include "driver/model_lines.h"
#include "common/files.h"
#include "common/stop.h"
#include "common/test_support.h"

namespace {
std::string header(int64_t nodes, int64_t cells) {
  std::string s;
  appendHeaderLine(s, nodes, cells);
  return s;
}
std::string cell(int64_t number, int64_t material, const char* kind, std::initializer_list<int32_t> nodes) {
  std::string s;
  std::vector<int32_t> v(nodes);
  appendCellLine(s, number, material, kind, v.data(), int(v.size()));
  return s;
}
}  // namespace

TEST(ModelLines, Layouts) {
  EXPECT_EQ(header(8, 1), "         8         1   11   0   0\r\n");

  std::string node;
  appendNodeLine(node, 3, 0.0, 0.5, 1.0);
  EXPECT_EQ(node, "         3   0.000000E+00   0.500000E+00   0.100000E+01\r\n");

  const std::string hex = cell(1, 2, "  hex", {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(hex,
            "         1  2  hex         1         2         3         4         5         6         7         8\r\n");
  EXPECT_EQ(hex.size(), size_t(98 + 2));
  EXPECT_EQ(cell(1, 99, "  prism", {1}), "         1 99  prism         1\r\n");
  // A material number of 100 runs into the cell number, 1000 becomes asterisks.
  EXPECT_EQ(cell(1, 100, "  hex", {1}), "         1100  hex         1\r\n");
  EXPECT_EQ(cell(1, 1000, "  hex", {1}), "         1***  hex         1\r\n");
  // A node number beyond ten columns.
  EXPECT_EQ(cell(1, 1, "  hex", {-1000000000}), "         1  1  hex**********\r\n");

  std::string labels;
  appendComponentAndLabelLines(labels);
  EXPECT_EQ(labels,
            "11 1 1 1 1 1 1 1 1 1 1 1\r\nUx, mm\r\nUy, mm\r\nUz, mm\r\nSxx, MPa\r\nSyy, MPa\r\nSzz, MPa\r\n"
            "Sxy, MPa\r\nSxz, MPa\r\nSyz, MPa\r\nSP3, MPa\r\nSP4, MPa\r\n");

  const double values[11] = {1.0, -2.5, 0.0, 1e-5, 123456.75, -0.001, 3e10, 7.0, 8.0, 9.0, 10.0};
  std::string data;
  appendDataLine(data, 12, values);
  EXPECT_EQ(data.size(), size_t(175 + 2));
  EXPECT_EQ(data.substr(0, 55), "        12   0.100000E+01  -0.250000E+01   0.000000E+00");
  EXPECT_EQ(data, formatFixed("(I10,11E15.6)", {12, 1.0, -2.5, 0.0, 1e-5, 123456.75, -0.001, 3e10, 7.0, 8.0,
                                                9.0, 10.0}) +
                      "\r\n");
}

// The short path of E15.6 must write exactly what appendE writes.
TEST(ModelLines, E15FieldMatchesAppendE) {
  auto check = [](double v) {
    std::string fast, reference;
    appendE15_6(fast, v);
    appendE(reference, 15, 6, v);
    ASSERT_EQ(fast, reference) << "value " << v;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {0.0, -0.0, 1.0, -1.0, 0.5, 9.9999996e-3, 999999.5, 9999995.0, 0.9999995, 0.1234565, 100000.5,
                   1e-17, 9.99e-18, 1e-18, 1e27, 9.9999999e26, 1e26, 1.5e-120, 2e200, DBL_MIN, DBL_MIN / 8,
                   DBL_MAX, 123456.75, -123456.75, 0.000999999, 999999.4999999, inf, -inf,
                   std::numeric_limits<double>::quiet_NaN()})
    check(v);
  std::mt19937_64 gen(7);
  for (int k = 0; k < 200000; ++k) {
    uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, 8);
    check(v);
  }
  // Decimal values with seven digits, ending in 5 (rounding midpoints of the text)
  // and their neighbours.
  std::uniform_int_distribution<int64_t> mantissa(1000000, 9999999);
  std::uniform_int_distribution<int> exponent(-20, 28);
  for (int k = 0; k < 200000; ++k) {
    const double v = double(mantissa(gen) / 10 * 10 + 5) * std::pow(10.0, exponent(gen) - 7);
    check(v);
    check(std::nextafter(v, 0.0));
    check(-std::nextafter(v, inf));
  }
}

// Plain decimal reals are converted directly; whatever that path accepts must be
// what the general free-format rules make of it.
TEST(FreeRead, PlainRealsAgreeWithFreeFormat) {
  for (const char* token : {"1", "-1.5", "+2.5e-3", ".5", "5.", "1e5", "1E+05", "-0", "1D5", "1d-2", "inf", "nan",
                            "-", "+", ".", "1e", "1e+", "1.2.3", "0x10", "1e400", "1e-400", "--1", "+-1", "",
                            "12abc", "1.5E5x", "6.250000000E+00", "1e-310"}) {
    double fast = 0.0, general = 0.0;
    const bool fastOk = parsePlainReal(token, fast);
    const bool generalOk = parseFreeReal(token, general);
    if (fastOk) {
      EXPECT_TRUE(generalOk) << token;
      EXPECT_EQ(std::memcmp(&fast, &general, 8), 0) << token;
    }
  }
  double v = 0.0;
  EXPECT_TRUE(parsePlainReal("-1.5", v));
  EXPECT_EQ(v, -1.5);
}

namespace {
// A run that writes a console line and hands a line to the sink of
// "model-1.inp", then ends as `end` ends it; the process then ends with the
// run's status and writes out nothing more. Standard output goes to
// "console.txt".
[[noreturn]] void runEndedBy(void (*end)()) {
  const int console = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(console, 1);
  const std::optional<RunStop> stop = runSteps([end] {
    const OwnedFile f(openOrCreate("model-1.inp"));
    TextSink sink(f.get());
    printLine("before the stop");
    appendHeaderLine(sink.buffer, 8, 1);
    end();
  });
  std::_Exit(stop ? stop->status : 0);
}
}  // namespace

// Lines handed to a sink but not yet on their file, and console lines not yet
// on standard output, are written out when the run stops, before the stop
// unwinds the sink and the file's owner: a stop of the program's own, an
// allocation that names what it could not have, and one that no step names.
TEST(ModelLinesDeathTest, StopWritesOutBufferedLines) {
  const struct {
    const char* name;
    void (*end)();
    int status;
  } endings[] = {
      {"a stop", [] { stopRun(2222); }, 2222 & 0xFF},
      {"a named allocation", [] { namedAllocation([] { throw std::bad_alloc(); }, "cannot reserve the lines"); }, 41},
      {"an allocation that no step names", [] { throw std::bad_alloc(); }, 41},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    ScratchDir dir;
    EXPECT_EXIT(runEndedBy(ending.end), ::testing::ExitedWithCode(ending.status), "");
    EXPECT_EQ(slurp("console.txt"), " before the stop\r\n");
    EXPECT_EQ(slurp("model-1.inp"), header(8, 1));
  }
}
