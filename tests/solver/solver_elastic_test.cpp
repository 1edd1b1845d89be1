// The solver program on small 3D elasticity matrices of 8-node hexahedra:
// restrained models (also soft material on very stiff springs) must solve;
// free bodies and mechanisms must fail with the failing equation named.

#include <gtest/gtest.h>
#include <sched.h>

#include "solver_test_support.h"

using namespace solver_test;

namespace {

constexpr int kN = 5;  // elements per edge of the cube

ElasticGrid cube() {
  ElasticGrid g;
  g.nx = g.ny = g.nz = kN;
  // a shear and a pressure load on the top face
  g.load = [](int, int, int k, int c) { return k == kN ? (c == 0 ? 1.0 : (c == 2 ? -0.5 : 0.0)) : 0.0; };
  return g;
}

bool baseNode(int, int, int k) { return k == 0; }

struct Solved {
  MatSystem system;
  RunResult run;
};

Solved solveGrid(const ElasticGrid& g) {
  ScratchDir dir;
  Solved s{g.build(), {}};
  s.run = solve(s.system, dir);
  return s;
}

// The relative residual grows with the condition number: about 1e-14 for the
// plain cube, 1e-9 with a stiffness contrast of 2e5.
void expectSolved(const Solved& s, double maxResidual = 1e-11) {
  ASSERT_EQ(s.run.exitCode, 0) << s.run.out << s.run.err;
  ASSERT_TRUE(s.run.hasResult);
  ASSERT_EQ(s.run.x.size(), static_cast<std::size_t>(s.system.n));
  EXPECT_LT(s.system.relativeResidual(s.run.x), maxResidual);
}

void expectRigidMotionReported(const Solved& s) {
  EXPECT_EQ(s.run.exitCode, 3) << s.run.out << s.run.err;
  EXPECT_FALSE(s.run.hasResult);
  const long eq = namedEquation(s.run.err);
  EXPECT_GE(eq, 1) << s.run.err;
  EXPECT_LE(eq, s.system.n);
  EXPECT_NE(s.run.out.find("not restrained against rigid motion"), std::string::npos) << s.run.out;
  EXPECT_NE(s.run.err.find("not restrained against rigid motion"), std::string::npos) << s.run.err;
}

// Displacement of the top corner node (kN, kN, kN), component c, in a model
// where no dof of the top face is fixed (its equations are the last ones).
double topCorner(const Solved& s, int c) { return s.run.x[s.system.n - 3 + c]; }

}  // namespace

TEST(SolverElastic, ClampedCubeSolves) {
  ElasticGrid g = cube();
  g.fixed = [](int i, int j, int k, int) { return baseNode(i, j, k); };
  const Solved s = solveGrid(g);
  expectSolved(s);
  EXPECT_GT(topCorner(s, 0), 0.0);
}

TEST(SolverElastic, MinimallyRestrainedCubeSolves) {
  // Six restraints: a corner in x, y, z, its x-neighbour in y and z, its
  // y-neighbour in z.
  ElasticGrid g = cube();
  g.load = [](int, int, int k, int c) { return c == 2 ? (k == kN ? 1.0 : (k == 0 ? -1.0 : 0.0)) : 0.0; };
  g.fixed = [](int i, int j, int k, int c) {
    return k == 0 && ((i == 0 && j == 0) || (i == 1 && j == 0 && c != 0) || (i == 0 && j == 1 && c == 2));
  };
  expectSolved(solveGrid(g));
}

TEST(SolverElastic, SoftMaterialOnVeryStiffSpringsSolves) {
  // E = 1 on ground springs of 4e10 at every base node: about as stiff as the
  // clamped base, and it must still solve.
  ElasticGrid clamped = cube();
  clamped.fixed = [](int i, int j, int k, int) { return baseNode(i, j, k); };
  const Solved ref = solveGrid(clamped);
  expectSolved(ref);

  ElasticGrid g = cube();
  g.spring = [](int i, int j, int k, int) { return baseNode(i, j, k) ? 4e10 : 0.0; };
  const Solved s = solveGrid(g);
  expectSolved(s);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(topCorner(s, c), topCorner(ref, c), 1e-6 * std::fabs(topCorner(ref, 0)));
}

TEST(SolverElastic, SoftMaterialOnStiffCornerSpringsSolves) {
  ElasticGrid g = cube();
  g.spring = [](int i, int j, int k, int) { return k == 0 && (i == 0 || i == kN) && (j == 0 || j == kN) ? 4e10 : 0.0; };
  expectSolved(solveGrid(g));
}

TEST(SolverElastic, SteelOnSoftMaterialSolves) {
  ElasticGrid g = cube();
  g.youngs = [](int, int, int ez) { return ez < 2 ? 1.0 : 2.1e5; };
  g.fixed = [](int i, int j, int k, int) { return baseNode(i, j, k); };
  expectSolved(solveGrid(g), 1e-7);
}

TEST(SolverElastic, SlenderCantileverSolves) {
  // 60 elements of 1 x 0.1 x 0.1: length 600 times the depth.
  ElasticGrid g;
  g.nx = 60, g.ny = 1, g.nz = 1, g.hy = g.hz = 0.1;
  g.fixed = [](int i, int, int, int) { return i == 0; };
  g.load = [](int i, int, int, int c) { return i == 60 && c == 2 ? 1e-6 : 0.0; };
  const Solved s = solveGrid(g);
  ASSERT_EQ(s.run.exitCode, 0) << s.run.out << s.run.err;
  EXPECT_LT(s.system.relativeResidual(s.run.x), 1e-5);
  EXPECT_GT(s.run.x[s.system.n - 1], 0.0);
}

TEST(SolverElastic, FreeCubeFails) {
  expectRigidMotionReported(solveGrid(cube()));
}

TEST(SolverElastic, FreeCubeUnderBalancedLoadFails) {
  ElasticGrid g = cube();
  g.load = [](int, int, int k, int c) { return c == 2 ? (k == kN ? 1.0 : (k == 0 ? -1.0 : 0.0)) : 0.0; };
  expectRigidMotionReported(solveGrid(g));
}

TEST(SolverElastic, BaseHeldOnlyVerticallyIsAMechanism) {
  ElasticGrid g = cube();
  g.fixed = [](int, int, int k, int c) { return k == 0 && c == 2; };
  expectRigidMotionReported(solveGrid(g));
}

TEST(SolverElastic, RotationAboutAFixedEdgeIsReported) {
  // Only the nodes of one base edge are fixed, so the body can turn about it.
  // With flat elements this factorises with a small positive rounding pivot
  // instead of failing; the softest-mode check must catch it, under an
  // unbalanced and under a balanced load.
  ElasticGrid g = cube();
  g.nx = g.ny = g.nz = 6;
  g.hz = 0.1;
  g.fixed = [](int, int j, int k, int) { return j == 0 && k == 0; };
  g.load = [](int, int, int k, int c) { return k == 6 && c == 0 ? 1.0 : 0.0; };
  const Solved s = solveGrid(g);
  expectRigidMotionReported(s);
  EXPECT_NE(s.run.err.find("singular to working precision"), std::string::npos) << s.run.err;

  g.load = [](int, int, int k, int c) { return c == 2 ? (k == 6 ? 1.0 : (k == 0 ? -1.0 : 0.0)) : 0.0; };
  const Solved balanced = solveGrid(g);
  expectRigidMotionReported(balanced);
  EXPECT_NE(balanced.run.err.find("singular to working precision"), std::string::npos) << balanced.run.err;
}

TEST(SolverElastic, SoftBodyOnOneStiffSpringNodeIsReported) {
  // Springs of 4e10 at a single node hold the translations but not the rotations.
  ElasticGrid g = cube();
  g.spring = [](int i, int j, int k, int) { return i == 0 && j == 0 && k == 0 ? 4e10 : 0.0; };
  expectRigidMotionReported(solveGrid(g));
}

// The solver follows the free cores, so its thread count changes with the load
// of the machine; "U.res" must not. A cube big enough that its last fronts run
// through every tiled kernel (blocked Cholesky, rank-k updates, panel solves),
// solved on one core and on all of them.
TEST(SolverElastic, SameResultBitsOnOneCoreAndOnAll) {
  ElasticGrid g = cube();
  g.nx = g.ny = g.nz = 18;
  g.load = [](int, int, int k, int c) { return k == 18 ? (c == 0 ? 1.0 : -0.5) : 0.0; };
  g.fixed = [](int, int, int k, int) { return k == 0; };
  const MatSystem system = g.build();

  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);

  ScratchDir dirAll, dirOne;
  const RunResult onAll = solve(system, dirAll);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the child inherits it
  const RunResult onOne = solve(system, dirOne);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);

  ASSERT_EQ(onAll.exitCode, 0) << onAll.out << onAll.err;
  ASSERT_EQ(onOne.exitCode, 0) << onOne.out << onOne.err;
  EXPECT_NE(onOne.out.find("BLAS threads while factorising and solving: 1 to 1"), std::string::npos) << onOne.out;
  EXPECT_LT(system.relativeResidual(onAll.x), 1e-11);
  EXPECT_TRUE(onAll.resultBytes == onOne.resultBytes) << "the result depends on the number of threads";
}
