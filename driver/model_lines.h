#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/input_reader.h"

struct ModelFile;

// Text lines of "model-1.inp", "model.inp" and "model-20.inp" (AVS UCD ASCII).
// Each append function adds one complete line, CR LF included, in the fixed
// layout given beside it.

// kRdataColumns (eleven) values per node, none per cell, none for the model.
inline constexpr std::string_view kHeaderTail = "   11   0   0";
// kRdataColumns components of one value each.
inline constexpr std::string_view kComponentLine = "11 1 1 1 1 1 1 1 1 1 1 1";
inline constexpr const char* kResultLabels[kRdataColumns] = {"Ux, mm",   "Uy, mm",   "Uz, mm",   "Sxx, MPa",
                                                  "Syy, MPa", "Szz, MPa", "Sxy, MPa", "Sxz, MPa",
                                                  "Syz, MPa", "SP3, MPa", "SP4, MPa"};

// (2I10,A13): node count, cell count, "   11   0   0".
void appendHeaderLine(std::string& out, int64_t nodes, int64_t cells);
// (I10,11E15.6): node number, x, y, z.
void appendNodeLine(std::string& out, int64_t node, double x, double y, double z);
// (I10,I3,A,20I10): cell number, material number, kind text, node numbers.
void appendCellLine(std::string& out, int64_t cell, int64_t material, std::string_view kindText,
                    const int32_t* nodes, int count);
// A: the component line, then the kRdataColumns label lines.
void appendComponentAndLabelLines(std::string& out);
// (I10,11E15.6): node number, then the kRdataColumns result values.
void appendDataLine(std::string& out, int64_t node, const double values[kRdataColumns]);

// The field E15.6, as appendE(out, 15, 6, v) writes it.
void appendE15_6(std::string& out, double v);

// Collects lines for one text file and writes them in large pieces.
struct TextSink {
  ModelFile* file = nullptr;
  std::string buffer;
  explicit TextSink(ModelFile* f);
  ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  // Writes the buffer when it has grown past the chunk size.
  void maybeFlush() {
    if (buffer.size() >= kChunkBytes) flush();
  }
  void flush();
  static constexpr size_t kChunkBytes = size_t(1) << 20;
};
