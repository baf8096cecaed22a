// The per-record half of the codec: Size and Encode, worked out from a record's field table at
// compile time.
//
// Each generated file instantiates SizeOfFields and EncodeFields over the constant field table of
// each of its records (SizeOf<T> and EncodeOf<T> in the generated code). The compiler unrolls
// the walk over the table: every offset, key and kind is a constant, so a field costs what
// hand-written code would cost, while the codec itself stays written once, here. Held records are
// reached through their own SizeOf / EncodeOf, a direct call (inlined within one file).
//
// Encoding writes backwards into one buffer of exactly Size bytes, so every length is written
// after its payload without a second pass. Reduced records (a file switch of the generator) also
// have a forward walk over the same table, which writes the same bytes from the buffer's start.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/dov/runtime.h"

namespace dov::internal {

template <typename T>
inline const T& At(const void* msg, uint32_t offset) {
  return *reinterpret_cast<const T*>(static_cast<const char*>(msg) + offset);
}
template <typename T>
inline T& At(void* msg, uint32_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(msg) + offset);
}

// (bit length + 6) / 7, computed as (9 * highest bit index + 73) / 64: no division. The sums
// stay unsigned 32-bit, so that no sign extension follows the bit scan.
inline size_t SizeVarint(uint64_t v) { return ((static_cast<uint32_t>(std::countl_zero(v | 1)) ^ 63) * 9 + 73) >> 6; }

// A key of kKeySize bytes and the varint of v != 0: the key folds into the constant term.
template <uint32_t kKeySize>
[[gnu::always_inline]] inline size_t KeyAndVarint(uint64_t v) {
  return ((static_cast<uint32_t>(std::countl_zero(v)) ^ 63) * 9 + 64 * kKeySize + 73) >> 6;
}

// Key, length and payload of a length-delimited field.
template <uint32_t kKeySize>
[[gnu::always_inline]] inline size_t Delimited(size_t len) {
  return KeyAndVarint<kKeySize>(len | 1) + len;
}

// One entry of a text-to-text map, without its own key and length: fields 1 and 2.
inline size_t EntrySize(const std::string& k, const std::string& v) {
  return 2 + SizeVarint(k.size()) + k.size() + SizeVarint(v.size()) + v.size();
}

// The varint of v >= 0x80, ending just before p: out of line, so that callers inline only the
// one-byte case that nearly every length and small number takes.
[[gnu::noinline]] inline char* PutLongVarint(char* p, uint64_t v) {
  char* start = p - SizeVarint(v);
  char* q = start;
  while (v >= 0x80) {
    *q++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *q = static_cast<char>(v);
  return start;
}

// Writes the varint of v so that it ends just before p; returns its first byte.
[[gnu::always_inline]] inline char* PutVarint(char* p, uint64_t v) {
  if (v < 0x80) [[likely]] {
    *--p = static_cast<char>(v);
    return p;
  }
  return PutLongVarint(p, v);
}

inline char* PutBytes(char* p, std::string_view s) {
  p -= s.size();
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  return p;
}

// A constant key: its bytes are constants too.
template <uint32_t kKey, uint32_t kKeySize>
[[gnu::always_inline]] inline char* PutKey(char* p) {
  if constexpr (kKeySize == 1) {
    *--p = static_cast<char>(kKey);
  } else if constexpr (kKeySize == 2) {
    p -= 2;
    p[0] = static_cast<char>(kKey | 0x80);
    p[1] = static_cast<char>(kKey >> 7);
  } else {
    p = PutVarint(p, kKey);
  }
  return p;
}

template <uint32_t kKey, uint32_t kKeySize>
[[gnu::always_inline]] inline char* PutText(char* p, std::string_view s) {
  return PutKey<kKey, kKeySize>(PutVarint(PutBytes(p, s), s.size()));
}

// Forwards: the same bytes written from p onwards, for the encoder of reduced records.
[[gnu::always_inline]] inline char* PutVarintForward(char* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

inline char* PutBytesForward(char* p, std::string_view s) {
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

template <uint32_t kKey, uint32_t kKeySize>
[[gnu::always_inline]] inline char* PutKeyForward(char* p) {
  if constexpr (kKeySize == 1) {
    *p++ = static_cast<char>(kKey);
    return p;
  } else {
    return PutVarintForward(p, kKey);
  }
}

template <uint32_t kKey, uint32_t kKeySize>
[[gnu::always_inline]] inline char* PutTextForward(char* p, std::string_view s) {
  return PutBytesForward(PutVarintForward(PutKeyForward<kKey, kKeySize>(p), s.size()), s);
}

// The field table of a record without fields.
inline constexpr std::array<FieldInfo, 0> kNoFields{};

using StringMap = std::map<std::string, std::string>;

constexpr bool IsVarintKind(Kind kind) {
  return kind == Kind::kInt64 || kind == Kind::kUint64 || kind == Kind::kInt32 || kind == Kind::kEnum ||
         kind == Kind::kUint32 || kind == Kind::kBool;
}

// The varint that a varint field writes; 0 means the field is left out. 32-bit signed values are
// sign-extended, so that a negative one takes ten bytes; true is 1.
template <Kind kind>
[[gnu::always_inline]] inline uint64_t VarintOf(const char* m, uint32_t offset) {
  if constexpr (kind == Kind::kInt64 || kind == Kind::kUint64) {
    return At<uint64_t>(m, offset);
  } else if constexpr (kind == Kind::kInt32 || kind == Kind::kEnum) {
    return static_cast<uint64_t>(static_cast<int64_t>(At<int32_t>(m, offset)));
  } else if constexpr (kind == Kind::kUint32) {
    return At<uint32_t>(m, offset);
  } else {
    static_assert(kind == Kind::kBool);
    return At<bool>(m, offset);
  }
}

// The payload of a text or bytes field; empty means the field is left out, absent bytes included.
template <Kind kind>
[[gnu::always_inline]] inline std::string_view TextOf(const char* m, uint32_t offset) {
  if constexpr (kind == Kind::kString) {
    return At<std::string>(m, offset);
  } else {
    static_assert(kind == Kind::kBytes);
    const Bytes& b = At<Bytes>(m, offset);
    return b ? std::string_view(*b) : std::string_view();
  }
}

template <const auto& kFields, size_t I>
[[gnu::always_inline]] inline size_t FieldSize(const char* m) {
  constexpr const FieldInfo& f = kFields[I];
  constexpr uint32_t k = f.key_size;
  constexpr Kind kind = f.kind;
  if constexpr (kind == Kind::kBool) {
    return At<bool>(m, f.offset) ? k + 1 : 0;
  } else if constexpr (IsVarintKind(kind)) {
    uint64_t v = VarintOf<kind>(m, f.offset);
    return v ? KeyAndVarint<k>(v) : 0;
  } else if constexpr (kind == Kind::kString || kind == Kind::kBytes) {
    size_t len = TextOf<kind>(m, f.offset).size();
    return len ? KeyAndVarint<k>(len) + len : 0;
  } else if constexpr (kind == Kind::kMessage) {
    const void* sub = At<BoxBase>(m, f.offset).raw();
    return sub ? Delimited<k>(f.sub_ops->encoded_size(sub)) : 0;
  } else if constexpr (kind == Kind::kMessageList) {
    constexpr const MessageOps& ops = *f.sub_ops;
    const void* list = m + f.offset;
    size_t count = ops.list_size(list);
    const char* elem = static_cast<const char*>(ops.list_data(list));
    size_t n = 0;
    for (size_t j = 0; j < count; j++, elem += ops.size) n += Delimited<k>(ops.encoded_size(elem));
    return n;
  } else if constexpr (kind == Kind::kStringList || kind == Kind::kBytesList) {
    size_t n = 0;
    for (const std::string& t : At<std::vector<std::string>>(m, f.offset)) n += Delimited<k>(t.size());
    return n;
  } else {
    static_assert(kind == Kind::kStringMap);
    const StringMap* map = At<Box<StringMap>>(m, f.offset).get();
    if (!map) return 0;
    size_t n = 0;
    for (const auto& [key, value] : *map) n += Delimited<k>(EntrySize(key, value));
    return n;
  }
}

template <const auto& kFields, size_t I>
[[gnu::always_inline]] inline char* FieldEncode(const char* m, char* p) {
  constexpr const FieldInfo& f = kFields[I];
  constexpr uint32_t key = f.key;
  constexpr uint32_t k = f.key_size;
  constexpr Kind kind = f.kind;
  if constexpr (kind == Kind::kBool) {
    if (At<bool>(m, f.offset)) {
      *--p = 1;
      p = PutKey<key, k>(p);
    }
  } else if constexpr (IsVarintKind(kind)) {
    if (uint64_t v = VarintOf<kind>(m, f.offset)) p = PutKey<key, k>(PutVarint(p, v));
  } else if constexpr (kind == Kind::kString || kind == Kind::kBytes) {
    if (std::string_view s = TextOf<kind>(m, f.offset); !s.empty()) p = PutText<key, k>(p, s);
  } else if constexpr (kind == Kind::kMessage) {
    if (const void* sub = At<BoxBase>(m, f.offset).raw()) {
      char* end = p;
      p = f.sub_ops->encode(sub, p);
      p = PutKey<key, k>(PutVarint(p, end - p));
    }
  } else if constexpr (kind == Kind::kMessageList) {
    constexpr const MessageOps& ops = *f.sub_ops;
    const void* list = m + f.offset;
    size_t count = ops.list_size(list);
    const char* elem = static_cast<const char*>(ops.list_data(list)) + count * ops.size;
    for (size_t j = 0; j < count; j++) {
      elem -= ops.size;
      char* end = p;
      p = ops.encode(elem, p);
      p = PutKey<key, k>(PutVarint(p, end - p));
    }
  } else if constexpr (kind == Kind::kStringList || kind == Kind::kBytesList) {
    const auto& list = At<std::vector<std::string>>(m, f.offset);
    for (auto it = list.rbegin(); it != list.rend(); ++it) p = PutText<key, k>(p, *it);
  } else {
    static_assert(kind == Kind::kStringMap);
    if (const StringMap* map = At<Box<StringMap>>(m, f.offset).get()) {
      // Backwards over a sorted map: the pairs come out in ascending key order.
      for (auto it = map->rbegin(); it != map->rend(); ++it) {
        char* end = p;
        p = PutText<0x12, 1>(p, it->second);
        p = PutText<0x0a, 1>(p, it->first);
        p = PutKey<key, k>(PutVarint(p, end - p));
      }
    }
  }
  return p;
}

// Reduced records hold numbers, texts and bytes only (the generator refuses anything else there).
template <const auto& kFields, size_t I>
[[gnu::always_inline]] inline char* FieldEncodeForward(const char* m, char* p) {
  constexpr const FieldInfo& f = kFields[I];
  constexpr uint32_t key = f.key;
  constexpr uint32_t k = f.key_size;
  constexpr Kind kind = f.kind;
  if constexpr (IsVarintKind(kind)) {
    if (uint64_t v = VarintOf<kind>(m, f.offset)) p = PutVarintForward(PutKeyForward<key, k>(p), v);
  } else {
    static_assert(kind == Kind::kString || kind == Kind::kBytes);
    if (std::string_view s = TextOf<kind>(m, f.offset); !s.empty()) p = PutTextForward<key, k>(p, s);
  }
  return p;
}

// The unknown bytes at kUnknown; none for a reduced record.
template <uint32_t kUnknown>
[[gnu::always_inline]] inline std::string_view UnknownAt(const char* m) {
  if constexpr (kUnknown == kNoUnknown) {
    return {};
  } else {
    return At<std::string>(m, kUnknown);
  }
}

template <const auto& kFields, uint32_t kUnknown, size_t... I>
[[gnu::always_inline]] inline size_t SumFields(const char* m, std::index_sequence<I...>) {
  return (UnknownAt<kUnknown>(m).size() + ... + FieldSize<kFields, I>(m));
}

template <const auto& kFields, uint32_t kUnknown, size_t... I>
[[gnu::always_inline]] inline char* EncodeEach(const char* m, char* p, std::index_sequence<I...>) {
  // The last field first, so that the bytes come out in field-number order; unknown fields last.
  p = PutBytes(p, UnknownAt<kUnknown>(m));
  ((p = FieldEncode<kFields, sizeof...(I) - 1 - I>(m, p)), ...);
  return p;
}

template <const auto& kFields, size_t... I>
[[gnu::always_inline]] inline char* EncodeEachForward(const char* m, char* p, std::index_sequence<I...>) {
  ((p = FieldEncodeForward<kFields, I>(m, p)), ...);
  return p;
}

// The encoded size of the record at msg (not null) whose field table is kFields and whose
// unknown fields are at kUnknown (kNoUnknown: it has none).
template <const auto& kFields, uint32_t kUnknown>
size_t SizeOfFields(const void* msg) {
  return SumFields<kFields, kUnknown>(static_cast<const char*>(msg), std::make_index_sequence<std::size(kFields)>());
}

// Writes the record at msg so that its SizeOfFields bytes end at end; returns the first byte.
template <const auto& kFields, uint32_t kUnknown>
char* EncodeFields(const void* msg, char* end) {
  return EncodeEach<kFields, kUnknown>(static_cast<const char*>(msg), end,
                                       std::make_index_sequence<std::size(kFields)>());
}

// Writes the reduced record at msg from begin onwards (the bytes EncodeFields writes); returns
// the end.
template <const auto& kFields>
char* EncodeFieldsForward(const void* msg, char* begin) {
  return EncodeEachForward<kFields>(static_cast<const char*>(msg), begin,
                                    std::make_index_sequence<std::size(kFields)>());
}

}  // namespace dov::internal
