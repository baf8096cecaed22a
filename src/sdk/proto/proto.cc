#include "sdk/proto/proto.h"

#include <nlohmann/json.hpp>

#include <span>
#include <spanstream>

#include <fmt/format.h>

#include "base/json.h"

namespace proto {

namespace {

const char* Kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    default: return "number";
  }
}

base::Error Mismatch(const nlohmann::json& v, std::string_view key, std::string_view want) {
  return base::Error(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", Kind(v), key, want));
}

base::Status GetString(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return base::Fail(Mismatch(*it, key, "string"));
  out = it->get<std::string>();
  return {};
}

bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string Request::ToJSON() const {
  const std::pair<const char*, const std::string*> fields[] = {
      {"app_id", &AppID},         {"channel", &Channel},
      {"os", &OS},                {"arch", &Arch},
      {"goarm", &GoARM},          {"target_version", &TargetVersion},
      {"current_version", &CurrentVersion}, {"current_sha256", &CurrentSHA256},
  };
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    if (out.size() > 1) out += ',';
    base::AppendJSONString(out, key);
    out += ':';
    base::AppendJSONString(out, *value);
  }
  out += '}';
  return out;
}

base::Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return base::Fail(fmt::format("parsing time \"{}\" as RFC 3339: not a valid date and time", s)); };
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
      !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) || s[13] != ':' ||
      !Digits(s, 14, 2, minute) || s[16] != ':' || !Digits(s, 17, 2, second)) {
    return bad();
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && Leap(year)) || hour > 23 ||
      minute > 59 || second > 59) {
    return bad();
  }
  size_t i = 19;
  int32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    int32_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return bad();
  }
  int offset = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!Digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !Digits(s, i + 4, 2, om) || oh > 23 ||
        om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return Time{.unix_seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset,
              .nanos = nanos,
              .utc_offset_seconds = offset};
}

base::Result<Response> DecodeResponse(std::string_view body) {
  nlohmann::json v;
  try {
    std::ispanstream in{std::span<const char>(body.data(), body.size())};  // the reply's bytes, not a copy
    in >> v;  // reads one value and leaves the rest
  } catch (const std::exception& e) {
    return base::Fail(fmt::format("json: {}", e.what()));
  }
  Response r;
  if (v.is_null()) return r;
  if (!v.is_object()) return base::Fail(Mismatch(v, "", "object"));
  if (auto it = v.find("available"); it != v.end() && !it->is_null()) {
    if (!it->is_boolean()) return base::Fail(Mismatch(*it, "available", "bool"));
    r.Available = it->get<bool>();
  }
  ARV_CHECK(GetString(v, "download_url", r.DownloadURL));
  ARV_CHECK(GetString(v, "checksum", r.Checksum));
  ARV_CHECK(GetString(v, "signature", r.Signature));
  ARV_CHECK(GetString(v, "patch_type", r.Patch));
  if (auto it = v.find("release"); it != v.end() && !it->is_null()) {
    if (!it->is_object()) return base::Fail(Mismatch(*it, "release", "object"));
    ARV_CHECK(GetString(*it, "title", r.Release.Title));
    ARV_CHECK(GetString(*it, "version", r.Release.Version));
    ARV_CHECK(GetString(*it, "description", r.Release.Description));
    std::string date;
    ARV_CHECK(GetString(*it, "create_date", date));
    if (auto d = it->find("create_date"); d != it->end() && d->is_string()) {
      ARV_TRY(r.Release.CreateDate, ParseRFC3339(date));
    }
  }
  return r;
}

}  // namespace proto
