#pragma once
#include <cstdint>
#include <string>

#include "common/files.h"
#include "common/table.h"
#include "elements/element_types.h"

// Loads the nodal results into `results` (nodeCount x kRdataColumns, the table
// "RDATA"): "unod" into columns 1-3, "unodb" into 4-9, "unods" into 10-11, each
// file component-major. A missing file is created empty and its read ends the
// run (end of file).
void loadNodalResults(int32_t nodeCount, const Table2<double>& results);

// Removes the result models of an earlier run (and any partial ones), so that
// a run that fails leaves none behind. Returns the names of those that stand
// all the same, because they could not be removed ("model.inp, model-20.inp"),
// or an empty text.
std::string removeResultModels();

// Creates "model-1.inp", the first file a run writes. When it cannot be
// created in a directory that is read-only, the diagnostic (status 29) says
// so, and names the result models of an earlier run that stand (`standing`,
// as removeResultModels() returned them).
OwnedFile createGeometryModel(const std::string& standing);

// Ends the run with a diagnostic naming the node and the column of the first
// value of the result columns that is not a finite number.
void checkFiniteResults(int32_t nodeCount, const Table2<double>& results);

// Completes "model-1.inp" (open for writing, after its last cell line; the step
// takes it over) with the
// nodal values, closes it, reads its geometry back and writes "model.inp"
// (corner nodes) and "model-20.inp" (all nodes). cellCounts: cell counts of
// "ELEM20", "ELEMC8", "ELEM15", "ELEMW6"; nsolid: their sum. cellNodes (the
// table "IDATA"): at least 20 columns and one row per cell of the largest
// section; row k takes the node numbers of the k-th cell of each section in
// turn. Each model is written under a temporary name and renamed into
// place once complete and synced; a stop on the way leaves neither model under
// any name.
void writeResultModels(int32_t nodeCount, const int32_t cellCounts[kSolidTypeCount], int32_t nsolid,
                       const Table2<double>& results, const Table2<int32_t>& cellNodes, OwnedFile model1);
