// What the analysis hands the solver program through its environment.
#pragma once

#include <string_view>

namespace solver_environment {

// The solver's dense kernels run on its own threads, so the libraries' thread
// pools would only cost memory (OpenBLAS starts one thread per core as it
// loads, each with a 128 MiB work buffer; the OpenMP runtime starts more).
// The libraries read these settings while they load, before the solver's
// main() runs; the same bits come out either way.
inline constexpr const char* kLibrarySettings[] = {"OPENBLAS_NUM_THREADS=1", "OMP_THREAD_LIMIT=1"};

// The lifeline: the number of a descriptor, the read end of a pipe whose only
// write end the calling run holds. It breaks exactly when the run ends,
// however it ends; a solver that has one ends with it.
inline constexpr const char* kLifelineName = "TOLVEMQUINAXE_LIFELINE";

// The name of an environment entry "NAME=value" (the whole entry when it has
// no '='). System calls only: the solver uses it before its libraries load.
constexpr std::string_view entryName(std::string_view entry) {
  const size_t equals = entry.find('=');
  return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

// Is `entry` an entry of the name `name`?
constexpr bool namesEntry(std::string_view entry, std::string_view name) { return entryName(entry) == name; }

}  // namespace solver_environment
