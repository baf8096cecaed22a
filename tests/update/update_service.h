// The update endpoint of the service double: answers update checks for one offered release and
// serves its downloads (whole file, bsdiff patch, an error with a request ID, a redirect).
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

namespace updatetest {

struct Offer {
  std::string appID;
  std::string channel = "stable";
  std::string version;       // release version reported
  std::string executable;    // the complete new executable
  std::string patch;         // BSDIFF40 patch from `patchBase` to `executable`, if any
  std::string patchBase;     // SHA-256 (hex) of the executable the patch applies to
  std::string signatureHex;  // over SHA-256 of `executable`; empty: computed by the caller
  std::string checksumHex;   // SHA-256 of `executable`
  // Which download the check names: "full", "patch", "error", "redirect"; empty picks patch when
  // the client runs patchBase, else full.
  std::string download;
};

class UpdateRoutes {
 public:
  // Adds POST /check and GET /downloads/{full,patch,error,redirect}; base is the server's own
  // http://127.0.0.1:PORT address for the download URLs it hands out.
  void Register(httplib::Server& server, std::string base);

  void SetOffer(Offer offer);
  void ClearOffer();
  // Bodies of the check requests received so far.
  std::vector<std::string> checks();

 private:
  void Check(const httplib::Request& req, httplib::Response& res);

  std::mutex mu_;
  std::string base_;
  bool has_offer_ = false;
  Offer offer_;
  std::vector<std::string> checks_;
};

}  // namespace updatetest
