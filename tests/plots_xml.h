// A strict, small XML reader for the plot tests: it accepts only well-formed
// documents (one root, matching tags, quoted unique attributes, known or
// numeric entity references, valid UTF-8 of XML characters, an optional
// declaration, doctype, comments and processing instructions) and builds a
// tree to query.  A fault throws XmlError with the byte offset.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace freqan::testing {

struct XmlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct XmlNode {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::string text;  // character data directly inside, concatenated
  const XmlNode* parent = nullptr;
  // The content in document order: character data, or a child (text empty).
  struct Piece {
    std::string text;
    const XmlNode* child = nullptr;
  };
  std::vector<Piece> content;

  const std::string* attribute(const std::string& n) const {
    auto it = attributes.find(n);
    return it == attributes.end() ? nullptr : &it->second;
  }
  // Nearest value of an attribute on this node or an ancestor (SVG inheritance).
  const std::string* inherited(const std::string& n) const {
    for (const XmlNode* x = this; x; x = x->parent)
      if (const std::string* v = x->attribute(n)) return v;
    return nullptr;
  }
  // Every descendant (depth first, document order) with this name; "" = all.
  void find_all(const std::string& n, std::vector<const XmlNode*>& out) const {
    for (const auto& c : children) {
      if (n.empty() || c->name == n) out.push_back(c.get());
      c->find_all(n, out);
    }
  }
  std::vector<const XmlNode*> all(const std::string& n) const {
    std::vector<const XmlNode*> out;
    find_all(n, out);
    return out;
  }
  const XmlNode* by_id(const std::string& id) const {
    for (const XmlNode* x : all(""))
      if (const std::string* v = x->attribute("id"); v && *v == id) return x;
    return nullptr;
  }
  // All character data inside, descendants included, in document order.
  std::string all_text() const {
    std::string s;
    for (const Piece& p : content) s += p.child != nullptr ? p.child->all_text() : p.text;
    return s;
  }
  void add_text(std::string_view t) {
    text += t;
    if (content.empty() || content.back().child != nullptr) content.push_back({});
    content.back().text += t;
  }
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view doc) : s_(doc) {}

  std::unique_ptr<XmlNode> parse() {
    check_utf8();
    if (starts("<?xml")) skip_pi();
    misc();
    if (starts("<!DOCTYPE")) {
      const size_t end = s_.find('>', i_);
      if (end == std::string_view::npos ||
          s_.substr(i_, end - i_).find('[') != std::string_view::npos)
        fail("doctype with an internal subset or unterminated");
      i_ = end + 1;
      misc();
    }
    if (!starts("<")) fail("no root element");
    auto root = element(nullptr);
    misc();
    if (i_ != s_.size()) fail("content after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw XmlError(what + " at byte " + std::to_string(i_));
  }
  bool starts(std::string_view p) const { return s_.substr(i_, p.size()) == p; }
  bool space(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_space() {
    while (i_ < s_.size() && space(s_[i_])) ++i_;
  }
  void expect(std::string_view p) {
    if (!starts(p)) fail("expected '" + std::string(p) + "'");
    i_ += p.size();
  }

  void check_utf8() {
    for (size_t i = 0; i < s_.size();) {
      const unsigned char c = static_cast<unsigned char>(s_[i]);
      uint32_t cp;
      size_t len;
      if (c < 0x80) {
        cp = c, len = 1;
      } else if (c >= 0xC2 && c <= 0xDF) {
        cp = c & 0x1F, len = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        cp = c & 0x0F, len = 3;
      } else if (c >= 0xF0 && c <= 0xF4) {
        cp = c & 0x07, len = 4;
      } else {
        i_ = i;
        fail("invalid UTF-8 lead byte");
      }
      if (i + len > s_.size()) i_ = i, fail("truncated UTF-8 sequence");
      for (size_t j = 1; j < len; ++j) {
        const unsigned char d = static_cast<unsigned char>(s_[i + j]);
        if ((d & 0xC0) != 0x80) i_ = i, fail("invalid UTF-8 continuation");
        cp = (cp << 6) | (d & 0x3F);
      }
      const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      const bool xml_char = cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0xD7FF) ||
                            (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
      if (cp < min[len] || !xml_char) i_ = i, fail("character not allowed in XML");
      i += len;
    }
  }

  void skip_pi() {
    const size_t end = s_.find("?>", i_);
    if (end == std::string_view::npos) fail("unterminated processing instruction");
    i_ = end + 2;
  }
  void skip_comment() {
    const size_t end = s_.find("--", i_ + 4);
    if (end == std::string_view::npos || !(s_.substr(end, 3) == "-->"))
      fail("'--' inside a comment or unterminated comment");
    i_ = end + 3;
  }
  void misc() {
    for (;;) {
      skip_space();
      if (starts("<!--"))
        skip_comment();
      else if (starts("<?"))
        skip_pi();
      else
        return;
    }
  }

  static bool name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  std::string name() {
    const size_t b = i_;
    if (i_ >= s_.size() || !name_start(s_[i_])) fail("expected a name");
    while (i_ < s_.size() && (name_start(s_[i_]) || (s_[i_] >= '0' && s_[i_] <= '9') ||
                              s_[i_] == '-' || s_[i_] == '.'))
      ++i_;
    return std::string(s_.substr(b, i_ - b));
  }

  void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // At '&': appends the character of the reference.
  void reference(std::string& out) {
    const size_t end = s_.find(';', i_);
    if (end == std::string_view::npos || end - i_ > 10) fail("'&' that starts no reference");
    const std::string_view ref = s_.substr(i_ + 1, end - i_ - 1);
    static const std::map<std::string_view, char> kNamed = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = kNamed.find(ref); it != kNamed.end()) {
      out += it->second;
    } else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string digits(ref.substr(hex ? 2 : 1));
      if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                         : "0123456789") != std::string::npos)
        fail("bad character reference");
      const unsigned long cp = std::stoul(digits, nullptr, hex ? 16 : 10);
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        fail("bad character reference");
      append_utf8(out, static_cast<uint32_t>(cp));
    } else {
      fail("unknown entity &" + std::string(ref) + ";");
    }
    i_ = end + 1;
  }

  std::unique_ptr<XmlNode> element(const XmlNode* parent) {
    expect("<");
    auto node = std::make_unique<XmlNode>();
    node->parent = parent;
    node->name = name();
    for (;;) {
      const size_t before = i_;
      skip_space();
      if (starts("/>")) {
        i_ += 2;
        return node;
      }
      if (starts(">")) {
        ++i_;
        break;
      }
      if (i_ == before) fail("expected a blank before an attribute");
      std::string an = name();
      skip_space();
      expect("=");
      skip_space();
      if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) fail("unquoted attribute value");
      const char q = s_[i_++];
      std::string value;
      while (i_ < s_.size() && s_[i_] != q) {
        if (s_[i_] == '<') fail("'<' in an attribute value");
        if (s_[i_] == '&')
          reference(value);
        else
          value += s_[i_++];
      }
      expect(std::string_view(&q, 1));
      if (!node->attributes.emplace(an, value).second) fail("attribute " + an + " given twice");
    }
    for (;;) {
      if (i_ >= s_.size()) fail("element " + node->name + " not closed");
      if (starts("</")) {
        i_ += 2;
        if (name() != node->name) fail("end tag does not match " + node->name);
        skip_space();
        expect(">");
        return node;
      }
      if (starts("<!--")) {
        skip_comment();
      } else if (starts("<![CDATA[")) {
        const size_t end = s_.find("]]>", i_);
        if (end == std::string_view::npos) fail("unterminated CDATA");
        node->add_text(s_.substr(i_ + 9, end - i_ - 9));
        i_ = end + 3;
      } else if (starts("<?")) {
        skip_pi();
      } else if (starts("<")) {
        node->children.push_back(element(node.get()));
        node->content.push_back({"", node->children.back().get()});
      } else if (s_[i_] == '&') {
        std::string c;
        reference(c);
        node->add_text(c);
      } else {
        if (starts("]]>")) fail("']]>' in character data");
        node->add_text(std::string_view(&s_[i_++], 1));
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

inline std::unique_ptr<XmlNode> parse_xml(std::string_view doc) { return XmlReader(doc).parse(); }

}  // namespace freqan::testing
