/*
 * Keeps one process-wide registry of enumerations, record types, map entries and compressed schema
 * files, each in a Table that stores items in registration order beside a name-to-position index.
 * The internal Register functions append through Table::Add, which refuses a repeated name. The
 * Find functions go through the index, and the list functions return the vectors themselves.
 * RegisterFile first checks that the bytes gunzip to something non-empty; RegisterGeneratedFile
 * skips that check.
 */
#include "lib/dov/registry.h"

#include <zlib.h>

#include <deque>

#include <fmt/format.h>

namespace dov {
namespace {

// Vectors keep registration order; the indexes map names to positions.
template <typename T>
struct Table {
  std::vector<T> items;
  // std::less<> lets Find look up a string_view without building a std::string.
  std::map<std::string, size_t, std::less<>> index;

  const T* Find(std::string_view name) const {
    auto it = index.find(name);
    // The pointer is into items, so it stays valid only until a later Add makes the vector grow.
    return it == index.end() ? nullptr : &items[it->second];
  }
  base::Status Add(const char* what, T item) {
    if (index.count(item.name)) {
      return base::Fail(fmt::format("dov: {} {} registered twice", what, item.name));
    }
    // Indexing happens before the move, while item.name is still intact, and items.size() is the
    // position push_back gives the new element.
    index.emplace(item.name, items.size());
    items.push_back(std::move(item));
    return {};
  }
};

struct Registry {
  Table<EnumType> enums;
  Table<RecordType> records;
  Table<MapEntryType> map_entries;
  Table<SchemaFile> files;
};

// A function-local static is built on first use, so registrations made during other files'
// start-up never meet an unconstructed registry.
Registry& R() {
  static Registry r;
  return r;
}

}  // namespace

const EnumType* FindEnum(std::string_view name) { return R().enums.Find(name); }
const RecordType* FindRecord(std::string_view name) { return R().records.Find(name); }
const MapEntryType* FindMapEntry(std::string_view name) { return R().map_entries.Find(name); }
const SchemaFile* FindFile(std::string_view name) { return R().files.Find(name); }

const std::vector<EnumType>& Enums() { return R().enums.items; }
const std::vector<RecordType>& Records() { return R().records.items; }
const std::vector<MapEntryType>& MapEntries() { return R().map_entries.items; }
const std::vector<SchemaFile>& Files() { return R().files.items; }

base::Result<std::string> Gunzip(std::string_view gz) {
  z_stream zs{};
  // Adding 16 to window bits 15 makes zlib accept only a gzip header and trailer.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return base::Fail("gunzip: cannot start zlib");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_OK || rc == Z_STREAM_END) out.append(buf, sizeof buf - zs.avail_out);
    // All input is used up while output room remains but the stream has not ended, so the input
    // was cut off.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) rc = Z_DATA_ERROR;  // cut short
  }
  // Bytes left after the gzip trailer also fail the result; the check has to run before
  // inflateEnd.
  bool trailing = zs.avail_in != 0;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || trailing) return base::Fail("gunzip: not a whole gzip stream");
  return out;
}

namespace internal {

base::Status RegisterEnum(std::string name, const std::map<int32_t, std::string>* names,
                          const std::map<std::string, int32_t, std::less<>>* values) {
  return R().enums.Add("enumeration", EnumType{std::move(name), names, values});
}

base::Status RegisterRecord(const MessageInfo* info) {
  return R().records.Add("record type", RecordType{info->full_name, info});
}

base::Status RegisterMapEntry(std::string name, const MessageInfo* holder, int32_t field_number) {
  return R().map_entries.Add("map entry", MapEntryType{std::move(name), holder, field_number});
}

base::Status RegisterFile(std::string name, std::string_view gzipped) {
  if (auto plain = Gunzip(gzipped); !plain || plain->empty()) {
    return base::Fail(fmt::format("dov: schema {} does not decompress", name));
  }
  return RegisterGeneratedFile(std::move(name), gzipped);
}

base::Status RegisterGeneratedFile(std::string name, std::string_view gzipped) {
  // SchemaFile keeps only a view, so the caller's bytes must outlive the registry.
  return R().files.Add("schema file", SchemaFile{std::move(name), gzipped});
}

}  // namespace internal
}  // namespace dov
