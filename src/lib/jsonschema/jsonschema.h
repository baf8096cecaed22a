// A small JSON-schema generator: the schema of a C++ type from its kind, and of a record from its
// field list (fields.h). lib/api builds its start-up schemas with it; tojson.h writes a schema as
// JSON. Pure functions, any thread.
#pragma once

#include <concepts>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/jsonschema/fields.h"

namespace jsonschema {

// A JSON-schema type name: "boolean", "integer", "number", "string", "array", "object", "null".
using Primitive = std::string;

struct Schema;
using Properties = std::map<std::string, Schema>;

// Written as JSON, a member is left out when it is empty or absent; a present false is written.
struct Schema {
  std::vector<Primitive> Type;
  ::jsonschema::Properties Properties;
  std::shared_ptr<const Schema> Items;
  std::optional<bool> AdditionalProperties;

  static constexpr auto Fields() {
    return Record("Schema", Field("Type", &Schema::Type, "type,omitempty"),
                  Field("Properties", &Schema::Properties, "properties,omitempty"),
                  Field("Items", &Schema::Items, "items,omitempty"),
                  Field("AdditionalProperties", &Schema::AdditionalProperties, "additionalProperties,omitempty"));
  }
};

// A type that supplies its own schema, called on a default-constructed value.
template <typename T>
concept Schemer = requires(const T& v) {
  { v.JSONSchema() } -> std::same_as<Schema>;
};

// The schema of T, by its kind:
//   a Schemer                        its own schema
//   a point in time (TimePoint: a time_point, or a class that converts to the system clock's)
//                                    "string"
//   a record (a field list)          "object" with additionalProperties false and one property
//                                    per field in declaration order, keyed by FieldKey; a field
//                                    keyed "-" is skipped, one whose tag has the option "string"
//                                    is "string", and a later field with the key of an earlier
//                                    one replaces it
//   bool                             "boolean"
//   integers of every width, enums   "integer"
//   floating and complex numbers     "number"
//   text                             "string"
//   arrays and lists                 "array", with the element's schema as items (bool for
//                                    std::vector<bool>)
//   maps                             "object", "null" and nothing else
//   optional values and pointers     the schema of the referenced type
//   anything else (void*, functions, classes without a field list)  the empty schema
// An unsigned integer that holds an address (uintptr_t) is the same C++ type as another unsigned
// integer, so it is an "integer". A record that holds itself would recurse without end.
template <typename T>
Schema schemaFromType() {
  using U = std::remove_cv_t<T>;
  auto of = [](std::initializer_list<std::string_view> types) {
    Schema s;
    for (std::string_view t : types) s.Type.emplace_back(t);
    return s;
  };
  if constexpr (Schemer<U>) {
    return U{}.JSONSchema();
  } else if constexpr (TimePoint<U>) {
    return of({"string"});
  } else if constexpr (HasFields<U>) {
    Schema s = of({"object"});
    s.AdditionalProperties = false;
    ForEachField<U>([&](const auto& f) {
      std::string_view key = FieldKey(f);
      if (key == "-") return;
      using M = typename std::remove_cvref_t<decltype(f)>::Type;
      s.Properties[std::string(key)] = ParseTag(f.tag).second.Contains("string") ? of({"string"}) : schemaFromType<M>();
    });
    return s;
  } else if constexpr (std::is_same_v<U, bool>) {
    return of({"boolean"});
  } else if constexpr (Integer<U> || std::is_enum_v<U>) {
    return of({"integer"});
  } else if constexpr (Number<U>) {
    return of({"number"});
  } else if constexpr (Text<U>) {
    return of({"string"});
  } else if constexpr (List<U>) {
    Schema s = of({"array"});
    s.Items = std::make_shared<const Schema>(schemaFromType<ElementOf<U>>());
    return s;
  } else if constexpr (Map<U>) {
    return of({"object", "null"});
  } else if constexpr (Reference<U>) {
    return schemaFromType<ReferencedOf<U>>();
  } else {
    return {};
  }
}

// The schema of the value's type.
template <typename T>
Schema New(const T&) {
  return schemaFromType<T>();
}

}  // namespace jsonschema
