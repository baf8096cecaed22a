#include "lib/jsonschema/tojson.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace jsonschema {

using JSON = nlohmann::ordered_json;

struct JSONWriter::State {
  // An array or object that has begun and not yet ended, with the key its next member takes.
  struct Open {
    JSON value;
    std::string key;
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
    if (in.value.is_array()) {
      in.value.push_back(std::move(x));
      return;
    }
    if (in.scalarAsText && (x.is_number() || x.is_boolean())) x = x.dump();
    in.value[in.key] = std::move(x);
  }

  void Begin(JSON empty) { open.push_back({std::move(empty), {}, false}); }
  void End() {
    JSON x = std::move(open.back().value);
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
void JSONWriter::String(std::string_view s) { state_->Put(std::string(s)); }

void JSONWriter::Parsed(std::string_view text) {
  JSON j = JSON::parse(text, nullptr, /*allow_exceptions=*/false);
  state_->Put(j.is_discarded() ? JSON() : std::move(j));
}

void JSONWriter::BeginArray() { state_->Begin(JSON::array()); }
void JSONWriter::EndArray() { state_->End(); }
void JSONWriter::BeginObject() { state_->Begin(JSON::object()); }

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
