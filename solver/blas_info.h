#pragma once
// Which BLAS the process runs on, found by the symbols the library exports, so
// that reports can say whether the multithreaded one is in use.
#include <dlfcn.h>

#include <string>

inline std::string blasDescription() {
  using IntFn = int (*)();
  using StrFn = char* (*)();
  if (auto threads = reinterpret_cast<IntFn>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"))) {
    std::string s = "OpenBLAS";
    if (auto config = reinterpret_cast<StrFn>(dlsym(RTLD_DEFAULT, "openblas_get_config"))) s += std::string(" (") + config() + ")";
    return s + ", " + std::to_string(threads()) + " thread(s)";
  }
  if (auto threads = reinterpret_cast<IntFn>(dlsym(RTLD_DEFAULT, "mkl_get_max_threads"))) {
    return "Intel MKL, " + std::to_string(threads()) + " thread(s)";
  }
  return "not OpenBLAS or MKL (the reference BLAS runs on one thread)";
}
