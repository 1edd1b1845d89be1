// The stack of a thread that runs library code.
//
// Every thread carries the static thread-local storage of the program and of
// the libraries it loaded on its own stack: the BLAS and the ordering library
// of the solver keep about 90 KiB there, and their products need some 120 KiB
// besides. A thread's stack is by default as large as the stack limit
// (ulimit -s), which may be far too small for that; the C library refuses a
// stack that cannot even hold the thread-local storage (EINVAL).
//
// One rule for all such threads: a stack of at least kLeastLibraryThreadStack,
// grown fourfold (up to 64 MiB) for as long as the C library refuses it as too
// small, and never a thread on a smaller stack.
#pragma once

#include <pthread.h>

#include <cstddef>

inline constexpr std::size_t kLeastLibraryThreadStack = std::size_t(256) << 10;

// The stack size new threads get by default (the stack limit, as the C
// library took it at the start), 0 when it cannot be told.
std::size_t defaultThreadStack();

// Starts start(arg) on a new joinable thread with a stack of `stack` bytes,
// but at least kLeastLibraryThreadStack, grown as above. Returns 0, or the
// error of the last attempt (then no thread runs).
int startThreadWithLibraryStack(pthread_t& thread, std::size_t stack, void* (*start)(void*), void* arg);
