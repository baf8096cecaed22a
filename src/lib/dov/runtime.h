// The run time shared by every generated data-model file: the owning pointer of held records, the
// fixed error values, and the tables that drive the one codec (codec.cc) and the text form
// (text.cc). Generated code fills the tables; nothing here knows a particular record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dov {

// The untyped view of a Box: what the codec reads to reach a held record without knowing its type.
class BoxBase {
 public:
  const void* raw() const { return p_; }

 protected:
  constexpr BoxBase() = default;
  constexpr explicit BoxBase(void* p) : p_(p) {}
  void* p_ = nullptr;
};

// An owning, nullable pointer with value semantics: copying a Box copies the record it holds.
// A held record field is a Box; absent means "not set".
template <typename T>
class Box : public BoxBase {
 public:
  constexpr Box() = default;
  constexpr Box(std::nullptr_t) {}
  Box(T value) : BoxBase(new T(std::move(value))) {}
  Box(const Box& o) : BoxBase(o.p_ ? new T(*o.get()) : nullptr) {}
  Box(Box&& o) noexcept : BoxBase(std::exchange(o.p_, nullptr)) {}
  Box& operator=(const Box& o) {
    if (this != &o) reset(o.p_ ? new T(*o.get()) : nullptr);
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) reset(static_cast<T*>(std::exchange(o.p_, nullptr)));
    return *this;
  }
  Box& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  ~Box() { delete get(); }

  T* get() const { return static_cast<T*>(p_); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return p_ != nullptr; }

  // The held record, created empty first when absent.
  T& Mutable() {
    if (!p_) p_ = new T();
    return *get();
  }
  void reset(T* p = nullptr) { delete static_cast<T*>(std::exchange(p_, p)); }

  // Deep comparison: both absent, or both present and equal.
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return *a.get() == *b.get();
  }
  friend bool operator==(const Box& a, std::nullptr_t) { return a.p_ == nullptr; }
};

// The text-to-text map of compiler facts that an Asset carries (absent when its Box is empty).
using CompilerInfo = std::map<std::string, std::string>;

// A bytes field: absent (nullopt) or present, and then possibly empty. Decoding a field of length
// 0 leaves it present and empty; absent and empty both encode to nothing.
using Bytes = std::optional<std::string>;

// The marker member that every record carries; it holds nothing.
struct NoUnkeyedLiteral {
  bool operator==(const NoUnkeyedLiteral&) const = default;
};

// A fixed error value, made once by Init and compared by identity afterwards.
class ErrorValue {
 public:
  constexpr ErrorValue() = default;
  void Set(std::string text) { e_.emplace(std::move(text)); }
  void Set(const base::Error& e) { e_.emplace(e); }
  bool ready() const { return e_.has_value(); }
  const base::Error& get() const { return *e_; }
  operator const base::Error&() const { return *e_; }

 private:
  std::optional<base::Error> e_;
};

// The one value for input that ends in the middle of a field, shared by every schema file.
extern ErrorValue ErrUnexpectedEOF;

// What Descriptor and EnumDescriptor give: the gzip-compressed schema of the file and the index path.
using DescriptorPath = std::pair<std::string_view, std::vector<int>>;

namespace internal {

enum class Kind : uint8_t {
  kInt64,
  kUint64,
  kInt32,
  kUint32,
  kBool,
  kEnum,
  kString,
  kBytes,        // Bytes
  kMessage,      // Box<T>
  kMessageList,  // std::vector<T>
  kStringList,   // std::vector<std::string>
  kBytesList,    // std::vector<std::string>
  kStringMap,    // Box<std::map<std::string, std::string>>
};

struct FileInfo {
  const char* name;  // "model.proto"
  const unsigned char* gz;
  size_t gz_size;
  ErrorValue* invalid_length;
  ErrorValue* int_overflow;
  ErrorValue* end_of_group;  // null for a file without one
  // false: the file's records are reduced records. They hold exactly their fields (no unknown
  // bytes, no run-time hooks), drop the fields they do not know when decoding, and encode
  // forwards from the start of the buffer.
  bool keep_unknown;

  std::string_view compressed() const { return {reinterpret_cast<const char*>(gz), gz_size}; }
};

struct MessageInfo;

// The unknown_offset of a reduced record, which has no unknown bytes.
inline constexpr uint32_t kNoUnknown = UINT32_MAX;

// The encoded size of a record of type T, and its encoding of exactly that many bytes ending at
// `end` (returning the first byte written): each generated file gives them for its records, from
// their constant field tables (lib/dov/codec.h).
template <typename T>
size_t SizeOf(const void* msg);
template <typename T>
char* EncodeOf(const void* msg, char* end);
// The same bytes written forwards from `begin` (returning the end): the encoder of reduced records.
template <typename T>
char* EncodeForwardOf(const void* msg, char* begin);

// Type-bound operations of one record type, over untyped pointers.
struct MessageOps {
  void* (*create)();
  void (*destroy)(void*);
  void* (*box_mutable)(void* box);          // Box<T>: the held record, created when absent
  const void* (*box_get)(const void* box);  // Box<T>: the held record or null
  void* (*list_add)(void* list);            // std::vector<T>: a new empty element
  size_t (*list_size)(const void* list);
  const void* (*list_at)(const void* list, size_t i);
  void* (*list_at_mut)(void* list, size_t i);
  const void* (*list_data)(const void* list);   // std::vector<T>: the first element
  size_t size;                                  // sizeof(T): the step between list elements
  size_t (*encoded_size)(const void* msg);      // SizeOf<T>
  char* (*encode)(const void* msg, char* end);  // EncodeOf<T>
};

struct FieldInfo {
  int32_t number;
  Kind kind;
  uint8_t wire_type;
  uint8_t key_size;
  uint32_t key;
  uint32_t offset;
  const char* name;                                  // the record field name, as the error texts give it
  const char* schema_name;                           // the schema name, as the text form gives it
  const MessageInfo* sub;                            // the held record's table (message kinds)
  const std::map<int32_t, std::string>* enum_names;  // for the text form (enumerations)
  const MessageOps* sub_ops;                         // the held record's operations, constant for SizeOf and EncodeOf
};

struct MessageInfo {
  const char* name;       // the inner name, as the error texts give it ("Req")
  const char* full_name;  // the registered name ("dov.AccountsCreate.Req")
  const FileInfo* file;
  const FieldInfo* fields;  // ascending field numbers
  uint32_t field_count;
  uint32_t unknown_offset;  // of XXX_unrecognized; kNoUnknown for a reduced record
  const uint8_t* lookup;    // field number -> index into fields, 0xff for none
  uint32_t lookup_size;
  const int* path;  // descriptor index path
  uint32_t path_size;
  MessageOps ops;
  void (*reset)(void*);
  // A reduced record's own encoder (EncodeForwardOf<T>), which Marshal and MarshalTo use; null
  // for the records that keep unknown fields.
  char* (*encode_forward)(const void* msg, char* begin);

  // The record's unknown bytes, or null for a reduced record.
  std::string* Unknown(void* msg) const {
    if (unknown_offset == kNoUnknown) return nullptr;
    return reinterpret_cast<std::string*>(static_cast<char*>(msg) + unknown_offset);
  }
  const std::string* Unknown(const void* msg) const {
    if (unknown_offset == kNoUnknown) return nullptr;
    return reinterpret_cast<const std::string*>(static_cast<const char*>(msg) + unknown_offset);
  }

  const FieldInfo* Find(int32_t number) const {
    if (number >= 0 && static_cast<uint32_t>(number) < lookup_size) {
      uint8_t i = lookup[number];
      return i == 0xff ? nullptr : &fields[i];
    }
    return nullptr;
  }
};

template <typename T>
struct OpsOf {
  static void* Create() { return new T(); }
  static void Destroy(void* p) { delete static_cast<T*>(p); }
  static void* BoxMutable(void* b) { return &static_cast<Box<T>*>(b)->Mutable(); }
  static const void* BoxGet(const void* b) { return static_cast<const Box<T>*>(b)->get(); }
  static void* ListAdd(void* l) { return &static_cast<std::vector<T>*>(l)->emplace_back(); }
  static size_t ListSize(const void* l) { return static_cast<const std::vector<T>*>(l)->size(); }
  static const void* ListAt(const void* l, size_t i) { return &(*static_cast<const std::vector<T>*>(l))[i]; }
  static void* ListAtMut(void* l, size_t i) { return &(*static_cast<std::vector<T>*>(l))[i]; }
  static const void* ListData(const void* l) { return static_cast<const std::vector<T>*>(l)->data(); }
  static void Reset(void* p) { *static_cast<T*>(p) = T(); }
  static constexpr MessageOps kOps = {Create, Destroy,   BoxMutable, BoxGet,    ListAdd,   ListSize,
                                      ListAt, ListAtMut, ListData,   sizeof(T), SizeOf<T>, EncodeOf<T>};
};

// The codec over the tables.
inline size_t Size(const MessageInfo& info, const void* msg) { return msg ? info.ops.encoded_size(msg) : 0; }
// Writes exactly `size` bytes (Size of msg) ending at `end`; returns the first byte written.
inline char* EncodeBackwards(const MessageInfo& info, const void* msg, char* end) { return info.ops.encode(msg, end); }
base::Status Decode(const MessageInfo& info, void* msg, std::string_view data);
// The length of the one field (key included) at the start of `data`.
base::Result<int64_t> Skip(const FileInfo& file, std::string_view data);
void DiscardUnknown(const MessageInfo& info, void* msg);
std::string Text(const MessageInfo& info, const void* msg);

// The family's operations, shared by every generated record.
base::Result<std::string> Marshal(const MessageInfo& info, const void* msg);
base::Result<size_t> MarshalToSizedBuffer(const MessageInfo& info, const void* msg, std::span<char> buf);
base::Result<size_t> MarshalTo(const MessageInfo& info, const void* msg, std::span<char> buf);
base::Result<std::string> AppendMarshal(const MessageInfo& info, const void* msg, std::string b);
void Merge(const MessageInfo& info, void* dst, const void* src);
DescriptorPath DescriptorOf(const MessageInfo& info);

// The text form of an enumeration value: its name, or its decimal digits.
std::string EnumString(const std::map<int32_t, std::string>& names, int32_t v);

template <typename T>
const T& EmptyOf() {
  static const T kEmpty{};
  return kEmpty;
}

}  // namespace internal
}  // namespace dov
