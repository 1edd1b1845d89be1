// What the analysis hands the solver program through its environment.
#pragma once

namespace solver_environment {

// The solver's dense kernels run on its own threads, so the libraries' thread
// pools would only cost memory (OpenBLAS starts one thread per core as it
// loads, each with a 128 MiB work buffer; the OpenMP runtime starts more).
// The libraries read these settings while they load, before the solver's
// main() runs; the same bits come out either way.
inline constexpr const char* kLibrarySettings[] = {"OPENBLAS_NUM_THREADS=1", "OMP_THREAD_LIMIT=1"};

// The lifeline: the number of a descriptor, the read end of a pipe whose only
// write end the calling run holds. When the run ends, however it ends, the
// pipe breaks and the solver ends too, without writing anything more.
inline constexpr const char* kLifelineName = "TOLVEMQUINAXE_LIFELINE";

}  // namespace solver_environment
