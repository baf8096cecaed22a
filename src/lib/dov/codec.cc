// The run-time half of the one binary codec of the data model, driven by the generated field
// tables; Size and Encode are instantiated per record from codec.h.
//
// Decoding is a single forward pass that merges into the record. Positions are checked before
// they are added to: nothing here overflows.
#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "lib/dov/codec.h"
#include "lib/dov/runtime.h"

namespace dov::internal {
namespace {

constexpr int64_t kMaxPos = std::numeric_limits<int64_t>::max();

enum class VarintStatus { kOk, kOverflow, kEof };

// Reads one varint. On failure v holds the bits read so far.
inline VarintStatus ReadVarint(const char*& p, const char* end, uint64_t& v) {
  v = 0;
  if (p < end && static_cast<uint8_t>(*p) < 0x80) {
    v = static_cast<uint8_t>(*p++);
    return VarintStatus::kOk;
  }
  for (int shift = 0;; shift += 7) {
    if (shift >= 70) return VarintStatus::kOverflow;
    if (p >= end) return VarintStatus::kEof;
    uint8_t b = static_cast<uint8_t>(*p++);
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) return VarintStatus::kOk;
  }
}

inline std::unexpected<base::Error> Value(const ErrorValue* e) {
  if (!e || !e->ready()) return base::Fail("dov: the data model was used before dov::Init");
  return base::Fail(e->get());
}

inline std::unexpected<base::Error> VarintError(const FileInfo& file, VarintStatus s) {
  return s == VarintStatus::kOverflow ? Value(file.int_overflow) : Value(&ErrUnexpectedEOF);
}

// Reads a length and checks it against the position after it and the bytes left before end. The
// position counts from begin, the start of the decoding record's own input, whatever part of it
// (a map entry) end closes. On success p stays after the length and `len` fits.
inline base::Status ReadLength(const FileInfo& file, const char*& p, const char* begin, const char* end,
                               uint64_t& len) {
  if (auto s = ReadVarint(p, end, len); s != VarintStatus::kOk) return VarintError(file, s);
  if (static_cast<int64_t>(len) < 0 || static_cast<int64_t>(len) > kMaxPos - (p - begin)) {
    return Value(file.invalid_length);
  }
  if (len > static_cast<uint64_t>(end - p)) return Value(&ErrUnexpectedEOF);
  return {};
}

// Measures the unknown field that starts at field_start with the skip function and checks that it
// fits before end, its position counted from begin as in ReadLength; returns the position after it.
inline base::Result<const char*> SkipField(const FileInfo& file, const char* begin, const char* field_start,
                                           const char* end) {
  ARV_TRY(int64_t n, Skip(file, std::string_view(field_start, end - field_start)));
  if (n < 0 || n > kMaxPos - (field_start - begin)) return Value(file.invalid_length);
  if (n > end - field_start) return Value(&ErrUnexpectedEOF);
  return field_start + n;
}

// The map entry of a text-to-text map: fields 1 and 2 are read as texts whatever wire type their
// key announces; anything else inside the entry is skipped and dropped. The entry is part of the
// record's own input, which starts at begin: positions are counted from there, as for the
// record's other fields, while nothing may run past the entry's end.
base::Status DecodeMapEntry(const FileInfo& file, Box<StringMap>& box, const char* begin, std::string_view entry) {
  StringMap& m = box.Mutable();
  std::string key, value;
  const char* const end = entry.data() + entry.size();
  const char* p = entry.data();
  while (p < end) {
    const char* field_start = p;
    uint64_t tag;
    if (auto s = ReadVarint(p, end, tag); s != VarintStatus::kOk) return VarintError(file, s);
    int32_t number = static_cast<int32_t>(static_cast<uint32_t>(tag >> 3));
    if (number == 1 || number == 2) {
      uint64_t len;
      ARV_CHECK(ReadLength(file, p, begin, end, len));
      (number == 1 ? key : value).assign(p, len);
      p += len;
      continue;
    }
    ARV_TRY(p, SkipField(file, begin, field_start, end));
  }
  m.insert_or_assign(std::move(key), std::move(value));
  return {};
}

}  // namespace

base::Result<int64_t> Skip(const FileInfo& file, std::string_view data) {
  const char* const b = data.data();
  const int64_t l = static_cast<int64_t>(data.size());
  int64_t i = 0;
  int64_t depth = 0;  // counted, never recursed: no input can exhaust the stack
  while (i < l) {
    const char* p = b + i;
    uint64_t tag;
    if (auto s = ReadVarint(p, b + l, tag); s != VarintStatus::kOk) return VarintError(file, s);
    i = p - b;
    int wire = static_cast<int>(tag & 7);
    switch (wire) {
      case 0: {
        uint64_t v;
        if (auto s = ReadVarint(p, b + l, v); s != VarintStatus::kOk) return VarintError(file, s);
        i = p - b;
        break;
      }
      case 1:
        if (i > kMaxPos - 8) return Value(file.invalid_length);
        i += 8;
        break;
      case 2: {
        uint64_t len;
        if (auto s = ReadVarint(p, b + l, len); s != VarintStatus::kOk) return VarintError(file, s);
        i = p - b;
        if (static_cast<int64_t>(len) < 0 || static_cast<int64_t>(len) > kMaxPos - i) {
          return Value(file.invalid_length);
        }
        i += static_cast<int64_t>(len);
        break;
      }
      case 3: depth++; break;
      case 4:
        if (depth == 0) {
          // A file without the end-of-group value measures a lone end key as a field of its own.
          // No decoder gets here: each refuses an end key before it skips.
          if (!file.end_of_group) return i;
          return Value(file.end_of_group);
        }
        depth--;
        break;
      case 5:
        if (i > kMaxPos - 4) return Value(file.invalid_length);
        i += 4;
        break;
      default: return base::Fail(fmt::format("proto: illegal wireType {}", wire));
    }
    if (depth == 0) return i;
  }
  return Value(&ErrUnexpectedEOF);
}

base::Status Decode(const MessageInfo& info, void* msg, std::string_view data) {
  const FileInfo& file = *info.file;
  const char* const begin = data.data();
  const char* const end = begin + data.size();
  const char* p = begin;
  while (p < end) {
    const char* field_start = p;
    uint64_t tag;
    if (auto s = ReadVarint(p, end, tag); s != VarintStatus::kOk) return VarintError(file, s);
    int32_t number = static_cast<int32_t>(static_cast<uint32_t>(tag >> 3));
    int wire = static_cast<int>(tag & 7);
    if (wire == 4) {
      return base::Fail(fmt::format("proto: {}: wiretype end group for non-group", info.name));
    }
    if (number <= 0) {
      return base::Fail(fmt::format("proto: {}: illegal tag {} (wire type {})", info.name, number, wire));
    }
    const FieldInfo* f = info.Find(number);
    if (!f) {
      ARV_TRY(p, SkipField(file, begin, field_start, end));
      // A reduced record drops the field.
      if (std::string* unknown = info.Unknown(msg)) unknown->append(field_start, p);
      continue;
    }
    if (wire != f->wire_type) {
      return base::Fail(fmt::format("proto: wrong wireType = {} for field {}", wire, f->name));
    }
    void* field = static_cast<char*>(msg) + f->offset;
    if (wire == 0) {
      uint64_t v;
      VarintStatus s = ReadVarint(p, end, v);
      switch (f->kind) {
        case Kind::kInt64:
        case Kind::kUint64: *static_cast<uint64_t*>(field) = v; break;
        case Kind::kInt32:
        case Kind::kEnum:
        case Kind::kUint32: *static_cast<uint32_t*>(field) = static_cast<uint32_t>(v); break;
        case Kind::kBool:
          if (s == VarintStatus::kOk) *static_cast<bool*>(field) = v != 0;
          break;
        default: break;
      }
      if (s != VarintStatus::kOk) return VarintError(file, s);
      continue;
    }
    uint64_t len;
    ARV_CHECK(ReadLength(file, p, begin, end, len));
    std::string_view payload(p, len);
    p += len;
    switch (f->kind) {
      case Kind::kString: static_cast<std::string*>(field)->assign(payload); break;
      case Kind::kBytes:
        // Present from now on, even when empty.
        if (Bytes& b = *static_cast<Bytes*>(field)) {
          b->assign(payload);
        } else {
          b.emplace(payload);
        }
        break;
      // A held record's input is its payload: its positions count from there, as when it is
      // decoded alone.
      case Kind::kMessage: ARV_CHECK(Decode(*f->sub, f->sub->ops.box_mutable(field), payload)); break;
      case Kind::kMessageList: ARV_CHECK(Decode(*f->sub, f->sub->ops.list_add(field), payload)); break;
      case Kind::kStringList:
      case Kind::kBytesList: static_cast<std::vector<std::string>*>(field)->emplace_back(payload); break;
      case Kind::kStringMap:
        ARV_CHECK(DecodeMapEntry(file, *static_cast<Box<StringMap>*>(field), begin, payload));
        break;
      default: break;
    }
  }
  return {};
}

void DiscardUnknown(const MessageInfo& info, void* msg) {
  if (std::string* unknown = info.Unknown(msg)) std::string().swap(*unknown);
  for (uint32_t i = 0; i < info.field_count; i++) {
    const FieldInfo& f = info.fields[i];
    void* field = static_cast<char*>(msg) + f.offset;
    if (f.kind == Kind::kMessage) {
      if (f.sub->ops.box_get(field)) DiscardUnknown(*f.sub, f.sub->ops.box_mutable(field));
    } else if (f.kind == Kind::kMessageList) {
      size_t count = f.sub->ops.list_size(field);
      for (size_t j = 0; j < count; j++) DiscardUnknown(*f.sub, f.sub->ops.list_at_mut(field, j));
    }
  }
}

namespace {

// Writes the n = Size bytes of msg at the start of p: forwards for a reduced record, else backwards
// from p + n.
void EncodeAt(const MessageInfo& info, const void* msg, char* p, size_t n) {
  if (info.encode_forward) {
    info.encode_forward(msg, p);
  } else {
    EncodeBackwards(info, msg, p + n);
  }
}

std::unexpected<base::Error> ShortBuffer(const MessageInfo& info, size_t have, size_t need) {
  return base::Fail(
      fmt::format("dov: {}: buffer of {} bytes is shorter than the encoding of {} bytes", info.name, have, need));
}

// Grows s by n bytes that fill(p) writes from p on, without zeroing them first: an encoding
// overwrites every byte it is given. The count that the operation returns sets the length (GCC
// 12 passes the operation the grown capacity rather than the size asked for).
template <typename Fill>
void AppendFilled(std::string& s, size_t n, Fill fill) {
  const size_t old = s.size();
  s.resize_and_overwrite(old + n, [&](char* p, size_t) {
    fill(p + old);
    return old + n;
  });
}

}  // namespace

base::Result<std::string> Marshal(const MessageInfo& info, const void* msg) {
  size_t n = Size(info, msg);
  std::string out;
  AppendFilled(out, n, [&](char* p) { EncodeAt(info, msg, p, n); });
  return out;
}

base::Result<size_t> MarshalToSizedBuffer(const MessageInfo& info, const void* msg, std::span<char> buf) {
  size_t n = Size(info, msg);
  if (buf.size() < n) return ShortBuffer(info, buf.size(), n);
  EncodeBackwards(info, msg, buf.data() + buf.size());
  return n;
}

base::Result<size_t> MarshalTo(const MessageInfo& info, const void* msg, std::span<char> buf) {
  size_t n = Size(info, msg);
  if (buf.size() < n) return ShortBuffer(info, buf.size(), n);
  EncodeAt(info, msg, buf.data(), n);
  return n;
}

base::Result<std::string> AppendMarshal(const MessageInfo& info, const void* msg, std::string b) {
  size_t n = Size(info, msg);
  AppendFilled(b, n, [&](char* p) { EncodeBackwards(info, msg, p + n); });
  return b;
}

void Merge(const MessageInfo& info, void* dst, const void* src) {
  // Decoding merges with the rules of a merge, so one encoding of src carries it over.
  size_t n = Size(info, src);
  std::string bytes;
  AppendFilled(bytes, n, [&](char* p) { EncodeBackwards(info, src, p + n); });
  (void)Decode(info, dst, bytes);
}

DescriptorPath DescriptorOf(const MessageInfo& info) {
  return {info.file->compressed(), std::vector<int>(info.path, info.path + info.path_size)};
}

std::string EnumString(const std::map<int32_t, std::string>& names, int32_t v) {
  auto it = names.find(v);
  return it == names.end() ? std::to_string(v) : it->second;
}

}  // namespace dov::internal
