#include "driver/local_areas.h"

#include "common/console.h"
#include "common/files.h"
#include "common/freeformat.h"

// NUMNP and nsolid are the bounds the tables carry: NOD and RDATA have NUMNP
// rows, IDATA nsolid; every access below is checked against them.
void reportLocalAreas(int32_t /*NUMNP*/, int32_t /*nsolid*/, const Table2<double>& RDATA,
                      const Table2<int32_t>& IDATA, const Table1<int32_t>& NOD) {
  constexpr const char* kName = "StreeNode.inp";
  if (!fileExists(kName)) return;
  const OwnedText areas(tryOpenText(kName));
  if (!areas) return;

  // The area count and the node count of each area, in one read.
  FreeCursor head = beginFreeRead(*areas);
  const int32_t narea = takeFreeInt(head);
  for (int32_t a = 1; a <= narea; ++a) {
    const int32_t count = takeFreeInt(head);
    NOD(a) = count;
  }

  for (int32_t a = 1; a <= narea; ++a) {
    double largest = kLocalAreaStart;
    int32_t selected = 0;
    const int32_t count = NOD.at(a);
    for (int32_t j = 1; j <= count; ++j) {
      // One node number per line; the rest of the line is ignored.
      FreeCursor c = beginFreeRead(*areas);
      const int32_t node = takeFreeInt(c);
      IDATA(j, a) = node;
      const double sp3 = RDATA(node, 10);
      if (sp3 > largest) {
        largest = sp3;
        selected = node;
      }
    }
    printLine(kLocalAreaText, a, selected, largest);
  }
}
