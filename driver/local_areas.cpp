#include "driver/local_areas.h"

#include <string>

#include "common/console.h"
#include "common/files.h"
#include "common/freeformat.h"
#include "common/stop.h"

namespace {
constexpr const char* kName = "StreeNode.inp";

// A number of the file outside the table it indexes, named in the file's words.
[[noreturn]] void outsideAreas(const std::string& detail) { runtimeDiagnostic(kIndexOutOfBounds, detail, kName); }

std::string lineText(int64_t line) { return "line " + std::to_string(line); }

// A read ignores the rest of its last line; a number there was most likely
// meant to be read (two node numbers on one line), so it is named. `what` says
// what the read took; `after` is "it" or "them".
void warnUnread(const FreeCursor& c, const std::string& what, const char* after, int64_t firstLine) {
  const std::string_view unread = unreadNumbers(c);
  if (unread.empty()) return;
  const int64_t last = c.reader->line;
  warnRun(std::string(kName) + ": " + what + ", and " + quotedUnread(unread) + " after " + after + " on " +
          (firstLine == last ? std::string("that line") : lineText(last)) + " is not read");
}
}  // namespace

// NUMNP and nsolid are the bounds the tables carry: NOD and RDATA have NUMNP
// rows, IDATA nsolid; every number of the file that indexes them is checked
// first and named as the file gives it.
void reportLocalAreas(int32_t /*NUMNP*/, int32_t /*nsolid*/, const Table2<double>& RDATA,
                      const Table2<int32_t>& IDATA, const Table1<int32_t>& NOD) {
  if (!fileExists(kName)) return;
  const OwnedText areas(tryOpenText(kName));
  if (!areas) return;

  // The area count and the node count of each area, in one read.
  FreeCursor head = beginFreeRead(*areas);
  const int32_t narea = takeFreeInt(head);
  const int64_t firstLine = (*areas).line;
  for (int32_t a = 1; a <= narea; ++a) {
    const int32_t count = takeFreeInt(head);
    if (a > NOD.n)
      outsideAreas("the number of areas " + std::to_string(narea) + " (" + lineText(firstLine) +
                   ") is above the upper bound " + std::to_string(NOD.n) +
                   " (NUMNP: no more areas than the model has nodes)");
    NOD(a) = count;
  }
  const int64_t lastLine = (*areas).line;
  warnUnread(head,
             "the counts on " +
                 (firstLine == lastLine ? lineText(firstLine)
                                        : "lines " + std::to_string(firstLine) + " to " + std::to_string(lastLine)) +
                 " take their " + std::to_string(head.taken) + " values",
             "them", firstLine);

  for (int32_t a = 1; a <= narea; ++a) {
    double largest = kLocalAreaStart;
    int32_t selected = 0;
    const int32_t count = NOD.at(a);
    for (int32_t j = 1; j <= count; ++j) {
      // One node number per line; the rest of the line is ignored.
      FreeCursor c = beginFreeRead(*areas);
      const int32_t node = takeFreeInt(c);
      const auto which = [&] {
        return "node number " + std::to_string(node) + " of area " + std::to_string(a) + " (its node " +
               std::to_string(j) + ", " + lineText((*areas).line) + ")";
      };
      if (a > IDATA.n2)
        outsideAreas(which() + ": area " + std::to_string(a) + " is above the upper bound " + std::to_string(IDATA.n2) +
                     " (at most " + std::to_string(IDATA.n2) + " areas)");
      if (j > IDATA.n1)
        outsideAreas(which() + ": node " + std::to_string(j) + " of an area is above the upper bound " +
                     std::to_string(IDATA.n1) + " (nsolid: no more nodes in an area than the model has solid elements)");
      if (node < 1 || node > RDATA.n1)
        outsideAreas(which() + " is " +
                     (node < 1 ? std::string("below the lower bound 1")
                               : "above the upper bound " + std::to_string(RDATA.n1) + " (NUMNP, the node count)"));
      if (!unreadNumbers(c).empty())
        warnUnread(c, lineText((*areas).line) + " gives node number " + std::to_string(node) + " of area " +
                          std::to_string(a) + " (its node " + std::to_string(j) + ")",
                   "it", (*areas).line);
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
