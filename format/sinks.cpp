// Where records go: a disk file, a character device, or memory.
#include <cerrno>
#include <cstring>
#include <string>

#include "format/format.h"

namespace freqan {
namespace {

constexpr size_t kFileBuffer = 1 << 18;  // the report is written in few large blocks

void put(std::FILE* f, std::string_view s, int& err) {
  if (s.empty()) return;
  if (std::fwrite(s.data(), 1, s.size(), f) != s.size() && err == 0) err = errno ? errno : EIO;
}

// Flushes `f`; throws UsageError naming `what` when any write failed.
void flush_checked(std::FILE* f, int err, const std::string& what) {
  if (std::fflush(f) != 0 && err == 0) err = errno ? errno : EIO;
  if (err == 0 && std::ferror(f)) err = EIO;
  if (err != 0) throw UsageError("cannot write " + what + ": " + std::strerror(err));
}

}  // namespace

FileSink::FileSink(std::FILE* f, bool owned) : FileSink(f, owned, std::string()) {}

FileSink::FileSink(std::FILE* f, bool owned, std::string name)
    : f_(f), owned_(owned), name_(std::move(name)) {
  // A stream we do not own may outlive this sink (and may have been used
  // already), so only an owned one gets our buffer.
  if (owned_) {
    buf_.reset(new char[kFileBuffer]);
    std::setvbuf(f_, buf_.get(), _IOFBF, kFileBuffer);
  }
}

FileSink::~FileSink() {
  if (owned_) {
    std::fclose(f_);
  } else {
    std::fflush(f_);
  }
}

void FileSink::record(std::string_view chars) {
  put(f_, chars.empty() ? std::string_view(" ") : chars, errno_);
  put(f_, "\r\n", errno_);
}

void FileSink::finish() {
  flush_checked(f_, errno_, name_.empty() ? "the report" : "the report " + name_);
}

DeviceSink::DeviceSink(std::FILE* f) : f_(f) {}

// The first character is carriage control; the advance it asks for comes
// before the rest of the record.
void DeviceSink::record(std::string_view chars) {
  char control = chars.empty() ? ' ' : chars[0];
  switch (control) {
    case '0':
      put(f_, "\r\n\r\n", errno_);
      break;
    case '1':
      put(f_, "\r\f", errno_);
      break;
    case '+':
      put(f_, "\r", errno_);
      break;
    default:
      put(f_, "\r\n", errno_);
      break;
  }
  if (chars.size() > 1) put(f_, chars.substr(1), errno_);
  started_ = true;
}

void DeviceSink::finish() {
  if (started_) put(f_, "\r\n", errno_);
  started_ = false;
  flush_checked(f_, errno_, "the report");
}

void MemorySink::record(std::string_view chars) {
  text.append(chars.empty() ? std::string_view(" ") : chars);
  text.append("\r\n");
}

}  // namespace freqan
