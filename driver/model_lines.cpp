#include "driver/model_lines.h"

#include "common/files.h"
#include "common/fixed.h"

const CellKind kCellKinds[4] = {
    {"ELEM20", "  hex", 20, 8},
    {"ELEMC8", "  hex", 8, 8},
    {"ELEM15", "  prism", 15, 6},
    {"ELEMW6", "  prism", 6, 6},
};

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}

void appendHeaderLine(std::string& out, int64_t nodes, int64_t cells) {
  appendI(out, 10, nodes);
  appendI(out, 10, cells);
  appendA(out, kHeaderTail, 13);
  out.append(kLineEnd);
}

void appendNodeLine(std::string& out, int64_t node, double x, double y, double z) {
  appendI(out, 10, node);
  appendE(out, 15, 6, x);
  appendE(out, 15, 6, y);
  appendE(out, 15, 6, z);
  out.append(kLineEnd);
}

void appendCellLine(std::string& out, int64_t cell, int64_t material, std::string_view kindText,
                    const int32_t* nodes, int count) {
  appendI(out, 10, cell);
  appendI(out, 3, material);
  appendA(out, kindText);
  for (int k = 0; k < count; ++k) appendI(out, 10, nodes[k]);
  out.append(kLineEnd);
}

void appendComponentAndLabelLines(std::string& out) {
  appendA(out, kComponentLine);
  out.append(kLineEnd);
  for (const char* label : kResultLabels) {
    appendA(out, label);
    out.append(kLineEnd);
  }
}

void appendDataLine(std::string& out, int64_t node, const double values[11]) {
  appendI(out, 10, node);
  for (int c = 0; c < 11; ++c) appendE(out, 15, 6, values[c]);
  out.append(kLineEnd);
}

TextSink::TextSink(ModelFile* f) : file(f) { buffer.reserve(kChunkBytes + 4096); }

void TextSink::flush() {
  if (!buffer.empty()) writeText(file, buffer);
  buffer.clear();
}
