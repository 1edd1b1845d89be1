#pragma once
#include <cstdint>
#include <span>

// The numbering rules of "input.inp" that the reader relies on: rows are filled
// by number but written out by count, so a number outside the model, or given
// twice, would leave a node at the origin or an element on a node that does not
// exist. Each check ends the run with the index diagnostic (408) naming the
// section and the entry.

// The node numbers of the "COOR3D" entries, in entry order: each of 1..NUMNP
// (the entry count) exactly once.
void checkNodeNumbering(std::span<const int32_t> nodeOfEntry);

// The node numbers of one element entry (or a "SPRING" entry) lie in 1..NUMNP.
void checkElementNodes(const char* keyword, int32_t entry, const int32_t* nodes, int count, int32_t NUMNP);
