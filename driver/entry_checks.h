#pragma once
#include <cstdint>
#include <span>

// The numbering rules of "input.inp" that the reader relies on: rows are filled
// by number but written out by count, so a number outside the model, or given
// twice, would leave a node at the origin, a material set at zero or an element
// on a node that does not exist. Each check ends the run with the index
// diagnostic (408) naming the section and the entry.

// The node numbers of the "COOR3D" entries, in entry order: each of 1..NUMNP
// (the entry count) exactly once.
void checkNodeNumbering(std::span<const int32_t> nodeOfEntry);

// The material numbers of a material section's entries ("MATE20"), in entry
// order: each of 1..NMAT (the entry count) exactly once.
void checkMaterialNumbering(const char* keyword, std::span<const int32_t> materialOfEntry);

// An entry beyond the rows that its section's numbers index ("COOR3D" entry
// 5,000,001): `holds` says what the rows hold ("nodes in a model").
void checkSectionRows(const char* keyword, int32_t entry, int64_t rows, const char* holds);

// The node numbers of one element entry (or a "SPRING" entry) lie in 1..NUMNP.
void checkElementNodes(const char* keyword, int32_t entry, const int32_t* nodes, int count, int32_t NUMNP);

// The node number of an entry that names one node ("FORCEN") lies in 1..NUMNP.
void checkEntryNode(const char* keyword, int32_t entry, int32_t node, int32_t NUMNP);

// The material numbers of an element section's entries (its column of IDATA,
// entry after entry) lie in 1..NMAT, the sets its material section brought.
void checkElementMaterials(const char* elementKeyword, const char* materialKeyword, const int32_t* materialOfEntry,
                           int32_t entries, int32_t NMAT);

// Young's modulus of a solid material entry ("MATE20" entry 2, material set 1):
// a solid needs a positive modulus (0 leaves its elements without stiffness, a
// negative one gives them negative stiffness).
void checkYoungsModulus(const char* keyword, int32_t entry, int32_t material, double E);
// The same modulus of a set that no element of the section uses
// (`elementKeyword`): it stiffens nothing, so it is only named on standard
// error.
void warnUnusedModulus(const char* keyword, const char* elementKeyword, int32_t entry, int32_t material, double E);
