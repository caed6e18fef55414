#include "run/claims.h"

namespace freqan {
namespace {

Claims::Stream stream_named(const std::string& name) {
  if (name == "-" || name == "/dev/stdout" || name == "/dev/fd/1" || name == "/proc/self/fd/1")
    return Claims::Stream::Out;
  if (name == "/dev/stderr" || name == "/dev/fd/2" || name == "/proc/self/fd/2")
    return Claims::Stream::Err;
  return Claims::Stream::None;
}

}  // namespace

void Claims::deck(const std::string& name) {
  deck_name_ = name;
  deck_ = name == "-" || device_of(name) == DeviceKind::Console ? stream_id(in_) : file_id(name);
}

void Claims::input(const std::string& name) { inputs_.emplace_back(name, file_id(name)); }

void Claims::report(const std::string& name) {
  Stream stream = stream_named(name);
  if (device_of(name) == DeviceKind::Console) stream = Stream::Out;
  if (device_of(name) == DeviceKind::Error) stream = Stream::Err;
  claim("the report", name, stream);
}

bool Claims::on_stdout(const std::string& report) {
  return stream_named(report) == Stream::Out || device_of(report) == DeviceKind::Console;
}

void Claims::output(const std::string& what, const std::string& name) {
  claim(what, name, stream_named(name));
}

FileId Claims::id_of(const std::string& name, Stream stream) const {
  if (stream == Stream::Out) return stream_id(out_);
  if (stream == Stream::Err) return stream_id(err_);
  return file_id(name);
}

bool Claims::claimed(Stream stream) const {
  for (const Claim& c : claims_)
    if (c.stream == stream) return true;
  return false;
}

FileId Claims::file_behind(Stream stream) const {
  const FileId id = stream_id(stream == Stream::Out ? out_ : err_);
  return id.kind == FileId::Kind::Regular || id.kind == FileId::Kind::Pipe ? id : FileId{};
}

namespace {

const char* stream_text(Claims::Stream s) {
  return s == Claims::Stream::Out ? "standard output" : "standard error";
}

}  // namespace

void Claims::streams(bool report_on_stdout) {
  checked_streams_ = true;
  report_on_stdout_ = report_on_stdout;
  for (Stream s : {Stream::Out, Stream::Err}) {
    if (claimed(s) || (s == Stream::Out && report_on_stdout)) continue;
    const FileId id = file_behind(s);
    if (!id.exists) continue;
    const std::string* input = nullptr;
    for (const auto& [name, input_id] : inputs_)
      if (id.same_file(input_id) && input_id.regular()) input = &name;
    const bool deck = (id.same_file(deck_) && deck_.regular()) || input != nullptr;
    const Claim* output = nullptr;
    for (const Claim& c : claims_)
      if (c.stream == Stream::None && id.same_file(c.id)) output = &c;
    if (!deck && output == nullptr) continue;
    (s == Stream::Out ? out_taken_ : err_taken_) = true;  // the message goes elsewhere
    if (deck)
      throw UsageError(std::string(stream_text(s)) + " is " +
                       (input != nullptr ? "the input " + *input : "the deck " + deck_name_) +
                       " itself; refusing to write into the input (send " + stream_text(s) +
                       " elsewhere)");
    throw UsageError(output->what + " " + output->name + " is " + stream_text(s) +
                     " too; name another file or send " + stream_text(s) + " elsewhere");
  }
}

void Claims::claim(const std::string& what, const std::string& name, Stream stream) {
  const FileId id = id_of(name, stream);
  if (checked_streams_ && stream == Stream::None)
    for (Stream s : {Stream::Out, Stream::Err}) {
      if (claimed(s) || (s == Stream::Out && report_on_stdout_)) continue;
      const FileId behind = file_behind(s);
      if (!behind.exists || !id.same_file(behind)) continue;
      (s == Stream::Out ? out_taken_ : err_taken_) = true;
      throw UsageError(what + " " + name + " is " + stream_text(s) +
                       " too; name another file or send " + stream_text(s) + " elsewhere");
    }
  if (id.same_file(deck_))
    throw UsageError(what + " " + name + " is the deck " + deck_name_ +
                     " itself; refusing to overwrite the input (name another file)");
  for (const auto& [input, input_id] : inputs_)
    if (id.same_file(input_id))
      throw UsageError(what + " " + name + " is the input " + input +
                       " itself; refusing to overwrite the input (name another file)");
  for (const Claim& c : claims_)
    if ((stream != Stream::None && stream == c.stream) || id.same_file(c.id))
      throw UsageError(what + " " + name + " and " + c.what + " " + c.name +
                       " are one file; name different files");
  claims_.push_back({what, name, id, stream});
}

bool Claims::uses_stdout() const {
  for (const Claim& c : claims_)
    if (c.stream == Stream::Out) return true;
  return false;
}

}  // namespace freqan
