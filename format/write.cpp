// The write operation: values through a format specification into records.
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

// Aw output of a text of `len` characters: a longer text gives its first w
// characters, a shorter one is right-justified.
void format_text(std::string& out, const char* s, int len, int w) {
  if (len >= w) {
    out.append(s, w);
  } else {
    out.append(w - len, ' ');
    out.append(s, len);
  }
}

}  // namespace

void Report::write(const Format& f, const Values& v) {
  struct Writer {
    Report& rep;
    const Format& f;
    const Values& v;
    void end_record() {
      rep.sink_.record(rep.rec_);
      rep.rec_.clear();
    }
    void literal(const Item& it) { rep.rec_.append(f.literal(it)); }
    void skip(int n) { rep.rec_.append(n, ' '); }
    void slash() { end_record(); }
    void revert() { end_record(); }
    void data(const Item& it, int k) {
      const Value& x = v[k];
      switch (it.kind) {
        case ItemKind::Int:
          if (x.type != Value::Type::Int) mismatch(f, it, x, k);
          format_int(rep.rec_, x.i, it.w);
          break;
        case ItemKind::Real:
          if (x.type != Value::Type::Real) mismatch(f, it, x, k);
          format_real(rep.rec_, x.r, it.w, it.d);
          break;
        default:
          if (x.type != Value::Type::Text) mismatch(f, it, x, k);
          format_text(rep.rec_, x.s, x.len, it.w);
          break;
      }
    }
  };
  rec_.clear();
  Writer w{*this, f, v};
  run_format(f, v.size(), w);
  w.end_record();  // every write ends its last record
}

void Report::write(const Format& f) {
  static const Values kNone{};
  write(f, kNone);
}

}  // namespace freqan
