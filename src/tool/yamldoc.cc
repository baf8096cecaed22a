#include "tool/yamldoc.h"

#include <yaml.h>

#include <algorithm>
#include <map>
#include <span>

#include <fmt/core.h>

namespace tool::yamldoc {
namespace {

constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
constexpr std::string_view kMergeTag = "tag:yaml.org,2002:merge";
// libyaml's scanner spends time in proportion to the depth on every token, so a file of brackets
// alone would take quadratic time. No configuration needs more than a few levels.
constexpr size_t kMaxDepth = 1000;

std::string at(const yaml_mark_t& m) { return fmt::format("line {}, column {}", m.line + 1, m.column + 1); }

// libyaml's account of why the stream is not YAML, with the place where it noticed and the
// construct it was reading then.
std::string parserError(const yaml_parser_t& p) {
  std::string problem = p.problem ? p.problem : "cannot read the stream";
  switch (p.error) {
    case YAML_MEMORY_ERROR: return "out of memory";
    case YAML_READER_ERROR:
      if (p.problem_value != -1) return fmt::format("byte {}: {} (#{:X})", p.problem_offset, problem, p.problem_value);
      return fmt::format("byte {}: {}", p.problem_offset, problem);
    default: break;
  }
  std::string text = at(p.problem_mark) + ": " + problem;
  if (p.context) text += fmt::format(", {} that starts at {}", p.context, at(p.context_mark));
  return text;
}

// A plain scalar without a tag is null when it reads as null in YAML 1.1; an explicit null tag
// makes any scalar null.
bool isNull(const yaml_event_t& ev) {
  const auto& s = ev.data.scalar;
  const char* tag = reinterpret_cast<const char*>(s.tag);
  if (tag) return tag == kNullTag;
  if (s.style != YAML_PLAIN_SCALAR_STYLE) return false;
  std::string_view v(reinterpret_cast<const char*>(s.value), s.length);
  return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

// Whether a node is the merge key: tagged so, or a plain << without a tag.
bool isMerge(const yaml_char_t* tag) { return tag && reinterpret_cast<const char*>(tag) == kMergeTag; }
bool isMerge(const yaml_event_t& ev) {
  const auto& s = ev.data.scalar;
  if (s.tag) return isMerge(s.tag);
  return s.style == YAML_PLAIN_SCALAR_STYLE &&
         std::string_view(reinterpret_cast<const char*>(s.value), s.length) == "<<";
}

class Reader {
 public:
  Reader() { ready_ = yaml_parser_initialize(&parser_) != 0; }
  ~Reader() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  base::Result<Document> Read(std::string_view content) {
    if (!ready_) return base::Fail("out of memory");
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    for (;;) {
      yaml_event_t ev;
      if (!yaml_parser_parse(&parser_, &ev)) return base::Fail(parserError(parser_));
      base::Status step = Take(ev);
      bool end = ev.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&ev);
      ARV_CHECK(step);
      if (end) break;
    }
    if (doc_.nodes.empty()) doc_.nodes.emplace_back();
    return std::move(doc_);
  }

 private:
  base::Status Take(const yaml_event_t& ev) {
    switch (ev.type) {
      case YAML_DOCUMENT_START_EVENT: anchors_.clear(); return {};
      case YAML_ALIAS_EVENT: {
        std::string name = reinterpret_cast<const char*>(ev.data.alias.anchor);
        auto it = anchors_.find(name);
        if (it == anchors_.end()) return base::Fail(at(ev.start_mark) + ": found undefined alias " + name);
        Attach(it->second);
        return {};
      }
      case YAML_SCALAR_EVENT: {
        size_t i = Add(ev, isNull(ev) ? Kind::kNull : Kind::kScalar);
        if (doc_.nodes[i].kind == Kind::kScalar)
          doc_.nodes[i].text.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        doc_.nodes[i].merge = isMerge(ev);
        return Anchor(ev.data.scalar.anchor, ev, i);
      }
      case YAML_SEQUENCE_START_EVENT:
        return Open(ev, Kind::kSequence, ev.data.sequence_start.tag, ev.data.sequence_start.anchor);
      case YAML_MAPPING_START_EVENT:
        return Open(ev, Kind::kMapping, ev.data.mapping_start.tag, ev.data.mapping_start.anchor);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: open_.pop_back(); return {};
      default: return {};
    }
  }

  // A sequence or mapping begins: its items are the nodes that come until its end.
  base::Status Open(const yaml_event_t& ev, Kind kind, const yaml_char_t* tag, const yaml_char_t* anchor) {
    ARV_CHECK(Deeper(ev));
    size_t i = Add(ev, kind);
    doc_.nodes[i].merge = isMerge(tag);
    open_.push_back(i);
    return Anchor(anchor, ev, i);
  }

  base::Status Deeper(const yaml_event_t& ev) const {
    if (open_.size() < kMaxDepth) return {};
    return base::Fail(fmt::format("{}: collections nested more than {} deep", at(ev.start_mark), kMaxDepth));
  }

  size_t Add(const yaml_event_t& ev, Kind kind) {
    size_t i = doc_.nodes.size();
    doc_.nodes.push_back({.kind = kind, .line = static_cast<int>(ev.start_mark.line) + 1});
    Attach(i);
    return i;
  }

  // A node belongs to the innermost open collection; outside any, it is a document's root.
  void Attach(size_t i) {
    if (!open_.empty()) doc_.nodes[open_.back()].items.push_back(i);
  }

  // An anchor names one node of its document.
  base::Status Anchor(const yaml_char_t* anchor, const yaml_event_t& ev, size_t i) {
    if (!anchor) return {};
    auto [it, fresh] = anchors_.try_emplace(reinterpret_cast<const char*>(anchor), i);
    if (!fresh) {
      return base::Fail(fmt::format("{}: found duplicate anchor {}; first occurrence at line {}", at(ev.start_mark),
                                    it->first, doc_.nodes[it->second].line));
    }
    return {};
  }

  yaml_parser_t parser_;
  bool ready_ = false;
  Document doc_;
  std::vector<size_t> open_;
  std::map<std::string, size_t, std::less<>> anchors_;
};

// What each merge key of a mapping names, in the mapping's order: its value, or a list's items.
std::vector<std::span<const size_t>> merges(const Document& doc, const Node& m) {
  std::vector<std::span<const size_t>> out;
  for (size_t i = 0; i + 1 < m.items.size(); i += 2) {
    if (!doc.at(m.items[i]).merge) continue;
    const size_t& value = m.items[i + 1];
    const Node& v = doc.at(value);
    out.push_back(v.kind == Kind::kSequence ? std::span<const size_t>(v.items) : std::span<const size_t>(&value, 1));
  }
  return out;
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kSequence: return "!!seq";
    case Kind::kMapping: return "!!map";
    case Kind::kNull: return "!!null";
    default: return "!!str";
  }
}

base::Result<Document> Parse(std::string_view content) { return Reader().Read(content); }

base::Result<std::vector<Entry>> Entries(const Document& doc, size_t mapping) {
  std::vector<Entry> out;
  if (doc.at(mapping).kind != Kind::kMapping) return out;
  // Both walks keep a stack of their own, as merges may chain as long as the document is, and
  // take each mapping once, which also ends a cycle.
  std::vector<bool> seen(doc.nodes.size());
  std::vector<size_t> todo;

  // First every merged node is checked, in document order: a merge key's mappings one after the
  // other, each with its own merges before the next.
  auto checkLater = [&](const Node& m) {
    auto ms = merges(doc, m);
    for (auto it = ms.rbegin(); it != ms.rend(); ++it) todo.insert(todo.end(), it->rbegin(), it->rend());
  };
  seen[mapping] = true;
  checkLater(doc.at(mapping));
  while (!todo.empty()) {
    size_t i = todo.back();
    todo.pop_back();
    const Node& n = doc.at(i);
    if (n.kind != Kind::kMapping) {
      return base::Fail(
          fmt::format("line {}: cannot merge {} into a mapping; a merge key takes a mapping or a list of mappings",
                      n.line, KindName(n.kind)));
    }
    if (seen[i]) continue;
    seen[i] = true;
    checkLater(n);
  }

  // Then the entries, from the one that counts most: the mapping's own from the last, then what
  // its merge keys lend from the last key, a list's mappings from the first. Reversed, a later
  // entry of a key counts over an earlier one.
  std::fill(seen.begin(), seen.end(), false);
  todo = {mapping};
  while (!todo.empty()) {
    size_t i = todo.back();
    todo.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    const Node& m = doc.at(i);
    for (size_t k = m.items.size() / 2; k-- > 0;)
      if (!doc.at(m.items[2 * k]).merge) out.push_back({m.items[2 * k], m.items[2 * k + 1]});
    for (auto targets : merges(doc, m)) todo.insert(todo.end(), targets.rbegin(), targets.rend());
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace tool::yamldoc
