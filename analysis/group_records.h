#pragma once
// The element-group records of "elem0". Each of the ten groups, in type-code
// order, has two framed records: its connectivity (NE, NNE, then NE element
// lists of NNE values: the element's nodes, then its material number) and its
// materials (NMAT, NPRM, then NMAT sets of NPRM values). Every pass reads them
// through this one reader; the passes differ only in where the values go and in
// what a negative count means.
#include <cstdint>

#include "common/files.h"
#include "common/table.h"

// The two counts that open a group record.
struct GroupRecordCounts {
  int32_t items = 0;    // NE elements, or NMAT material sets
  int32_t perItem = 0;  // NNE values per element, or NPRM values per set
  // The values that follow the counts; 0 when a count is not positive.
  int64_t values() const { return items > 0 && perItem > 0 ? int64_t(items) * perItem : 0; }
};

// What a negative count does: it ends the run with the index diagnostic of the
// record's table (the numbering and solution passes), or the record reads as
// one without values (the recovery pass).
enum class NegativeCount { stop, empty };

// Where a record's values go: a table of `room` values, named `table` in the
// diagnostics. A record with more values ends the run naming the first value
// beyond the room.
template <class T>
struct RecordRoom {
  T* values;
  int64_t room;
  const char* table;
};

// Reads one group's connectivity record into `room`.
GroupRecordCounts readGroupConnectivity(ModelFile* elem, RecordRoom<int32_t> room, NegativeCount negative);
// Reads one group's material record into `room`.
GroupRecordCounts readGroupMaterials(ModelFile* elem, RecordRoom<double> room, NegativeCount negative);
// Reads the counts of a group's material record and skips its values.
GroupRecordCounts skipGroupMaterials(ModelFile* elem);

// The connectivity of one group after another in a table that grows to the
// largest group. It grows through the pass's own reservation, so that a table
// beyond memory ends the run with the insufficient-memory diagnostic naming it.
class GrowingConnectivity {
 public:
  GrowingConnectivity(int64_t firstRoom, const char* table);
  // Reads the next group's connectivity record (a negative count stops).
  GroupRecordCounts read(ModelFile* elem);
  const int32_t* values() const { return values_.get(); }

 private:
  OwnedTable<int32_t> values_;
  int64_t room_ = 0;
  const char* table_;
};
