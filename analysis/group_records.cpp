/*
 * Reads framed group records: two int32 counts, then counts.values() values placed where a
 * callback chooses once it knows their number. The fixed-room readers end the run when a record
 * exceeds the caller's table. GrowingConnectivity instead swaps its table for a larger one, so its
 * room is the largest record seen so far.
 */
#include "analysis/group_records.h"

#include "common/stop.h"

namespace {

GroupRecordCounts readCounts(RecordReader& r, const char* table, NegativeCount negative) {
  GroupRecordCounts counts;
  recordGet(r, &counts.items, sizeof counts.items);
  recordGet(r, &counts.perItem, sizeof counts.perItem);
  // With NegativeCount::empty a negative count is kept as read; values() then gives 0, so the
  // record yields no values.
  if (negative == NegativeCount::stop) {
    if (counts.items < 0) indexDiagnostic(table, 1, counts.items, false, 0);
    if (counts.perItem < 0) indexDiagnostic(table, 1, counts.perItem, false, 0);
  }
  return counts;
}

// One group record: its counts, then its values wherever placeFor(values) puts
// them (it may check the room, make room, or end the run).
template <class T, class PlaceFor>
GroupRecordCounts readGroupRecord(ModelFile* file, const char* table, NegativeCount negative, PlaceFor placeFor) {
  RecordReader r = beginRead(file);
  const GroupRecordCounts counts = readCounts(r, table, negative);
  const int64_t values = counts.values();
  T* target = placeFor(values);
  // When either count is not positive, values is 0 and nothing is read into target.
  recordGet(r, target, size_t(values) * sizeof(T));
  endRead(r);
  return counts;
}

template <class T>
GroupRecordCounts readIntoRoom(ModelFile* file, RecordRoom<T> room, NegativeCount negative) {
  return readGroupRecord<T>(file, room.table, negative, [&](int64_t values) {
    // The diagnostic names room + 1, the first value that does not fit: with room 100 and a record
    // of 120 values, it reports 101.
    if (values > room.room) indexDiagnostic(room.table, 1, room.room + 1, true, room.room);
    return room.values;
  });
}

}  // namespace

GroupRecordCounts readGroupConnectivity(ModelFile* elem, RecordRoom<int32_t> room, NegativeCount negative) {
  return readIntoRoom(elem, room, negative);
}

GroupRecordCounts readGroupMaterials(ModelFile* elem, RecordRoom<double> room, NegativeCount negative) {
  return readIntoRoom(elem, room, negative);
}

GroupRecordCounts skipGroupMaterials(ModelFile* elem) {
  GroupRecordCounts counts;
  readRecord(elem, counts.items, counts.perItem);
  return counts;
}

GrowingConnectivity::GrowingConnectivity(int64_t firstRoom, const char* table)
    : values_(firstRoom, table), room_(firstRoom), table_(table) {}

GroupRecordCounts GrowingConnectivity::read(ModelFile* elem) {
  return readGroupRecord<int32_t>(elem, table_, NegativeCount::stop, [&](int64_t values) {
    if (values > room_) {
      values_.release();  // the old table goes before the larger one is reserved
      values_ = OwnedTable<int32_t>(values, table_);
      // A later, smaller group reuses the current table; the table never shrinks.
      room_ = values;
    }
    return values_.get();
  });
}
