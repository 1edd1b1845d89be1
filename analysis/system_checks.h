#pragma once
#include <cstdint>
#include <string>

// Checks of the system the solution pass builds, each with a diagnostic that
// names the element, node or equation at fault.

// The input section of an element group by type code 1..10 ("ELEMC8", "RESTRN").
const char* groupKeyword(int32_t ITYPE);

// Ends the run (diagnostic 65) when the element matrix ESTIF (NDOFEL x NDOFEL)
// or the element load ELOAD (NDOFEL) holds a value that is not finite.
void checkFiniteElement(int32_t ITYPE, int32_t element, int64_t NDOFEL, const double* ESTIF, const double* ELOAD);

// Ends the run (diagnostic 65) when the assembled matrix (rows from rowStart,
// NEQ+1 starts counted from 0; columns, when given, name the column) or the
// right-hand side F(NEQ) holds a value that is not finite; NODVAR(NDF, NUMNP)
// names the node and dof of the equation.
void checkFiniteSystem(int32_t NEQ, const int32_t* rowStart, const int32_t* columns, const double* values,
                       const double* F, const int32_t* NODVAR, int32_t NUMNP, int32_t NDF);

// The first equation whose row is empty, told as the node that no element
// connects; empty when every row has entries.
std::string emptyRowExplanation(int32_t NEQ, const int32_t* NUMCOL, const int32_t* NODVAR, int32_t NUMNP,
                                int32_t NDF);

// How a command run through the shell ended (a wait status), in words.
std::string commandStatusText(int waitStatus);
