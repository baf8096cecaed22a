#include "lib/api/json.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "lib/dov/types.h"

namespace api {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// ---- writing

template <typename E>
std::string EnumName(E v) {
  std::string quoted = dov::MarshalJSON(v);  // the name in double quotes
  return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
}

void PutOmit(ojson& o, const char* key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}

ojson W(const CreateRelease& v) {
  return {{"title", v.Title}, {"description", v.Desc}, {"app_id", v.AppSID}, {"version", v.Version}};
}
ojson W(const CreatePublishing& v) { return {{"channel", v.ChannelName}, {"release", v.ReleaseSID}}; }
ojson W(const CreateUpload& v) { return {{"checksum", v.Checksum}}; }
ojson W(const CreateBuild& v) { return {{"release_sid", v.ReleaseSID}, {"publish_channel", v.PublishChannel}}; }
ojson W(const CreateAsset& v) {
  ojson o;
  o["os"] = EnumName(v.OS);
  o["arch"] = EnumName(v.Arch);
  o["goarm"] = EnumName(v.GoARM);
  o["checksum"] = v.Checksum;
  o["signature"] = v.Signature;
  o["compiler"] = v.Compiler ? ojson(*v.Compiler) : ojson(nullptr);
  o["release_id"] = v.ReleaseSID;
  o["archive_format"] = EnumName(v.ArchiveFormat);
  o["upload_path"] = v.UploadPath;
  return o;
}

ojson W(const App& v) {
  ojson o = ojson::object();
  PutOmit(o, "name", v.Name);
  PutOmit(o, "slug", v.Slug);
  o["id"] = v.SID;
  o["created"] = v.Created.String();
  return o;
}

ojson W(const Release& v) {
  ojson o;
  o["id"] = v.SID;
  PutOmit(o, "title", v.Title);
  PutOmit(o, "description", v.Desc);
  PutOmit(o, "version", v.Version);
  if (v.State != dov::ReleaseState_draft) o["state"] = EnumName(v.State);
  o["application"] = W(v.App);
  o["created"] = v.Created.String();
  return o;
}

ojson W(const Asset& v) {
  ojson o;
  o["id"] = v.SID;
  o["os"] = EnumName(v.OS);
  o["arch"] = EnumName(v.Arch);
  o["goarm"] = EnumName(v.GoARM);
  o["checksum"] = v.Checksum;
  o["signature"] = v.Signature;
  o["download_url"] = v.DownloadURL;
  o["archive_format"] = EnumName(v.ArchiveFormat);
  o["compiler"] = v.Compiler.empty() ? ojson(nullptr) : ojson(v.Compiler);
  o["release"] = W(v.Release);
  o["size"] = v.Size;
  o["created"] = v.Created.String();
  return o;
}

ojson W(const std::vector<Asset>& v) {
  ojson a = ojson::array();
  for (const Asset& x : v) a.push_back(W(x));
  return a;
}

ojson W(const Build& v) {
  ojson o;
  o["id"] = v.SID;
  o["release"] = W(v.Release);
  o["created"] = v.Created.String();
  if (v.Started) o["started"] = v.Started->String();
  if (v.Finished) o["finished"] = v.Finished->String();
  return o;
}

ojson W(const Channel& v) {
  ojson o;
  o["id"] = v.SID;
  PutOmit(o, "name", v.Name);
  o["download_page_url"] = v.DownloadPageURL;
  return o;
}

ojson W(const Publishing& v) {
  return {{"id", v.SID}, {"created", v.Created.String()}, {"channel", W(v.Channel)}, {"release", W(v.Release)}};
}

ojson W(const Upload& v) {
  ojson o = ojson::object();
  PutOmit(o, "url", v.URL);
  PutOmit(o, "path", v.Path);
  return o;
}

template <typename T>
std::string Dump(const T& v) {
  return W(v).dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// ---- reading

// Reads the keys of one JSON object into one record, naming "Record.key" in its errors.
class Fields {
 public:
  Fields(const json& j, const char* record) : j_(j), record_(record) {}

  base::Status Text(const char* key, std::string* out) const {
    const json* v = Find(key);
    if (!v || v->is_null()) return {};
    if (!v->is_string()) return Bad(key, "a JSON string", *v);
    *out = v->get<std::string>();
    return {};
  }

  base::Status Int(const char* key, int64_t* out) const {
    const json* v = Find(key);
    if (!v || v->is_null()) return {};
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      *out = v->get<int64_t>();
      return {};
    }
    if (v->is_number_unsigned() && v->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
      *out = static_cast<int64_t>(v->get<uint64_t>());
      return {};
    }
    return Bad(key, "a 64-bit integer", *v);
  }

  // The enumerations accept only a JSON string holding a name of the table.
  template <typename E>
  base::Status Enum(const char* key, E* out) const {
    const json* v = Find(key);
    if (!v) return {};
    if (!v->is_string()) return Bad(key, "a JSON string", *v);
    const std::string& name = v->get_ref<const std::string&>();
    if (name.find('"') != std::string::npos) {
      return base::Fail(Where(key) + ": invalid name " + base::Quote(name));
    }
    auto st = dov::UnmarshalJSON(name, out);
    if (!st) return base::Fail(st.error().Wrap(Where(key)));
    return {};
  }

  base::Status Time(const char* key, ISOTime* out) const {
    const json* v = Find(key);
    if (!v) return {};
    if (!v->is_string()) return Bad(key, "a JSON string", *v);
    auto t = ISOTime::Parse(v->get_ref<const std::string&>());
    if (!t) return base::Fail(t.error().Wrap(Where(key)));
    *out = *t;
    return {};
  }

  base::Status OptTime(const char* key, std::optional<ISOTime>* out) const {
    const json* v = Find(key);
    if (!v || v->is_null()) {
      if (v) out->reset();
      return {};
    }
    ISOTime t;
    ARV_CHECK(Time(key, &t));
    *out = t;
    return {};
  }

  base::Status Map(const char* key, CompilerInfo* out) const {
    const json* v = Find(key);
    if (!v) return {};
    if (v->is_null()) {
      out->clear();
      return {};
    }
    if (!v->is_object()) return Bad(key, "a JSON object", *v);
    for (const auto& [k, x] : v->items()) {
      if (!x.is_string()) return Bad(key, "an object of JSON strings", x);
      (*out)[k] = x.get<std::string>();
    }
    return {};
  }

  base::Status OptMap(const char* key, std::optional<CompilerInfo>* out) const {
    const json* v = Find(key);
    if (!v) return {};
    if (v->is_null()) {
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
  const json* Find(const char* key) const {
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  std::string Where(const char* key) const { return std::string("api: ") + record_ + "." + key; }
  base::Status Bad(const char* key, const char* want, const json& got) const {
    return base::Fail(Where(key) + ": want " + want + ", got " + got.type_name());
  }

  const json& j_;
  const char* record_;
};

// A record read from a JSON object; a null leaves it as it was.
base::Status R(const json& j, const char* record, auto fill) {
  if (j.is_null()) return {};
  if (!j.is_object()) return base::Fail(std::string("api: ") + record + ": want a JSON object, got " + j.type_name());
  return fill(Fields(j, record));
}

base::Status R(const json& j, CreateRelease* v) {
  return R(j, "CreateRelease", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("title", &v->Title));
    ARV_CHECK(f.Text("description", &v->Desc));
    ARV_CHECK(f.Text("app_id", &v->AppSID));
    return f.Text("version", &v->Version);
  });
}

base::Status R(const json& j, CreatePublishing* v) {
  return R(j, "CreatePublishing", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("channel", &v->ChannelName));
    return f.Text("release", &v->ReleaseSID);
  });
}

base::Status R(const json& j, CreateUpload* v) {
  return R(j, "CreateUpload", [&](const Fields& f) { return f.Text("checksum", &v->Checksum); });
}

base::Status R(const json& j, CreateBuild* v) {
  return R(j, "CreateBuild", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("release_sid", &v->ReleaseSID));
    return f.Text("publish_channel", &v->PublishChannel);
  });
}

base::Status R(const json& j, CreateAsset* v) {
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

base::Status R(const json& j, App* v) {
  return R(j, "App", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("name", &v->Name));
    ARV_CHECK(f.Text("slug", &v->Slug));
    ARV_CHECK(f.Text("id", &v->SID));
    return f.Time("created", &v->Created);
  });
}

base::Status R(const json& j, Release* v) {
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

base::Status R(const json& j, Asset* v) {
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

base::Status R(const json& j, std::vector<Asset>* v) {
  if (j.is_null()) {
    v->clear();
    return {};
  }
  if (!j.is_array()) return base::Fail(std::string("api: assets: want a JSON array, got ") + j.type_name());
  std::vector<Asset> out(j.size());
  for (size_t i = 0; i < j.size(); i++) ARV_CHECK(R(j[i], &out[i]));
  *v = std::move(out);
  return {};
}

base::Status R(const json& j, Build* v) {
  return R(j, "Build", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Record("release", &v->Release));
    ARV_CHECK(f.Time("created", &v->Created));
    ARV_CHECK(f.OptTime("started", &v->Started));
    return f.OptTime("finished", &v->Finished);
  });
}

base::Status R(const json& j, Channel* v) {
  return R(j, "Channel", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Text("name", &v->Name));
    return f.Text("download_page_url", &v->DownloadPageURL);
  });
}

base::Status R(const json& j, Publishing* v) {
  return R(j, "Publishing", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("id", &v->SID));
    ARV_CHECK(f.Time("created", &v->Created));
    ARV_CHECK(f.Record("channel", &v->Channel));
    return f.Record("release", &v->Release);
  });
}

base::Status R(const json& j, Upload* v) {
  return R(j, "Upload", [&](const Fields& f) -> base::Status {
    ARV_CHECK(f.Text("url", &v->URL));
    return f.Text("path", &v->Path);
  });
}

template <typename T>
base::Status Fields::Record(const char* key, T* out) const {
  const json* v = Find(key);
  if (!v) return {};
  return R(*v, out);
}

template <typename T>
base::Status Read(std::string_view text, T* out) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return base::Fail(std::string("api: ") + e.what());
  }
  return R(j, out);
}

}  // namespace

#define ARV_API_JSON(T)                                                                   \
  std::string MarshalJSON(const T& v) { return Dump(v); }                                 \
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
