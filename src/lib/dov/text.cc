// The compact text form of a record: the protocol-buffer text format on one line, fields by their
// schema names in number order, enumerations by name, unknown fields by number after the rest.
#include <cinttypes>
#include <cstdio>

#include "lib/dov/runtime.h"

namespace dov::internal {
namespace {

using StringMap = std::map<std::string, std::string>;

// Adds a space before the next item unless the output is empty or has just opened a brace, so
// nested output reads "a:1 b:{c:2} d:3": no space after '{', but one after '}'.
void Sep(std::string& out) {
  if (!out.empty() && out.back() != '{') out += ' ';
}

// Bytes are taken as unsigned char so high bytes compare as 0x80 and up; any byte below 0x20 or
// from 0x7f up that has no short escape is written as three octal digits, so byte 0xe9 becomes
// \351 and 0x01 becomes \001.
void Quoted(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Reads a base-128 varint, low group first, in at most ten bytes (shifts 0 to 63); the tenth byte
// adds only its lowest bit. Returns false on input that ends early or on a tenth byte that still
// has its high bit set; p has moved past the bytes read either way.
bool Varint(const char*& p, const char* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (p >= end) return false;
    uint8_t b = static_cast<uint8_t>(*p++);
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) return true;
  }
  return false;
}

// Unknown fields by number; groups as number{...}. Bytes that do not parse are shown whole.
void Unknown(std::string& out, std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  int depth = 0;
  while (p < end) {
    // Marks the first byte of this field so that, on failure, everything from here to the end is
    // shown as one quoted tail.
    const char* start = p;
    uint64_t tag, v;
    bool ok = Varint(p, end, tag);
    // The field number is the tag without its low three bits, the wire type; tag 0x1a gives field
    // 3, wire type 2.
    uint64_t number = tag >> 3;
    int wire = static_cast<int>(tag & 7);
    char buf[64];
    if (ok) {
      switch (wire) {
        case 0:
          ok = Varint(p, end, v);
          if (ok) {
            Sep(out);
            std::snprintf(buf, sizeof buf, "%" PRIu64 ":%" PRIu64, number, v);
            out += buf;
          }
          break;
        case 1:
        case 5: {
          size_t n = wire == 1 ? 8 : 4;
          ok = static_cast<size_t>(end - p) >= n;
          if (ok) {
            v = 0;
            // Fixed-width values are little-endian: the loop runs from the last byte down, so
            // bytes 01 00 00 00 give v = 1, printed as 0x00000001 with two hex digits per byte.
            for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(p[i]);
            p += n;
            Sep(out);
            std::snprintf(buf, sizeof buf, "%" PRIu64 ":0x%0*" PRIx64, number, static_cast<int>(n * 2), v);
            out += buf;
          }
          break;
        }
        case 2:
          // The length is checked against the bytes left as unsigned 64-bit values, before p is
          // moved, so a huge length cannot carry p past end.
          ok = Varint(p, end, v) && v <= static_cast<uint64_t>(end - p);
          if (ok) {
            Sep(out);
            out += std::to_string(number) + ":";
            Quoted(out, std::string_view(p, v));
            p += v;
          }
          break;
        // A start-group tag opens number{ and raises depth; its end-group tag closes it only if a
        // group is open, and a stray end fails.
        case 3:
          Sep(out);
          out += std::to_string(number) + "{";
          depth++;
          break;
        case 4:
          ok = depth > 0;
          if (ok) {
            out += '}';
            depth--;
          }
          break;
        // Wire types 6 and 7 do not exist and fail.
        default: ok = false;
      }
    }
    if (!ok) {
      Sep(out);
      out += "XXX_unrecognized:";
      Quoted(out, std::string_view(start, end - start));
      // Parsing stops at the first failure: the tail holds all the remaining bytes.
      break;
    }
  }
  // Groups still open at the end, including one open when a failure broke off, are closed so that
  // braces stay balanced.
  for (; depth > 0; depth--) out += '}';
}

void Append(std::string& out, const MessageInfo& info, const void* msg);

void Field(std::string& out, const FieldInfo& f) {
  Sep(out);
  out += f.schema_name;
  out += ':';
}

// Walks the field table in order and, as the encoding does, leaves out zero numbers, false, empty
// text and absent records; each written field gets Sep, its schema name and ':' from Field, then
// the value.
void Append(std::string& out, const MessageInfo& info, const void* msg) {
  const char* base = static_cast<const char*>(msg);
  for (uint32_t i = 0; i < info.field_count; i++) {
    const FieldInfo& f = info.fields[i];
    const void* field = base + f.offset;
    switch (f.kind) {
      case Kind::kInt64:
        if (int64_t v = *static_cast<const int64_t*>(field)) Field(out, f), out += std::to_string(v);
        break;
      case Kind::kUint64:
        if (uint64_t v = *static_cast<const uint64_t*>(field)) Field(out, f), out += std::to_string(v);
        break;
      case Kind::kInt32:
        if (int32_t v = *static_cast<const int32_t*>(field)) Field(out, f), out += std::to_string(v);
        break;
      case Kind::kUint32:
        if (uint32_t v = *static_cast<const uint32_t*>(field)) Field(out, f), out += std::to_string(v);
        break;
      case Kind::kEnum:
        if (int32_t v = *static_cast<const int32_t*>(field)) {
          Field(out, f);
          // With a name table the enumeration is written by name, otherwise as its number.
          out += f.enum_names ? EnumString(*f.enum_names, v) : std::to_string(v);
        }
        break;
      case Kind::kBool:
        if (*static_cast<const bool*>(field)) Field(out, f), out += "true";
        break;
      case Kind::kString:
        if (const auto& s = *static_cast<const std::string*>(field); !s.empty()) {
          Field(out, f);
          Quoted(out, s);
        }
        break;
      case Kind::kBytes:
        // Present but empty bytes are left out like absent ones, as in the encoding.
        if (const Bytes& b = *static_cast<const Bytes*>(field); b && !b->empty()) {
          Field(out, f);
          Quoted(out, *b);
        }
        break;
      case Kind::kMessage:
        // box_get gives null for an absent record, which is left out; a present one, even empty,
        // is written as name:{...}.
        if (const void* sub = f.sub->ops.box_get(field)) {
          Field(out, f);
          out += '{';
          Append(out, *f.sub, sub);
          out += '}';
        }
        break;
      case Kind::kMessageList: {
        // Each list element is written as its own name:{...}, repeating the field name as the text
        // format does for repeated fields.
        size_t n = f.sub->ops.list_size(field);
        for (size_t j = 0; j < n; j++) {
          Field(out, f);
          out += '{';
          Append(out, *f.sub, f.sub->ops.list_at(field, j));
          out += '}';
        }
        break;
      }
      case Kind::kStringList:
      case Kind::kBytesList:
        for (const std::string& s : *static_cast<const std::vector<std::string>*>(field)) {
          Field(out, f);
          Quoted(out, s);
        }
        break;
      case Kind::kStringMap:
        // A null map box means no entries; each entry becomes name:{key:"k" value:"v"}, in the
        // std::map's key order.
        if (const StringMap* m = static_cast<const Box<StringMap>*>(field)->get()) {
          for (const auto& [k, v] : *m) {
            Field(out, f);
            out += "{key:";
            Quoted(out, k);
            out += " value:";
            Quoted(out, v);
            out += '}';
          }
        }
        break;
    }
  }
  // Unknown fields come after every known one; a null pointer from info.Unknown writes nothing.
  if (const std::string* unknown = info.Unknown(msg)) Unknown(out, *unknown);
}

}  // namespace

std::string Text(const MessageInfo& info, const void* msg) {
  std::string out;
  // A null record gives the empty string.
  if (msg) Append(out, info, msg);
  return out;
}

}  // namespace dov::internal
