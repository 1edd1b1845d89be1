#include "analysis/system_checks.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/stop.h"
#include "elements/element_types.h"

namespace {
// "node 9, dof 2" for an equation, found through the numbering.
std::string nodeOfEquation(int32_t eq, const int32_t* NODVAR, int32_t NUMNP, int32_t NDF) {
  const int64_t n = int64_t(NUMNP) * NDF;
  for (int64_t k = 0; k < n; ++k)
    if (NODVAR[k] == eq)
      return "node " + std::to_string(k / NDF + 1) + ", dof " + std::to_string(k % NDF + 1);
  return "no node";
}
}  // namespace

const char* groupKeyword(int32_t ITYPE) {
  return elementType((ITYPE >= 1 && ITYPE <= kElementTypeCount) ? ITYPE : 1).elementKeyword;
}

void checkFiniteElement(int32_t ITYPE, int32_t element, int64_t NDOFEL, const double* ESTIF, const double* ELOAD) {
  const int64_t entries = NDOFEL * NDOFEL;
  for (int64_t k = 0; k < entries; ++k)
    if (!std::isfinite(ESTIF[k]))
      runtimeDiagnostic(kNotFinite, "the stiffness of " + std::string(groupKeyword(ITYPE)) + " element " +
                                        std::to_string(element) + " (element group " + std::to_string(ITYPE) +
                                        ") holds a value that is not finite at row " + std::to_string(k % NDOFEL + 1) +
                                        ", column " + std::to_string(k / NDOFEL + 1) +
                                        " (a material value or a coordinate too large?); \"mat.dat\" is not written");
  for (int64_t k = 0; k < NDOFEL; ++k)
    if (!std::isfinite(ELOAD[k]))
      runtimeDiagnostic(kNotFinite, "the load vector of " + std::string(groupKeyword(ITYPE)) + " element " +
                                        std::to_string(element) + " (element group " + std::to_string(ITYPE) +
                                        ") holds a value that is not finite at row " + std::to_string(k + 1) +
                                        "; \"mat.dat\" is not written");
}

void checkFiniteSystem(int32_t NEQ, const int32_t* rowStart, const int32_t* columns, const double* values,
                       const double* F, const int32_t* NODVAR, int32_t NUMNP, int32_t NDF) {
  for (int32_t i = 1; i <= NEQ; ++i)
    for (int64_t p = rowStart[i - 1]; p < rowStart[i]; ++p)
      if (!std::isfinite(values[p]))
        runtimeDiagnostic(kNotFinite, "the assembled stiffness at equation " + std::to_string(i) + " (" +
                                          nodeOfEquation(i, NODVAR, NUMNP, NDF) + ")" +
                                          (columns ? ", column " + std::to_string(columns[p]) + "," : "") +
                                          " is not finite: the element values add up beyond the range of a "
                                          "double; \"mat.dat\" is not written");
  for (int32_t i = 1; i <= NEQ; ++i)
    if (!std::isfinite(F[i - 1]))
      runtimeDiagnostic(kNotFinite, "the load of equation " + std::to_string(i) + " (" +
                                        nodeOfEquation(i, NODVAR, NUMNP, NDF) +
                                        ") is not finite: the loads add up beyond the range of a double; "
                                        "\"mat.dat\" is not written");
}

std::string emptyRowExplanation(int32_t NEQ, const int32_t* NUMCOL, const int32_t* NODVAR, int32_t NUMNP,
                                int32_t NDF) {
  for (int32_t i = 1; i <= NEQ; ++i) {
    if (NUMCOL[i] != NUMCOL[i - 1]) continue;
    const int64_t n = int64_t(NUMNP) * NDF;
    for (int64_t k = 0; k < n; ++k)
      if (NODVAR[k] == i)
        return "node " + std::to_string(k / NDF + 1) +
               " is not connected: no element uses it, so its free degrees of freedom (equation " +
               std::to_string(i) + " and any others) have no stiffness";
    return "equation " + std::to_string(i) + " has no stiffness: no element uses its degree of freedom";
  }
  return {};
}

std::string commandStatusText(int waitStatus) {
  if (waitStatus < 0) return "could not be started";
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    if (code == 127) return "was not found (the shell's exit status 127)";
    return "ended with exit status " + std::to_string(code);
  }
  if (WIFSIGNALED(waitStatus))
    return "was ended by signal " + std::to_string(WTERMSIG(waitStatus)) + " (" + strsignal(WTERMSIG(waitStatus)) + ")";
  return "ended abnormally";
}
