#pragma once
// Hand-made intermediate files for the numbering and solution passes.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "analysis/passes.h"
#include "common/files.h"
#include "common/test_support.h"

namespace pass_models {

struct Group {
  int32_t NE = 0, NNE = 0;
  std::vector<int32_t> nodes;  // NE x NNE values: node numbers, then the material number
  int32_t NMAT = 0, NPRM = 0;
  std::vector<double> materials;
};

// A model as the input reader hands it over: NUMNP nodes of 3 dofs each.
struct Model {
  int32_t NUMNP = 0;
  std::vector<double> coor;    // x y z per node
  std::vector<int32_t> flags;  // 3 per node
  std::vector<double> disp;    // 3 per node
  std::array<Group, 10> groups;

  Model() {
    const int32_t nne[10] = {21, 9, 16, 7, 9, 5, 7, 4, 2, 2};
    const int32_t nprm[10] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 3};
    for (int g = 0; g < 10; ++g) {
      groups[size_t(g)].NNE = nne[g];
      groups[size_t(g)].NPRM = nprm[g];
    }
    groups[8].NMAT = 1;
    groups[8].materials = {0.0};
  }
  void addElement(int type, std::vector<int32_t> nodesAndMaterial) {
    Group& g = groups[size_t(type - 1)];
    g.nodes.insert(g.nodes.end(), nodesAndMaterial.begin(), nodesAndMaterial.end());
    ++g.NE;
  }
  void write() const {
    ModelFile* f = openOrCreate("coor0");
    writeRecord(f, NUMNP, int32_t(3), std::span<const double>(coor));
    closeFile(f);
    f = openOrCreate("id0");
    writeRecord(f, NUMNP, int32_t(3), std::span<const int32_t>(flags));
    closeFile(f);
    f = openOrCreate("elem0");
    for (const Group& g : groups) {
      writeRecord(f, g.NE, g.NNE, std::span<const int32_t>(g.nodes));
      writeRecord(f, g.NMAT, g.NPRM, std::span<const double>(g.materials));
    }
    closeFile(f);
    f = openOrCreate("disp0");
    writeRecord(f, NUMNP, int32_t(3), std::span<const double>(disp));
    closeFile(f);
  }
};

inline std::vector<FileName> names(std::initializer_list<const char*> list) {
  std::vector<FileName> v;
  for (const char* s : list) v.push_back(makeFileName(s));
  return v;
}
inline std::vector<FileName> numberingNames() {
  return names({"disp0", "id0", "nv", "disp0", "bfd", "coor0", "unod", "elem0", "sys", "diag"});
}
inline std::vector<FileName> solutionNames() {
  return names({"disp0", "sys", "nv", "coor0", "bfd", "diag", "elem0", "f"});
}

// ---- expected bytes -----------------------------------------------------------
inline std::string bytesOf(std::span<const int32_t> v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size_bytes());
}
inline std::string bytesOf(std::span<const double> v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size_bytes());
}
inline std::string ints(std::initializer_list<int32_t> v) { return bytesOf(std::span<const int32_t>(v.begin(), v.size())); }
inline std::string reals(std::initializer_list<double> v) { return bytesOf(std::span<const double>(v.begin(), v.size())); }
// One single-piece framed record around `payload`.
inline std::string frame(const std::string& payload) {
  int32_t n = int32_t(payload.size());
  std::string count(reinterpret_cast<const char*>(&n), 4);
  return count + payload + count;
}

// ---- reading results back -----------------------------------------------------
template <class T>
std::vector<T> rawValues(const std::string& bytes, size_t offset, size_t count) {
  std::vector<T> v(count);
  if (count) std::memcpy(v.data(), bytes.data() + offset, count * sizeof(T));
  return v;
}
// All values of the first record of a file (any subrecord chain joined).
template <class T>
std::vector<T> firstRecord(const std::string& name) {
  ModelFile* f = openExisting(name);
  RecordReader r = beginRead(f);
  std::vector<T> v;
  T x;
  for (;;) {
    if (r.subLeft == 0 && !r.continues) break;
    recordGet(r, &x, sizeof x);
    v.push_back(x);
  }
  endRead(r);
  closeFile(f);
  return v;
}

// Six nodes: a free dof, a dof that takes no part (node 2 y), an isolated node
// with one free dof (an empty row in the middle), a dof tied to node 1 x (node 4
// x), prescribed dofs with non-zero values, a fully prescribed node, two
// triangles and two springs (one of them on the prescribed node, so it touches
// no row). No solid element. Equations: node 1 (1, 2, -), node 2 (3, 0, 4),
// node 3 (-, 5, -), node 4 (1, 6, 7), node 5 all prescribed, node 6 (8, 9, 10).
inline Model smallModel() {
  Model m;
  m.NUMNP = 6;
  for (int i = 1; i <= 6; ++i) m.coor.insert(m.coor.end(), {double(i), 2.0 * i, 3.0 * i});
  m.flags = {1, 1, -1, 1, 0, 1, -1, 1, -1, -2, 1, 1, -1, -1, -1, 1, 1, 1};
  for (int k = 0; k < 18; ++k) m.disp.push_back(0.5 * (k + 1));
  m.addElement(8, {1, 2, 4, 1});
  m.addElement(8, {4, 6, 5, 1});
  m.groups[7].NMAT = 1;
  m.groups[7].materials = {5.0};
  m.addElement(10, {5, 1});
  m.addElement(10, {6, 2});
  m.groups[9].NMAT = 2;
  m.groups[9].materials = {1, 0, 0, 0, 0, 2};
  return m;
}

}  // namespace pass_models
