// The write operation: values through a format specification into records.
#include <cstdint>
#include <cstring>
#include <string>

#include "format/format.h"

namespace freqan {
namespace {

const char* kind_name(ItemKind k) {
  switch (k) {
    case ItemKind::Int:
      return "I";
    case ItemKind::Real:
      return "F";
    default:
      return "A";
  }
}

const char* type_name(Value::Type t) {
  switch (t) {
    case Value::Type::Int:
      return "an integer";
    case Value::Type::Real:
      return "a real";
    default:
      return "a text";
  }
}

// `k` counts from zero, as in the plan's steps; the message counts from one, so k = 0 is reported
// as value 1.
[[noreturn]] void mismatch(const Format& f, ItemKind kind, const Value& v, int k) {
  throw FormatError("format \"" + f.text() + "\": value " + std::to_string(k + 1) + " is " +
                    type_name(v.type) + ", paired with an " + kind_name(kind) + " descriptor");
}

// Aw output of a text of `len` characters into f[0..w): a longer text gives
// its first w characters, a shorter one is right-justified.
void put_text(char* f, const char* s, int len, int w) {
  if (len >= w) {
    put_chars(f, s, w);
  } else {
    put_blanks(f, w - len);
    put_chars(f + (w - len), s, len);
  }
}

}  // namespace

// At least doubles, so a record built from many small pieces is seldom resized; the second term
// covers a piece larger than that. With 80 characters held, len_ = 70 and n = 200, the new size is
// max(160, 270) = 270. Resizing may move the buffer, so earlier pointers into it become stale.
void Report::grow(size_t n) { rec_.resize(std::max(2 * rec_.size(), len_ + n)); }

// The sink gets a view into rec_, which the next record overwrites. Only the length is reset, so
// the buffer keeps its size.
void Report::end_record() {
  sink_.record(std::string_view(rec_.data(), len_));
  len_ = 0;
}

// Runs the format once with a recorder in place of real output. Only the number of values matters
// here, not their types, so one plan serves every later write with the same format and count.
void Report::record_plan(const Format& f, int count, Plan& p) {
  struct Recorder {
    Plan& p;
    size_t pending = 0;  // characters since the last step
    // Joins adjacent literals and blanks into one step: "AB" followed by a skip of 3 becomes a
    // single step of 5 characters, starting 5 before the end of p.chars.
    void chars_step() {
      if (pending == 0) return;
      const size_t at = p.chars.size() - pending;
      p.steps.push_back(
          {Step::Kind::Chars, 0, 0, static_cast<int32_t>(at), static_cast<int32_t>(pending)});
      pending = 0;
    }
    void literal_text(std::string_view s) {
      p.chars.append(s);
      pending += s.size();
    }
    void end() {
      chars_step();
      p.steps.push_back({Step::Kind::End, 0, 0, 0, 0});
    }
    const Format* f;
    void literal(const Item& it) { literal_text(f->literal(it)); }
    void skip(int n) {
      p.chars.append(static_cast<size_t>(n), ' ');
      pending += static_cast<size_t>(n);
    }
    void slash() { end(); }
    void revert() { end(); }
    void data(const Item& it, int k) {
      // Characters still pending stand before this field and must become a step first, or the
      // output order would change.
      chars_step();
      const Step::Kind kind = it.kind == ItemKind::Int    ? Step::Kind::Int
                              : it.kind == ItemKind::Real ? Step::Kind::Real
                                                          : Step::Kind::Text;
      // For a data step the fourth member is the index of the value, not an offset into p.chars.
      p.steps.push_back({kind, it.w, it.d, k, 0});
    }
  };
  p.format = &f;
  p.text = f.text();
  p.count = count;
  p.steps.clear();
  p.chars.clear();
  Recorder r{p, 0, &f};
  run_format(f, count, r);
  r.end();  // every write ends its last record
}

const Report::Plan& Report::plan_for(const Format& f, int count) {
  // Fibonacci hashing of address and count: nearby formats spread out.
  const uint64_t key =
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&f)) * 0x9E3779B97F4A7C15u +
      static_cast<uint64_t>(count) * 0xC2B2AE3D27D4EB4Fu;
  const size_t slot = static_cast<size_t>(key >> 54);  // 10 bits: kPlans slots
  Plan& p = plans_[slot];
  // The text is compared too, since another Format may later live at the same address. A colliding
  // entry is simply recorded over.
  if (p.format != &f || p.count != count || p.text != f.text()) record_plan(f, count, p);
  return p;
}

void Report::write(const Format& f, const Values& v) {
  // Returns before the type checks, so a quiet report throws no mismatch either.
  if (quiet_) return;
  const Plan& p = plan_for(f, v.size());
  // Drops the partial record that an earlier write leaves behind when a mismatch throws.
  len_ = 0;
  for (const Step& s : p.steps) {
    switch (s.kind) {
      case Step::Kind::Chars:
        put_chars(room(s.len), p.chars.data() + s.at, s.len);
        break;
      case Step::Kind::End:
        end_record();
        break;
      case Step::Kind::Int: {
        const Value& x = v[s.at];
        if (x.type != Value::Type::Int) mismatch(f, ItemKind::Int, x, s.at);
        put_int(room(s.w), x.i, s.w);
        break;
      }
      case Step::Kind::Real: {
        const Value& x = v[s.at];
        if (x.type != Value::Type::Real) mismatch(f, ItemKind::Real, x, s.at);
        put_real(room(s.w), x.r, s.w, s.d);
        break;
      }
      case Step::Kind::Text: {
        const Value& x = v[s.at];
        if (x.type != Value::Type::Text) mismatch(f, ItemKind::Text, x, s.at);
        put_text(room(s.w), x.s, x.len, s.w);
        break;
      }
    }
  }
}

void Report::write(const Format& f) {
  static const Values kNone{};
  write(f, kNone);
}

}  // namespace freqan
