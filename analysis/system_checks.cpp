/*
 * Checks the element results and the assembled system for values that are not finite, and names
 * the node, dof or element behind an equation for the diagnostics. dofOfEquation scans the dof
 * numbering for the first dof that carries an equation, and nodeOfEquation and emptyRowExplanation
 * split that dof's place into a node and a dof by dofsPerNode. Each check reports through
 * runtimeDiagnostic(kNotFinite, ...).
 */
#include "analysis/system_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/stop.h"
#include "elements/element_types.h"

namespace {
// The first dof (its place in the numbering) that has the equation, -1 for none.
int64_t dofOfEquation(int32_t equation, const DofEquations& equations) {
  // A linear scan over every dof, so each lookup costs the size of the numbering; equations are
  // counted from 1, as in the system's rows.
  const int64_t n = equations.shape.values();
  for (int64_t k = 0; k < n; ++k)
    if (equations.values[k] == equation) return k;
  return -1;
}

// The element as the diagnostics name it: its section, its number, its group.
std::string elementName(const ElementResults& results) {
  return std::string(groupKeyword(results.typeCode)) + " element " + std::to_string(results.element) +
         " (element group " + std::to_string(results.typeCode) + ")";
}
}  // namespace

std::string nodeOfEquation(int32_t equation, const DofEquations& equations) {
  // Dof place k gives node k / dofsPerNode + 1 and dof k % dofsPerNode + 1: with 3 dofs per node,
  // k = 7 is node 3, dof 2.
  const int64_t k = dofOfEquation(equation, equations), dofsPerNode = equations.shape.dofsPerNode;
  if (k < 0) return "no node";
  return "node " + std::to_string(k / dofsPerNode + 1) + ", dof " + std::to_string(k % dofsPerNode + 1);
}

const char* groupKeyword(int32_t typeCode) {
  // A type code outside 1..kElementTypeCount falls back to type 1, so the lookup stays in range
  // but names type 1's keyword.
  return elementType((typeCode >= 1 && typeCode <= kElementTypeCount) ? typeCode : 1).elementKeyword;
}

void checkFiniteElement(const ElementResults& results) {
  const int64_t n = results.dofCount, entries = n * n;
  // The n by n stiffness is read column by column: place k is row k % n + 1 and column k / n + 1,
  // so with n = 3, k = 5 is row 3, column 2.
  for (int64_t k = 0; k < entries; ++k)
    if (!std::isfinite(results.stiffness[k]))
      runtimeDiagnostic(kNotFinite, "the stiffness of " + elementName(results) +
                                        " holds a value that is not finite at row " + std::to_string(k % n + 1) +
                                        ", column " + std::to_string(k / n + 1) +
                                        " (a material value or a coordinate too large?); \"mat.dat\" is not written");
  for (int64_t k = 0; k < n; ++k)
    if (!std::isfinite(results.loads[k]))
      runtimeDiagnostic(kNotFinite, "the load vector of " + elementName(results) +
                                        " holds a value that is not finite at row " + std::to_string(k + 1) +
                                        "; \"mat.dat\" is not written");
}

void checkFiniteSystem(const AssembledSystem& system, const DofEquations& equations) {
  // Row i (counted from 1) holds the entries from rowStarts[i - 1] up to, but not including,
  // rowStarts[i].
  for (int32_t i = 1; i <= system.equationCount; ++i)
    for (int64_t p = system.rowStarts[i - 1]; p < system.rowStarts[i]; ++p)
      if (!std::isfinite(system.values[p]))
        runtimeDiagnostic(kNotFinite, "the assembled stiffness at equation " + std::to_string(i) + " (" +
                                          nodeOfEquation(i, equations) + ")" +
                                          (system.columns ? ", column " + std::to_string(system.columns[p]) + "," : "") +
                                          " is not finite: the element values add up beyond the range of a "
                                          "double; \"mat.dat\" is not written");
  // The right-hand side is checked only after the whole matrix, so a matrix value is named first.
  for (int32_t i = 1; i <= system.equationCount; ++i)
    if (!std::isfinite(system.rightHandSide[i - 1]))
      runtimeDiagnostic(kNotFinite, "the load of equation " + std::to_string(i) + " (" + nodeOfEquation(i, equations) +
                                        ") is not finite: the loads add up beyond the range of a double; "
                                        "\"mat.dat\" is not written");
}

std::string emptyRowExplanation(const AssembledSystem& system, const DofEquations& equations) {
  for (int32_t i = 1; i <= system.equationCount; ++i) {
    // Equal starts mean that row i holds no entries.
    if (system.rowStarts[i] != system.rowStarts[i - 1]) continue;
    const int64_t k = dofOfEquation(i, equations);
    // No dof has this equation, so there is no node to name.
    if (k < 0) return "equation " + std::to_string(i) + " has no stiffness: no element uses its degree of freedom";
    return "node " + std::to_string(k / equations.shape.dofsPerNode + 1) +
           " is not connected: no element uses it, so its free degrees of freedom (equation " + std::to_string(i) +
           " and any others) have no stiffness";
  }
  return {};
}
