#include "lib/jsonschema/tojson.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "lib/jsonschema/member_index.h"

namespace jsonschema {

using JSON = nlohmann::ordered_json;

struct JSONWriter::State {
  // An array or object that has begun and not yet ended. An object gathers its members here, with
  // their keys as given, and becomes a JSON value when it ends: a key that is already there is
  // found through `index`, so that writing an object costs in proportion to its size.
  struct Open {
    bool object = false;
    JSON array;
    std::vector<std::pair<std::string, JSON>> members;
    MemberIndex index;
    // While the keys have come in ascending order (as a map gives them), a key above the last
    // is new without a search.
    bool ascending = true;
    std::string key;  // the next member's
    bool scalarAsText = false;
  };
  std::vector<Open> open;  // innermost last
  JSON root;

  // Places a finished value: in the innermost open array or object, or as the whole value.
  void Put(JSON x) {
    if (open.empty()) {
      root = std::move(x);
      return;
    }
    Open& in = open.back();
    if (!in.object) {
      in.array.push_back(std::move(x));
      return;
    }
    if (in.scalarAsText && (x.is_number() || x.is_boolean())) x = x.dump();
    Member(in) = std::move(x);
  }

  // The value of the member with the key in.key: the one already there, or a new one at the end.
  // The object keeps its members in the order of their first keys.
  static JSON& Member(Open& in) {
    auto& members = in.members;
    size_t n = members.size();
    if (in.ascending) {
      if (n == 0 || members.back().first < in.key) return members.emplace_back(std::move(in.key), JSON()).second;
      if (members.back().first == in.key) return members.back().second;
      in.ascending = false;
    }
    auto name = [&](size_t i) { return std::string_view(members[i].first); };
    if (std::optional<size_t> at = in.index.Find(in.key, n, name)) return members[*at].second;
    return members.emplace_back(std::move(in.key), JSON()).second;
  }

  void Begin(bool object) {
    Open& in = open.emplace_back();
    in.object = object;
    if (!object) in.array = JSON::array();
  }

  void End() {
    Open& in = open.back();
    JSON x;
    if (in.object) {
      // The members' names made valid UTF-8 here, so that keys that differ only in bytes that
      // are not UTF-8 stay two members, as they were given.
      x = JSON::object();
      auto& members = static_cast<JSON::object_t::Container&>(x.get_ref<JSON::object_t&>());
      members.reserve(in.members.size());
      for (auto& [k, v] : in.members) members.emplace_back(base::ToValidUTF8(k), std::move(v));
    } else {
      x = std::move(in.array);
    }
    open.pop_back();
    Put(std::move(x));
  }
};

JSONWriter::JSONWriter() : state_(std::make_unique<State>()) {}
JSONWriter::~JSONWriter() = default;

void JSONWriter::Null() { state_->Put(JSON()); }
void JSONWriter::Bool(bool b) { state_->Put(b); }
void JSONWriter::Int(int64_t n) { state_->Put(n); }
void JSONWriter::Uint(uint64_t n) { state_->Put(n); }
void JSONWriter::Double(double d) { state_->Put(d); }
void JSONWriter::String(std::string_view s) { state_->Put(base::ToValidUTF8(s)); }

bool JSONWriter::Parsed(std::string_view text) {
  JSON j = JSON::parse(text, nullptr, /*allow_exceptions=*/false);
  state_->Put(j.is_discarded() ? JSON() : std::move(j));
  return true;
}

bool JSONWriter::BeginArray() {
  state_->Begin(false);
  return true;
}
void JSONWriter::EndArray() { state_->End(); }
bool JSONWriter::BeginObject() {
  state_->Begin(true);
  return true;
}

void JSONWriter::Key(std::string_view key, bool scalarAsText) {
  state_->open.back().key = key;
  state_->open.back().scalarAsText = scalarAsText;
}

void JSONWriter::EndObject() { state_->End(); }

std::string JSONWriter::Dump(int indent) const {
  return state_->root.dump(indent, ' ', false, JSON::error_handler_t::replace);
}

std::string JSONWriter::Text() const {
  const JSON& j = state_->root;
  return j.is_string() ? j.get<std::string>() : j.dump();
}

}  // namespace jsonschema
