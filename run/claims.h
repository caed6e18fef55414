// Which file or stream every output of a run uses, claimed before anything
// is written, so that no output overwrites the deck and no two outputs share
// a file (internal to the run library).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "format/format.h"

namespace freqan {

class Claims {
 public:
  enum class Stream { None, Out, Err };
  Claims(std::FILE* in, std::FILE* out, std::FILE* err) : in_(in), out_(out), err_(err) {}

  // The deck: a file by name, or standard input ("-", USER, CON).
  void deck(const std::string& name);
  // A sample file of --input (a file by name): no output may be one.
  void input(const std::string& name);
  // The report (its device names count: USER and CON are standard output,
  // ERR standard error).
  void report(const std::string& name);
  // Any other output.  Both throw UsageError when the output is the deck,
  // or one file or stream with an output claimed before; compared by file
  // identity (device and inode, links followed; a standard stream by its
  // descriptor's), and standard output named as "-", /dev/stdout, /dev/fd/1
  // or /proc/self/fd/1 is one stream.
  void output(const std::string& what, const std::string& name);
  bool uses_stdout() const;
  // Standard output and standard error against the deck and every output
  // claimed so far, by file identity, where no output is sent to them (an
  // output that is, was compared when claimed).  `report_on_stdout`: the
  // report, claimed later, goes to standard output.  Throws UsageError.
  void streams(bool report_on_stdout);
  // The stream may carry freqan's messages: false for one that is the deck
  // or an output (found by streams()).
  bool may_write(Stream stream) const { return stream == Stream::Out ? !out_taken_ : !err_taken_; }
  // The report of that name goes to standard output.
  static bool on_stdout(const std::string& report);

 private:
  void claim(const std::string& what, const std::string& name, Stream stream);
  bool claimed(Stream stream) const;
  // The stream's identity when it is a file that an output could be (a
  // regular file or a pipe); nothing otherwise (a terminal, /dev/null).
  FileId file_behind(Stream stream) const;
  FileId id_of(const std::string& name, Stream stream) const;
  struct Claim {
    std::string what, name;
    FileId id;
    Stream stream;
  };
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  std::string deck_name_;
  FileId deck_;
  std::vector<Claim> claims_;
  std::vector<std::pair<std::string, FileId>> inputs_;
  bool checked_streams_ = false;  // streams() was called: later claims are compared too
  bool report_on_stdout_ = false;
  bool out_taken_ = false, err_taken_ = false;
};

}  // namespace freqan
