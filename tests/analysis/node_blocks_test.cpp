// The pattern by node blocks against the general path: the same "sys", "diag"
// and "mat.dat", byte for byte, on a model whose sums depend on their order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/node_blocks.h"
#include "analysis/numbering.h"
#include "analysis/passes.h"
#include "analysis/solution.h"
#include "common/files.h"
#include "driver/input_reader.h"
#include "e2e/e2e_support.h"
#include "pass_models.h"

using namespace pass_models;

namespace {

// A distorted 3 x 2 x 1 block of 20-node hexahedra numbered out of geometric
// order; an enhanced-strain hexahedron on its side, collapsed into a wedge (a
// node twice in one element); a face under pressure, a spring, a hoop spring,
// prescribed displacements of 0 and 1, loads, and a node of its own with two
// dofs fixed and a spring along the third (a row of one entry).
std::string mixedModel() {
  BlockMesh mesh = makeBlock(3, 2, 1, 30.0, 20.0, 10.0, true, [](int i, int j, int k, std::array<double, 3> p) {
    p[0] += 0.7 * j - 0.4 * k + 0.3 * ((i * 7 + j * 3 + k) % 4);
    p[1] += 0.5 * i + 0.2 * ((i + 2 * j + 5 * k) % 3);
    p[2] += 0.3 * i * j - 0.2 * ((i + j + k) % 2);
    return p;
  });
  const int numnp = int(mesh.xyz.size());
  // Node n of the mesh becomes number[n]: odd mesh nodes from the end.
  std::vector<int> number(size_t(numnp) + 1);
  int low = 1, high = numnp;
  for (int n = 1; n <= numnp; ++n) number[size_t(n)] = n % 2 ? high-- : low++;
  std::ostringstream s;
  s.precision(17);
  s << "COOR3D\n";
  std::vector<std::array<double, 3>> xyz(size_t(numnp) + 1);
  for (int n = 1; n <= numnp; ++n) xyz[size_t(number[size_t(n)])] = mesh.xyz[size_t(n - 1)];
  for (int n = 1; n <= numnp; ++n) s << n << " " << xyz[size_t(n)][0] << " " << xyz[size_t(n)][1] << " " << xyz[size_t(n)][2] << "\n";
  const int w1 = numnp + 1, w2 = numnp + 2, w3 = numnp + 3, lone = numnp + 4;
  s << w1 << " 0 0 20\n" << w2 << " 10 0 20\n" << w3 << " 0 10 20\n" << lone << " 50 50 50\n";
  s << "ELEM20\n";
  for (const auto& e : mesh.elements) {
    for (int node : e) s << number[size_t(node)] << " ";
    s << "1\n";
  }
  s << "MATE20\n1 210000\n";
  // A wedge on three corners of the first element's upper face (z = 10).
  const auto& first = mesh.elements[0];
  const int a = number[size_t(first[4])], b = number[size_t(first[5])], c = number[size_t(first[7])];
  s << "ELEMC8\n" << a << " " << b << " " << c << " " << c << " " << w1 << " " << w2 << " " << w3 << " " << w3
    << " 1\n";
  s << "MATEC8\n1 70000\n";
  s << "ELEMQ4\n" << a << " " << b << " " << w2 << " " << w1 << " 1\n";
  s << "MATEQ4\n1 3.5\n";
  s << "RESTRN\n" << w2 << "\n";
  s << "SPRING\n" << w3 << " 0.6 0.8 0\n" << lone << " 0 1 0\n";
  s << "CONSTR\n";
  for (int n = 1; n <= numnp; ++n)
    if (mesh.gridOf[size_t(n - 1)][2] == 0)
      s << number[size_t(n)] << " 1 1 1 0 " << (mesh.gridOf[size_t(n - 1)][0] == 0 ? 1 : 0) << " 0\n";
  s << lone << " 1 0 1 0 0 0\n";
  s << "FORCEN\n" << w1 << " 100 -50 25\n" << lone << " 0 7 0\n";
  s << "ENDIPT\n";
  return s.str();
}

struct PassFiles {
  std::string sys, diag, mat, unod;
};

// Both passes on the intermediate files of the input step; a stand-in solver
// keeps "mat.dat" and answers zeros.
PassFiles runPasses(bool nodeBlocks, int32_t maxElemData) {
  setNodeBlocksEnabled(nodeBlocks);
  prepareDofStructure(numberingNames(), maxElemData);
  overrideSolverCommand("cp mat.dat mat.kept && head -c 800000 /dev/zero > U.res");
  solveStatic(solutionNames());
  overrideSolverCommand(nullptr);
  setNodeBlocksEnabled(true);
  return {slurp("sys"), slurp("diag"), slurp("mat.kept"), slurp("unod")};
}

}  // namespace

TEST(NodeBlocks, PatternAndMatrixByNodeEqualTheGeneralPathByteForByte) {
  ScratchDir dir;
  spit("input.inp", mixedModel());
  InputTables tables;
  reserveInputTables(tables);
  testing::internal::CaptureStdout();
  InputModel model = readInputModel(tables);
  ASSERT_TRUE(model.found);
  model.model1.close();
  const PassFiles byNode = runPasses(true, model.maxElemData);
  const PassFiles general = runPasses(false, model.maxElemData);
  testing::internal::GetCapturedStdout();

  // The model does take the path by node: equations node by node, and the
  // upper triangle of "mat.dat" in blocks.
  const std::vector<int32_t> nv = firstRecord<int32_t>("nv");
  const NodeEquations eq = equationsByNode(nv.data(), int32_t(nv.size() / 3), 3);
  ASSERT_TRUE(eq.byNode);
  const int32_t neq = *reinterpret_cast<const int32_t*>(byNode.mat.data());
  const int32_t nnzu = *reinterpret_cast<const int32_t*>(byNode.mat.data() + 4);
  const auto* ia = reinterpret_cast<const int32_t*>(byNode.mat.data() + 8);
  UpperBlocks blocks;
  ASSERT_TRUE(upperBlocksOf(eq, neq, ia, ia + neq + 1, blocks));
  EXPECT_GT(nnzu, neq);
  // No row is empty; the lone node's free dof, the last equation, has its
  // spring's diagonal alone.
  for (int32_t r = 0; r < neq; ++r) EXPECT_LT(ia[r], ia[r + 1]) << "row " << r + 1;
  EXPECT_EQ(ia[neq] - ia[neq - 1], 1);

  EXPECT_EQ(byNode.sys, general.sys);
  EXPECT_TRUE(byNode.diag == general.diag) << "\"diag\" differs";
  EXPECT_TRUE(byNode.mat == general.mat) << "\"mat.dat\" differs";
  EXPECT_TRUE(byNode.unod == general.unod) << "\"unod\" differs";
}

TEST(NodeBlocks, PatternsNotInBlocksTakeTheGeneralPath) {
  // Two nodes of two free dofs each (equations 1-2, 3-4), coupled.
  const std::vector<int32_t> nodvar = {1, 2, -1, 3, 4, 0};
  const NodeEquations eq = equationsByNode(nodvar.data(), 2, 3);
  ASSERT_TRUE(eq.byNode);
  struct Case {
    const char* what;
    std::vector<int32_t> ia, ja;
    bool blocks;
  };
  const std::vector<Case> cases = {
      {"node blocks", {0, 4, 7, 9, 10}, {1, 2, 3, 4, 2, 3, 4, 3, 4, 4}, true},
      {"second row of a node lacks a column", {0, 4, 6, 8, 9}, {1, 2, 3, 4, 2, 4, 3, 4, 4}, false},
      {"a row starts inside a neighbour's block", {0, 3, 5, 7, 8}, {1, 2, 4, 2, 4, 3, 4, 4}, false},
      {"a row without its diagonal", {0, 2, 4, 6, 7}, {3, 4, 3, 4, 3, 4, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpperBlocks blocks;
    EXPECT_EQ(upperBlocksOf(eq, 4, c.ia.data(), c.ja.data(), blocks), c.blocks);
  }
  const std::vector<int32_t> tied = {1, 2, -1, 1, 3, 0};
  EXPECT_FALSE(equationsByNode(tied.data(), 2, 3).byNode);
}

TEST(NodeBlocks, StopsAsTheGeneralPathDoes) {
  // The small pass model without its tie: equations node by node.
  struct Case {
    const char* what;
    std::function<void(Model&)> edit;
    int64_t maxnz;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"node number above NUMNP", [](Model& m) { m.groups[7].nodes[1] = 7; }, kMaxNonZeros, 408,
       "table NODVAR, second index = 7, upper bound = 6"},
      {"node number 0", [](Model& m) { m.groups[9].nodes[0] = 0; }, kMaxNonZeros, 408,
       "table NODVAR, second index = 0, lower bound = 1"},
      {"no free dof", [](Model& m) { m.flags.assign(18, -1); }, kMaxNonZeros, 408, "table JDIAG"},
      {"reserved total above the capacity", [](Model&) {}, 93, 1111, "^1111\r?\n$"},
  };
  for (const Case& c : cases) {
    for (bool nodeBlocks : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (nodeBlocks ? ", by node" : ", general path"));
      ScratchDir dir;
      Model m = smallModel();
      m.flags[9] = 1;
      c.edit(m);
      m.write();
      EXPECT_EXIT(
          {
            std::freopen("console.txt", "wb", stdout);
            setNodeBlocksEnabled(nodeBlocks);
            auto n = numberingNames();
            buildDofStructure(6, 3, 0, c.maxnz, n);
            std::exit(0);
          },
          ::testing::ExitedWithCode(c.status & 0xFF), c.message);
      if (c.status == 1111) {
        EXPECT_EQ(slurp("console.txt"), " EXCEET CORE MEMORY ....          94  >           93\r\n");
      }
      EXPECT_FALSE(fileExists("sys"));
    }
  }
}
