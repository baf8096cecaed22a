// What the service double's update endpoint offers (tests/service/update_routes.cc). Tests set
// it through Server::Extension<updatetest::UpdateEndpoint>() with the server's lock held.
#pragma once

#include <string>

namespace updatetest {

struct Offer {
  std::string appID;
  std::string channel = "stable";
  std::string version;       // release version reported
  std::string executable;    // the complete new executable
  std::string patch;         // BSDIFF40 patch from the executable whose digest is patchBase
  std::string patchBase;     // lower-case hex SHA-256
  std::string checksumHex;   // SHA-256 of `executable`
  std::string signatureHex;  // ECDSA (DER) over that digest
  // The download the check names: "full", "patch", "error" (404 with a Request-Id) or
  // "redirect" (302 to full); empty: the patch when the client runs patchBase, else full.
  std::string download;
};

struct UpdateEndpoint {
  bool offering = false;
  Offer offer;
};

}  // namespace updatetest
