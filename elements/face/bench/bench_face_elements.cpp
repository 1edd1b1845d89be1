// Elements per second of the face-pressure and spring routines on one core,
// as the element loop calls them: the first element of the group once, then
// the later elements, which reuse the group's shape tables.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "elements/element_workspace.h"
#include "elements/face/face_elements.h"
#include "elements/face/spring_elements.h"

namespace {

// A tilted, slightly warped face: corners of a general quadrilateral (or
// triangle), mid-side nodes near the middle of the sides.
std::vector<double> tiltedFace(int nodes) {
  const double quad[4][2] = {{0.0, 0.0}, {3.0, 0.4}, {2.6, 2.2}, {-0.3, 1.7}};
  const double tri[3][2] = {{0.0, 0.0}, {2.5, 0.5}, {0.5, 1.8}};
  const int corners = (nodes == 8 || nodes == 4) ? 4 : 3;
  auto corner = [&](int k, int c) { return corners == 4 ? quad[k % 4][c] : tri[k % 3][c]; };
  std::vector<double> R;
  for (int n = 0; n < nodes; ++n) {
    double a, b;
    if (n < corners) {
      a = corner(n, 0), b = corner(n, 1);
    } else {
      const int k = n - corners;
      a = 0.5 * (corner(k, 0) + corner(k + 1, 0)), b = 0.5 * (corner(k, 1) + corner(k + 1, 1));
    }
    const double lift = n == 3 || n >= corners ? 0.02 * std::sin(1.0 + n) : 0.0;
    R.push_back(1.5 + 0.76 * a - 0.64 * b);
    R.push_back(-2.0 + 0.5 * a + 0.6 * b + lift);
    R.push_back(0.25 + 0.41 * a + 0.48 * b);
  }
  return R;
}

template <int NODES, StiffnessRoutine ROUTINE>
void benchElement(benchmark::State& state) {
  constexpr int dofs = 3 * NODES;
  const std::vector<double> coords = NODES == 1 ? std::vector<double>{3.0, 4.0, 1.0} : tiltedFace(NODES);
  std::vector<double> R(500), estif(dofs * dofs), emass(dofs), eload(dofs);
  const double material[3] = {2.5, 0.6, -0.8};
  const StiffnessOutput out{estif.data(), eload.data(), emass.data()};
  std::copy(coords.begin(), coords.end(), R.begin());
  const auto workspace = newElementWorkspace();
  ROUTINE(ElementInput{R.data(), material, 1}, out, *workspace);
  int elemno = 2;
  for (auto _ : state) {
    // The element loop writes the coordinates afresh before every call.
    std::copy(coords.begin(), coords.end(), R.begin());
    ROUTINE(ElementInput{R.data(), material, elemno++}, out, *workspace);
    benchmark::DoNotOptimize(eload.data());
    benchmark::DoNotOptimize(estif.data());
    benchmark::ClobberMemory();
  }
  state.counters["elements/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(benchElement<8, formFaceQ8Element>)->Name("formFaceQ8Element");
BENCHMARK(benchElement<4, formFaceQ4Element>)->Name("formFaceQ4Element");
BENCHMARK(benchElement<6, formFaceT6Element>)->Name("formFaceT6Element");
BENCHMARK(benchElement<3, formFaceT3Element>)->Name("formFaceT3Element");
BENCHMARK(benchElement<1, formHoopSpringElement>)->Name("formHoopSpringElement");
BENCHMARK(benchElement<1, formDirSpringElement>)->Name("formDirSpringElement");

BENCHMARK_MAIN();
