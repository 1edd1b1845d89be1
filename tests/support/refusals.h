// Refusals by the kernel in a program a test starts, for the limits a run
// meets where a test cannot make them for real (as root, a limit of processes
// is not enforced): seccomp filters, set in the child before it runs the
// program and kept across exec. System calls only: they run between fork and
// exec. Each returns whether the filter took.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace test_support {

#if defined(__x86_64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kSeccompArch = 0;
#endif

// Installs `rules`, which see the number of the system call loaded: calls of
// another architecture are let through before them. No allocation: the
// whole filter stands on the stack.
template <std::size_t N>
bool installFilter(const sock_filter (&rules)[N]) {
  if (kSeccompArch == 0) return false;
  sock_filter filter[4 + N] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (std::size_t i = 0; i < N; ++i) filter[4 + i] = rules[i];
  sock_fprog program{static_cast<unsigned short>(4 + N), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Every request for a parent-death signal fails (prctl(PR_SET_PDEATHSIG, ...):
// EPERM).
inline bool refuseDeathSignals() {
  const sock_filter rules[] = {
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_PDEATHSIG, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return installFilter(rules);
}

// No thread starts (clone() with CLONE_THREAD fails with EAGAIN, as at the
// limit of processes, which counts threads; clone3() is not there, so that the
// C library falls back to clone()). Processes still start.
inline bool refuseThreads() {
  const sock_filter rules[] = {
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      // The flags, the first argument: its low word holds CLONE_THREAD.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return installFilter(rules);
}

// Neither a thread nor a process starts (clone(), fork() and vfork() fail
// with EAGAIN, as at the limit of processes; clone3() is not there).
inline bool refuseProcesses() {
  const sock_filter rules[] = {
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
#if defined(__NR_fork)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1),
#else
      BPF_STMT(BPF_JMP | BPF_JA | BPF_K, 2),
      BPF_STMT(BPF_JMP | BPF_JA | BPF_K, 0),
#endif
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return installFilter(rules);
}

}  // namespace test_support
