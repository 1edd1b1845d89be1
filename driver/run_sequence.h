#pragma once
#include <array>
#include <string_view>

#include "common/solver_exit.h"

// The fixed texts and file names of a run.

// Stage lines (GBK), in the order they are printed.
inline constexpr std::string_view kStageDataCheck = "\xca\xfd\xbe\xdd\xbc\xec\xb2\xe9... ...";
inline constexpr std::string_view kStageSetUp = "\xbc\xc6\xcb\xe3\xb3\xf5\xca\xbc\xbb\xaf... ...";
inline constexpr std::string_view kStageElements = "\xb5\xa5\xd4\xaa\xbc\xc6\xcb\xe3... ...";
inline constexpr std::string_view kStageStresses = "\xbc\xc6\xcb\xe3\xd3\xa6\xc1\xa6... ...";
inline constexpr std::string_view kStageResults = "\xbd\xe1\xb9\xfb\xd7\xaa\xbb\xbb... ...";
inline constexpr std::string_view kStageCheckPaths = "\xcb\xd1\xcb\xf7\xd0\xa3\xba\xcb\xc2\xb7\xbe\xb6... ...";

// The file names each pass receives, in the pass's own order.
inline constexpr std::array<const char*, 10> kNumberingFiles = {"disp0", "id0",  "nv",    "disp0", "bfd",
                                                                "coor0", "unod", "elem0", "sys",   "diag"};
inline constexpr std::array<const char*, 8> kSolutionFiles = {"disp0", "sys",  "nv",    "coor0",
                                                              "bfd",   "diag", "elem0", "f"};
inline constexpr std::array<const char*, 7> kRecoveryFiles = {"disp0", "coor0", "einform", "estiff",
                                                              "elem0", "unodb", "mass"};

// Scratch files removed at the end of a run, in this order.
inline constexpr std::array<const char*, 12> kScratchFiles = {
    "bfd", "diag", "disp0", "einform", "estiff", "f", "id0", "mass", "nv", "sys", "mat.dat", solver_exit::kAnswerFile};

// The files of the input step. A run that stops at input leaves none of them,
// neither those it began nor those of an earlier run: they would hold a model
// read in part, or one that was refused.
inline constexpr std::array<const char*, 5> kInputFiles = {"model-1.inp", "coor0", "elem0", "id0", "disp0"};

// Prints a stage line and pushes it out at once, so progress shows while a step runs.
void printStageLine(std::string_view text);
// Removes the scratch files that are present.
void deleteScratchFiles();

// While it lives, a stop that unwinds through it removes the files of the
// input step (kInputFiles); a step that ends as it should leaves them.
class InputFilesOnStop {
 public:
  InputFilesOnStop();
  ~InputFilesOnStop();
  InputFilesOnStop(const InputFilesOnStop&) = delete;
  InputFilesOnStop& operator=(const InputFilesOnStop&) = delete;

 private:
  int unwinding_;  // exceptions in flight when it was made
};
