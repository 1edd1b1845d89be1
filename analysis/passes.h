#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

// The three analysis passes. Each receives only a table of file names (12
// characters, blank padded, in the pass's own order); everything else passes
// through files. None returns a value: their results are files.
using FileName = std::array<char, 12>;

FileName makeFileName(const char* name);
// The name without its padding blanks, as used to open the file.
std::string trimmedName(const FileName& name);
// The trimmed name at a 0-based position of a pass's table; a table too short
// for the position ends the run with the index diagnostic.
std::string nameAt(std::span<const FileName> names, int position);

// Numbering and sparse structure. maxElemData: the largest (nodes per element
// + 1) x element count over the four solid groups, 0 when there is none.
void prepareDofStructure(std::span<const FileName> names, int32_t maxElemData);
// Element loop, assembly, external solver, nodal displacements.
void solveStatic(std::span<const FileName> names);
// Stress recovery, nodal averaging, principal and equivalent stresses.
void elesb(std::span<const FileName> names, int32_t maxElemData);
