/*
 * Reads the default thread stack size, and starts a thread on at least kLeastLibraryThreadStack,
 * retrying fourfold larger while the C library rejects the size with EINVAL.
 */
#include "common/thread_stack.h"

#include <errno.h>

#include <algorithm>

namespace {
constexpr std::size_t kMostLibraryThreadStack = std::size_t(64) << 20;
}  // namespace

std::size_t defaultThreadStack() {
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return 0;
  std::size_t stack = 0;
  if (pthread_attr_getstacksize(&attr, &stack) != 0) stack = 0;
  pthread_attr_destroy(&attr);
  return stack;
}

int startThreadWithLibraryStack(pthread_t& thread, std::size_t stack, void* (*start)(void*), void* arg) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  for (std::size_t size = std::max(stack, kLeastLibraryThreadStack);; size *= 4) {
    rc = pthread_attr_setstacksize(&attr, size);
    if (rc == 0) rc = pthread_create(&thread, &attr, start, arg);
    // Only EINVAL retries, capped at 64 MiB: from 256 KiB the attempts are 256 KiB, 1, 4, 16 and
    // 64 MiB.
    if (rc != EINVAL || size >= kMostLibraryThreadStack) break;
  }
  pthread_attr_destroy(&attr);
  return rc;
}
