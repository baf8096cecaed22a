// protoc-gen-dov: the protoc plugin that writes the data-model code of src/lib/dov.
//
// For each schema file x.proto it writes x.pb.h and x.pb.cc: the enumerations with their name and
// value tables, the record structs, the field tables that drive the shared codec (with the
// codec's Size and Encode instantiated over each record's table), the file's error values, its
// gzip-compressed descriptor and its start-up functions (tables, then registration). A file may
// switch its records to another shape of the same codec with a comment line (FileSwitches).
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/unknown_field_set.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pb = google::protobuf;

namespace {

// Option numbers of dovgen.proto.
constexpr int kOptEncoderAll = 63017;
constexpr int kOptDecoderAll = 63018;
constexpr int kOptSizerAll = 63020;
constexpr int kOptImportRuntime = 63027;
constexpr int kOptRecordName = 65004;

// Record field names that would meet an operation of the record get a trailing underscore.
const std::set<std::string> kOperationNames = {"Reset",     "String",    "ProtoMessage",         "Descriptor",
                                               "Marshal",   "MarshalTo", "MarshalToSizedBuffer", "Size",
                                               "Unmarshal", "ProtoSize"};

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// CamelCase of a schema name: an underscore before a lower-case letter goes and the letter is
// raised; other underscores stay; a leading underscore becomes X.
std::string CamelCase(const std::string& s) {
  std::string t;
  size_t i = 0;
  if (!s.empty() && s[0] == '_') {
    t += 'X';
    i = 1;
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c == '_' && i + 1 < s.size() && IsLower(s[i + 1])) continue;
    if (IsDigit(c)) {
      t += c;
      continue;
    }
    if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
    t += c;
    while (i + 1 < s.size() && IsLower(s[i + 1])) t += s[++i];
  }
  return t;
}

std::optional<std::string> RecordNameOption(const pb::FieldDescriptor* f) {
  const pb::FieldOptions& o = f->options();
  const pb::UnknownFieldSet& u = o.GetReflection()->GetUnknownFields(o);
  std::optional<std::string> name;
  for (int i = 0; i < u.field_count(); i++) {
    const pb::UnknownField& uf = u.field(i);
    if (uf.number() == kOptRecordName && uf.type() == pb::UnknownField::TYPE_LENGTH_DELIMITED) {
      name = uf.length_delimited();
    }
  }
  return name;
}

std::string FieldName(const pb::FieldDescriptor* f) {
  std::string n = RecordNameOption(f).value_or(CamelCase(f->name()));
  if (kOperationNames.count(n)) n += "_";
  return n;
}

std::string MsgName(const pb::Descriptor* d) {
  return d->containing_type() ? MsgName(d->containing_type()) + "_" + d->name() : d->name();
}

std::string EnumName(const pb::EnumDescriptor* e) {
  return e->containing_type() ? MsgName(e->containing_type()) + "_" + e->name() : e->name();
}

std::string EnumConst(const pb::EnumValueDescriptor* v) {
  const pb::EnumDescriptor* e = v->type();
  std::string prefix = e->containing_type() ? MsgName(e->containing_type()) : e->name();
  return prefix + "_" + v->name();
}

std::string BaseName(const std::string& file) {
  std::string b = file;
  if (auto slash = b.rfind('/'); slash != std::string::npos) b = b.substr(slash + 1);
  if (b.size() > 6 && b.substr(b.size() - 6) == ".proto") b.resize(b.size() - 6);
  return b;
}

// The file part of generated names: delayed_job gives DelayedJob.
std::string FileCamel(const std::string& file) { return CamelCase(BaseName(file)); }

// An identifier for the file's start-up functions: delayed_job.
std::string FileIdent(const std::string& file) {
  std::string b = BaseName(file);
  for (char& c : b) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return b;
}

std::string CQuote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool IsStringMap(const pb::FieldDescriptor* f) {
  if (!f->is_map()) return false;
  const pb::Descriptor* e = f->message_type();
  return e->field(0)->type() == pb::FieldDescriptor::TYPE_STRING &&
         e->field(1)->type() == pb::FieldDescriptor::TYPE_STRING;
}

struct FieldPlan {
  const pb::FieldDescriptor* f;
  std::string name;
  std::string kind;
  int wire;
  std::string cpp_type;
  std::string getter_type;
  std::string getter_body;  // expression over m (non-null)
  std::string zero;         // getter value of an absent record
};

std::optional<FieldPlan> PlanField(const pb::FieldDescriptor* f, std::string* error) {
  FieldPlan p;
  p.f = f;
  p.name = FieldName(f);
  p.getter_body = "m->" + p.name;
  using FD = pb::FieldDescriptor;
  auto scalar = [&](const char* kind, const char* type, const char* zero) {
    p.kind = kind;
    p.wire = 0;
    p.cpp_type = type;
    p.getter_type = type;
    p.zero = zero;
  };
  auto delimited = [&](const char* kind, const std::string& type) {
    p.kind = kind;
    p.wire = 2;
    p.cpp_type = type;
    p.getter_type = "const " + type + "&";
    p.zero = "::dov::internal::EmptyOf<" + type + ">()";
  };
  if (f->is_repeated()) {
    if (IsStringMap(f)) {
      p.kind = "kStringMap";
      p.wire = 2;
      p.cpp_type = "::dov::Box<std::map<std::string, std::string>>";
      p.getter_type = "const std::map<std::string, std::string>*";
      p.getter_body = "m->" + p.name + ".get()";
      p.zero = "nullptr";
      return p;
    }
    if (f->is_map()) {
      *error = "field " + f->full_name() + ": only maps from string to string are supported";
      return std::nullopt;
    }
    p.wire = 2;
    if (f->type() == FD::TYPE_MESSAGE) {
      p.kind = "kMessageList";
      p.cpp_type = "std::vector<::dov::" + MsgName(f->message_type()) + ">";
    } else if (f->type() == FD::TYPE_STRING || f->type() == FD::TYPE_BYTES) {
      p.kind = f->type() == FD::TYPE_STRING ? "kStringList" : "kBytesList";
      p.cpp_type = "std::vector<std::string>";
    } else {
      *error = "field " + f->full_name() + ": repeated scalars are not supported";
      return std::nullopt;
    }
    p.getter_type = "const " + p.cpp_type + "&";
    p.zero = "::dov::internal::EmptyOf<" + p.cpp_type + ">()";
    return p;
  }
  switch (f->type()) {
    case FD::TYPE_INT64: scalar("kInt64", "int64_t", "0"); break;
    case FD::TYPE_UINT64: scalar("kUint64", "uint64_t", "0"); break;
    case FD::TYPE_INT32: scalar("kInt32", "int32_t", "0"); break;
    case FD::TYPE_UINT32: scalar("kUint32", "uint32_t", "0"); break;
    case FD::TYPE_BOOL: scalar("kBool", "bool", "false"); break;
    case FD::TYPE_ENUM: {
      std::string t = "::dov::" + EnumName(f->enum_type());
      p.kind = "kEnum";
      p.wire = 0;
      p.cpp_type = t;
      p.getter_type = t;
      p.zero = t + "{}";
      break;
    }
    case FD::TYPE_STRING: delimited("kString", "std::string"); break;
    // Absent and present-but-empty bytes are different values.
    case FD::TYPE_BYTES: delimited("kBytes", "::dov::Bytes"); break;
    case FD::TYPE_MESSAGE: {
      std::string t = "::dov::" + MsgName(f->message_type());
      p.kind = "kMessage";
      p.wire = 2;
      p.cpp_type = "::dov::Box<" + t + ">";
      p.getter_type = "const " + t + "*";
      p.getter_body = "m->" + p.name + ".get()";
      p.zero = "nullptr";
      break;
    }
    default: *error = "field " + f->full_name() + ": type " + f->type_name() + " is not supported"; return std::nullopt;
  }
  return p;
}

int VarintSize(uint64_t v) {
  int n = 1;
  while (v >= 0x80) {
    v >>= 7;
    n++;
  }
  return n;
}

// Records of the file in registration order: each outer record followed by its nested records.
void CollectMessages(const pb::Descriptor* d, std::vector<const pb::Descriptor*>* out) {
  if (d->options().map_entry()) return;
  out->push_back(d);
  for (int i = 0; i < d->nested_type_count(); i++) CollectMessages(d->nested_type(i), out);
}

void CollectEnums(const pb::Descriptor* d, std::vector<const pb::EnumDescriptor*>* out) {
  for (int i = 0; i < d->enum_type_count(); i++) out->push_back(d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); i++) CollectEnums(d->nested_type(i), out);
}

bool HasOption(const pb::UnknownFieldSet& u, int number) {
  for (int i = 0; i < u.field_count(); i++) {
    if (u.field(i).number() == number) return true;
  }
  return false;
}

// The file's descriptor as protoc hands it over (no source info, JSON names kept), with the
// generator's file options present even where the file does not import their schema.
std::string DescriptorBytes(const pb::FileDescriptor* file) {
  pb::FileDescriptorProto proto;
  file->CopyTo(&proto);
  file->CopyJsonNameTo(&proto);
  pb::FileOptions* opts = proto.mutable_options();
  pb::UnknownFieldSet* u = opts->GetReflection()->MutableUnknownFields(opts);
  const std::pair<int, int> defaults[] = {
      {kOptEncoderAll, 1}, {kOptDecoderAll, 1}, {kOptSizerAll, 1}, {kOptImportRuntime, 0}};
  for (auto [number, value] : defaults) {
    if (!HasOption(*u, number)) u->AddVarint(number, value);
  }
  std::string out;
  proto.SerializeToString(&out);
  return out;
}

// Whether gz is one whole gzip stream of exactly `plain`. The registry takes the generated schemas
// without decompressing them at start-up: this check is done here, once, instead.
bool Gunzips(const std::string& gz, const std::string& plain) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  std::string out(plain.size() + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  bool whole = rc == Z_STREAM_END && zs.avail_in == 0 && zs.total_out == plain.size();
  inflateEnd(&zs);
  return whole && out.compare(0, plain.size(), plain) == 0;
}

bool Gzip(const std::string& in, std::string* out) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  out->resize(deflateBound(&zs, in.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out->data());
  zs.avail_out = static_cast<uInt>(out->size());
  int rc = deflate(&zs, Z_FINISH);
  out->resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END && Gunzips(*out, in);
}

// The generator's switches that a schema file sets for itself, as a comment line
// "dovgen: <switch>" (say above its syntax statement). They are not options: a file that sets one
// need not import dovgen.proto, and its descriptor stays as the schema declares it.
//   reduced_records: the records hold exactly their fields (no unknown bytes and no run-time
//     hooks), drop the fields they do not know when decoding, encode forwards from the start of
//     the buffer and size themselves as a 64-bit signed count; the file has no end-of-group
//     error value. Their fields are numbers, texts and bytes.
//   json_names: the file's enumerations travel in JSON by their names, through MarshalJSON and
//     UnmarshalJSON written by hand in lib/dov/types.cc. The header declares both beside each
//     enumeration, so that every file that can name one also sees its JSON form: JSON writers
//     find these functions by argument-dependent lookup, and one that missed them would write
//     numbers in its own copy of a template that the linker may keep for the whole program.
struct FileSwitches {
  bool reduced_records = false;
  bool json_names = false;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool ReadSwitches(const pb::FileDescriptor* file, FileSwitches* out, std::string* error) {
  pb::FileDescriptorProto proto;
  file->CopySourceCodeInfoTo(&proto);
  std::vector<std::string> comments;
  for (const auto& loc : proto.source_code_info().location()) {
    comments.push_back(loc.leading_comments());
    comments.push_back(loc.trailing_comments());
    for (const std::string& c : loc.leading_detached_comments()) comments.push_back(c);
  }
  for (const std::string& comment : comments) {
    std::stringstream lines(comment);
    for (std::string line; std::getline(lines, line);) {
      line = Trim(line);
      if (line.rfind("dovgen:", 0) != 0) continue;
      std::string name = Trim(line.substr(7));
      if (name == "reduced_records") {
        out->reduced_records = true;
      } else if (name == "json_names") {
        out->json_names = true;
      } else {
        *error = file->name() + ": unknown generator switch \"" + name + "\"";
        return false;
      }
    }
  }
  return true;
}

std::string HeaderName(const std::string& proto) { return "lib/dov/" + BaseName(proto) + ".pb.h"; }

bool IsOwnFile(const pb::FileDescriptor* f) { return f->package() == "dov"; }

class Generator : public pb::compiler::CodeGenerator {
 public:
  bool Generate(const pb::FileDescriptor* file, const std::string& parameter, pb::compiler::GeneratorContext* context,
                std::string* error) const override {
    if (!parameter.empty()) {
      *error = "protoc-gen-dov takes no parameter; a file sets its switches itself";
      return false;
    }
    FileSwitches switches;
    if (!ReadSwitches(file, &switches, error)) return false;
    const bool keep_unknown = !switches.reduced_records;
    if (file->package() != "dov") {
      *error = file->name() + ": the data model lives in package dov";
      return false;
    }
    std::vector<const pb::Descriptor*> messages;
    for (int i = 0; i < file->message_type_count(); i++) {
      CollectMessages(file->message_type(i), &messages);
    }
    std::vector<const pb::EnumDescriptor*> enums;
    for (int i = 0; i < file->enum_type_count(); i++) enums.push_back(file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); i++) CollectEnums(file->message_type(i), &enums);

    std::map<const pb::Descriptor*, std::vector<FieldPlan>> plans;
    for (const pb::Descriptor* d : messages) {
      std::vector<FieldPlan> fields;
      for (int i = 0; i < d->field_count(); i++) {
        if (d->field(i)->real_containing_oneof()) {
          *error = d->full_name() + ": oneof fields are not supported";
          return false;
        }
        auto p = PlanField(d->field(i), error);
        if (!p) return false;
        fields.push_back(*p);
      }
      if (!keep_unknown) {
        for (const FieldPlan& p : fields) {
          if (p.kind != "kString" && p.kind != "kBytes" && p.wire != 0) {
            *error = d->full_name() + "." + p.f->name() + ": reduced records hold numbers, texts and bytes only";
            return false;
          }
        }
      }
      std::sort(fields.begin(), fields.end(),
                [](const FieldPlan& a, const FieldPlan& b) { return a.f->number() < b.f->number(); });
      if (fields.size() >= 255 || (!fields.empty() && fields.back().f->number() > 4096)) {
        *error = d->full_name() + ": too many fields or field numbers too high";
        return false;
      }
      plans[d] = std::move(fields);
    }

    std::string gz;
    if (!Gzip(DescriptorBytes(file), &gz)) {
      *error = file->name() + ": compressing the descriptor failed";
      return false;
    }

    const std::string camel = FileCamel(file->name());
    const std::string ident = FileIdent(file->name());
    Write(context, BaseName(file->name()) + ".pb.h",
          Header(file, messages, enums, plans, camel, ident, keep_unknown, switches.json_names));
    Write(context, BaseName(file->name()) + ".pb.cc",
          Source(file, messages, enums, plans, camel, ident, gz, keep_unknown));
    return true;
  }

 private:
  static void Write(pb::compiler::GeneratorContext* context, const std::string& name, const std::string& text) {
    std::unique_ptr<pb::io::ZeroCopyOutputStream> out(context->Open(name));
    pb::io::Printer printer(out.get(), '$');
    printer.PrintRaw(text);
  }

  static std::string Header(const pb::FileDescriptor* file, const std::vector<const pb::Descriptor*>& messages,
                            const std::vector<const pb::EnumDescriptor*>& enums,
                            std::map<const pb::Descriptor*, std::vector<FieldPlan>>& plans, const std::string& camel,
                            const std::string& ident, bool keep_unknown, bool json_names) {
    std::ostringstream h;
    h << "// Generated by protoc-gen-dov from " << file->name() << ". Do not edit.\n"
      << "//\n";
    if (keep_unknown) {
      h << "// Records are plain structs with public fields in field-number order, then\n"
        << "// XXX_NoUnkeyedLiteral, XXX_unrecognized (raw bytes of unknown fields) and XXX_sizecache.\n";
    } else {
      h << "// Reduced records: plain structs that hold exactly their fields, in field-number order.\n"
        << "// Decoding drops the fields they do not know; MarshalTo writes forwards from the start of\n"
        << "// the buffer; there are no run-time hooks.\n";
    }
    h << "// A held record is a dov::Box (absent when empty), a list a std::vector, a text map a\n"
      << "// dov::Box of std::map, bytes a dov::Bytes. Each field F has two getters: the static, null-safe\n"
      << "// `T::GetF(const T* m)`, which gives the zero value for an absent record, and `m.GetF()`.\n"
      << "// The tables and error values below are filled by dov::Init() (lib/dov/init.h).\n"
      << "#pragma once\n\n"
      << "#include <cstdint>\n#include <functional>\n#include <map>\n#include <span>\n"
      << "#include <string>\n#include <string_view>\n#include <vector>\n\n"
      << "#include \"base/error.h\"\n#include \"lib/dov/runtime.h\"\n";
    for (int i = 0; i < file->dependency_count(); i++) {
      const pb::FileDescriptor* dep = file->dependency(i);
      if (IsOwnFile(dep)) h << "#include \"" << HeaderName(dep->name()) << "\"\n";
    }
    h << "\nnamespace dov {\n\n";

    for (const pb::EnumDescriptor* e : enums) {
      std::string n = EnumName(e);
      h << "enum " << n << " : int32_t {\n";
      for (int i = 0; i < e->value_count(); i++) {
        h << "  " << EnumConst(e->value(i)) << " = " << e->value(i)->number() << ",\n";
      }
      h << "};\n"
        << "extern std::map<int32_t, std::string> " << n << "_name;\n"
        << "extern std::map<std::string, int32_t, std::less<>> " << n << "_value;\n"
        << "// The value's name, or its decimal digits when the name table has none.\n"
        << "std::string String(" << n << " v);\n"
        << "::dov::DescriptorPath EnumDescriptor(" << n << ");\n";
      if (json_names) {
        h << "// Its name as a JSON string, and back (lib/dov/types.h tells the rules).\n"
          << "std::string MarshalJSON(" << n << " v);\n"
          << "base::Status UnmarshalJSON(std::string_view json, " << n << "* out);\n";
      }
      h << "\n";
    }

    h << "// Decoding error values of " << file->name() << ", compared by identity.\n"
      << "extern ::dov::ErrorValue ErrInvalidLength" << camel << ";\n"
      << "extern ::dov::ErrorValue ErrIntOverflow" << camel << ";\n";
    if (keep_unknown) h << "extern ::dov::ErrorValue ErrUnexpectedEndOfGroup" << camel << ";\n";
    h << "// The length of the one field, key included, at the start of data.\n"
      << "base::Result<int64_t> skip" << camel << "(std::string_view data);\n\n";

    for (const pb::Descriptor* d : messages) h << "struct " << MsgName(d) << ";\n";
    if (!messages.empty()) h << "\n";

    // Declared before the records, whose inline members call them.
    h << "namespace internal {\n"
      << "extern const FileInfo kFile_" << ident << ";\n";
    for (const pb::Descriptor* d : messages) {
      h << "template <>\nsize_t SizeOf<" << MsgName(d) << ">(const void* msg);\n"
        << "template <>\nchar* EncodeOf<" << MsgName(d) << ">(const void* msg, char* end);\n";
      if (!keep_unknown) {
        h << "template <>\nchar* EncodeForwardOf<" << MsgName(d) << ">(const void* msg, char* begin);\n";
      }
    }
    h << "void InitTables_" << ident << "();\n"
      << "base::Status Register_" << ident << "();\n"
      << "}  // namespace internal\n\n";

    for (const pb::Descriptor* d : messages) {
      std::string n = MsgName(d);
      h << "struct " << n << " {\n";
      for (const FieldPlan& p : plans[d]) {
        h << "  " << p.cpp_type << " " << p.name;
        if (p.kind == "kEnum" || p.wire == 0) h << "{}";
        h << ";\n";
      }
      if (keep_unknown) {
        h << "  [[no_unique_address]] ::dov::NoUnkeyedLiteral XXX_NoUnkeyedLiteral;\n"
          << "  std::string XXX_unrecognized;\n"
          << "  int32_t XXX_sizecache = 0;\n";
      }
      // The operations forward to the shared codec over kInfo: one-liners, inline here, so that
      // the generated source holds tables and nothing per record but Size and Encode.
      h << "\n  static const ::dov::internal::MessageInfo kInfo;\n\n"
        << "  void Reset() { *this = " << n << "(); }\n"
        << "  std::string String() const { return ::dov::internal::Text(kInfo, this); }\n"
        << "  void ProtoMessage() const {}\n"
        << "  ::dov::DescriptorPath Descriptor() const { return ::dov::internal::DescriptorOf(kInfo); }\n"
        << "  base::Result<std::string> Marshal() const { return ::dov::internal::Marshal(kInfo, this); }\n";
      if (keep_unknown) {
        h << "  // Encodes into the first Size() bytes of buf; a shorter buf is an error.\n"
          << "  base::Result<size_t> MarshalTo(std::span<char> buf) const {\n"
          << "    return ::dov::internal::MarshalTo(kInfo, this, buf);\n  }\n"
          << "  // Encodes so that the bytes end exactly at the end of buf; a shorter buf is an error.\n"
          << "  base::Result<size_t> MarshalToSizedBuffer(std::span<char> buf) const {\n"
          << "    return ::dov::internal::MarshalToSizedBuffer(kInfo, this, buf);\n  }\n"
          << "  size_t Size() const { return ::dov::internal::SizeOf<" << n << ">(this); }\n";
      } else {
        h << "  // Encodes forwards into the first Size() bytes of buf; a shorter buf is an error and\n"
          << "  // nothing is written.\n"
          << "  base::Result<size_t> MarshalTo(std::span<char> buf) const {\n"
          << "    return ::dov::internal::MarshalTo(kInfo, this, buf);\n  }\n"
          << "  int64_t Size() const {\n"
          << "    return static_cast<int64_t>(::dov::internal::SizeOf<" << n << ">(this));\n  }\n";
      }
      h << "  // Decodes data and merges it into this record.\n"
        << "  base::Status Unmarshal(std::string_view data) {\n"
        << "    return ::dov::internal::Decode(kInfo, this, data);\n  }\n";
      if (keep_unknown) {
        h << "  base::Status XXX_Unmarshal(std::string_view data) { return Unmarshal(data); }\n"
          << "  // Appends exactly Size() bytes to b and returns it.\n"
          << "  base::Result<std::string> XXX_Marshal(std::string b, bool /*deterministic*/) const {\n"
          << "    return ::dov::internal::AppendMarshal(kInfo, this, std::move(b));\n  }\n"
          << "  void XXX_Merge(const " << n << "& src) { ::dov::internal::Merge(kInfo, this, &src); }\n"
          << "  size_t XXX_Size() const { return Size(); }\n"
          << "  void XXX_DiscardUnknown() { ::dov::internal::DiscardUnknown(kInfo, this); }\n";
      }
      h << "  bool operator==(const " << n << "&) const = default;\n\n";
      for (const FieldPlan& p : plans[d]) {
        h << "  static " << p.getter_type << " Get" << p.name << "(const " << n << "* m) { return m ? " << p.getter_body
          << " : " << p.zero << "; }\n"
          << "  " << p.getter_type << " Get" << p.name << "() const { return Get" << p.name << "(this); }\n";
      }
      h << "};\n\n";
    }

    h << "}  // namespace dov\n";
    return h.str();
  }

  static std::string Source(const pb::FileDescriptor* file, const std::vector<const pb::Descriptor*>& messages,
                            const std::vector<const pb::EnumDescriptor*>& enums,
                            std::map<const pb::Descriptor*, std::vector<FieldPlan>>& plans, const std::string& camel,
                            const std::string& ident, const std::string& gz, bool keep_unknown) {
    const std::string end_of_group = keep_unknown ? "&ErrUnexpectedEndOfGroup" + camel : "nullptr";
    std::ostringstream s;
    s << "// Generated by protoc-gen-dov from " << file->name() << ". Do not edit.\n"
      << "#include \"" << HeaderName(file->name()) << "\"\n\n"
      << "#include <cstddef>\n\n#include \"lib/dov/registry.h\"\n#include \"lib/dov/codec.h\"\n\n"
      << "// The field tables take member offsets of records that hold library types.\n"
      << "#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"\n\n"
      << "namespace dov {\n\n";

    for (const pb::EnumDescriptor* e : enums) {
      std::string n = EnumName(e);
      std::vector<int> path;
      if (e->containing_type()) {
        path = {e->containing_type()->index(), e->index()};
      } else {
        path = {e->index()};
      }
      s << "std::map<int32_t, std::string> " << n << "_name;\n"
        << "std::map<std::string, int32_t, std::less<>> " << n << "_value;\n"
        << "std::string String(" << n << " v) { return internal::EnumString(" << n << "_name, v); }\n"
        << "::dov::DescriptorPath EnumDescriptor(" << n << ") {\n"
        << "  return {internal::kFile_" << ident << ".compressed(), {";
      for (size_t i = 0; i < path.size(); i++) s << (i ? ", " : "") << path[i];
      s << "}};\n}\n\n";
    }

    s << "ErrorValue ErrInvalidLength" << camel << ";\n"
      << "ErrorValue ErrIntOverflow" << camel << ";\n";
    if (keep_unknown) s << "ErrorValue ErrUnexpectedEndOfGroup" << camel << ";\n";
    s << "\nnamespace {\n\n"
      << "// The file's descriptor, gzip-compressed.\n"
      << "alignas(8) const unsigned char kDescriptorGz_" << ident << "[] = {";
    for (size_t i = 0; i < gz.size(); i++) {
      if (i % 16 == 0) s << "\n   ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02x,", static_cast<unsigned char>(gz[i]));
      s << buf;
    }
    s << "\n};\n\n}  // namespace\n\n"
      << "namespace internal {\n"
      << "constinit const FileInfo kFile_" << ident << " = {" << CQuote(file->name()) << ", kDescriptorGz_" << ident
      << ", sizeof kDescriptorGz_" << ident << ", &ErrInvalidLength" << camel << ", &ErrIntOverflow" << camel << ", "
      << end_of_group << ", " << (keep_unknown ? "true" : "false") << "};\n"
      << "}  // namespace internal\n\n"
      << "base::Result<int64_t> skip" << camel << "(std::string_view data) {\n"
      << "  return internal::Skip(internal::kFile_" << ident << ", data);\n}\n\n";

    for (const pb::Descriptor* d : messages) {
      std::string n = MsgName(d);
      const std::vector<FieldPlan>& fields = plans[d];
      s << "namespace {\n";
      if (!fields.empty()) {
        // constexpr: SizeOf and EncodeOf read the table at compile time.
        s << "constexpr internal::FieldInfo kFields_" << n << "[] = {\n";
        for (const FieldPlan& p : fields) {
          uint64_t key = (static_cast<uint64_t>(p.f->number()) << 3) | p.wire;
          std::string sub = "nullptr", sub_ops = "nullptr";
          if (p.kind == "kMessage" || p.kind == "kMessageList") {
            std::string t = "::dov::" + MsgName(p.f->message_type());
            sub = "&" + t + "::kInfo";
            sub_ops = "&internal::OpsOf<" + t + ">::kOps";
          }
          std::string names = "nullptr";
          if (p.kind == "kEnum") names = "&::dov::" + EnumName(p.f->enum_type()) + "_name";
          s << "    {" << p.f->number() << ", internal::Kind::" << p.kind << ", " << p.wire << ", " << VarintSize(key)
            << ", " << key << "u, offsetof(" << n << ", " << p.name << "), " << CQuote(p.name) << ", "
            << CQuote(p.f->name()) << ", " << sub << ", " << names << ", " << sub_ops << "},\n";
        }
        s << "};\n";
        int max = fields.back().f->number();
        s << "constexpr uint8_t kLookup_" << n << "[] = {";
        std::vector<int> lookup(max + 1, 0xff);
        for (size_t i = 0; i < fields.size(); i++) lookup[fields[i].f->number()] = static_cast<int>(i);
        for (int i = 0; i <= max; i++) {
          if (i % 24 == 0) s << "\n   ";
          s << " " << lookup[i] << ",";
        }
        s << "\n};\n";
      }
      std::vector<int> path;
      for (const pb::Descriptor* x = d; x; x = x->containing_type()) path.insert(path.begin(), x->index());
      s << "constexpr int kPath_" << n << "[] = {";
      for (size_t i = 0; i < path.size(); i++) s << (i ? ", " : "") << path[i];
      s << "};\n}  // namespace\n\n";

      // The codec's Size and Encode, instantiated over the table.
      const std::string table_name = fields.empty() ? "kNoFields" : "kFields_" + n;
      const std::string unknown = keep_unknown ? "offsetof(" + n + ", XXX_unrecognized)" : "internal::kNoUnknown";
      const std::string table = table_name + ", " + unknown;
      s << "template <>\nsize_t internal::SizeOf<" << n << ">(const void* m) {\n"
        << "  return SizeOfFields<" << table << ">(m);\n}\n"
        << "template <>\nchar* internal::EncodeOf<" << n << ">(const void* m, char* end) {\n"
        << "  return EncodeFields<" << table << ">(m, end);\n}\n";
      if (!keep_unknown) {
        s << "template <>\nchar* internal::EncodeForwardOf<" << n << ">(const void* m, char* begin) {\n"
          << "  return EncodeFieldsForward<" << table_name << ">(m, begin);\n}\n";
      }
      s << "\n";

      s << "constinit const internal::MessageInfo " << n << "::kInfo = {\n"
        << "    " << CQuote(d->name()) << ", " << CQuote(d->full_name()) << ", &internal::kFile_" << ident << ",\n";
      if (fields.empty()) {
        s << "    nullptr, 0, " << unknown << ", nullptr, 0,\n";
      } else {
        s << "    kFields_" << n << ", " << fields.size() << ", " << unknown << ", kLookup_" << n << ", "
          << fields.back().f->number() + 1 << ",\n";
      }
      s << "    kPath_" << n << ", " << path.size() << ", internal::OpsOf<" << n << ">::kOps, internal::OpsOf<" << n
        << ">::Reset, " << (keep_unknown ? "nullptr" : "internal::EncodeForwardOf<" + n + ">") << "};\n\n";
    }

    s << "namespace internal {\n\n"
      << "void InitTables_" << ident << "() {\n";
    for (const pb::EnumDescriptor* e : enums) {
      std::string n = EnumName(e);
      s << "  " << n << "_name = {";
      for (int i = 0; i < e->value_count(); i++) {
        s << (i ? ", " : "") << "{" << e->value(i)->number() << ", " << CQuote(e->value(i)->name()) << "}";
      }
      s << "};\n  " << n << "_value = {";
      for (int i = 0; i < e->value_count(); i++) {
        s << (i ? ", " : "") << "{" << CQuote(e->value(i)->name()) << ", " << e->value(i)->number() << "}";
      }
      s << "};\n";
    }
    s << "  ErrInvalidLength" << camel << ".Set(\"proto: negative length found during unmarshaling\");\n"
      << "  ErrIntOverflow" << camel << ".Set(\"proto: integer overflow\");\n";
    if (keep_unknown) {
      s << "  ErrUnexpectedEndOfGroup" << camel << ".Set(\"proto: unexpected end of group\");\n";
    }
    s << "}\n\n"
      << "base::Status Register_" << ident << "() {\n";
    for (const pb::EnumDescriptor* e : enums) {
      std::string n = EnumName(e);
      s << "  ARV_CHECK(RegisterEnum(\"dov." << n << "\", &" << n << "_name, &" << n << "_value));\n";
    }
    for (const pb::Descriptor* d : messages) {
      s << "  ARV_CHECK(RegisterRecord(&" << MsgName(d) << "::kInfo));\n";
      for (const FieldPlan& p : plans[d]) {
        if (p.kind == "kStringMap") {
          s << "  ARV_CHECK(RegisterMapEntry(" << CQuote(p.f->message_type()->full_name()) << ", &" << MsgName(d)
            << "::kInfo, " << p.f->number() << "));\n";
        }
      }
    }
    s << "  ARV_CHECK(RegisterGeneratedFile(" << CQuote(file->name()) << ", kFile_" << ident << ".compressed()));\n"
      << "  return {};\n}\n\n"
      << "}  // namespace internal\n\n"
      << "}  // namespace dov\n";
    return s.str();
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  Generator generator;
  return pb::compiler::PluginMain(argc, argv, &generator);
}
