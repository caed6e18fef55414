// Parsing of format specifications, and the value and destination lists of
// transfer operations.
#include "format/format.h"

#include <string>

namespace freqan {
namespace {

// Equals the largest int16_t, so the casts of widths, decimals and skip counts to int16_t cannot
// lose digits.
constexpr int kMaxNumber = 32767;  // widths, counts and repeats

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One pass over the text that builds the item list.  Blanks outside literals
// are skipped everywhere, inside numbers too.
class Parser {
 public:
  Parser(std::string_view text, std::string& pool, std::vector<Item>& items)
      : s_(text), pool_(pool), items_(items) {}

  // Returns the reversion item; sets `has_data`.
  int parse(bool& has_data) {
    // The outer parentheses become an ordinary group at item 0 with repeat 1. run_format starts
    // there and ends, or reverts, when that group closes. open_group runs before the step over "("
    // so that an error position points at the parenthesis.
    skip_blanks();
    if (peek() != '(') fail("a format must begin with \"(\"");
    open_group(1);
    ++pos_;
    list();
    skip_blanks();
    if (pos_ < s_.size()) fail("text after the closing parenthesis");
    has_data = has_data_;
    return reversion_;
  }

 private:
  // A group whose ")" has not been reached; item is the index of its GroupOpen in items_.
  struct Open {
    int item;
    bool data;  // the group contains a data descriptor
  };

  // Returns NUL at the end of the text, which is neither a digit nor a descriptor, so callers need
  // no separate bounds check.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  void skip_blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }

  [[noreturn]] void fail(const std::string& what) const { fail_at(what, pos_); }

  [[noreturn]] void fail_at(const std::string& what, size_t at) const {
    throw FormatError("format \"" + std::string(s_) + "\": " + what + " at position " +
                      std::to_string(at + 1));
  }

  // An unsigned number; blanks between its digits are ignored.
  int number() {
    size_t start = pos_;
    long v = 0;
    while (is_digit(peek())) {
      v = v * 10 + (peek() - '0');
      // Tested after each digit, so v is at most 32767 * 10 + 9 and cannot overflow however long
      // the number is. The error points at the first digit.
      if (v > kMaxNumber) fail_at("number larger than " + std::to_string(kMaxNumber), start);
      ++pos_;
      // This lets "1 0X" count as 10X.
      skip_blanks();
    }
    return static_cast<int>(v);
  }

  int positive(const char* what) {
    skip_blanks();
    size_t start = pos_;
    if (!is_digit(peek())) fail(std::string("missing ") + what);
    int v = number();
    if (v < 1) fail_at(std::string(what) + " must be at least 1", start);
    return v;
  }

  // Marks each open group and not just the innermost, because data in a nested group also counts
  // for the groups around it. In (2(3(F5.1))) the F field marks all three.
  void add(Item it) {
    if (is_data_item(it))
      for (Open& o : open_) o.data = true;
    items_.push_back(it);
  }

  void open_group(int repeat) {
    // run_format keeps its levels in a fixed array of kMaxLevels entries without a bounds check,
    // so this limit is what keeps it inside the array.
    if (static_cast<int>(open_.size()) == kMaxLevels)
      fail("more than " + std::to_string(kMaxLevels) + " levels of parentheses");
    Item it{ItemKind::GroupOpen};
    it.repeat = repeat;
    open_.push_back({static_cast<int>(items_.size()), false});
    items_.push_back(it);
  }

  // Links the two ends of the group through match. When the outer pair closes, open_ is already
  // empty, so the size test below fails and reversion_ keeps the inner group found earlier.
  void close_group() {
    Open o = open_.back();
    open_.pop_back();
    Item it{ItemKind::GroupClose};
    it.match = o.item;
    items_[o.item].match = static_cast<int32_t>(items_.size());
    items_.push_back(it);
    if (o.data) has_data_ = true;
    // Rightmost group directly inside the outer parentheses with data.
    if (open_.size() == 1 && o.data) reversion_ = o.item;
  }

  // The list of one group, up to and including its ")".
  void list() {
    // Commas between descriptors are optional, as in 'SD2='F10.3, but once a comma is read a
    // descriptor must follow it.
    bool need_item = false;  // after a comma
    skip_blanks();
    if (peek() == ',') {  // a comma directly after "(" is ignored
      ++pos_;
      skip_blanks();
    }
    for (;;) {
      skip_blanks();
      char c = peek();
      if (c == '\0') fail("missing \")\"");
      if (c == ')') {
        if (need_item) fail("\")\" after a comma");
        ++pos_;
        close_group();
        return;
      }
      if (c == ',') {
        if (need_item) fail("two commas in a row");
        need_item = true;
        ++pos_;
        continue;
      }
      need_item = false;
      descriptor();
    }
  }

  // The leading number is a repeat for I, F, A and a group, but a column count for X. A zero
  // before X passes the first test to get its own message in the X case.
  void descriptor() {
    size_t start = pos_;
    int repeat = 0;
    bool counted = is_digit(peek());
    if (counted) repeat = number();
    char c = upper(peek());
    if (counted && repeat < 1 && c != 'X') fail_at("repeat count must be at least 1", start);
    switch (c) {
      case '\'':
        if (counted) fail_at("repeat count before a literal (write it as a group)", start);
        literal();
        return;
      case '/':
        // Repeated slashes and literals are written as groups, such as 5(/) or 75('*').
        if (counted) fail_at("repeat count before \"/\" (write it as a group)", start);
        ++pos_;
        add(Item{ItemKind::Slash});
        return;
      case '(':
        // The group must be on open_ before list() runs, because list() consumes the matching ")"
        // and its close_group() pops that entry.
        open_group(counted ? repeat : 1);
        ++pos_;
        list();
        return;
      case 'X': {
        if (counted && repeat < 1) fail_at("positioning count must be at least 1", start);
        ++pos_;
        Item it{ItemKind::Skip};
        it.w = static_cast<int16_t>(counted ? repeat : 1);
        add(it);
        return;
      }
      case 'I':
      case 'A':
      case 'F':
        ++pos_;
        data(c, counted ? repeat : 1);
        return;
      // Reached only after a number, since list() has already rejected the end of the text before
      // calling here.
      case '\0':
        fail_at("repeat count without a descriptor", start);
      default:
        if (counted && (c == ',' || c == ')')) fail_at("repeat count without a descriptor", start);
        fail(std::string("unknown descriptor \"") + s_[pos_] + "\"");
    }
  }

  // The width must be at least 1, while the decimal count is read with number() and may be 0.
  // F10.3 gives w = 10 and d = 3.
  void data(char letter, int repeat) {
    Item it{letter == 'I' ? ItemKind::Int : letter == 'F' ? ItemKind::Real : ItemKind::Text};
    it.repeat = repeat;
    it.w = static_cast<int16_t>(positive("width"));
    if (letter == 'F') {
      skip_blanks();
      if (peek() != '.') fail("F descriptor without \".d\"");
      ++pos_;
      skip_blanks();
      if (!is_digit(peek())) fail("missing decimal count");
      it.d = static_cast<int16_t>(number());
    }
    add(it);
  }

  void literal() {
    size_t start = pos_;
    ++pos_;
    // An offset and not a pointer, since pool_ may move its characters as it grows.
    uint32_t off = static_cast<uint32_t>(pool_.size());
    for (;;) {
      if (pos_ >= s_.size()) fail_at("literal without its closing apostrophe", start);
      char c = s_[pos_++];
      // The apostrophe is already consumed, so peek() sees the character after it. In 'IT''S' the
      // second of the pair is skipped and one goes into the pool, giving IT'S; '' alone ends at
      // once with length 0.
      if (c == '\'') {
        if (peek() != '\'') break;
        ++pos_;  // a doubled apostrophe stands for one
      }
      pool_.push_back(c);
    }
    Item it{ItemKind::Literal};
    it.lit = off;
    it.len = static_cast<uint32_t>(pool_.size()) - off;
    add(it);
  }

  std::string_view s_;
  std::string& pool_;
  std::vector<Item>& items_;
  std::vector<Open> open_;
  size_t pos_ = 0;
  // Stays 0, the outer parenthesis, when no inner group has data, and the whole format is then
  // repeated. For (I4,2(F5.1),3(I2)) it is first 2, then 5, the item that opens the last group.
  int reversion_ = 0;
  bool has_data_ = false;
};

[[noreturn]] void too_many(const char* what, int capacity) {
  throw FormatError(std::string("more than ") + std::to_string(capacity) + " " + what +
                    " in one transfer operation");
}

}  // namespace

Format::Format(std::string_view text) : text_(text) {
  // The parser views the member copy text_, not the caller's text, and is gone when the
  // constructor ends. The items refer to the pool by offset and to each other by index.
  Parser p(text_, pool_, items_);
  reversion_ = p.parse(has_data_);
}

// ---------------------------------------------------------------------------

void Values::too_many() { freqan::too_many("values", kCapacity); }

// A count of zero or less adds nothing. Returning the list allows Values().ints(...) to be passed
// straight to a write.
Values& Values::ints(const int32_t* p, int count) {
  for (int k = 0; k < count; ++k) i(p[k]);
  return *this;
}

Values& Values::reals(const float* p, int count) {
  for (int k = 0; k < count; ++k) r(p[k]);
  return *this;
}

Values& Values::texts(const char* p, int count, int len) {
  // The cast makes the product a ptrdiff_t, so a large k times len does not overflow int. Only
  // pointers are stored, so the characters must live until the write is done.
  for (int k = 0; k < count; ++k) t(p + static_cast<ptrdiff_t>(k) * len, len);
  return *this;
}

// ---------------------------------------------------------------------------

Target& Targets::push() {
  // Checked before the slot is handed out, so v_ is never written past its last entry.
  if (n_ == kCapacity) too_many("destinations", kCapacity);
  return v_[n_++];
}

// Keeps the pointers p and name, so both must stay valid until Deck::read has used them. The type
// recorded here has to match the descriptor at the same place in the format, or the read throws
// FormatError.
Targets& Targets::i(int32_t* p, const char* name, int index) {
  push() = Target{Target::Type::Int, p, 0, name, index};
  return *this;
}

Targets& Targets::r(float* p, const char* name, int index) {
  push() = Target{Target::Type::Real, p, 0, name, index};
  return *this;
}

// len is the size of the destination, not of the field: a read fills exactly len characters,
// padding with blanks and adding no terminator.
Targets& Targets::t(char* p, int len, const char* name, int index) {
  push() = Target{Target::Type::Text, p, len, name, index};
  return *this;
}

}  // namespace freqan
