// The encoded size of a record, worked out from its field table at compile time.
//
// Each generated file instantiates SizeOfFields over the constant field table of each of its
// records (SizeOf<T> in the generated code). The compiler unrolls the walk over the table: every
// offset, key size and kind is a constant, so a field costs what hand-written code would cost,
// while the codec itself stays written once here. Held records are reached through their own
// SizeOf<T>, a direct call (inlined within one file).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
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
inline size_t SizeVarint(uint64_t v) {
  return ((static_cast<uint32_t>(std::countl_zero(v | 1)) ^ 63) * 9 + 73) >> 6;
}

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

// The field table of a record without fields.
inline constexpr std::array<FieldInfo, 0> kNoFields{};

template <const auto& kFields, size_t I>
[[gnu::always_inline]] inline size_t FieldSize(const char* m) {
  constexpr const FieldInfo& f = kFields[I];
  constexpr uint32_t k = f.key_size;
  constexpr Kind kind = f.kind;
  if constexpr (kind == Kind::kInt64 || kind == Kind::kUint64) {
    uint64_t v = At<uint64_t>(m, f.offset);
    return v ? KeyAndVarint<k>(v) : 0;
  } else if constexpr (kind == Kind::kInt32 || kind == Kind::kEnum) {
    // Sign-extended: a negative value takes ten bytes.
    int64_t v = At<int32_t>(m, f.offset);
    return v ? KeyAndVarint<k>(static_cast<uint64_t>(v)) : 0;
  } else if constexpr (kind == Kind::kUint32) {
    uint32_t v = At<uint32_t>(m, f.offset);
    return v ? KeyAndVarint<k>(v) : 0;
  } else if constexpr (kind == Kind::kBool) {
    return At<bool>(m, f.offset) ? k + 1 : 0;
  } else if constexpr (kind == Kind::kString || kind == Kind::kBytes) {
    size_t len = At<std::string>(m, f.offset).size();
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
    const auto* map = At<Box<std::map<std::string, std::string>>>(m, f.offset).get();
    if (!map) return 0;
    size_t n = 0;
    for (const auto& [key, value] : *map) n += Delimited<k>(EntrySize(key, value));
    return n;
  }
}

template <const auto& kFields, uint32_t kUnknown, size_t... I>
[[gnu::always_inline]] inline size_t SumFields(const char* m, std::index_sequence<I...>) {
  return (At<std::string>(m, kUnknown).size() + ... + FieldSize<kFields, I>(m));
}

// The encoded size of the record at msg (not null) whose field table is kFields and whose
// unknown fields are at kUnknown.
template <const auto& kFields, uint32_t kUnknown>
size_t SizeOfFields(const void* msg) {
  return SumFields<kFields, kUnknown>(static_cast<const char*>(msg),
                                      std::make_index_sequence<std::size(kFields)>());
}

}  // namespace dov::internal
