/*
 * Holds the numbering and range rules of input.inp. outsideInput is declared never to return, so
 * each check stops at the first fault it meets. Numbering checks fill a table from number to entry
 * to find numbers out of range or given twice. Node and material checks compare single numbers
 * with NUMNP or NMAT. Young's modulus is refused through model_check, and for an unused set it is
 * only warned about.
 */
#include "driver/entry_checks.h"

#include <string>
#include <vector>

#include "common/stop.h"
#include "driver/check_words.h"

namespace {
constexpr const char* kInputName = "input.inp";

[[noreturn]] void outsideInput(const std::string& detail) { runtimeDiagnostic(kIndexOutOfBounds, detail, kInputName); }

std::string boundText(int64_t value, int64_t upper) {
  // Called only for values outside 1..upper, so any value not above upper is worded as below 1:
  // with upper 8, both 0 and -3 read "below the lower bound 1".
  return value > upper ? "above the upper bound " + std::to_string(upper) : std::string("below the lower bound 1");
}

// The numbers of a section's entries ("node", "COOR3D"): each of 1..count once.
// `items` names the count in the words of the allocation diagnostic ("nodes").
void checkNumbering(const char* what, const char* keyword, const char* items, std::span<const int32_t> numberOfEntry) {
  const int64_t count = int64_t(numberOfEntry.size());
  const std::string rule = " (" + std::string(what) + " numbers must be 1.." + std::to_string(count) +
                           ", the number of " + keyword + " entries, each once)";
  std::vector<int32_t> entryOfNumber;
  // entryOfNumber[n] holds the 1-based entry that first gave number n, and 0 while none has. Slot
  // 0 goes unused, which is why count + 1 slots are filled.
  namedAllocation([&] { entryOfNumber.assign(size_t(count) + 1, 0); },
                  [&] {
                    return "cannot hold the " + std::string(what) + " numbers of " + keyword + " for their check (" +
                           std::to_string(count) + " " + items + ")";
                  },
                  kInputName);
  for (int64_t e = 1; e <= count; ++e) {
    const int32_t n = numberOfEntry[size_t(e - 1)];
    // The range test comes first, so the table is indexed only within 1..count. With count 4, the
    // number 5 stops the run here as above the upper bound 4.
    if (n < 1 || n > count)
      outsideInput(std::string(what) + " number " + std::to_string(n) + " of " + keyword + " entry " +
                   std::to_string(e) + " is " + boundText(n, count) + rule);
    int32_t& first = entryOfNumber[size_t(n)];
    // With numbers 3, 1, 3, the third entry finds slot 3 holding entry 1 and stops the run naming
    // entries 1 and 3. If all count entries pass, the numbers are each of 1..count once.
    if (first != 0)
      outsideInput(std::string(what) + " number " + std::to_string(n) + " is given twice in " + keyword +
                   ", by entries " + std::to_string(first) + " and " + std::to_string(e) + rule);
    first = int32_t(e);
  }
}

void checkNode(const char* keyword, int32_t entry, int32_t node, int32_t NUMNP, const std::string& position) {
  if (node >= 1 && node <= NUMNP) return;
  // The note on NUMNP is added only when the number is above the bound.
  outsideInput("node number " + std::to_string(node) + " of " + keyword + " entry " + std::to_string(entry) +
               position + " is " + boundText(node, NUMNP) + (node > NUMNP ? " (NUMNP, the node count)" : ""));
}
}  // namespace

void checkNodeNumbering(std::span<const int32_t> nodeOfEntry) {
  checkNumbering("node", "COOR3D", "nodes", nodeOfEntry);
}

void checkMaterialNumbering(const char* keyword, std::span<const int32_t> materialOfEntry) {
  checkNumbering("material", keyword, "material sets", materialOfEntry);
}

void checkSectionRows(const char* keyword, int32_t entry, int64_t rows, const char* holds) {
  // Only the upper bound is tested here.
  if (entry <= rows) return;
  outsideInput(std::string(keyword) + " entry " + std::to_string(entry) + " is above the upper bound " +
               std::to_string(rows) + " (at most " + std::to_string(rows) + " " + holds + ")");
}

void checkElementNodes(const char* keyword, int32_t entry, const int32_t* nodes, int count, int32_t NUMNP) {
  for (int k = 0; k < count; ++k)
    checkNode(keyword, entry, nodes[k], NUMNP, " (its node " + std::to_string(k + 1) + ")");
}

void checkEntryNode(const char* keyword, int32_t entry, int32_t node, int32_t NUMNP) {
  checkNode(keyword, entry, node, NUMNP, "");
}

void checkElementMaterials(const char* elementKeyword, const char* materialKeyword, const int32_t* materialOfEntry,
                           int32_t entries, int32_t NMAT) {
  for (int32_t e = 1; e <= entries; ++e) {
    // The array is indexed from 0, while entries are numbered from 1 in the diagnostic.
    const int32_t m = materialOfEntry[e - 1];
    if (m >= 1 && m <= NMAT) continue;
    outsideInput("material number " + std::to_string(m) + " of " + elementKeyword + " entry " + std::to_string(e) +
                 " is " + boundText(m, NMAT) +
                 (m > NMAT ? " (the number of " + std::string(materialKeyword) + " entries, its material sets)" : ""));
  }
}

namespace {
std::string modulusNotAboveZero(const char* keyword, int32_t entry, int32_t material, double E) {
  return "Young's modulus " + model_check::realText(E) + " of " + keyword + " entry " + std::to_string(entry) +
         " (material set " + std::to_string(material) + ") is not above 0";
}
}  // namespace

void checkYoungsModulus(const char* keyword, int32_t entry, int32_t material, double E) {
  if (E > 0.0) return;  // also refuses a modulus that is not a number
  model_check::refuse(modulusNotAboveZero(keyword, entry, material, E) + ": a solid needs a positive modulus");
}

void warnUnusedModulus(const char* keyword, const char* elementKeyword, int32_t entry, int32_t material, double E) {
  // Same test as checkYoungsModulus, including a modulus that is not a number, but the run goes
  // on.
  if (E > 0.0) return;
  model_check::warn(modulusNotAboveZero(keyword, entry, material, E) + "; no " + elementKeyword +
                    " entry uses the set, so no element gets it");
}
