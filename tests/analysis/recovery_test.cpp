#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/element_table.h"
#include "analysis/passes.h"
#include "analysis/recovery.h"
#include "common/files.h"

namespace {
std::string readBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

// The bytes of one framed record holding `values`.
std::string recordBytes(const std::vector<double>& values) {
  ModelFile* f = openOrCreate("expected.tmp");
  writeRecord(f, std::span<const double>(values));
  closeFile(f);
  std::string bytes = readBytes("expected.tmp");
  std::remove("expected.tmp");
  return bytes;
}

std::vector<double> recordValues(const std::string& name) {
  std::string bytes = readBytes(name);
  int32_t lead = 0;
  std::memcpy(&lead, bytes.data(), 4);
  std::vector<double> v(size_t(lead) / 8);
  std::memcpy(v.data(), bytes.data() + 4, v.size() * 8);
  return v;
}

// ---- test-only recovery routines -------------------------------------------
// Every call is recorded: the element number and the parameter vector (two
// material values per set, as for every solid group).
struct Call {
  int type;
  int elemno;
  std::vector<double> prmt;
};
std::vector<Call> g_calls;

// Value of stress component c (1..6) at local node n: material value, the
// component, and the node's own coordinate and displacement of direction
// (c-1)%3, so that every gathered slot shows in the result.
template <int Type, int Nodes>
void probeRoutine(double* R, double* COEF, const double* PRMT, double*, double* EMASS, double*, double* ELOAD,
                  int ELEMNO, ElementWorkspace&) {
  g_calls.push_back({Type, ELEMNO, std::vector<double>(PRMT, PRMT + 2 + 7 + Nodes)});
  for (int t = 0; t < 6 * Nodes; ++t) EMASS[t] = 1.0;
  for (int n = 1; n <= Nodes; ++n)
    for (int c = 1; c <= 6; ++c) {
      const int k = (c - 1) % 3;
      ELOAD[6 * (n - 1) + c - 1] = PRMT[0] + 10.0 * c + COEF[k * Nodes + n - 1] + R[3 * (n - 1) + k];
    }
}

// Stress states by global node number, read back through the node numbers that
// the loop puts behind the parameters.
std::vector<std::array<double, 6>> g_states;
void stateRoutine(double*, double*, const double* PRMT, double*, double* EMASS, double*, double* ELOAD, int,
                  ElementWorkspace&) {
  const int p = int(PRMT[8]);  // PRMT(p+7) = p, with p = 2 for every solid group
  for (int n = 1; n <= 6; ++n) {
    const int node = int(PRMT[p + 7 + n - 1]);  // PRMT(p+7+n)
    for (int c = 0; c < 6; ++c) {
      ELOAD[6 * (n - 1) + c] = g_states[size_t(node)][size_t(c)];
      EMASS[6 * (n - 1) + c] = 1.0;
    }
  }
}

// ---- hand-made intermediate files -----------------------------------------
struct Group {
  int32_t nne;
  std::vector<int32_t> elements;  // NE x NNE values: nodes, then material number
  std::vector<double> materials;  // NMAT x 2 values
};

struct Model {
  int32_t numnp = 0;
  int32_t ncrd = 3;
  std::vector<double> coor;  // ncrd coordinates per node
  std::vector<double> unod;  // all x, all y, all z
  std::array<Group, 4> groups{Group{21, {}, {}}, Group{9, {}, {}}, Group{16, {}, {}}, Group{7, {}, {}}};
  bool otherGroups = true;

  void write() const {
    ModelFile* f = openOrCreate("disp0");
    writeRecord(f, numnp, int32_t(3), std::span<const double>(std::vector<double>(3 * size_t(numnp), 0.0)));
    closeFile(f);
    f = openOrCreate("coor0");
    writeRecord(f, int32_t(coor.size() / size_t(ncrd)), ncrd, std::span<const double>(coor));
    closeFile(f);
    f = openOrCreate("unod");
    writeRecord(f, std::span<const double>(unod));
    closeFile(f);
    f = openOrCreate("elem0");
    for (const Group& g : groups) {
      writeRecord(f, int32_t(g.elements.size() / size_t(g.nne)), g.nne, std::span<const int32_t>(g.elements));
      writeRecord(f, int32_t(g.materials.size() / 2), int32_t(2), std::span<const double>(g.materials));
    }
    // Face, restraint and spring groups: the recovery pass must never read them.
    if (otherGroups) writeRecord(f, int32_t(-1), int32_t(-1));
    closeFile(f);
  }
};

std::array<FileName, 7> names() {
  return {makeFileName("disp0"), makeFileName("coor0"), makeFileName("einform"), makeFileName("estiff"),
          makeFileName("elem0"), makeFileName("unodb"),  makeFileName("mass")};
}

void runPass(int32_t maxElemData) {
  auto n = names();
  elesb(n, maxElemData);
}

class RecoveryPass : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/solid3d-recovery-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    g_calls.clear();
    overrideRecoveryRoutine(1, &probeRoutine<1, 20>);
    overrideRecoveryRoutine(2, &probeRoutine<2, 8>);
    overrideRecoveryRoutine(3, &probeRoutine<3, 15>);
    overrideRecoveryRoutine(4, &probeRoutine<4, 6>);
  }
  void TearDown() override {
    for (int t = 1; t <= 4; ++t) overrideRecoveryRoutine(t, nullptr);
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A model of twelve nodes: one 8-node hexahedron on nodes 1-8 and two 6-node
  // wedges on top of it, the second naming node 9 twice; nodes 11 and 12 belong
  // to no solid element.
  static Model smallModel() {
    Model m;
    m.numnp = 12;
    for (int i = 1; i <= m.numnp; ++i) {
      m.coor.push_back(0.5 * i);
      m.coor.push_back(-0.25 * i);
      m.coor.push_back(3.0 + i);
    }
    for (int k = 0; k < 3; ++k)
      for (int i = 1; i <= m.numnp; ++i) m.unod.push_back(0.001 * i * (k + 1) + 0.1 * k);
    m.groups[1].elements = {1, 2, 3, 4, 5, 6, 7, 8, 2};
    m.groups[1].materials = {100.0, 0.3, 200.0, 0.3};
    m.groups[3].elements = {5, 6, 7, 9, 10, 8, 1,  // material 1
                            5, 9, 7, 9, 10, 8, 2};  // node 9 twice
    m.groups[3].materials = {7.0, 0.3, 9.0, 0.3};
    return m;
  }

 private:
  std::filesystem::path dir_, old_;
};

// The mean of the element values at every node, the weights and both layouts,
// byte for byte, computed here from the definition of the probe routine.
TEST_F(RecoveryPass, AveragesElementValuesAtTheNodes) {
  const Model m = smallModel();
  m.write();
  writeBytes("unodb", std::string(2000, 'x'));  // an older, longer file is replaced
  writeBytes("estiff", "kept");                 // an existing one keeps its content
  runPass(9 * 1 + 7 * 2);

  std::vector<double> sum(6 * size_t(m.numnp), 0.0), count(size_t(m.numnp), 0.0);
  for (int type : {2, 4}) {
    const Group& g = m.groups[size_t(type - 1)];
    const int nodes = g.nne - 1;
    for (size_t e = 0; e < g.elements.size() / size_t(g.nne); ++e) {
      const double young = g.materials[2 * size_t(g.elements[e * size_t(g.nne) + size_t(nodes)] - 1)];
      for (int a = 0; a < nodes; ++a) {
        const int node = g.elements[e * size_t(g.nne) + size_t(a)];
        count[size_t(node - 1)] += 1.0;
        for (int c = 1; c <= 6; ++c) {
          const int k = (c - 1) % 3;
          const double v = young + 10.0 * c + m.unod[size_t(k * m.numnp + node - 1)] +
                           m.coor[size_t(3 * (node - 1) + k)];
          sum[size_t(6 * (node - 1) + c - 1)] += v;
        }
      }
    }
  }
  EXPECT_EQ(count[8], 3.0) << "node 9: one wedge, and twice in the other";
  std::vector<double> unodb, mass;
  for (int c = 0; c < 6; ++c)
    for (int i = 0; i < m.numnp; ++i) {
      const double w = count[size_t(i)];
      unodb.push_back(w > 0 ? 0.0 + sum[size_t(6 * i + c)] / w : 0.0);
    }
  for (int i = 0; i < m.numnp; ++i)
    for (int c = 0; c < 6; ++c) mass.push_back(count[size_t(i)] > 0 ? count[size_t(i)] : 3.0 * 1.0e-8);

  EXPECT_EQ(readBytes("unodb"), recordBytes(unodb));
  EXPECT_EQ(readBytes("mass"), recordBytes(mass));
  const std::vector<double> sp = recordValues("unods");
  ASSERT_EQ(sp.size(), 2 * size_t(m.numnp));
  for (int i : {10, 11}) {
    EXPECT_EQ(sp[size_t(i)], 0.0);
    EXPECT_EQ(sp[size_t(m.numnp + i)], 0.0);
  }
  EXPECT_TRUE(std::filesystem::exists("einform"));
  EXPECT_EQ(std::filesystem::file_size("einform"), 0u);
  EXPECT_EQ(readBytes("estiff"), "kept");
}

// What every call receives: the element number within the group, the
// material values of the element's own set, the bookkeeping values and the node
// numbers; groups in type order; empty groups call nothing.
TEST_F(RecoveryPass, ParametersAndElementNumbers) {
  const Model m = smallModel();
  m.write();
  runPass(21);
  ASSERT_EQ(g_calls.size(), 3u);
  const Call& hex = g_calls[0];
  EXPECT_EQ(hex.type, 2);
  EXPECT_EQ(hex.elemno, 1);
  const std::vector<double> hexHead = {200.0, 0.3, 1.0, 1.0, 2.0, 1.0, 1.0};
  EXPECT_EQ(std::vector<double>(hex.prmt.begin(), hex.prmt.begin() + 7), hexHead);
  EXPECT_EQ(hex.prmt[8], 2.0) << "the values per set";
  EXPECT_EQ(std::vector<double>(hex.prmt.begin() + 9, hex.prmt.end()),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (int e = 1; e <= 2; ++e) {
    const Call& w = g_calls[size_t(e)];
    EXPECT_EQ(w.type, 4);
    EXPECT_EQ(w.elemno, e);
    EXPECT_EQ(w.prmt[0], e == 1 ? 7.0 : 9.0);
    EXPECT_EQ(w.prmt[4], double(e)) << "material number";
    EXPECT_EQ(w.prmt[5], double(e));
    EXPECT_EQ(w.prmt[6], 2.0) << "element count of the group";
  }
}

// A model whose only elements are faces and springs: every average and every
// weight is 0, never 0/0.
TEST_F(RecoveryPass, ModelWithoutSolidElementsGivesZeros) {
  Model m = smallModel();
  m.groups[1].elements.clear();
  m.groups[3].elements.clear();
  m.write();
  runPass(0);
  EXPECT_TRUE(g_calls.empty());
  const std::vector<double> zeros(6 * size_t(m.numnp), 0.0);
  EXPECT_EQ(readBytes("unodb"), recordBytes(zeros));
  EXPECT_EQ(readBytes("mass"), recordBytes(zeros));
  EXPECT_EQ(readBytes("unods"), recordBytes(std::vector<double>(2 * size_t(m.numnp), 0.0)));
}

// SP3 and SP4 at nodes in known stress states, one state per node of a single
// wedge; the states reach the nodes unchanged (one element each).
TEST_F(RecoveryPass, EquivalentStressesOfKnownStates) {
  overrideRecoveryRoutine(4, &stateRoutine);
  const double s = 250.0, t = 40.0;
  g_states = {{},
              {s, 0, 0, 0, 0, 0},          // uniaxial tension
              {0, -s, 0, 0, 0, 0},         // uniaxial compression
              {0, 0, 0, t, 0, 0},          // pure shear
              {5, 5, 5, 0, 0, 0},          // hydrostatic
              {0, 0, 0, 0, 0, 0},          // zero
              {10, 0, 4, 12, 0, 0}};       // principal 18, 4, -8
  Model m;
  m.numnp = 7;
  m.coor.assign(21, 1.0);
  m.unod.assign(21, 0.0);
  m.groups[3].elements = {1, 2, 3, 4, 5, 6, 1};
  m.groups[3].materials = {1.0, 0.3};
  m.write();
  runPass(7);
  const std::vector<double> sp = recordValues("unods");
  ASSERT_EQ(sp.size(), 14u);
  const double sp3[] = {s, s, 2 * t, 0, 0, 26, 0};
  const double sp4[] = {s, s, std::sqrt(3.0) * t, 0, 0, std::sqrt(0.5 * (14 * 14 + 12 * 12 + 26 * 26)), 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(sp[size_t(i)], sp3[i], 1e-12 * s) << "SP3 of node " << i + 1;
    EXPECT_NEAR(sp[size_t(7 + i)], sp4[i], 1e-12 * s) << "SP4 of node " << i + 1;
  }
  EXPECT_EQ(sp[4], 0.0);
  EXPECT_EQ(sp[11], 0.0);
}

// A group of 150 material sets runs, and its last set is reachable.
TEST_F(RecoveryPass, OneHundredFiftyMaterialSets) {
  Model m = smallModel();
  m.groups[3].elements.clear();
  m.groups[1].materials.clear();
  for (int k = 1; k <= 150; ++k) {
    m.groups[1].materials.push_back(k);
    m.groups[1].materials.push_back(0.3);
  }
  m.groups[1].elements.back() = 150;
  m.write();
  runPass(9);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].prmt[0], 150.0);
}

// Two 20-node hexahedra side by side, with the real recovery routine, under a
// uniform strain: every node, shared or not, gets the stress of that strain,
// and the eight nodes of the shared face get the weight 2.
TEST_F(RecoveryPass, RealHexahedraUnderUniformStrain) {
  overrideRecoveryRoutine(1, nullptr);
  const int natural[20][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
                              {-1, 1, 1},   {0, -1, -1}, {1, 0, -1}, {0, 1, -1},  {-1, 0, -1}, {0, -1, 1}, {1, 0, 1},
                              {0, 1, 1},    {-1, 0, 1},  {-1, -1, 0}, {1, -1, 0}, {1, 1, 0},   {-1, 1, 0}};
  const double young = 2.1e5, nu = 0.3, ex = 1.0e-3, ez = -2.0e-4, gxy = 5.0e-4;
  Model m;
  std::vector<std::array<int, 3>> keys;  // node positions in half-units of the mesh
  for (int e = 0; e < 2; ++e) {
    for (const auto& a : natural) {
      const std::array<int, 3> key = {2 * e + a[0] + 1, a[1] + 1, a[2] + 1};
      size_t k = 0;
      while (k < keys.size() && keys[k] != key) ++k;
      if (k == keys.size()) keys.push_back(key);
      m.groups[0].elements.push_back(int32_t(k + 1));
    }
    m.groups[0].elements.push_back(1);
  }
  m.numnp = int32_t(keys.size());
  ASSERT_EQ(m.numnp, 32);
  std::vector<double> ux, uy, uz;
  for (const auto& key : keys) {
    const double x = 1.0 * key[0], y = 0.5 * key[1], z = 0.75 * key[2];
    m.coor.insert(m.coor.end(), {x, y, z});
    ux.push_back(ex * x);
    uy.push_back(gxy * x);
    uz.push_back(ez * z);
  }
  m.unod = ux;
  m.unod.insert(m.unod.end(), uy.begin(), uy.end());
  m.unod.insert(m.unod.end(), uz.begin(), uz.end());
  m.groups[0].materials = {young, nu};
  m.write();
  runPass(42);

  const double lambda = young * nu / ((1 + nu) * (1 - 2 * nu)), mu = young / (2 * (1 + nu));
  const double expected[6] = {(lambda + 2 * mu) * ex + lambda * ez, lambda * (ex + ez),
                              (lambda + 2 * mu) * ez + lambda * ex, mu * gxy, 0, 0};
  const std::vector<double> unodb = recordValues("unodb");
  const std::vector<double> mass = recordValues("mass");
  ASSERT_EQ(unodb.size(), 6u * 32);
  for (int i = 0; i < 32; ++i) {
    for (int c = 0; c < 6; ++c)
      EXPECT_NEAR(unodb[size_t(c * 32 + i)], expected[c], 1e-9 * expected[0]) << "node " << i + 1 << " comp " << c;
    EXPECT_EQ(mass[size_t(6 * i)], keys[size_t(i)][0] == 2 ? 2.0 : 1.0) << "node " << i + 1;
  }
}

// ---- failures ---------------------------------------------------------------
using RecoveryPassDeathTest = RecoveryPass;

// Each bad input ends the run with the index diagnostic naming the table.
TEST_F(RecoveryPassDeathTest, CapacityDiagnostics) {
  struct Case {
    const char* name;
    void (*edit)(Model&);
    int32_t maxElemData;
    const char* message;
  };
  const Case cases[] = {
      {"151 material sets", [](Model& m) {
         m.groups[1].materials.assign(302, 0.3);
       }, 23, "EMATE.*301.*upper.*300"},
      {"material beyond the group's sets", [](Model& m) { m.groups[3].elements[13] = 3; }, 23,
       "EMATE.*5.*upper.*4"},
      {"material 0", [](Model& m) { m.groups[1].elements[8] = 0; }, 23, "EMATE.*lower.*1"},
      {"node 0", [](Model& m) { m.groups[1].elements[3] = 0; }, 23, "E1A.*0.*lower.*1"},
      {"node above the count", [](Model& m) { m.groups[3].elements[2] = 13; }, 23, "E1A.*13.*upper.*12"},
      {"negative node", [](Model& m) { m.groups[3].elements[1] = -6; }, 23, "NODVAR.*second.*-6.*lower.*1"},
      {"element table above maxElemData", [](Model&) {}, 13, "NODE.*14.*upper.*13"},
      {"coor0 with more nodes", [](Model& m) { m.coor.resize(m.coor.size() + 3); }, 23,
       "COOR.*second.*13.*upper.*12"},
      {"coor0 with four coordinates", [](Model& m) {
         m.ncrd = 4;
         m.coor.resize(48);
       }, 23, "COOR.*first.*4.*upper.*3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = smallModel();
    c.edit(m);
    m.write();
    EXPECT_EXIT(runPass(c.maxElemData), ::testing::ExitedWithCode(408 & 0xFF), c.message);
  }
}

TEST_F(RecoveryPassDeathTest, MissingOrShortFiles) {
  Model m = smallModel();
  m.write();
  std::filesystem::remove("unod");
  EXPECT_EXIT(runPass(23), ::testing::ExitedWithCode(29), "unod");
  ModelFile* f = openOrCreate("unod");
  writeRecord(f, std::span<const double>(std::vector<double>(35, 0.0)));
  closeFile(f);
  EXPECT_EXIT(runPass(23), ::testing::ExitedWithCode(67), "unod");
  m.write();
  std::filesystem::remove("elem0");
  EXPECT_EXIT(runPass(23), ::testing::ExitedWithCode(29), "elem0");
}

// The work-storage limits: the largest model that fits runs on (here into the
// missing "coor0"); one more node, or two more element values, stop with the
// three console lines and code 55555.
TEST_F(RecoveryPassDeathTest, WorkStorageLimits) {
  auto writeDisp0 = [](int32_t numnp) {
    ModelFile* f = openOrCreate("disp0");
    writeRecord(f, numnp, int32_t(3));
    closeFile(f);
  };
  auto stopsWith = [](int32_t maxElemData) {
    std::freopen("console.txt", "wb", stdout);
    runPass(maxElemData);
  };
  const int32_t largest = (200000001 - 220001) / 72;
  ASSERT_EQ(recoveryBlockAWords(largest), 199999985);

  writeDisp0(largest);
  EXPECT_EXIT(runPass(0), ::testing::ExitedWithCode(29), "coor0");
  writeDisp0(largest + 1);
  EXPECT_EXIT(stopsWith(0), ::testing::ExitedWithCode(55555 & 0xFF), "^55555\r\n$");
  EXPECT_EQ(readBytes("console.txt"),
            " exceed memory of array ia\r\n memory of ia = 200000000\r\n memory needed =    200000057  in "
            "prgram elesb\r\n");

  writeDisp0(1);
  EXPECT_EXIT(runPass(99999994), ::testing::ExitedWithCode(29), "coor0");
  EXPECT_EXIT(stopsWith(99999995), ::testing::ExitedWithCode(55555 & 0xFF), "^55555\r\n$");
  EXPECT_EQ(readBytes("console.txt"),
            " exceed memory of array ib\r\n memory of ib = 100000000\r\n memory needed =    100000003  in "
            "prgram elesb\r\n");
}
}  // namespace
