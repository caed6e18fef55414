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

void Claims::output(const std::string& what, const std::string& name) {
  claim(what, name, stream_named(name));
}

FileId Claims::id_of(const std::string& name, Stream stream) const {
  if (stream == Stream::Out) return stream_id(out_);
  if (stream == Stream::Err) return stream_id(err_);
  return file_id(name);
}

void Claims::claim(const std::string& what, const std::string& name, Stream stream) {
  const FileId id = id_of(name, stream);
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
