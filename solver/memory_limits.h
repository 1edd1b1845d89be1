// The memory a process may still take under the limits it runs with: the
// address-space limit (ulimit -v, a batch system's h_vmem) counts every
// mapping, the data limit (ulimit -d) every private writable one. Under such a
// limit what a thread costs matters as much as the factor: each has its stack,
// and each that calls the BLAS gets a work buffer of the library's own (128 MiB
// of address space with OpenBLAS). A buffer that OpenBLAS cannot get it asks
// for again and again, forever, so the solver must know before it starts a
// thread that the thread fits.
#pragma once

#include <string>

namespace solver {

// What one limit leaves free.
struct LimitRoom {
  bool limited = false;     // false: no limit is set (room is then unbounded)
  double room = 0.0;        // bytes that may still be mapped under the tightest limit
  double limit = 0.0;       // that limit, in bytes
  std::string name;         // e.g. "the address-space limit (ulimit -v) of 977 MiB"
};

// The tightest of the address-space and data limits against what the process
// holds now (VmSize and VmData of /proc/self/status; where that cannot be read,
// the largest mapping that the limits allow now).
LimitRoom limitRoom();

// The largest private writable mapping that the limits allow now, to the MiB.
double probedRoom();

// What starting one more thread costs under a limit: its stack, as the
// threads library gives it by default.
double threadStackBytes();

// MemAvailable of /proc/meminfo in bytes, or -1 when it cannot be read.
double memAvailable();

// VmSize or VmData of this process in bytes (-1 when it cannot be read).
double processBytes(const char* field);

}  // namespace solver
