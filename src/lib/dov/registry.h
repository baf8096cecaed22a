// The data model's registry: enumerations (holding their value tables themselves, so names added
// after registration are seen), record types, the map entry type and compressed schema files, all
// by name. Filled once by Init; only read afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lib/dov/runtime.h"

namespace dov {

struct EnumType {
  std::string name;  // "dov.OS"
  const std::map<int32_t, std::string>* names;
  const std::map<std::string, int32_t, std::less<>>* values;
};

// A record instance of a type known only by its table.
class AnyRecord {
 public:
  explicit AnyRecord(const internal::MessageInfo* info) : info_(info), msg_(info->ops.create(), info->ops.destroy) {}

  const internal::MessageInfo& info() const { return *info_; }
  void* get() { return msg_.get(); }
  const void* get() const { return msg_.get(); }

  void Reset() { info_->reset(msg_.get()); }
  std::string String() const { return internal::Text(*info_, msg_.get()); }
  size_t Size() const { return internal::Size(*info_, msg_.get()); }
  base::Result<std::string> Marshal() const { return internal::Marshal(*info_, msg_.get()); }
  base::Status Unmarshal(std::string_view data) { return internal::Decode(*info_, msg_.get(), data); }
  // The unknown bytes; always empty for a reduced record, which drops them.
  const std::string& Unrecognized() const {
    static const std::string kNone;
    const std::string* unknown = info_->Unknown(msg_.get());
    return unknown ? *unknown : kNone;
  }

 private:
  const internal::MessageInfo* info_;
  std::unique_ptr<void, void (*)(void*)> msg_;
};

struct RecordType {
  std::string name;  // "dov.AccountsCreate.Req"
  const internal::MessageInfo* info;
  AnyRecord New() const { return AnyRecord(info); }
};

struct MapEntryType {
  std::string name;  // "dov.Asset.CompilerEntry"
  const internal::MessageInfo* holder;
  int32_t field_number;
};

struct SchemaFile {
  std::string name;          // "model.proto"
  std::string_view gzipped;  // the registered bytes themselves
};

const EnumType* FindEnum(std::string_view name);
const RecordType* FindRecord(std::string_view name);
const MapEntryType* FindMapEntry(std::string_view name);
const SchemaFile* FindFile(std::string_view name);

// Everything registered, in registration order.
const std::vector<EnumType>& Enums();
const std::vector<RecordType>& Records();
const std::vector<MapEntryType>& MapEntries();
const std::vector<SchemaFile>& Files();

// Decompresses a registered schema into the serialised file descriptor.
base::Result<std::string> Gunzip(std::string_view gz);

namespace internal {

// Registration, called by the generated start-up of each file; a name registered twice or a
// schema that does not decompress (or decompresses to nothing) is refused.
base::Status RegisterEnum(std::string name, const std::map<int32_t, std::string>* names,
                          const std::map<std::string, int32_t, std::less<>>* values);
base::Status RegisterRecord(const MessageInfo* info);
base::Status RegisterMapEntry(std::string name, const MessageInfo* holder, int32_t field_number);
base::Status RegisterFile(std::string name, std::string_view gzipped);
// RegisterFile for the schemas that protoc-gen-dov writes: it checks when it writes them that the
// bytes decompress to the file's descriptor, so start-up does not decompress them again.
base::Status RegisterGeneratedFile(std::string name, std::string_view gzipped);

}  // namespace internal
}  // namespace dov
