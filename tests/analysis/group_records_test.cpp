// The element-group records of "elem0" read back through the one reader that
// the passes share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "analysis/group_records.h"
#include "common/files.h"
#include "common/test_support.h"

namespace {

// Counts are written as given, even when they disagree with the values, so the tests can hand the
// reader malformed records.
void writeConnectivity(ModelFile* f, int32_t elements, int32_t perElement, std::vector<int32_t> values) {
  writeRecord(f, elements, perElement, std::span<const int32_t>(values));
}
void writeMaterials(ModelFile* f, int32_t sets, int32_t perSet, std::vector<double> values) {
  writeRecord(f, sets, perSet, std::span<const double>(values));
}

}  // namespace

// Groups alternate connectivity and material records, so each read must take exactly one record
// for the next read to land on the right one.
TEST(GroupRecords, GroupsReadInTurnIntoAGrowingOrAFixedTable) {
  ScratchDir dir;
  ModelFile* f = openOrCreate("elem0");
  writeConnectivity(f, 2, 3, {1, 2, 7, 3, 4, 7});
  writeMaterials(f, 1, 2, {210000.0, 0.3});
  writeConnectivity(f, 3, 3, {5, 6, 1, 7, 8, 2, 9, 10, 1});
  writeMaterials(f, 2, 1, {3.5, -1.0});
  writeConnectivity(f, -1, 3, {});  // a negative count that the recovery pass reads as no elements
  writeMaterials(f, 1, 1, {4.0});
  closeFile(f);

  f = openExisting("elem0");
  GrowingConnectivity table(4, "NODE");
  GroupRecordCounts c = table.read(f);
  EXPECT_EQ(c.items, 2);
  EXPECT_EQ(c.perItem, 3);
  EXPECT_EQ(std::vector<int32_t>(table.values(), table.values() + 6), (std::vector<int32_t>{1, 2, 7, 3, 4, 7}));
  c = skipGroupMaterials(f);
  EXPECT_EQ(c.items, 1);
  EXPECT_EQ(c.perItem, 2);
  // The second group is larger than the first room: the table grows.
  c = table.read(f);
  EXPECT_EQ(c.values(), 9);
  EXPECT_EQ(std::vector<int32_t>(table.values(), table.values() + 9),
            (std::vector<int32_t>{5, 6, 1, 7, 8, 2, 9, 10, 1}));
  std::vector<double> materials(4, 0.0);
  // A fixed room of 2 takes the 2 x 1 record exactly; the last two entries stay zero, so nothing
  // is written beyond the room.
  c = readGroupMaterials(f, RecordRoom<double>{materials.data(), 2, "EMATE"}, NegativeCount::stop);
  EXPECT_EQ(c.values(), 2);
  EXPECT_EQ(materials, (std::vector<double>{3.5, -1.0, 0.0, 0.0}));

  std::vector<int32_t> fixed(2, 0);
  // With NegativeCount::empty the -1 count comes back as items -1 but zero values, where
  // NegativeCount::stop would end the run as in the next test.
  c = readGroupConnectivity(f, RecordRoom<int32_t>{fixed.data(), 2, "NODE"}, NegativeCount::empty);
  EXPECT_EQ(c.items, -1);
  EXPECT_EQ(c.values(), 0);
  // The reader stays in step with the file: the next record is the group's materials.
  c = readGroupMaterials(f, RecordRoom<double>{materials.data(), 1, "EMATE"}, NegativeCount::empty);
  EXPECT_EQ(c.values(), 1);
  EXPECT_EQ(materials[0], 4.0);
  closeFile(f);
}

TEST(GroupRecords, CountsBelowZeroOrBeyondTheRoomEndTheRun) {
  struct Case {
    const char* what;
    int32_t elements, perElement;
    std::vector<int32_t> values;
    int status;
    const char* message;
  };
  // The room is 4 values: 5 x 1 values gives first index 5 against upper bound 4. A record with
  // fewer values than its counts claim ends with status 67 instead.
  const std::vector<Case> cases = {
      {"negative element count", -2, 3, {}, 408, "table NODE, first index = -2, lower bound = 0"},
      {"negative values per element", 1, -1, {}, 408, "table NODE, first index = -1, lower bound = 0"},
      {"more values than the room", 5, 1, {1, 2, 3, 4, 5}, 408, "table NODE, first index = 5, upper bound = 4"},
      {"fewer values than the counts", 2, 2, {1, 2, 3}, 67, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ModelFile* f = openOrCreate("elem0");
    writeConnectivity(f, c.elements, c.perElement, c.values);
    closeFile(f);
    // std::exit(0) in the child means the reader let the record pass, which fails every case here.
    EXPECT_EXIT(
        {
          ModelFile* in = openExisting("elem0");
          std::vector<int32_t> room(4, 0);
          readGroupConnectivity(in, RecordRoom<int32_t>{room.data(), 4, "NODE"}, NegativeCount::stop);
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.status & 0xFF), c.message);
  }
}
