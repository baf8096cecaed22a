/*
 * Fills data-model records with random values by walking the field table in MessageInfo. Each
 * field is skipped about a third of the time; otherwise it is written in place at its offset, in
 * the form its Kind stores. Held records and record lists are filled recursively until depth
 * reaches zero. Unknown fields are encoded by hand as wire-format bytes: a tag varint of
 * number<<3|wire type, then a payload shaped by that type, with groups nesting further unknown
 * fields and closing with an end-group tag. All randomness comes from the caller's Rng, so one
 * seed and one field table give one record.
 */
#include "testsupport/random_record.h"

#include <limits>
#include <map>
#include <vector>

namespace testsupport {
namespace {

using dov::Box;
using dov::Bytes;
using dov::internal::FieldInfo;
using dov::internal::Kind;
using dov::internal::MessageInfo;

// True with odds of about `percent` in 100, since rng()%100 runs 0 to 99: 0 never passes and 100
// always does.
bool Chance(Rng& rng, int percent) { return static_cast<int>(rng() % 100) < percent; }

template <typename T>
T& At(void* msg, uint32_t offset) {
  // Reinterprets the bytes at `offset` within the record as a T; the caller must pick the T that
  // the field's Kind is stored as.
  return *reinterpret_cast<T*>(static_cast<char*>(msg) + offset);
}

std::string FixedBytes(Rng& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The length is drawn from 0 to max_len inclusive; for example, max_len 10 gives 0 to 10 bytes.
std::string RandomBytes(Rng& rng, size_t max_len) { return FixedBytes(rng, rng() % (max_len + 1)); }

int32_t UnusedNumber(const MessageInfo& info, Rng& rng) {
  for (;;) {
    int32_t n;
    switch (rng() % 3) {
      case 0: n = 1 + static_cast<int32_t>(rng() % 40); break;
      case 1: n = 1 + static_cast<int32_t>(rng() % 3000); break;
      default: n = 1 + static_cast<int32_t>(rng() % ((1 << 29) - 1)); break;
    }
    if (info.Find(n) == nullptr) return n;
  }
}

}  // namespace

// Seven bits per byte, low bits first, with the high bit set on every byte but the last: 300 gives
// 0xac 0x02.
void AppendVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

std::string RandomUTF8(Rng& rng, size_t max_len) {
  static const char* const kPieces[] = {
      "a", "Z", "0", " ", "_", "/", "\"", "\\", "\n", "\x01", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  std::string s;
  // Whole pieces are appended until the target is reached, so no character is ever split and the
  // text can run up to three bytes past the target.
  size_t target = rng() % (max_len + 1);
  while (s.size() < target) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

int64_t RandomInt64(Rng& rng) {
  // One case in eight each gives zero, below 128 (a one-byte varint), below 100000, -1 to -1000,
  // the maximum and the minimum; the remaining two eighths take any 64-bit pattern.
  switch (rng() % 8) {
    case 0: return 0;
    case 1: return static_cast<int64_t>(rng() % 128);
    case 2: return static_cast<int64_t>(rng() % 100000);
    case 3: return -static_cast<int64_t>(rng() % 1000) - 1;
    case 4: return std::numeric_limits<int64_t>::max();
    case 5: return std::numeric_limits<int64_t>::min();
    default: return static_cast<int64_t>(rng());
  }
}

std::string RandomUnknownField(const MessageInfo& info, Rng& rng, int depth) {
  std::string out;
  uint64_t number = static_cast<uint64_t>(UnusedNumber(info, rng));
  // At depth 0 only the first four entries of kWire can be drawn, so no further group is started
  // and the nesting stops.
  int wire = static_cast<int>(rng() % (depth > 0 ? 5 : 4));
  static constexpr int kWire[] = {0, 1, 2, 5, 3};
  wire = kWire[wire];
  // The tag is the number shifted past three type bits: field 5 with wire type 2 gives (5<<3)|2 =
  // 42.
  AppendVarint(out, number << 3 | static_cast<uint64_t>(wire));
  switch (wire) {
    case 0: AppendVarint(out, static_cast<uint64_t>(RandomInt64(rng))); break;
    case 1: out += FixedBytes(rng, 8); break;
    case 2: {
      std::string payload = RandomBytes(rng, 10);
      AppendVarint(out, payload.size());
      out += payload;
      break;
    }
    case 5: out += FixedBytes(rng, 4); break;
    case 3: {
      // A group holds fields of its own, groups included, and ends with its own number.
      for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
        out += RandomUnknownField(info, rng, depth - 1);
      }
      // The end-group tag repeats the group's number with wire type 4; for field 5 that is 44.
      AppendVarint(out, number << 3 | 4);
      break;
    }
  }
  return out;
}

void FillRandom(const MessageInfo& info, void* msg, Rng& rng, int depth, bool unknown) {
  for (uint32_t i = 0; i < info.field_count; i++) {
    const FieldInfo& f = info.fields[i];
    // About a third of the fields are left as they were, so records mix set and default fields.
    if (Chance(rng, 35)) continue;
    void* field = static_cast<char*>(msg) + f.offset;
    switch (f.kind) {
      case Kind::kInt64:
      // Unsigned fields take the same signed pattern, so negative values become large unsigned
      // ones.
      case Kind::kUint64: At<int64_t>(msg, f.offset) = RandomInt64(rng); break;
      case Kind::kInt32:
      case Kind::kUint32:
      case Kind::kEnum:
        // Enumerations take any 32-bit value, named or not.
        At<int32_t>(msg, f.offset) =
            static_cast<int32_t>(Chance(rng, 50) ? static_cast<int64_t>(rng() % 14) : RandomInt64(rng));
        break;
      case Kind::kBool: At<bool>(msg, f.offset) = Chance(rng, 70); break;
      case Kind::kString: At<std::string>(msg, f.offset) = RandomUTF8(rng); break;
      case Kind::kBytes: {
        // Absent, present and empty, or present with content.
        Bytes& b = At<Bytes>(msg, f.offset);
        switch (rng() % 3) {
          case 0: b.reset(); break;
          case 1: b.emplace(); break;
          default: b = RandomBytes(rng, 12); break;
        }
        break;
      }
      case Kind::kMessage:
        // At depth 0 held records are left untouched, which ends the recursion.
        if (depth > 0) FillRandom(*f.sub, f.sub->ops.box_mutable(field), rng, depth - 1, unknown);
        break;
      case Kind::kMessageList:
        if (depth > 0) {
          // Adds zero to three entries.
          for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
            FillRandom(*f.sub, f.sub->ops.list_add(field), rng, depth - 1, unknown);
          }
        }
        break;
      case Kind::kStringList:
      case Kind::kBytesList: {
        auto& list = At<std::vector<std::string>>(msg, f.offset);
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
          list.push_back(f.kind == Kind::kStringList ? RandomUTF8(rng) : RandomBytes(rng, 8));
        }
        break;
      }
      case Kind::kStringMap: {
        auto& box = At<Box<std::map<std::string, std::string>>>(msg, f.offset);
        auto& m = box.Mutable();
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
          m[RandomUTF8(rng, 6)] = RandomUTF8(rng);
        }
        // Half of the empty maps go back to a null box, so both an absent map and a present but
        // empty one occur.
        if (m.empty() && Chance(rng, 50)) box = nullptr;
        break;
      }
    }
  }
  // Reduced records never hold any.
  std::string* bytes = info.Unknown(msg);
  // When Unknown gives no store, nothing is appended.
  if (unknown && bytes) {
    // 60% of records get no unknown fields; the rest get zero to three.
    for (int k = Chance(rng, 60) ? 0 : static_cast<int>(rng() % 4); k > 0; --k) {
      *bytes += RandomUnknownField(info, rng);
    }
  }
}

}  // namespace testsupport
