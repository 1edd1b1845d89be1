#pragma once
#include <cstdint>
#include <string>

#include "analysis/dof_equations.h"

// Checks of the system the solution pass builds, each with a diagnostic that
// names the element, node or equation at fault.

// The input section of an element group by type code 1..10 ("ELEMC8", "RESTRN").
const char* groupKeyword(int32_t typeCode);

// One element's matrix and load as its routine left them.
struct ElementResults {
  int32_t typeCode;         // ITYPE, 1..10
  int32_t element;          // the element's number in its group
  int64_t dofCount;         // NDOFEL
  const double* stiffness;  // ESTIF(NDOFEL, NDOFEL)
  const double* loads;      // ELOAD(NDOFEL)
};

// Ends the run (diagnostic 65) when the element's matrix or load holds a value
// that is not finite.
void checkFiniteElement(const ElementResults& results);

// The assembled system on its way to "mat.dat".
struct AssembledSystem {
  int32_t equationCount;        // NEQ
  const int32_t* rowStarts;     // NEQ + 1 starts of the rows' entries, counted from 0
  const int32_t* columns;       // the entries' columns; nullptr where they are not stored
  const double* values;         // the entries
  const double* rightHandSide;  // F(NEQ)
};

// Ends the run (diagnostic 65) when the matrix or the right-hand side holds a
// value that is not finite, naming the equation's node and dof (and the
// column, when the columns are given).
void checkFiniteSystem(const AssembledSystem& system, const DofEquations& equations);

// "node 9, dof 2" for an equation, found through the numbering (the first dof
// that has it); "no node" when none has it.
std::string nodeOfEquation(int32_t equation, const DofEquations& equations);

// The first equation whose row is empty, told as the node that no element
// connects; empty when every row has entries.
std::string emptyRowExplanation(const AssembledSystem& system, const DofEquations& equations);
