#pragma once
#include <cstdint>

#include "common/table.h"

// The console line of one local area: the text, the area number, the node with
// the largest SP3 and that value.
inline constexpr const char* kLocalAreaText = "No. Local Area ,  No. Node , Max Sp3 ==";
// Start value of the search for the largest SP3 of an area.
inline constexpr double kLocalAreaStart = -1.0e20;

// For each local area of "StreeNode.inp" (when present), prints the node with the
// largest SP3 (RDATA column 10). NOD: one count per area (NUMNP entries);
// IDATA: the node numbers of the areas (nsolid rows, 21 columns). An area in which
// no value exceeds the start value shows node 0.
void reportLocalAreas(int32_t NUMNP, int32_t nsolid, const Table2<double>& RDATA, const Table2<int32_t>& IDATA,
                      const Table1<int32_t>& NOD);
