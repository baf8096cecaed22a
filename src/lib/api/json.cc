#include "lib/api/json.h"

#include "lib/dov/types.h"
#include "lib/jsonschema/fromjson.h"
#include "lib/jsonschema/tojson.h"

// Both directions follow the records' field lists; the enumerations' and ISOTime's own JSON
// conversions (lib/dov/types.h, isotime.h) are found by argument-dependent lookup.
namespace api {

#define ARV_API_JSON(T)                                                      \
  std::string MarshalJSON(const T& v) { return jsonschema::CompactJSON(v); } \
  base::Status UnmarshalJSON(std::string_view json, T* out) { return jsonschema::ReadJSON(json, out, "api"); }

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
