// The stack of a thread that runs library code: never below the least, and
// grown for as long as the C library refuses it as too small for the
// program's thread-local storage.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>

#include "common/thread_stack.h"

namespace {

// Thread-local storage larger than the least stack, as a program whose
// libraries keep much of it would have: a thread on the least stack cannot
// even start.
constexpr std::size_t kLargeStorage = std::size_t(300) << 10;
thread_local volatile char t_storage[kLargeStorage];

// The stack size of the thread that runs it, into *arg.
void* measureStack(void* arg) {
  t_storage[0] = 1;
  t_storage[kLargeStorage - 1] = 1;
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  *static_cast<std::size_t*>(arg) = size;
  return nullptr;
}

std::size_t stackOfAThreadAskedFor(std::size_t stack) {
  std::size_t measured = 0;
  pthread_t thread;
  const int rc = startThreadWithLibraryStack(thread, stack, measureStack, &measured);
  EXPECT_EQ(rc, 0);
  if (rc == 0) {
    EXPECT_EQ(pthread_join(thread, nullptr), 0);
  }
  return measured;
}

}  // namespace

TEST(ThreadStack, GrowsUntilTheThreadLocalStorageFitsAndNeverFallsBelowTheLeast) {
  // Asked for little (the default that a small ulimit -s gives): the least,
  // grown fourfold until the storage fits (100 KiB grown would fit as well,
  // at 400 KiB).
  const std::size_t small = stackOfAThreadAskedFor(std::size_t(100) << 10);
  EXPECT_GE(small, kLeastLibraryThreadStack * 4);
  // Asked for more than that: as asked.
  const std::size_t large = stackOfAThreadAskedFor(std::size_t(8) << 20);
  EXPECT_GE(large, std::size_t(8) << 20);
}
