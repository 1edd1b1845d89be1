#pragma once
#include <cstdint>
#include <span>

#include "analysis/passes.h"

// Capacity of the column store of the sparse pattern (entries).
inline constexpr int64_t kMaxNonZeros = 705032704;
// Capacity of the element equation list and of the row buffer of the row sort.
inline constexpr int32_t kMaxElementEquations = 10000;
inline constexpr int32_t kRowBufferSize = 10001;

// The numbering pass body: dof flags to equation numbers ("nv"), boundary values
// ("bfd"), the preliminary "unod", then the sparse pattern ("sys", "diag").
// NUMNP, NDF size the dof tables; maxElemData is the first room of the element
// table, which grows to the largest group. MAXNZ caps the reserved total.
void buildDofStructure(int32_t NUMNP, int32_t NDF, int32_t maxElemData, int64_t MAXNZ,
                       std::span<const FileName> names);

// Adds ND to the reserved count of every row named in LM(1..ND).
void countRowEntries(int32_t ND, int64_t* JNZ, const int32_t* LM);

// Orders LM(1..N) ascending in place (selection: the smallest of the rest is
// exchanged into place, a later position winning among equal values).
void sortAscending(int32_t N, int32_t* LM);
