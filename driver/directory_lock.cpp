#include "driver/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

DirectoryClaim claimWorkingDirectory(int* descriptor) {
  if (descriptor) *descriptor = -1;
  // The directory itself, not a file in it: nothing is created, and a run
  // that is killed leaves nothing that could keep the next one out.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory this run may write in but not list (mode -wx) cannot be
  // opened for the lock; the run works there as it always has.
  if (fd < 0) return DirectoryClaim::kUnguarded;
  int result = 0;
  while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result == 0) {
    if (descriptor) *descriptor = fd;
    return DirectoryClaim::kHeld;  // the descriptor stays open to the end
  }
  const int error = errno;
  ::close(fd);
  // Only a lock that another holds refuses the run. A file system without
  // flock (ENOLCK, EOPNOTSUPP) or any other failure to lock must not stop
  // a run that works today: it goes on unguarded.
  return error == EWOULDBLOCK ? DirectoryClaim::kBusy : DirectoryClaim::kUnguarded;
}
