// Output files that replace their target only when complete, and the
// identity of files for refusing an output that would overwrite an input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "format/format.h"

namespace freqan {
namespace {

// Temporary files alive now, for the signal handler: fixed storage, because
// only async-signal-safe calls (unlink) may run there.  Threads register and
// unregister under a lock; the handler takes none (it may interrupt a holder)
// and reads a slot only once its name is complete (release and acquire).
constexpr int kMaxTemps = 64;
constexpr size_t kMaxPath = 4096;
char g_temps[kMaxTemps][kMaxPath];
std::atomic<int> g_used[kMaxTemps];
std::mutex g_temps_lock;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void remove_temps_and_die(int sig) {
  for (int i = 0; i < kMaxTemps; ++i)
    if (g_used[i].load(std::memory_order_acquire)) ::unlink(g_temps[i]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_cleanup_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep what the caller ignores
    struct sigaction sa {};
    sa.sa_handler = remove_temps_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

int register_temp(const std::string& path) {
  if (path.size() >= kMaxPath) return -1;
  std::lock_guard<std::mutex> lock(g_temps_lock);
  install_cleanup_once();
  for (int i = 0; i < kMaxTemps; ++i) {
    if (g_used[i].load(std::memory_order_relaxed)) continue;
    std::memcpy(g_temps[i], path.c_str(), path.size() + 1);
    g_used[i].store(1, std::memory_order_release);
    return i;
  }
  return -1;
}

void unregister_temp(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(g_temps_lock);
  g_used[slot].store(0, std::memory_order_release);
}

std::string current_dir() {
  char buf[kMaxPath];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

std::string absolute(const std::string& name) {
  return !name.empty() && name[0] == '/' ? name : current_dir() + "/" + name;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name finally refers to: symbolic links are followed, so that
// the rename replaces the file and keeps the link.
std::string final_target(const std::string& name) {
  struct stat ls {};
  if (::lstat(name.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return name;
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;  // a dangling link: written through it
  std::string r(real);
  std::free(real);
  return r;
}

// The mode of a new file under the process's umask, read once: setting and
// restoring the umask around each creation would give a file created by
// another thread in between the mode 0666.
mode_t creation_mode() {
  static const mode_t kMode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return kMode;
}

FileId id_of(const struct stat& s) {
  FileId id;
  id.exists = true;
  id.regular = S_ISREG(s.st_mode);
  id.dev = static_cast<unsigned long long>(s.st_dev);
  id.ino = static_cast<unsigned long long>(s.st_ino);
  return id;
}

bool is_device_path(const std::string& name) {
  return name.rfind("/dev/", 0) == 0 || name.rfind("/proc/", 0) == 0;
}

[[noreturn]] void fail(const std::string& what, const std::string& name, const char* doing) {
  throw UsageError(std::string("cannot ") + doing + " " + what + " " + name + ": " +
                   error_text(errno));
}

}  // namespace

bool FileId::same_file(const FileId& o) const {
  if (exists != o.exists) return false;
  if (exists) return regular && o.regular && dev == o.dev && ino == o.ino;
  return path == o.path;
}

FileId file_id(const std::string& name) {
  struct stat s {};
  if (::stat(name.c_str(), &s) == 0) return id_of(s);
  FileId id;
  std::string target = absolute(final_target(name));
  // The folder is known by its own identity, so that "a/x" and "./a/x" meet.
  struct stat d {};
  if (::stat(dir_of(target).c_str(), &d) == 0) {
    id.path = std::to_string(d.st_dev) + ":" + std::to_string(d.st_ino) + "/" + base_of(target);
  } else {
    id.path = target;
  }
  return id;
}

FileId stream_id(std::FILE* f) {
  struct stat s {};
  if (f != nullptr && ::fstat(::fileno(f), &s) == 0) return id_of(s);
  return FileId{};
}

OutputFile::OutputFile(std::string name, std::string what, std::FILE* direct)
    : name_(std::move(name)), what_(std::move(what)) {
  if (name_ == "-") {
    f_ = direct;
    return;
  }
  target_ = final_target(name_);
  struct stat s {};
  const bool exists = ::stat(target_.c_str(), &s) == 0;
  if (exists && S_ISDIR(s.st_mode)) {
    errno = EISDIR;
    fail(what_, name_, "create");
  }
  if ((exists && !S_ISREG(s.st_mode)) || is_device_path(name_)) {  // written as it is
    f_ = std::fopen(name_.c_str(), "wb");
    if (f_ == nullptr) fail(what_, name_, "open");
    owned_ = true;
    return;
  }
  std::string pattern = dir_of(target_) + "/." + base_of(target_) + ".XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail(what_, name_, "create");
  temp_ = pattern;
  slot_ = register_temp(temp_);
  // The new file gets the permissions the old one had, or the usual ones.
  ::fchmod(fd, exists ? (s.st_mode & 07777) : creation_mode());
  f_ = ::fdopen(fd, "wb");
  if (f_ == nullptr) {
    ::close(fd);
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
    fail(what_, name_, "create");
  }
  owned_ = true;
  // Every writer hands over large pieces (a block of records, a data set):
  // a buffer of the stream's own would only copy them once more.
  std::setvbuf(f_, nullptr, _IONBF, 0);
}

OutputFile::~OutputFile() {
  if (owned_ && f_ != nullptr) std::fclose(f_);
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
  }
}

void OutputFile::prepare(bool durable) {
  if (f_ == nullptr || prepared_) return;
  errno = 0;
  if (std::fflush(f_) != 0 || std::ferror(f_)) {
    if (errno == 0) errno = EIO;
    fail(what_, name_, "write");
  }
  if (temp_.empty()) return;
  if (durable && ::fsync(::fileno(f_)) != 0 && errno != EINVAL) fail(what_, name_, "write");
  // Closed before the rename, so that an error reported only by the close
  // (a file server's) keeps the old file.
  std::FILE* f = f_;
  f_ = nullptr;
  if (std::fclose(f) != 0) fail(what_, name_, "write");
  prepared_ = true;
}

void OutputFile::commit(bool durable) {
  if (temp_.empty()) {
    prepare(durable);
    return;
  }
  prepare(durable);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(what_, name_, "replace");
  unregister_temp(slot_);
  temp_.clear();
}

}  // namespace freqan
