// The JSON schemas of seven API request records and the compatibility table of nine platforms:
// values of the service's back end that come with the client. Init builds them once at start-up
// (main calls it after kit::Init); nothing in this program reads them afterwards. The accessors
// may be called from any thread once Init has returned.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "lib/api/records.h"
#include "lib/jsonschema/jsonschema.h"

namespace api {

// Builds the values below in this order: createAppSchema, createAssetSchema, createBuildSchema,
// compatSchema, compatTable, createPublishingSchema, createReleaseSchema, createUploadSchema; last,
// compatSchema is opened to properties beyond its own. Later calls do nothing. Cannot fail.
base::Status Init();

const jsonschema::Schema& createAppSchema();
const jsonschema::Schema& createAssetSchema();
const jsonschema::Schema& createBuildSchema();
const jsonschema::Schema& compatSchema();
const jsonschema::Schema& createPublishingSchema();
const jsonschema::Schema& createReleaseSchema();
const jsonschema::Schema& createUploadSchema();

// By platform key, an operating-system and an architecture name joined by "_" ("linux_amd64").
const std::map<std::string, compatAsset>& compatTable();

}  // namespace api
