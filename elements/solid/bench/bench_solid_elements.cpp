// Elements per second of the solid element stiffness and recovery routines
// (hexahedra and wedges) on one core, for a distorted element (so no entry is a
// lucky zero).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "elements/element_workspace.h"
#include "elements/solid/eas_hex8.h"
#include "elements/solid/hex20.h"
#include "elements/solid/solid_helpers.h"
#include "elements/wedge/wedge.h"

namespace {

// Corner positions of a skewed, tapered brick; mid-edge nodes slightly off the
// straight edges.
void distortedHex(int nodes, double* R) {
  // Corner k of the skewed brick, matched with the natural corner kHex8Corner[k].
  const double corner[8][3] = {{0.0, 0.0, 0.0},  {2.1, 0.1, -0.1}, {2.3, 1.9, 0.2}, {-0.2, 1.7, 0.1},
                               {0.1, -0.2, 1.8}, {2.0, 0.0, 2.2},  {2.4, 2.1, 1.9}, {0.2, 1.8, 2.1}};
  for (int n = 0; n < nodes; ++n) {
    // A 20-node element places all its nodes from kHex20Node; any other count uses the 8 natural
    // corners.
    const double* xi = (nodes == 20) ? kHex20Node[n] : kHex8Corner[n];
    for (int c = 0; c < 3; ++c) {
      double s = 0.0;
      for (int k = 0; k < 8; ++k) {
        double w = 0.125;
        // Trilinear corner weight 1/8 prod(1 + xi_d xi_k,d): at a natural corner it is 1/8 * 2 * 2
        // * 2 = 1 there and 0 elsewhere, so corner nodes land exactly on the listed corners.
        for (int d = 0; d < 3; ++d) w *= 1.0 + xi[d] * kHex8Corner[k][d];
        s += w * corner[k][c];
      }
      // Only the mid-edge nodes (8 and up) get an offset of at most 0.03, which bends the edges
      // off straight lines.
      R[3 * n + c] = s + (n >= 8 ? 0.03 * std::sin(1.0 + n + c) : 0.0);
    }
  }
}

// A wedge with a tapered, twisted top and mid-edge nodes slightly off the
// straight edges.
void distortedWedge(int nodes, double* R) {
  const double (*xi)[3] = nodes == 15 ? kWedge15Node : kWedge6Node;
  for (int n = 0; n < nodes; ++n) {
    const double a = xi[n][0], b = xi[n][1], z = xi[n][2];
    // An affine map plus the a*z and b*z terms, which grow with z and so taper and twist the top.
    R[3 * n + 0] = 2.0 * a + 0.3 * b - 0.2 * z + 0.12 * a * z;
    R[3 * n + 1] = 0.2 * a + 1.7 * b + 0.1 * z - 0.08 * b * z;
    R[3 * n + 2] = -0.1 * a + 0.15 * b + 1.4 * z;
    // Nodes 6 and up are the 15-node wedge's mid-edge nodes.
    if (n >= 6)
      for (int c = 0; c < 3; ++c) R[3 * n + c] += 0.03 * std::sin(1.0 + n + c);
  }
}

void distortedElement(int nodes, double* R) {
  // Any count other than 8 or 20 is taken as a wedge.
  if (nodes == 20 || nodes == 8)
    distortedHex(nodes, R);
  else
    distortedWedge(nodes, R);
}

template <int NODES, StiffnessRoutine ROUTINE>
void benchStiffness(benchmark::State& state) {
  constexpr int dofs = 3 * NODES;
  std::vector<double> R(3 * NODES), estif(dofs * dofs), emass(6 * NODES), eload(dofs);
  const double material[2] = {210000.0, 0.3};
  distortedElement(NODES, R.data());
  // The workspace is made once, outside the timed loop, so only the element routine is timed.
  const auto workspace = newElementWorkspace();
  for (auto _ : state) {
    ROUTINE(ElementInput{R.data(), material, 1}, StiffnessOutput{estif.data(), eload.data(), emass.data()},
            *workspace);
    // Keeps the compiler from dropping a call whose outputs are never read.
    benchmark::DoNotOptimize(estif.data());
    benchmark::ClobberMemory();
  }
  // kIsRate divides the iteration count by the elapsed time, giving elements per second.
  state.counters["elements/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

template <int NODES, RecoveryRoutine ROUTINE>
void benchRecovery(benchmark::State& state) {
  std::vector<double> R(3 * NODES), coef(3 * NODES), emass(6 * NODES), eload(6 * NODES);
  const double material[2] = {210000.0, 0.3};
  distortedElement(NODES, R.data());
  // Displacement-like values up to 1e-3 that vary from entry to entry.
  for (int k = 0; k < 3 * NODES; ++k) coef[k] = 1e-3 * std::cos(0.7 * k);
  const auto workspace = newElementWorkspace();
  for (auto _ : state) {
    ROUTINE(ElementInput{R.data(), material, 1}, coef.data(), RecoveryOutput{eload.data(), emass.data()}, *workspace);
    benchmark::DoNotOptimize(eload.data());
    benchmark::ClobberMemory();
  }
  state.counters["elements/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// NODES must match the routine's node count, because every buffer is sized from it.
BENCHMARK(benchStiffness<20, formHex20Element>)->Name("formHex20Element");
BENCHMARK(benchStiffness<8, formEasHex8Element>)->Name("formEasHex8Element");
BENCHMARK(benchRecovery<20, recoverHex20Stress>)->Name("recoverHex20Stress");
BENCHMARK(benchRecovery<8, recoverEasHex8Stress>)->Name("recoverEasHex8Stress");
BENCHMARK(benchStiffness<15, formWedge15Element>)->Name("formWedge15Element");
BENCHMARK(benchStiffness<6, formWedge6Element>)->Name("formWedge6Element");
BENCHMARK(benchRecovery<15, recoverWedge15Stress>)->Name("recoverWedge15Stress");
BENCHMARK(benchRecovery<6, recoverWedge6Stress>)->Name("recoverWedge6Stress");

BENCHMARK_MAIN();
