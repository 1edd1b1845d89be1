#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/files.h"
#include "common/table.h"
#include "elements/element_types.h"

struct TextReader;

// Capacities of the main program's input tables.
inline constexpr int64_t kInputRows = 5000000;  // rows of RDATA and IDATA
inline constexpr int64_t kRdataColumns = 11;  // also the eleven result values per node
inline constexpr int64_t kIdataColumns = kMaxSolidElementValues;
inline constexpr int64_t kNodCapacity = 200000;
// The material number of a solid element is written in three columns of its
// cell line and read back from there, so it must stay within 1..99.
inline constexpr int32_t kMaxCellMaterial = 99;

// The three large tables the input step works in (1-based, column-major). Each
// is given back when the tables go out of scope, or earlier by releaseInputTables.
struct InputTables {
  OwnedTable<double> rdataStore;   // kInputRows x kRdataColumns
  OwnedTable<int32_t> idataStore;  // kInputRows x kIdataColumns
  OwnedTable<int32_t> nodStore;    // kNodCapacity

  Table2<double> rdata() const { return {rdataStore.get(), kInputRows, kRdataColumns, "RDATA"}; }
  Table2<int32_t> idata() const { return {idataStore.get(), kInputRows, kIdataColumns, "IDATA"}; }
  Table1<int32_t> nod() const { return {nodStore.get(), kNodCapacity, "NOD"}; }
};
// Reserves the tables without touching them (zero-filled, resident only when used).
void reserveInputTables(InputTables& tables);
void releaseInputTables(InputTables& tables);

// What the input step hands to the main program.
struct InputModel {
  bool found = false;          // "input.inp" was found and opened
  int32_t NUMNP = 0;           // node count
  int32_t NE[kSolidTypeCount] = {};  // entries of the solid sections, by type code
  int32_t nsolid = 0;          // their sum: the cell count
  int32_t maxElemData = 0;     // largest (nodes + 1) x count over the solid groups
  bool loaded = false;         // a force, pressure or prescribed displacement other than 0
  OwnedFile model1;            // "model-1.inp", open after its last cell line
};

// Reads "input.inp", writes "coor0", "elem0", "id0", "disp0" and the geometry
// part of "model-1.inp". It works in the caller's tables, which must be freshly
// reserved (it counts on their zeros) and stay the caller's to give back.
// Without "input.inp" it returns at once with found = false, having created nothing.
// A stop once "input.inp" is found leaves none of these files (InputFilesOnStop).
InputModel readInputModel(InputTables& tables);

// The 22 section keywords, in the order they are tested.
inline constexpr int kKeywordCount = 22;
extern const char* const kSectionKeywords[kKeywordCount];
// Position of the keyword that the first word of a line opens, or -1. The word
// counts with its first six characters; a shorter word opens nothing.
int sectionKeywordIndex(std::string_view word);
// Whether a word opens a section (one of the 22 keywords).
inline bool checkSectionKeyword(std::string_view word) { return sectionKeywordIndex(word) >= 0; }

// "input.inp" in memory, with the first line of each keyword indexed in one scan
// up to the first "ENDIPT" line. A later line of a keyword opens nothing; the
// scan names each on standard error with its line and the first one's, names a
// keyword line that opens a section and has a number after its keyword, and
// names each keyword line after "ENDIPT" (other than "ENDIPT"): its section is
// not read.
struct InputText {
  TextReader* reader = nullptr;
  size_t afterKeyword[kKeywordCount];  // position after the keyword's first line
  int64_t keywordLine[kKeywordCount];  // number of that line
  bool present[kKeywordCount];
};
void indexInputText(InputText& in, TextReader* reader);
// Positions the reader just after the line that opens section `name`. Returns
// false when an "ENDIPT" line comes first; a file with neither ends the run
// with the end-of-file diagnostic.
bool findSection(InputText& in, std::string_view name);

// The distance between two points. Part of the input module's geometry
// routines; no step of a run calls it.
void computePointDistance(const double p[3], const double q[3], double& d);
