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
// nodeCount and dofsPerNode (NUMNP, NDF) size the dof tables; maxElemData is
// the first room of the element table, which grows to the largest group.
// entryCapacity (MAXNZ) caps the reserved total of the pattern.
void buildDofStructure(int32_t nodeCount, int32_t dofsPerNode, int32_t maxElemData, int64_t entryCapacity,
                       std::span<const FileName> names);

// Adds equationCount to the reserved count of every row named in
// equations(1..equationCount).
void countRowEntries(int32_t equationCount, int64_t* rowCounts, const int32_t* equations);

// Orders values(1..count) ascending in place (selection: the smallest of the
// rest is exchanged into place, a later position winning among equal values).
void sortAscending(int32_t count, int32_t* values);
