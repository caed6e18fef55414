// The write operation: values through a format specification into records.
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

[[noreturn]] void mismatch(const Format& f, const Item& it, const Value& v, int k) {
  throw FormatError("format \"" + f.text() + "\": value " + std::to_string(k + 1) + " is " +
                    type_name(v.type) + ", paired with an " + kind_name(it.kind) + " descriptor");
}

// Aw output of a text of `len` characters into f[0..w): a longer text gives
// its first w characters, a shorter one is right-justified.
void put_text(char* f, const char* s, int len, int w) {
  if (len >= w) {
    std::memcpy(f, s, w);
  } else {
    std::memset(f, ' ', w - len);
    std::memcpy(f + (w - len), s, len);
  }
}

}  // namespace

void Report::end_record() {
  sink_.record(std::string_view(rec_.data(), len_));
  len_ = 0;
}

void Report::write(const Format& f, const Values& v) {
  struct Writer {
    Report& rep;
    const Format& f;
    const Values& v;
    void literal(const Item& it) {
      const std::string_view s = f.literal(it);
      if (!s.empty()) std::memcpy(rep.room(s.size()), s.data(), s.size());
    }
    void skip(int n) { std::memset(rep.room(n), ' ', n); }
    void slash() { rep.end_record(); }
    void revert() { rep.end_record(); }
    void data(const Item& it, int k) {
      const Value& x = v[k];
      switch (it.kind) {
        case ItemKind::Int:
          if (x.type != Value::Type::Int) mismatch(f, it, x, k);
          put_int(rep.room(it.w), x.i, it.w);
          break;
        case ItemKind::Real:
          if (x.type != Value::Type::Real) mismatch(f, it, x, k);
          put_real(rep.room(it.w), x.r, it.w, it.d);
          break;
        default:
          if (x.type != Value::Type::Text) mismatch(f, it, x, k);
          put_text(rep.room(it.w), x.s, x.len, it.w);
          break;
      }
    }
  };
  len_ = 0;
  Writer w{*this, f, v};
  run_format(f, v.size(), w);
  end_record();  // every write ends its last record
}

void Report::write(const Format& f) {
  static const Values kNone{};
  write(f, kNone);
}

}  // namespace freqan
