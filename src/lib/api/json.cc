#include "lib/api/json.h"

#include "base/format.h"
#include "base/json.h"
#include "lib/dov/types.h"
#include "lib/jsonschema/tojson.h"

namespace api {
namespace {

// ---- reading

using base::JSONValue;

// Reads the keys of one JSON object into one record, naming "Record.key" in its errors. Only the
// keys a record has are looked at: the values of the others are never interpreted.
class Fields {
 public:
  Fields(JSONValue j, const char* record) : j_(j), record_(record) {}

  base::Status Text(const char* key, std::string* out) const {
    auto v = j_.Find(key);
    if (!v || v->IsNull()) return {};
    if (!v->IsString()) return Bad(key, "a JSON string", *v);
    *out = v->String();
    return {};
  }

  base::Status Int(const char* key, int64_t* out) const {
    auto v = j_.Find(key);
    if (!v || v->IsNull()) return {};
    auto n = v->Int64();
    if (!n) return Bad(key, "a 64-bit integer", *v);
    *out = *n;
    return {};
  }

  // The enumerations accept only a JSON string holding a name of the table.
  template <typename E>
  base::Status Enum(const char* key, E* out) const {
    auto v = j_.Find(key);
    if (!v) return {};
    if (!v->IsString()) return Bad(key, "a JSON string", *v);
    std::string name = v->String();
    if (name.find('"') != std::string::npos) {
      return base::Fail(Where(key) + ": invalid name " + base::Quote(name));
    }
    auto st = dov::UnmarshalJSON(name, out);
    if (!st) return base::Fail(st.error().Wrap(Where(key)));
    return {};
  }

  base::Status Time(const char* key, ISOTime* out) const {
    auto v = j_.Find(key);
    if (!v) return {};
    if (!v->IsString()) return Bad(key, "a JSON string", *v);
    auto t = ISOTime::Parse(v->String());
    if (!t) return base::Fail(t.error().Wrap(Where(key)));
    *out = *t;
    return {};
  }

  base::Status OptTime(const char* key, std::optional<ISOTime>* out) const {
    auto v = j_.Find(key);
    if (!v || v->IsNull()) {
      if (v) out->reset();
      return {};
    }
    ISOTime t;
    ARV_CHECK(Time(key, &t));
    *out = t;
    return {};
  }

  base::Status Map(const char* key, CompilerInfo* out) const {
    auto v = j_.Find(key);
    if (!v) return {};
    if (v->IsNull()) {
      out->clear();
      return {};
    }
    if (!v->IsObject()) return Bad(key, "a JSON object", *v);
    for (const JSONValue::Member& m : v->Members()) {
      if (!m.value.IsString()) return Bad(key, "an object of JSON strings", m.value);
      (*out)[m.key.String()] = m.value.String();
    }
    return {};
  }

  base::Status OptMap(const char* key, std::optional<CompilerInfo>* out) const {
    auto v = j_.Find(key);
    if (!v) return {};
    if (v->IsNull()) {
      out->reset();
      return {};
    }
    CompilerInfo m;
    ARV_CHECK(Map(key, &m));
    *out = std::move(m);
    return {};
  }

  template <typename T>
  base::Status Record(const char* key, T* out) const;

 private:
  std::string Where(const char* key) const { return std::string("api: ") + record_ + "." + key; }
  base::Status Bad(const char* key, const char* want, JSONValue got) const {
    return base::Fail(Where(key) + ": want " + want + ", got " + got.TypeName());
  }

  JSONValue j_;
  const char* record_;
};

// A record read from a JSON object; a null leaves it as it was.
base::Status R(JSONValue j, const char* record, auto fill) {
  if (j.IsNull()) return {};
  if (!j.IsObject()) return base::Fail(std::string("api: ") + record + ": want a JSON object, got " + j.TypeName());
  return fill(Fields(j, record));
}

base::Status R(JSONValue j, CreateRelease* v) {
  return R(j, "CreateRelease", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("title", &v->Title));
    ARV_CHECK(f.Text("description", &v->Desc));
    ARV_CHECK(f.Text("app_id", &v->AppSID));
    return f.Text("version", &v->Version);
  });
}

base::Status R(JSONValue j, CreatePublishing* v) {
  return R(j, "CreatePublishing", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("channel", &v->ChannelName));
    return f.Text("release", &v->ReleaseSID);
  });
}

base::Status R(JSONValue j, CreateUpload* v) {
  return R(j, "CreateUpload", [&](const Fields& f) { return f.Text("checksum", &v->Checksum); });
}

base::Status R(JSONValue j, CreateBuild* v) {
  return R(j, "CreateBuild", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("release_sid", &v->ReleaseSID));
    return f.Text("publish_channel", &v->PublishChannel);
  });
}

base::Status R(JSONValue j, CreateAsset* v) {
  return R(j, "CreateAsset", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Enum("os", &v->OS));
    ARV_CHECK(f.Enum("arch", &v->Arch));
    ARV_CHECK(f.Enum("goarm", &v->GoARM));
    ARV_CHECK(f.Text("checksum", &v->Checksum));
    ARV_CHECK(f.Text("signature", &v->Signature));
    ARV_CHECK(f.OptMap("compiler", &v->Compiler));
    ARV_CHECK(f.Text("release_id", &v->ReleaseSID));
    ARV_CHECK(f.Enum("archive_format", &v->ArchiveFormat));
    return f.Text("upload_path", &v->UploadPath);
  });
}

base::Status R(JSONValue j, App* v) {
  return R(j, "App", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("name", &v->Name));
    ARV_CHECK(f.Text("slug", &v->Slug));
    ARV_CHECK(f.Text("id", &v->SID));
    return f.Time("created", &v->Created);
  });
}

base::Status R(JSONValue j, Release* v) {
  return R(j, "Release", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Text("title", &v->Title));
    ARV_CHECK(f.Text("description", &v->Desc));
    ARV_CHECK(f.Text("version", &v->Version));
    ARV_CHECK(f.Enum("state", &v->State));
    ARV_CHECK(f.Record("application", &v->App));
    return f.Time("created", &v->Created);
  });
}

base::Status R(JSONValue j, Asset* v) {
  return R(j, "Asset", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Enum("os", &v->OS));
    ARV_CHECK(f.Enum("arch", &v->Arch));
    ARV_CHECK(f.Enum("goarm", &v->GoARM));
    ARV_CHECK(f.Text("checksum", &v->Checksum));
    ARV_CHECK(f.Text("signature", &v->Signature));
    ARV_CHECK(f.Text("download_url", &v->DownloadURL));
    ARV_CHECK(f.Enum("archive_format", &v->ArchiveFormat));
    ARV_CHECK(f.Map("compiler", &v->Compiler));
    ARV_CHECK(f.Record("release", &v->Release));
    ARV_CHECK(f.Int("size", &v->Size));
    return f.Time("created", &v->Created);
  });
}

base::Status R(JSONValue j, std::vector<Asset>* v) {
  if (j.IsNull()) {
    v->clear();
    return {};
  }
  if (!j.IsArray()) return base::Fail(std::string("api: assets: want a JSON array, got ") + j.TypeName());
  std::vector<Asset> out;
  for (JSONValue e : j.Elements()) ARV_CHECK(R(e, &out.emplace_back()));
  *v = std::move(out);
  return {};
}

base::Status R(JSONValue j, Build* v) {
  return R(j, "Build", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Record("release", &v->Release));
    ARV_CHECK(f.Time("created", &v->Created));
    ARV_CHECK(f.OptTime("started", &v->Started));
    return f.OptTime("finished", &v->Finished);
  });
}

base::Status R(JSONValue j, Channel* v) {
  return R(j, "Channel", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Text("name", &v->Name));
    return f.Text("download_page_url", &v->DownloadPageURL);
  });
}

base::Status R(JSONValue j, Publishing* v) {
  return R(j, "Publishing", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Time("created", &v->Created));
    ARV_CHECK(f.Record("channel", &v->Channel));
    return f.Record("release", &v->Release);
  });
}

base::Status R(JSONValue j, Upload* v) {
  return R(j, "Upload", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("url", &v->URL));
    return f.Text("path", &v->Path);
  });
}

template <typename T>
base::Status Fields::Record(const char* key, T* out) const {
  auto v = j_.Find(key);
  if (!v) return {};
  return R(*v, out);
}

template <typename T>
base::Status Read(std::string_view text, T* out) {
  auto doc = base::JSONDocument::Parse(text);
  if (!doc) return base::Wrap(doc.error(), "api");
  return R(doc->Root(), out);
}

}  // namespace

#define ARV_API_JSON(T)                                                                   \
  std::string MarshalJSON(const T& v) { return jsonschema::CompactJSON(v); }              \
  base::Status UnmarshalJSON(std::string_view json, T* out) { return Read(json, out); }

ARV_API_JSON(CreateRelease)
ARV_API_JSON(CreatePublishing)
ARV_API_JSON(CreateUpload)
ARV_API_JSON(CreateBuild)
ARV_API_JSON(CreateAsset)
ARV_API_JSON(App)
ARV_API_JSON(Release)
ARV_API_JSON(Asset)
ARV_API_JSON(std::vector<Asset>)
ARV_API_JSON(Build)
ARV_API_JSON(Channel)
ARV_API_JSON(Publishing)
ARV_API_JSON(Upload)

#undef ARV_API_JSON

}  // namespace api
