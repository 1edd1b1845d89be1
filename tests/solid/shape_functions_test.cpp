// Shape functions of the hexahedra and wedges: partition of unity, Kronecker
// property at the nodes, natural derivatives against central differences.
#include <gtest/gtest.h>

#include <cmath>

#include "elements/wedge/wedge.h"
#include "solid/solid_test_util.h"

using namespace solid_test;

namespace {

using ShapeFn = void (*)(int, const double*, double*, double*);

struct Family {
  const char* name;
  ShapeFn eval;
  int nodes;
  const double (*node)[3];
};

// Adapters give the wedge evaluators the same signature as the hexahedron ones so that all four
// fit one table. The leading integer is ignored, and fixed sizes are passed on instead.
void wedge6Shape(int, const double* XI, double* SH, double* DSHXI) { evalWedge6Shape(6, 3, 6, XI, SH, DSHXI); }
void wedge15Shape(int, const double* XI, double* SH, double* DSHXI) { evalWedge15Shape(15, 3, 9, XI, SH, DSHXI); }

// Each entry pairs an evaluator with its node count and reference node table, so every test below
// runs unchanged over all four elements.
const Family kFamilies[] = {{"hex8", evalHex8Shape, 8, kHex8Corner},
                            {"hex20", evalHex20Shape, 20, kHex20Node},
                            {"wedge6", wedge6Shape, 6, kWedge6Node},
                            {"wedge15", wedge15Shape, 15, kWedge15Node}};

// The points include the centre and a point on the face xi = 1, as well as interior points.
const double kPoints[][3] = {{0.0, 0.0, 0.0}, {0.3, -0.7, 0.45}, {-0.95, 0.2, 0.8}, {0.5773, 0.5773, -0.5773},
                             {1.0, -0.25, 0.6}};

TEST(ShapeFunctions, PartitionOfUnityAndZeroDerivativeSum) {
  for (const Family& f : kFamilies)
    for (const auto& p : kPoints) {
      // The buffers are sized for the largest element, 20 nodes times 3 directions. The derivative
      // of shape function a in direction c sits at a + nodes*c.
      double SH[20], D[60];
      f.eval(0, p, SH, D);
      double s = 0, d[3] = {};
      for (int a = 0; a < f.nodes; ++a) {
        s += SH[a];
        // The derivatives of all shape functions sum to the derivative of the constant 1, so each
        // direction's sum must vanish.
        for (int c = 0; c < 3; ++c) d[c] += D[a + f.nodes * c];
      }
      EXPECT_NEAR(s, 1.0, 1e-15) << f.name;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(d[c], 0.0, 1e-14) << f.name;
    }
}

TEST(ShapeFunctions, KroneckerAtTheNodes) {
  for (const Family& f : kFamilies)
    for (int b = 0; b < f.nodes; ++b) {
      double SH[20], D[60];
      f.eval(0, f.node[b], SH, D);
      // EXPECT_EQ demands exactly 1 at the node's own function and exactly 0 elsewhere, with no
      // tolerance.
      for (int a = 0; a < f.nodes; ++a) EXPECT_EQ(SH[a], a == b ? 1.0 : 0.0) << f.name << " N" << a + 1 << " at node " << b + 1;
    }
}

TEST(ShapeFunctions, DerivativesMatchCentralDifferences) {
  // With h = 1e-6, the truncation error of order h squared and the rounding error of order 1e-16/h
  // both stay well under the 1e-8 tolerance.
  const double h = 1e-6;
  for (const Family& f : kFamilies)
    for (const auto& p : kPoints) {
      double SH[20], D[60];
      f.eval(0, p, SH, D);
      for (int c = 0; c < 3; ++c) {
        double xp[3] = {p[0], p[1], p[2]}, xm[3] = {p[0], p[1], p[2]};
        xp[c] += h, xm[c] -= h;
        // tmp only receives the derivatives at the shifted points, which are not checked.
        double Sp[20], Sm[20], tmp[60];
        f.eval(0, xp, Sp, tmp);
        f.eval(0, xm, Sm, tmp);
        for (int a = 0; a < f.nodes; ++a)
          EXPECT_NEAR(D[a + f.nodes * c], (Sp[a] - Sm[a]) / (2 * h), 1e-8) << f.name << " node " << a + 1;
      }
    }
}

TEST(ShapeFunctions, Hex20MidEdgeNodesLieOnTheirEdges) {
  // Vertical edges carry nodes 17-20 (corner k below, corner k+4 above).
  const int edge[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
  // Node 9 + m must be the exact midpoint of the one-based corner pair edge[m]. For example, node
  // 17 lies halfway between corners 1 and 5.
  for (int m = 0; m < 12; ++m)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(kHex20Node[8 + m][c], 0.5 * (kHex20Node[edge[m][0] - 1][c] + kHex20Node[edge[m][1] - 1][c]))
          << "node " << 9 + m;
}

TEST(ShapeFunctions, Wedge15MidEdgeNodesLieOnTheirEdges) {
  for (int m = 0; m < 9; ++m)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(kWedge15Node[6 + m][c], 0.5 * (kWedge15Node[kWedge15EdgeCorners[m][0] - 1][c] +
                                               kWedge15Node[kWedge15EdgeCorners[m][1] - 1][c]))
          << "node " << 7 + m;
  // Node n + 3 lies above node n.
  for (int n = 0; n < 3; ++n) {
    // Bottom corners sit at zeta = -1 and top corners at +1.
    EXPECT_EQ(kWedge15Node[n][2], -1.0);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(kWedge15Node[n + 3][c], kWedge15Node[n][c]);
    EXPECT_EQ(kWedge15Node[n + 3][2], 1.0);
  }
}

}  // namespace
