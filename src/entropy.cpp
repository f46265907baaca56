#include "entropy.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

#if defined(QCIRFMT_HAVE_SYS_RANDOM_H)
#include <sys/random.h>
#endif

// The build defines QCIRFMT_HAVE_* for what it found; the first source found
// is the only one compiled.
bool fill_with_entropy(void* bytes, std::size_t n) {
#if defined(QCIRFMT_HAVE_GETRANDOM)
  // Non-blocking: before the pool is ready (early boot) the caller falls back
  // rather than hold up the run.
  return getrandom(bytes, n, GRND_NONBLOCK) == static_cast<ssize_t>(n);
#elif defined(QCIRFMT_HAVE_GETENTROPY)
  return getentropy(bytes, n) == 0;
#elif defined(QCIRFMT_HAVE_ARC4RANDOM_BUF)
  arc4random_buf(bytes, n);
  return true;
#else
  (void)bytes;
  (void)n;
  return false;
#endif
}
