// Small input files read whole, within a limit.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "format/format.h"

namespace freqan {

std::string read_small_file(const std::string& name, const std::string& what, size_t limit,
                            std::FILE* in) {
  const std::string named = what.empty() ? name : what + " " + name;
  std::FILE* f = in != nullptr ? in : std::fopen(name.c_str(), "rb");
  if (f == nullptr) throw UsageError("cannot read " + named + ": " + error_text(errno));
  auto close = [&] {
    if (f != in) std::fclose(f);
  };
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    close();
    throw UsageError("cannot read " + named + ": " + error_text(EISDIR));
  }
  std::string text;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (text.size() + got > limit) {
      close();
      throw UsageError(named + " holds more than " + std::to_string(limit >> 20) +
                       " MiB, the most it may hold (is it the right file?)");
    }
    text.append(buf, got);
  }
  const int error = std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
  close();
  if (error != 0) throw UsageError("cannot read " + named + ": " + error_text(error));
  return text;
}

}  // namespace freqan
