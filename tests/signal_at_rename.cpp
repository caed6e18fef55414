// Preloaded into a run by the safety tests: right after the first rename
// onto a name that ends in $FREQAN_SIGNAL_AT_RENAME, the process is sent
// SIGTERM (a scheduler's time limit that strikes in the middle of the
// commit), then the rename returns after a pause that lets any other thread
// take the signal.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool ends_with(const char* s, const char* tail) {
  const size_t n = std::strlen(s), m = std::strlen(tail);
  return n >= m && std::strcmp(s + n - m, tail) == 0;
}

std::atomic<bool> g_sent{false};

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  const int rc = real(from, to);
  const char* tail = std::getenv("FREQAN_SIGNAL_AT_RENAME");
  if (rc == 0 && tail != nullptr && ends_with(to, tail) && !g_sent.exchange(true)) {
    ::kill(::getpid(), SIGTERM);
    ::usleep(200000);
  }
  return rc;
}
