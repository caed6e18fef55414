// The deck channel and the read operation.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "format/format.h"

namespace freqan {
namespace {

constexpr int kCtrlZ = 0x1A;
constexpr size_t kMaxLine = 4096;

std::string target_name(const Target& t) {
  std::string s = t.name ? t.name : "?";
  if (t.index != 0) s += "(" + std::to_string(t.index) + ")";
  return s;
}

const char* descriptor_letter(ItemKind k) {
  return k == ItemKind::Int ? "I" : k == ItemKind::Real ? "F" : "A";
}

bool matches(ItemKind k, Target::Type t) {
  return (k == ItemKind::Int && t == Target::Type::Int) ||
         (k == ItemKind::Real && t == Target::Type::Real) ||
         (k == ItemKind::Text && t == Target::Type::Text);
}

// Aw input into a text of `len` characters: a wider field gives its last
// len characters, a narrower one is padded with blanks on the right.
// Columns past the end of the line are blanks.
void read_text(std::string_view line, int col, int w, char* dest, int len) {
  int from = w > len ? col + (w - len) : col;
  int take = std::min(w, len);
  for (int k = 0; k < take; ++k) {
    size_t c = static_cast<size_t>(from + k);
    dest[k] = c < line.size() ? line[c] : ' ';
  }
  std::memset(dest + take, ' ', static_cast<size_t>(len - take));
}

}  // namespace

Deck::Deck(std::string text, std::string source)
    : text_(std::move(text)), source_(std::move(source)) {}

Deck::Deck(std::FILE* f, bool owned, std::string source)
    : f_(f), owned_(owned), source_(std::move(source)) {}

Deck::~Deck() {
  if (owned_ && f_ != nullptr) std::fclose(f_);
}

bool Deck::interactive() const { return f_ != nullptr && ::isatty(::fileno(f_)) == 1; }

int Deck::next_char() {
  if (f_ != nullptr) return getc_unlocked(f_);  // read on one thread only
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : EOF;
}

// A line ends at LF, the CR of a CR LF pair dropped; a lone CR stays in the
// line.  Ctrl-Z or the end of the data ends the input; an unfinished last
// line still counts.
bool Deck::next_line(std::string& line) {
  line.clear();
  if (ended_) return false;
  for (;;) {
    int c = next_char();
    if (c == EOF || c == kCtrlZ) {
      ended_ = true;
      if (line.empty()) return false;
      break;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    line.push_back(static_cast<char>(c));
    // No record is longer than 80 columns: a line this long is not a deck
    // (a binary file, /dev/zero), and reading on would fill the memory.
    if (line.size() > kMaxLine)
      throw DeckError(source_ + " line " + std::to_string(line_ + 1) + ": more than " +
                      std::to_string(kMaxLine) +
                      " characters without a line end, expected records of at most 80 columns "
                      "(is this a deck?)");
  }
  ++line_;
  if (line_ == 1) {
    bom_ = line.rfind("\xEF\xBB\xBF", 0) == 0;
    first_ = line;
  }
  return true;
}

void Deck::set_warnings(std::FILE* to, bool strict) {
  warn_to_ = to;
  strict_ = strict;
}

void Deck::warn(const std::string& message) {
  if (strict_) throw DeckError(message);
  constexpr int kShown = 10;
  if (++warnings_ <= kShown && warn_to_ != nullptr)
    std::fprintf(warn_to_, "freqan: warning: %s\n", message.c_str());
}

void Deck::close_warnings() {
  constexpr int kShown = 10;
  if (warnings_ > kShown && warn_to_ != nullptr)
    std::fprintf(warn_to_, "freqan: warning: %d more warnings about the deck %s were not shown\n",
                 warnings_ - kShown, source_.c_str());
  warnings_ = 0;
}

void Deck::fail_field(const Target& t, int col, int w, const std::string& record,
                      const std::string& why) const {
  throw DeckError(source_ + " line " + std::to_string(line_) + ", columns " +
                  std::to_string(col + 1) + "-" + std::to_string(col + w) + " (" + target_name(t) +
                  " in record " + record + "): " + why);
}

void Deck::read(const Format& f, const Targets& t, const std::string& record) {
  struct Reader {
    Deck& deck;
    const Format& f;
    const Targets& t;
    const std::string& record;
    int col = 0;
    int next_target = 0;  // for the message when the deck ends inside the record

    void new_line() {
      if (!deck.next_line(deck.cur_)) {
        std::string what = next_target < t.size()
                               ? "in record " + record + ", before " + target_name(t[next_target])
                               : "in record " + record;
        throw DeckError(deck.source_ + ": the deck ends " + what + " (after line " +
                        std::to_string(deck.line_) + ")");
      }
      col = 0;
    }
    void literal(const Item&) {
      throw FormatError("format \"" + f.text() + "\": a literal cannot be read");
    }
    void skip(int n) { col += n; }
    void slash() { new_line(); }
    void revert() { new_line(); }
    void data(const Item& it, int k) {
      const Target& x = t[k];
      next_target = k + 1;
      if (!matches(it.kind, x.type))
        throw FormatError("format \"" + f.text() + "\": " + target_name(x) +
                          " cannot be read with an " + descriptor_letter(it.kind) + " descriptor");
      std::string why;
      int used = it.w;
      if (x.type == Target::Type::Int) {
        used = read_int_field(deck.cur_, col, it.w, *static_cast<int32_t*>(x.p), why);
      } else if (x.type == Target::Type::Real) {
        used = read_real_field(deck.cur_, col, it.w, it.d, *static_cast<float*>(x.p), why);
      } else {
        read_text(deck.cur_, col, it.w, static_cast<char*>(x.p), x.len);
      }
      if (used < 0) deck.fail_field(x, col, it.w, record, why);
      const std::string& line = deck.cur_;
      const size_t from = std::min(static_cast<size_t>(col), line.size());
      const size_t len = std::min(static_cast<size_t>(it.w), line.size() - from);
      deck.seen_.push_back({deck.line_, col, it.w, used,
                            static_cast<uint32_t>(deck.seen_text_.size()),
                            static_cast<uint32_t>(len)});
      deck.seen_text_.append(line, from, len);
      col += used;
    }
  };
  Reader r{*this, f, t, record};
  seen_.clear();
  seen_text_.clear();
  if (!next_line(cur_)) {
    throw DeckError(source_ + ": the deck ends before record " + record + " (after line " +
                    std::to_string(line_) + ")");
  }
  run_format(f, t.size(), r);
}

}  // namespace freqan
