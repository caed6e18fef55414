// The JSON document of a run, written one data set at a time so that a run
// of any length needs the memory of one data set.  Floats are written with the
// shortest decimal that reads back to the same float (std::to_chars), so a
// reader gets exactly the value behind the report's digits; NaN and infinity
// are never written (they become null).
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "results/results.h"

namespace freqan::results {
namespace {

// A streaming writer with a fixed layout: objects and arrays one member per
// line, "inline" containers (short ones: a quantile, a list of numbers) on
// one line.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, int depth = 0) : out_(out), depth_(depth) {}

  void begin_object(bool inline_ = false) { open('{', inline_); }
  void end_object() { close('}'); }
  void begin_array(bool inline_ = false) { open('[', inline_); }
  void end_array() { close(']'); }

  JsonWriter& key(std::string_view k) {
    element();
    string(k);
    out_ += ": ";
    after_key_ = true;
    return *this;
  }
  // Floats and doubles: the shortest decimal that reads back to the same value.
  void value(float v) { real(v); }
  void value(double v) { real(v); }
  void value(long long v) {
    element();
    out_ += std::to_string(v);
  }
  void value(int v) { value(static_cast<long long>(v)); }
  void value(unsigned long long v) {
    element();
    out_ += std::to_string(v);
  }
  void value(bool v) {
    element();
    out_ += v ? "true" : "false";
  }
  void value(std::string_view s) {
    element();
    string(s);
  }
  void value(const char* s) { value(std::string_view(s)); }
  void null() {
    element();
    out_ += "null";
  }
  template <class T>
  void field(std::string_view k, const T& v) {
    key(k).value(v);
  }
  template <class T>
  void field(std::string_view k, const std::optional<T>& v) {
    key(k);
    if (v) {
      value(*v);
    } else {
      null();
    }
  }

 private:
  struct Level {
    bool first = true;
    bool inline_ = false;
  };

  template <class T>
  void real(T v) {
    element();
    if (!std::isfinite(v)) {
      out_ += "null";
      return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<size_t>(2 * depth), ' ');
  }
  // Separates an element from the one before it.
  void element() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (stack_.empty()) return;
    Level& l = stack_.back();
    if (!l.first) out_ += ',';
    if (l.inline_) {
      if (!l.first) out_ += ' ';
    } else {
      newline(depth_ + static_cast<int>(stack_.size()));
    }
    l.first = false;
  }
  void open(char c, bool inline_) {
    element();
    out_ += c;
    // Inside an inline container everything stays on its line.
    bool in_line = inline_ || (!stack_.empty() && stack_.back().inline_);
    stack_.push_back({true, in_line});
  }
  void close(char c) {
    Level l = stack_.back();
    stack_.pop_back();
    if (!l.inline_ && !l.first) newline(depth_ + static_cast<int>(stack_.size()));
    out_ += c;
  }
  static bool plain(std::string_view s) {
    for (char ch : s) {
      const unsigned char u = static_cast<unsigned char>(ch);
      if (u < 0x20 || u >= 0x7f || ch == '"' || ch == '\\') return false;
    }
    return true;
  }
  void string(std::string_view s) {
    out_ += '"';
    if (plain(s)) {  // most texts: printable ASCII, nothing to escape
      out_.append(s);
      out_ += '"';
      return;
    }
    for (char ch : utf8(s)) {
      unsigned char u = static_cast<unsigned char>(ch);
      switch (ch) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out_ += buf;
          } else {
            out_ += ch;
          }
      }
    }
    out_ += '"';
  }

  std::string& out_;
  int depth_;
  std::vector<Level> stack_;
  bool after_key_ = false;
};

void named_object(JsonWriter& w, std::string_view k, const std::vector<Named>& values,
                  const std::vector<NamedDouble>* companion) {
  // (companion: the section's values, written inside the legacy object)
  w.key(k).begin_object();
  for (const Named& v : values) w.field(v.name, v.value);
  if (companion != nullptr) {
    w.key("companion").begin_object(true);
    for (const NamedDouble& v : *companion) w.field(v.name, v.value);
    w.end_object();
  }
  w.end_object();
}

void controls(JsonWriter& w, const Controls& c) {
  w.key("controls").begin_object();
  w.key("IOPT1").begin_array(true);
  for (int v : c.iopt1) w.value(v);
  w.end_array();
  w.key("NDF").begin_array(true);
  for (int v : c.ndf) w.value(v);
  w.end_array();
  w.key("CHIT95").begin_array(true);
  for (float v : c.chit95) w.value(v);
  w.end_array();
  w.key("CHIT99").begin_array(true);
  for (float v : c.chit99) w.value(v);
  w.end_array();
  w.field("DN05", c.dn05);
  w.field("DN01", c.dn01);
  w.field("IWAIB1", c.iwaib1);
  w.field("IWAIB2", c.iwaib2);
  w.field("NCP", c.ncp);
  w.field("NCMI", c.ncmi);
  w.field("NCLI", c.ncli);
  w.field("JOPT1", c.jopt1);
  w.field("IPRN2", c.iprn2);
  w.field("IPRN3", c.iprn3);
  w.end_object();
}

void sample(JsonWriter& w, const DataSet& ds) {
  w.key("sample").begin_object();
  w.key("labels").begin_array(true);
  for (const std::string& l : ds.labels) w.value(l);
  w.end_array();
  w.key("values").begin_array(true);
  for (float v : ds.values) w.value(v);
  w.end_array();
  w.end_object();
}

void quantiles(JsonWriter& w, const Distribution& d, const Fit* c) {
  w.key("quantiles").begin_array();
  for (size_t i = 0; i < d.quantiles.size(); ++i) {
    const Quantile& q = d.quantiles[i];
    w.begin_object(true);
    w.field("return_period", q.return_period);
    w.field("factor", q.factor);
    w.field("value", q.value);
    if (q.log) w.field("log", *q.log);
    if (c != nullptr && i < c->quantiles.size()) {
      const FitQuantile& cq = c->quantiles[i];
      if (cq.lower) w.field("lower", *cq.lower);
      if (cq.upper) w.field("upper", *cq.upper);
      w.key("companion").begin_object();
      w.field("factor", cq.factor.value_or(NAN));
      w.field("value", cq.value);
      if (cq.lower) w.field("lower", *cq.lower);
      if (cq.upper) w.field("upper", *cq.upper);
      w.end_object();
    }
    w.end_object();
  }
  w.end_array();
}

// An optional test result: its fields on one line, or null.
template <class T, class Fields>
void test_result(JsonWriter& w, std::string_view k, const std::optional<T>& t, Fields fields) {
  w.key(k);
  if (!t) {
    w.null();
    return;
  }
  w.begin_object(true);
  fields(*t);
  w.end_object();
}

void tests(JsonWriter& w, const Distribution& d, const Fit* c) {
  w.key("tests").begin_object();
  test_result(w, "chi_square", d.chi_square, [&w](const ChiSquare& c) {
    w.field("statistic", c.statistic);
    w.field("degrees_of_freedom", c.degrees_of_freedom);
    w.field("limit_95", c.limit95);
    w.field("ok_95", c.ok95);
    w.field("limit_99", c.limit99);
    w.field("ok_99", c.ok99);
  });
  test_result(w, "kolmogorov_smirnov", d.kolmogorov_smirnov, [&w](const KolmogorovSmirnov& k) {
    w.field("dn_max", k.dn_max);
    w.field("limit_05", k.limit05);
    w.field("ok_05", k.ok05);
    w.field("limit_01", k.limit01);
    w.field("ok_01", k.ok01);
  });
  w.field("standard_error", d.standard_error);
  if (c != nullptr && c->ks) {
    w.key("companion").begin_object(true);
    w.key("kolmogorov_smirnov").begin_object(true);
    w.field("statistic", c->ks->statistic);
    w.field("p_value", c->ks->p_value);
    w.end_object();
    w.end_object();
  }
  w.end_object();
}

void strings(JsonWriter& w, std::string_view k, const std::vector<std::string>& list) {
  w.key(k).begin_array();
  for (const std::string& s : list) w.value(s);
  w.end_array();
}

void distribution(JsonWriter& w, const Distribution& d, const Fit* c) {
  w.begin_object();
  w.field("name", d.name);
  w.field("analysed", d.analysed);
  if (d.analysed) {
    w.field("fitted", d.fitted);
    named_object(w, "parameters", d.parameters, c != nullptr ? &c->parameters : nullptr);
    quantiles(w, d, c);
    tests(w, d, c);
    if (c != nullptr && c->bootstrap) {
      const Bootstrap& b = *c->bootstrap;
      w.key("bootstrap").begin_object(true);
      w.field("level", b.level);
      w.field("replicates", b.replicates);
      w.field("failed", b.failed);
      w.field("seed", static_cast<unsigned long long>(b.seed));
      w.end_object();
    }
    if (c != nullptr && !c->notices.empty()) strings(w, "companion_notices", c->notices);
  }
  strings(w, "notices", d.notices);
  w.end_object();
}

void disagreements(JsonWriter& w, const DataSet& ds) {
  w.key("disagreements").begin_array();
  for (const Disagreement& d : ds.disagreements) {
    w.begin_object(true);
    w.field("quantity", d.quantity);
    w.field("legacy", d.legacy);
    w.field("companion", d.companion);
    w.field("tolerance", d.tolerance);
    w.end_object();
  }
  w.end_array();
}

void data_set(JsonWriter& w, const DataSet& ds) {
  w.begin_object();
  w.field("index", ds.index);
  w.field("title", ds.title);
  w.field("n", ds.n);
  const bool ok = ds.status == Status::Ok;
  w.field("status", ok ? "ok" : "skipped");
  if (!ok) w.field("reason", ds.reason);
  controls(w, ds.controls);
  sample(w, ds);
  const Section* comp = ds.section("companion");
  if (ok) {
    named_object(w, "statistics", ds.statistics, comp ? &comp->statistics : nullptr);
  } else {
    w.key("statistics").null();
  }
  w.key("distributions").begin_array();
  if (ok)
    for (const Distribution& d : ds.distributions)
      distribution(w, d, comp != nullptr ? find(comp->fits, d.name) : nullptr);
  w.end_array();
  strings(w, "notices", ds.notices);
  disagreements(w, ds);
  w.end_object();
}

class JsonSink : public Sink {
 public:
  explicit JsonSink(ByteSink& out) : out_(out) {}

  void begin(const Run& run) override {
    std::string s;
    JsonWriter w(s);
    w.begin_object();  // the document; its data_sets array is streamed, closed in end()
    w.field("format_version", kFormatVersion);
    w.field("program", run.program);
    w.field("version", run.version);
    w.field("deck", run.deck);
    w.field("title", run.title);
    w.key("return_periods").begin_array(true);
    for (int t : run.return_periods) w.value(t);
    w.end_array();
    w.key("controls").begin_object(true);
    w.field("NPOINT", run.npoint);
    w.field("IPLOT", run.iplot);
    w.field("NOGOF", run.nogof);
    w.field("NOCHI", run.nochi);
    w.field("NOKS", run.noks);
    w.field("NOSERR", run.noserr);
    w.end_object();
    s += ",\n  \"data_sets\": [";
    put(s);
  }

  void data_set(const Run&, const DataSet& ds) override {
    std::string s = first_ ? "\n    " : ",\n    ";
    first_ = false;
    JsonWriter w(s, 2);
    results::data_set(w, ds);
    skipped_ += ds.status == Status::Skipped ? 1 : 0;
    ++count_;
    put(s);
  }

  void end(const Run&, bool complete) override {
    std::string s = first_ ? "]" : "\n  ]";
    s += ",\n  \"complete\": ";
    s += complete ? "true" : "false";
    s += ",\n  \"data_sets_written\": " + std::to_string(count_);
    s += ",\n  \"data_sets_skipped\": " + std::to_string(skipped_);
    s += "\n}\n";
    put(s);
  }

 private:
  void put(const std::string& s) { out_.write(s); }
  ByteSink& out_;
  bool first_ = true;
  int count_ = 0, skipped_ = 0;
};

}  // namespace

std::unique_ptr<Sink> json_sink(ByteSink& out) { return std::make_unique<JsonSink>(out); }

size_t utf8_sequence(std::string_view text, size_t i, uint32_t& cp) {
  const auto b = [&](size_t j) { return static_cast<unsigned char>(text[j]); };
  const unsigned char c = b(i);
  size_t len = 0;
  uint32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t j = 1; j < len; ++j) {
    if ((b(i + j) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + j) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    const size_t len = bytes[i] >= 0 ? 1 : utf8_sequence(bytes, i, cp);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {  // a Latin-1 byte
      const unsigned char c = static_cast<unsigned char>(bytes[i++]);
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

}  // namespace freqan::results
