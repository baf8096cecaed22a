// The data model checked against libprotobuf, the reference implementation of the wire format.
//
// 1. Every registered schema decompresses, matches what protoc makes of the .proto source, builds
//    into a descriptor pool, and agrees with the generated tables (records, fields, numbers, types,
//    JSON names, record field names, enumerations, services).
// 2. Random records encoded by our codec parse with DynamicMessage and reserialise
//    (deterministically) to the same bytes, and the other way round; the reduced records, which
//    drop unknown fields, against libprotobuf's encoding with those fields cleared.
// 3. Lengths near the largest position, in map entries, unknown fields, groups and held records,
//    alone and inside every record that holds an Asset: both refuse the same inputs.
//
// Left out on purpose, because there our codec deliberately differs from libprotobuf:
// - a known field that arrives with another wire type (an error here, an unknown field there);
// - groups whose end key names another field number, and groups nested deeper than libprotobuf
//   allows (we count depth without recursing);
// - over-long (non-canonical) varints inside unknown fields, which libprotobuf re-encodes;
// - field numbers of 2^29 and more (libprotobuf refuses them);
// - text fields that are not UTF-8 (we keep bytes as they are; proto3 parsing refuses them);
// - the leniencies of map entries (key or value of any wire type, extra fields dropped);
// - every error text.
#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/wire_format_lite.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "base/format.h"
#include "lib/dov/init.h"
#include "lib/dov/registry.h"
#include "testsupport/random_record.h"

namespace dov {
namespace {

namespace gp = google::protobuf;
using internal::FieldInfo;
using internal::Kind;
using internal::MessageInfo;
using testsupport::Rng;

// Underscores dropped and the letter after each upper-cased: with upper_first the record field
// name the generator derives (CamelCase), without it protoc's JSON name.
std::string Camel(const std::string& name, bool upper_first) {
  std::string out;
  bool up = upper_first;
  for (char c : name) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

// Option 65004 of a field, if set. The option schema is not linked in, so it is an unknown field.
std::string RecordNameOption(const gp::FieldDescriptor* fd) {
  const gp::UnknownFieldSet& u = fd->options().GetReflection()->GetUnknownFields(fd->options());
  for (int i = 0; i < u.field_count(); i++) {
    if (u.field(i).number() == 65004 && u.field(i).type() == gp::UnknownField::TYPE_LENGTH_DELIMITED) {
      return u.field(i).length_delimited();
    }
  }
  return "";
}

gp::FileDescriptorProto Registered(const SchemaFile& f) {
  auto raw = Gunzip(f.gzipped);
  EXPECT_TRUE(raw) << f.name;
  gp::FileDescriptorProto p;
  EXPECT_TRUE(raw && p.ParseFromString(*raw)) << f.name;
  return p;
}

// The option schema the files import, as a descriptor of its own.
gp::FileDescriptorProto OptionSchema() {
  gp::FileDescriptorProto p;
  p.set_name("dovgen.proto");
  p.set_package("dovgen");
  p.add_dependency("google/protobuf/descriptor.proto");
  auto add = [&](const char* name, int number, const char* extendee, gp::FieldDescriptorProto::Type t) {
    auto* e = p.add_extension();
    e->set_name(name);
    e->set_number(number);
    e->set_label(gp::FieldDescriptorProto::LABEL_OPTIONAL);
    e->set_type(t);
    e->set_extendee(extendee);
  };
  add("encoder_all", 63017, ".google.protobuf.FileOptions", gp::FieldDescriptorProto::TYPE_BOOL);
  add("decoder_all", 63018, ".google.protobuf.FileOptions", gp::FieldDescriptorProto::TYPE_BOOL);
  add("sizer_all", 63020, ".google.protobuf.FileOptions", gp::FieldDescriptorProto::TYPE_BOOL);
  add("import_runtime", 63027, ".google.protobuf.FileOptions", gp::FieldDescriptorProto::TYPE_BOOL);
  add("record_name", 65004, ".google.protobuf.FieldOptions", gp::FieldDescriptorProto::TYPE_STRING);
  return p;
}

// All registered schemas built into one pool, each after the files it imports (registration
// order puts a file before its imports).
class Schemas {
 public:
  Schemas() {
    gp::FileDescriptorProto d;
    gp::FileDescriptorProto::descriptor()->file()->CopyTo(&d);
    EXPECT_NE(pool_.BuildFile(d), nullptr);
    EXPECT_NE(pool_.BuildFile(OptionSchema()), nullptr);
    for (const SchemaFile& f : Files()) protos_[f.name] = Registered(f);
    for (const SchemaFile& f : Files()) Build(f.name);
  }

  const gp::DescriptorPool& pool() const { return pool_; }
  const gp::FileDescriptorProto& proto(const std::string& name) { return protos_[name]; }
  gp::DynamicMessageFactory& factory() { return factory_; }

 private:
  const gp::FileDescriptor* Build(const std::string& name) {
    if (auto* fd = pool_.FindFileByName(name)) return fd;
    auto it = protos_.find(name);
    if (it == protos_.end()) {
      ADD_FAILURE() << "import " << name << " is not registered";
      return nullptr;
    }
    for (const std::string& dep : it->second.dependency()) Build(dep);
    const gp::FileDescriptor* fd = pool_.BuildFile(it->second);
    EXPECT_NE(fd, nullptr) << name;
    return fd;
  }

  gp::DescriptorPool pool_;
  std::map<std::string, gp::FileDescriptorProto> protos_;
  gp::DynamicMessageFactory factory_{&pool_};
};

class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Init()); }
};

class CollectErrors : public gp::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& file, int line, int column, const std::string& message) override {
    ADD_FAILURE() << file << ":" << line << ":" << column << ": " << message;
  }
};

// The registered bytes are the source's descriptor (no source info, JSON names filled in).
TEST_F(DiffTest, RegisteredSchemasAreTheSource) {
  gp::compiler::DiskSourceTree tree;
  tree.MapPath("", DOV_PROTO_DIR);
  tree.MapPath("", PROTOBUF_INCLUDE_DIR);
  CollectErrors errors;
  gp::compiler::Importer importer(&tree, &errors);
  ASSERT_FALSE(Files().empty());
  for (const SchemaFile& f : Files()) {
    const gp::FileDescriptor* src = importer.Import(f.name);
    ASSERT_NE(src, nullptr) << f.name;
    gp::FileDescriptorProto want;
    src->CopyTo(&want);
    src->CopyJsonNameTo(&want);
    gp::FileDescriptorProto got = Registered(f);

    // Every file carries the generator's file options, whether its source sets them or not.
    gp::FileOptions opts = got.options();
    const gp::UnknownFieldSet& u = opts.GetReflection()->GetUnknownFields(opts);
    std::map<int, uint64_t> options;
    for (int i = 0; i < u.field_count(); i++) options[u.field(i).number()] = u.field(i).varint();
    EXPECT_EQ(options, (std::map<int, uint64_t>{{63017, 1}, {63018, 1}, {63020, 1}, {63027, 0}})) << f.name;
    EXPECT_EQ(got.syntax(), "proto3") << f.name;
    want.clear_options();
    got.clear_options();
    // Re-read both so that options of fields compare as the same unknown bytes.
    gp::FileDescriptorProto a, b;
    ASSERT_TRUE(a.ParseFromString(want.SerializeAsString()));
    ASSERT_TRUE(b.ParseFromString(got.SerializeAsString()));
    std::string diff;
    gp::util::MessageDifferencer d;
    d.ReportDifferencesToString(&diff);
    EXPECT_TRUE(d.Compare(a, b)) << f.name << ":\n" << diff;
  }
}

// How many service definitions each file declares (thirteen in all).
const std::map<std::string, int> kServices = {
    {"accounts.proto", 1}, {"apps.proto", 1},    {"assets.proto", 1},      {"builds.proto", 2},   {"channels.proto", 1},
    {"common.proto", 0},   {"creds.proto", 1},   {"delayed_job.proto", 1}, {"zezov.proto", 1},    {"limits.proto", 1},
    {"model.proto", 0},    {"patches.proto", 1}, {"publishings.proto", 1}, {"releases.proto", 1}, {"tasks.proto", 0},
};

// The registered name of an enumeration: a nested one joins its record's name and its own with an
// underscore ("dov.Provider_Name").
std::string EnumName(const gp::EnumDescriptor* e) {
  if (!e->containing_type()) return e->full_name();
  return e->containing_type()->full_name() + "_" + e->name();
}

void Flatten(const gp::Descriptor* d, std::vector<const gp::Descriptor*>* out) {
  if (d->options().map_entry()) return;
  out->push_back(d);
  for (int i = 0; i < d->nested_type_count(); i++) Flatten(d->nested_type(i), out);
}

void CheckField(const FieldInfo& f, const gp::FieldDescriptor* fd) {
  SCOPED_TRACE(fd->full_name());
  EXPECT_EQ(f.number, fd->number());
  EXPECT_STREQ(f.schema_name, fd->name().c_str());
  EXPECT_EQ(fd->json_name(), Camel(fd->name(), false));
  std::string want = RecordNameOption(fd);
  if (want.empty()) {
    want = Camel(fd->name(), true);
    if (want == "Size" || want == "String" || want == "Reset" || want == "Descriptor") want += "_";
  }
  EXPECT_EQ(f.name, want);

  using T = gp::FieldDescriptor;
  Kind kind;
  uint8_t wire = 2;
  bool repeated = fd->is_repeated();
  switch (fd->type()) {
    case T::TYPE_INT64:
      kind = Kind::kInt64;
      wire = 0;
      break;
    case T::TYPE_UINT64:
      kind = Kind::kUint64;
      wire = 0;
      break;
    case T::TYPE_INT32:
      kind = Kind::kInt32;
      wire = 0;
      break;
    case T::TYPE_UINT32:
      kind = Kind::kUint32;
      wire = 0;
      break;
    case T::TYPE_BOOL:
      kind = Kind::kBool;
      wire = 0;
      break;
    case T::TYPE_ENUM:
      kind = Kind::kEnum;
      wire = 0;
      break;
    case T::TYPE_STRING: kind = repeated ? Kind::kStringList : Kind::kString; break;
    case T::TYPE_BYTES: kind = repeated ? Kind::kBytesList : Kind::kBytes; break;
    case T::TYPE_MESSAGE:
      kind = fd->is_map() ? Kind::kStringMap : repeated ? Kind::kMessageList : Kind::kMessage;
      break;
    default: ADD_FAILURE() << "type the data model does not use: " << fd->type_name(); return;
  }
  if (wire == 0) {
    EXPECT_FALSE(repeated) << "packed lists are not part of the data model";
  }
  EXPECT_EQ(f.kind, kind);
  EXPECT_EQ(f.wire_type, wire);
  EXPECT_EQ(f.key, static_cast<uint32_t>(fd->number()) << 3 | wire);
  EXPECT_EQ(f.key_size, f.key < 0x80 ? 1 : f.key < 0x4000 ? 2 : 3);
  if (kind == Kind::kStringMap) {
    const gp::Descriptor* entry = fd->message_type();
    EXPECT_EQ(entry->field(0)->type(), T::TYPE_STRING);
    EXPECT_EQ(entry->field(1)->type(), T::TYPE_STRING);
    const MapEntryType* m = FindMapEntry(entry->full_name());
    ASSERT_NE(m, nullptr) << entry->full_name();
    EXPECT_EQ(m->field_number, fd->number());
  } else if (kind == Kind::kMessage || kind == Kind::kMessageList) {
    ASSERT_NE(f.sub, nullptr);
    EXPECT_EQ(f.sub->full_name, fd->message_type()->full_name());
  } else if (kind == Kind::kEnum) {
    const EnumType* e = FindEnum(EnumName(fd->enum_type()));
    ASSERT_NE(e, nullptr) << EnumName(fd->enum_type());
    EXPECT_EQ(f.enum_names, e->names);
  }
}

TEST_F(DiffTest, GeneratedTablesMatchTheSchemas) {
  Schemas schemas;
  std::vector<const gp::Descriptor*> all;
  std::vector<std::string> enums;
  int services = 0;
  for (const SchemaFile& f : Files()) {
    const gp::FileDescriptor* fd = schemas.pool().FindFileByName(f.name);
    ASSERT_NE(fd, nullptr) << f.name;
    EXPECT_EQ(fd->package(), "dov");
    for (int i = 0; i < fd->enum_type_count(); i++) enums.push_back(fd->enum_type(i)->full_name());
    for (int i = 0; i < fd->message_type_count(); i++) {
      const gp::Descriptor* d = fd->message_type(i);
      Flatten(d, &all);
      for (int j = 0; j < d->enum_type_count(); j++) enums.push_back(EnumName(d->enum_type(j)));
    }
    ASSERT_TRUE(kServices.count(f.name)) << f.name;
    EXPECT_EQ(fd->service_count(), kServices.at(f.name)) << f.name;
    services += fd->service_count();
    for (int i = 0; i < fd->service_count(); i++) {
      const gp::ServiceDescriptorProto& s = schemas.proto(f.name).service(i);
      for (const auto& m : s.method()) EXPECT_TRUE(m.has_options()) << s.name() << "." << m.name();
    }
  }
  if (Files().size() == kServices.size()) {
    EXPECT_EQ(services, 13);
  }

  // Records: the same set in the same (registration = declaration) order.
  ASSERT_EQ(Records().size(), all.size());
  for (size_t i = 0; i < all.size(); i++) {
    const gp::Descriptor* d = all[i];
    const MessageInfo& info = *Records()[i].info;
    SCOPED_TRACE(d->full_name());
    EXPECT_EQ(Records()[i].name, d->full_name());
    EXPECT_STREQ(info.full_name, d->full_name().c_str());
    EXPECT_STREQ(info.name, d->name().c_str());
    EXPECT_EQ(info.file->name, d->file()->name());
    std::vector<int> path;
    if (d->containing_type()) path.push_back(d->containing_type()->index());
    path.push_back(d->index());
    EXPECT_EQ(std::vector<int>(info.path, info.path + info.path_size), path);
    ASSERT_EQ(info.field_count, static_cast<uint32_t>(d->field_count()));
    // The tables list fields in ascending number order, as the schemas declare them.
    for (int j = 0; j < d->field_count(); j++) CheckField(info.fields[j], d->field(j));
    for (int n = 0; n < 64; n++) {
      EXPECT_EQ(info.Find(n) != nullptr, d->FindFieldByNumber(n) != nullptr) << n;
    }
  }

  // Enumerations: every schema value is in the tables, and nothing else but the aliases.
  ASSERT_EQ(Enums().size(), enums.size());
  for (size_t i = 0; i < enums.size(); i++) {
    const EnumType& e = Enums()[i];
    EXPECT_EQ(e.name, enums[i]);
    const gp::EnumDescriptor* ed = schemas.pool().FindEnumTypeByName(e.name);
    if (!ed) {
      std::string dotted = e.name;
      dotted[dotted.rfind('_')] = '.';
      ed = schemas.pool().FindEnumTypeByName(dotted);
    }
    ASSERT_NE(ed, nullptr) << e.name;
    std::set<int> numbers;
    for (int j = 0; j < ed->value_count(); j++) {
      const gp::EnumValueDescriptor* v = ed->value(j);
      numbers.insert(v->number());
      auto it = e.values->find(v->name());
      ASSERT_NE(it, e.values->end()) << v->full_name();
      EXPECT_EQ(it->second, v->number());
      bool renamed = e.name == "dov.Arch" && v->number() == 1;
      EXPECT_EQ(e.names->at(v->number()), renamed ? "386" : v->name());
    }
    EXPECT_EQ(e.names->size(), numbers.size()) << e.name;
    size_t aliases = e.name == "dov.Arch" || e.name == "dov.ArchiveFormat" ? 1 : 0;
    EXPECT_EQ(e.values->size(), static_cast<size_t>(ed->value_count()) + aliases) << e.name;
  }
}

// Random content for a DynamicMessage through reflection; unknown fields as our helper makes them.
void FillDynamic(gp::Message* m, Rng& rng, int depth) {
  const gp::Descriptor* d = m->GetDescriptor();
  const gp::Reflection* r = m->GetReflection();
  using C = gp::FieldDescriptor;
  for (int i = 0; i < d->field_count(); i++) {
    const C* fd = d->field(i);
    if (rng() % 100 < 35) continue;
    if (fd->is_map()) {
      std::set<std::string> keys;
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) keys.insert(testsupport::RandomUTF8(rng, 6));
      for (const std::string& key : keys) {
        gp::Message* e = r->AddMessage(m, fd);
        e->GetReflection()->SetString(e, e->GetDescriptor()->field(0), key);
        e->GetReflection()->SetString(e, e->GetDescriptor()->field(1), testsupport::RandomUTF8(rng));
      }
      continue;
    }
    if (fd->is_repeated()) {
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
        if (fd->cpp_type() == C::CPPTYPE_MESSAGE) {
          if (depth > 0) FillDynamic(r->AddMessage(m, fd), rng, depth - 1);
        } else {
          r->AddString(m, fd, testsupport::RandomUTF8(rng));
        }
      }
      continue;
    }
    switch (fd->cpp_type()) {
      case C::CPPTYPE_INT64: r->SetInt64(m, fd, testsupport::RandomInt64(rng)); break;
      case C::CPPTYPE_UINT64: r->SetUInt64(m, fd, static_cast<uint64_t>(testsupport::RandomInt64(rng))); break;
      case C::CPPTYPE_INT32: r->SetInt32(m, fd, static_cast<int32_t>(testsupport::RandomInt64(rng))); break;
      case C::CPPTYPE_UINT32: r->SetUInt32(m, fd, static_cast<uint32_t>(testsupport::RandomInt64(rng))); break;
      case C::CPPTYPE_BOOL: r->SetBool(m, fd, rng() % 2); break;
      case C::CPPTYPE_ENUM:
        r->SetEnumValue(m, fd, static_cast<int>(rng() % 2 ? rng() % 14 : testsupport::RandomInt64(rng)));
        break;
      case C::CPPTYPE_STRING:
        if (fd->type() == C::TYPE_BYTES) {
          std::string b(rng() % 12, '\0');
          for (char& c : b) c = static_cast<char>(rng());
          r->SetString(m, fd, b);
        } else {
          r->SetString(m, fd, testsupport::RandomUTF8(rng));
        }
        break;
      case C::CPPTYPE_MESSAGE:
        if (depth > 0) FillDynamic(r->MutableMessage(m, fd), rng, depth - 1);
        break;
      default: break;
    }
  }
  // Reduced records get unknown fields too: they must drop them.
  const MessageInfo& info = *FindRecord(d->full_name())->info;
  if (rng() % 100 < 40) {
    std::string bytes;
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
      bytes += testsupport::RandomUnknownField(info, rng);
    }
    gp::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    ASSERT_TRUE(r->MutableUnknownFields(m)->MergeFromCodedStream(&in));
  }
}

// libprotobuf has no record that drops unknown fields: clears them where ours drop them, in the
// reduced records only.
void DropUnknownOfReduced(gp::Message* m) {
  const gp::Descriptor* d = m->GetDescriptor();
  const gp::Reflection* r = m->GetReflection();
  if (!FindRecord(d->full_name())->info->file->keep_unknown) r->MutableUnknownFields(m)->Clear();
  for (int i = 0; i < d->field_count(); i++) {
    const gp::FieldDescriptor* fd = d->field(i);
    if (fd->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE || fd->is_map()) continue;
    if (fd->is_repeated()) {
      for (int j = 0; j < r->FieldSize(*m, fd); j++) DropUnknownOfReduced(r->MutableRepeatedMessage(m, fd, j));
    } else if (r->HasField(*m, fd)) {
      DropUnknownOfReduced(r->MutableMessage(m, fd));
    }
  }
}

std::string Deterministic(const gp::Message& m) {
  std::string out;
  {
    gp::io::StringOutputStream s(&out);
    gp::io::CodedOutputStream c(&s);
    c.SetSerializationDeterministic(true);
    m.SerializeToCodedStream(&c);
  }
  return out;
}

constexpr int kRounds = 300;

TEST_F(DiffTest, OurEncodingIsLibprotobufs) {
  Schemas schemas;
  Rng rng(20261215);
  for (const RecordType& t : Records()) {
    const gp::Descriptor* d = schemas.pool().FindMessageTypeByName(t.name);
    ASSERT_NE(d, nullptr) << t.name;
    const gp::Message* proto = schemas.factory().GetPrototype(d);
    for (int round = 0; round < kRounds; round++) {
      AnyRecord rec = t.New();
      testsupport::FillRandom(*t.info, rec.get(), rng);
      auto ours = rec.Marshal();
      ASSERT_TRUE(ours);
      ASSERT_EQ(ours->size(), rec.Size());
      std::unique_ptr<gp::Message> m(proto->New());
      ASSERT_TRUE(m->ParseFromString(*ours)) << t.name << " " << rec.String();
      ASSERT_EQ(Deterministic(*m), *ours) << t.name << " " << rec.String();
    }
  }
}

TEST_F(DiffTest, LibprotobufsEncodingDecodesAndReencodes) {
  Schemas schemas;
  Rng rng(4);
  for (const RecordType& t : Records()) {
    const gp::Descriptor* d = schemas.pool().FindMessageTypeByName(t.name);
    ASSERT_NE(d, nullptr) << t.name;
    const gp::Message* proto = schemas.factory().GetPrototype(d);
    for (int round = 0; round < kRounds; round++) {
      std::unique_ptr<gp::Message> m(proto->New());
      FillDynamic(m.get(), rng, 3);
      std::string bytes = Deterministic(*m);
      AnyRecord rec = t.New();
      ASSERT_TRUE(rec.Unmarshal(bytes)) << t.name << " " << m->ShortDebugString();
      auto again = rec.Marshal();
      ASSERT_TRUE(again);
      DropUnknownOfReduced(m.get());
      ASSERT_EQ(*again, Deterministic(*m)) << t.name << " " << m->ShortDebugString();
    }
  }
}

// A field's key, and a length-delimited field around a payload, as libprotobuf writes them.
std::string Tag(int number, gp::internal::WireFormatLite::WireType wire) {
  std::string out;
  {
    gp::io::StringOutputStream s(&out);
    gp::io::CodedOutputStream c(&s);
    c.WriteTag(gp::internal::WireFormatLite::MakeTag(number, wire));
  }
  return out;
}
std::string Delimited(int number, const std::string& payload) {
  std::string out = Tag(number, gp::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  {
    gp::io::StringOutputStream s(&out);
    gp::io::CodedOutputStream c(&s);
    c.WriteVarint64(payload.size());
  }
  return out + payload;
}

// The verdicts on lengths that reach the largest position: the nine-byte varint of 2^63 - 1 - d
// for small d, which overflows a position past d and otherwise runs past the input, against
// lengths that fit.
TEST_F(DiffTest, LengthsNearTheLargestPositionAreRefusedAlike) {
  Schemas schemas;
  using W = gp::internal::WireFormatLite;
  // The places a length can stand, each given the length's bytes and its payload.
  using Shape = std::function<std::string(const std::string&, const std::string&)>;
  auto entry = [](int number) {
    return [number](const std::string& len, const std::string& payload) {
      return Delimited(12, Tag(number, W::WIRETYPE_LENGTH_DELIMITED) + len + payload);
    };
  };
  struct Place {
    const char* record;
    Shape shape;
    bool fits;  // whether a small length there is valid for both (not a leniency of ours)
  };
  const Place places[] = {
      {"dov.Asset", entry(1), true},
      {"dov.Asset", entry(2), true},
      {"dov.Asset", entry(3), false},
      {"dov.Asset",
       [](const std::string& len, const std::string& payload) {
         return Delimited(12, Delimited(1, "k") + Tag(2, W::WIRETYPE_LENGTH_DELIMITED) + len + payload);
       },
       true},
      {"dov.Asset",
       [entry](const std::string& len, const std::string& payload) {
         return Delimited(2, "s") + Tag(1, W::WIRETYPE_VARINT) + "\x01" + entry(1)(len, payload);
       },
       true},
      {"dov.Asset",
       [](const std::string& len, const std::string& payload) {
         return Tag(1, W::WIRETYPE_VARINT) + "\x01" + Tag(2, W::WIRETYPE_LENGTH_DELIMITED) + len + payload;
       },
       true},
      {"dov.Asset",
       [](const std::string& len, const std::string& payload) {
         return Tag(31, W::WIRETYPE_LENGTH_DELIMITED) + len + payload;
       },
       true},
      {"dov.Release",
       [](const std::string& len, const std::string& payload) {
         return Tag(1, W::WIRETYPE_VARINT) + "\x01" + Tag(6, W::WIRETYPE_START_GROUP) +
                Tag(2, W::WIRETYPE_LENGTH_DELIMITED) + len + payload + Tag(6, W::WIRETYPE_END_GROUP);
       },
       true},
      {"dov.Release",
       [](const std::string& len, const std::string& payload) {
         return Delimited(3, Tag(3, W::WIRETYPE_LENGTH_DELIMITED) + len + payload);
       },
       true},
  };
  // The holders of an Asset, one and two levels up, from libprotobuf's view of the schemas.
  std::vector<std::pair<std::string, std::vector<int>>> holders = {{"dov.Asset", {}}};
  for (size_t i = 0; i < holders.size(); i++) {
    if (holders[i].second.size() == 2) continue;
    for (const RecordType& t : Records()) {
      const gp::Descriptor* d = schemas.pool().FindMessageTypeByName(t.name);
      ASSERT_NE(d, nullptr) << t.name;
      for (int j = 0; j < d->field_count(); j++) {
        const gp::FieldDescriptor* fd = d->field(j);
        if (fd->message_type() && fd->message_type()->full_name() == holders[i].first) {
          std::vector<int> path = holders[i].second;
          path.insert(path.begin(), fd->number());
          holders.emplace_back(t.name, path);
        }
      }
    }
  }
  ASSERT_GE(holders.size(), 9u);

  int refused = 0, accepted = 0;
  auto check = [&](const std::string& record, const std::string& input, bool want) {
    SCOPED_TRACE(record + " " + base::Hex(input));
    AnyRecord ours = FindRecord(record)->New();
    bool ours_ok = ours.Unmarshal(input).has_value();
    std::unique_ptr<gp::Message> ref(
        schemas.factory().GetPrototype(schemas.pool().FindMessageTypeByName(record))->New());
    bool ref_ok = ref->ParseFromString(input);
    EXPECT_EQ(ours_ok, ref_ok);
    EXPECT_EQ(ours_ok, want);
    (want ? accepted : refused)++;
  };
  for (const Place& place : places) {
    std::vector<std::pair<std::string, bool>> inputs;
    for (int d = 0; d <= 20; d++) {
      std::string len;
      {
        gp::io::StringOutputStream s(&len);
        gp::io::CodedOutputStream c(&s);
        c.WriteVarint64((uint64_t{1} << 63) - 1 - d);
      }
      inputs.emplace_back(place.shape(len, ""), false);
    }
    if (place.fits) inputs.emplace_back(place.shape("\x03", "abc"), true);
    for (const auto& [input, want] : inputs) {
      if (std::string_view(place.record) != "dov.Asset") {
        check(place.record, input, want);
        continue;
      }
      for (const auto& [record, path] : holders) {
        std::string wrapped = input;
        for (auto it = path.rbegin(); it != path.rend(); ++it) wrapped = Delimited(*it, wrapped);
        check(record, wrapped, want);
      }
    }
  }
  EXPECT_GT(refused, 1000);
  EXPECT_GT(accepted, 50);
}

}  // namespace
}  // namespace dov
