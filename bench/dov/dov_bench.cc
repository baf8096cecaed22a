// Encode, size and decode of our records against libprotobuf's generated classes for the same
// schemas (package dovref), on equal terms: a Release, an Asset and 100 Releases; a channel answer
// of three levels, an update-check answer, a ReleaseEvent (a reduced record, encoded forwards)
// and a patch answer of 64 KiB. Encode: size, then write into a buffer allocated once
// (Size + MarshalToSizedBuffer against ByteSizeLong + SerializeWithCachedSizesToArray). Marshal:
// into a new byte string (Marshal against SerializeAsString). Decode: into a fresh record.
//
//   dov_bench --benchmark_min_time=0.5
//
// Each pair is named Ours/<case> and Ref/<case>; the ratio Ref time / Ours time above 1 means
// ours is faster.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/dov/assets.pb.h"
#include "lib/dov/channels.pb.h"
#include "lib/dov/delayed_job.pb.h"
#include "lib/dov/init.h"
#include "lib/dov/model.pb.h"
#include "lib/dov/patches.pb.h"
// The reference, package dovref.
#include "assets.pb.h"
#include "channels.pb.h"
#include "delayed_job.pb.h"
#include "model.pb.h"
#include "patches.pb.h"

namespace {

constexpr int kListLength = 100;

dov::Release OurRelease(int i) {
  dov::Release r;
  r.ID = 41230 + i;
  r.SID = "rel_2NkBq7YtKd9xQm4" + std::to_string(i);
  r.Created.Mutable().Seconds = 1734264000 + i;
  r.Created.Mutable().Nanos = 123456789;
  r.Title = "Spring release";
  r.Description = "Faster start-up, a smaller binary and the new update channel for beta users.";
  r.Version = "1.15." + std::to_string(i);
  r.State = dov::ReleaseState_published;
  r.CounterID = 300 + i;
  r.AppSID = "app_8ZcVb3RnLq";
  return r;
}

dovref::Release RefRelease(int i) {
  dovref::Release r;
  dov::Release o = OurRelease(i);
  r.set_id(o.ID);
  r.set_sid(o.SID);
  r.mutable_created()->set_seconds(o.Created->Seconds);
  r.mutable_created()->set_nanos(o.Created->Nanos);
  r.set_title(o.Title);
  r.set_description(o.Description);
  r.set_version(o.Version);
  r.set_state(dovref::published);
  r.set_counter_id(o.CounterID);
  r.set_app_sid(o.AppSID);
  return r;
}

dov::Asset OurAsset() {
  dov::Asset a;
  a.ID = 99120;
  a.SID = "asst_Hq2mWc7Pz";
  a.Created.Mutable().Seconds = 1734264111;
  a.OS = dov::OS_linux;
  a.Arch = dov::Arch_arm;
  a.GoARM = dov::GoARM_arm7;
  a.Checksum = "9f2c4e1b7a03d5e8c6b1f0a9d2e7c4b3a8f1e0d9c2b7a6f5e4d3c2b1a0f9e8d7";
  a.Signature =
      "3066023100d1c2b3a4958677685940312a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6"
      "c5d4e3f2a1b0c9d8e7f60231009a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f"
      "9a8b7c6d5e4f3a2b1c0d";
  a.DownloadURL = "https://downloads.example.net/apps/tool/1.15.0/tool_linux_arm7";
  a.ReleaseID = 41230;
  a.Size_ = 8421376;
  a.Compiler = dov::CompilerInfo{{"cmd", "go build -trimpath"}, {"version", "go1.19.8"}};
  a.ArchiveFormat = dov::ArchiveFormat_raw;
  a.ReleaseSID = "rel_2NkBq7YtKd9xQm4";
  return a;
}

dovref::Asset RefAsset() {
  dov::Asset o = OurAsset();
  dovref::Asset a;
  a.set_id(o.ID);
  a.set_sid(o.SID);
  a.mutable_created()->set_seconds(o.Created->Seconds);
  a.set_os(dovref::linux);
  a.set_arch(dovref::arm);
  a.set_go_arm(dovref::arm7);
  a.set_checksum(o.Checksum);
  a.set_signature(o.Signature);
  a.set_download_url(o.DownloadURL);
  a.set_release_id(o.ReleaseID);
  a.set_size(o.Size_);
  for (const auto& [k, v] : *o.Compiler) (*a.mutable_compiler())[k] = v;
  a.set_archive_format(dovref::raw);
  a.set_release_sid(o.ReleaseSID);
  return a;
}

// A channel answer of three levels: three channels, each with its download page and six asset
// addresses of its latest release.
dov::GetChannelURLsResp OurChannelURLs() {
  struct Target {
    dov::OS os;
    dov::Arch arch;
    dov::GoARM arm;
    const char* name;
  };
  const Target targets[] = {{dov::OS_linux, dov::Arch_amd64, dov::GoARM_GoARMUdef, "linux_amd64"},
                            {dov::OS_linux, dov::Arch_arm, dov::GoARM_arm7, "linux_arm7"},
                            {dov::OS_windows, dov::Arch_amd64, dov::GoARM_GoARMUdef, "windows_amd64"},
                            {dov::OS_windows, dov::Arch_i386, dov::GoARM_GoARMUdef, "windows_386"},
                            {dov::OS_darwin, dov::Arch_amd64, dov::GoARM_GoARMUdef, "darwin_amd64"},
                            {dov::OS_darwin, dov::Arch_arm64, dov::GoARM_GoARMUdef, "darwin_arm64"}};
  dov::GetChannelURLsResp resp;
  int id = 0;
  for (const char* name : {"stable", "beta", "nightly"}) {
    dov::ChannelURLs& c = resp.ChannelUrls.emplace_back();
    dov::Channel& ch = c.Channel.Mutable();
    ch.ID = 7100 + id++;
    ch.SID = std::string("chan_") + name + "Kd9xQm";
    ch.Name = name;
    ch.Title = std::string("The ") + name + " channel";
    ch.Description = "Releases published to this channel reach every user who follows it.";
    ch.Created.Mutable().Seconds = 1734264000 + id;
    ch.AppSID = "app_8ZcVb3RnLq";
    c.DownloadPage = std::string("https://downloads.example.net/tool/") + name;
    for (const Target& t : targets) {
      c.LatestRelease.push_back(dov::ChannelAssetURLs{
          .OS = t.os,
          .Arch = t.arch,
          .GoARM = t.arm,
          .ArchiveFormat = dov::ArchiveFormat_tgz,
          .URL = std::string("https://downloads.example.net/tool/1.15.0/tool_") + t.name + ".tar.gz"});
    }
  }
  return resp;
}

// The service's answer to an update check: the new asset, its release and the old asset.
dov::AssetsCheckForUpdateResp OurUpdateCheck() {
  dov::AssetsCheckForUpdateResp r;
  r.Asset = OurAsset();
  r.Release = OurRelease(1);
  dov::Asset old = OurAsset();
  old.ID = 98800;
  old.SID = "asst_Pz7cWm2qH";
  old.Checksum = "0d9c2b7a6f5e4d3c2b1a0f9e8d79f2c4e1b7a03d5e8c6b1f0a9d2e7c4b3a8f1e";
  old.ReleaseSID = "rel_1PmAq3XtKd8xQz2";
  r.OldAsset = std::move(old);
  return r;
}

dov::ReleaseEvent OurReleaseEvent() {
  return dov::ReleaseEvent{
      .Owner = "example-org",
      .Repo = "release-tool",
      .TagName = "v1.15.0",
      .ReleaseName = "1.15.0: faster start-up",
      .ReleaseBody =
          "Faster start-up, a smaller binary and the new update channel for beta users. "
          "The patcher streams its diff block and reads the old executable at positions.",
      .ReleaseTarballUrl = "https://api.example.com/repos/example-org/release-tool/tarball/v1.15.0",
      .InstallationId = 48213377,
  };
}

// A binary patch of 64 KiB.
dov::PatchesGetResp OurPatch() {
  std::string patch(64 * 1024, '\0');
  uint64_t x = 0x9e3779b97f4a7c15;
  for (char& c : patch) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return dov::PatchesGetResp{.Patch = std::move(patch)};
}

// The reference record with the same content: parsed from our encoding.
template <typename Ref, typename Ours>
Ref AsRef(const Ours& ours) {
  Ref r;
  if (!r.ParseFromString(*ours.Marshal())) std::abort();
  return r;
}

// The two libraries' calls behind one set of names, so that each benchmark is written once.
template <typename T>
concept OurRecord = !std::is_base_of_v<google::protobuf::MessageLite, T>;

template <OurRecord T>
size_t SizeOf(const T& r) {
  return r.Size();
}
size_t SizeOf(const google::protobuf::MessageLite& r) { return r.ByteSizeLong(); }

// Size, then the encoding into exactly that many bytes at p.
template <OurRecord T>
size_t EncodeInto(const T& r, char* p) {
  size_t n = r.Size();
  // Reduced records have only their forward encoder.
  if constexpr (requires { r.MarshalToSizedBuffer(std::span<char>()); }) {
    auto w = r.MarshalToSizedBuffer(std::span<char>(p, n));
    benchmark::DoNotOptimize(w);
  } else {
    auto w = r.MarshalTo(std::span<char>(p, n));
    benchmark::DoNotOptimize(w);
  }
  return n;
}
size_t EncodeInto(const google::protobuf::MessageLite& r, char* p) {
  size_t n = r.ByteSizeLong();
  r.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(p));
  return n;
}

template <OurRecord T>
std::string Bytes(const T& r) {
  return *r.Marshal();
}
std::string Bytes(const google::protobuf::MessageLite& r) { return r.SerializeAsString(); }

template <OurRecord T>
bool DecodeFrom(T& r, std::string_view b) {
  return r.Unmarshal(b).has_value();
}
bool DecodeFrom(google::protobuf::MessageLite& r, std::string_view b) {
  return r.ParseFromArray(b.data(), static_cast<int>(b.size()));
}

// --- one record ---

// The output goes to eight places 512 bytes apart in turn. A large copy is slower when its
// destination lies just past its source modulo the 4 KiB page (the stores seem to alias the
// loads), and where each library's allocator put the source is luck; over the eight places
// neither side is favoured.
template <typename T>
void Encode(benchmark::State& state, const T& rec) {
  std::vector<char> buf(SizeOf(rec) + 8 * 512);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeInto(rec, buf.data() + (i++ & 7) * 512));
    benchmark::ClobberMemory();
  }
}

// Encoding into a new byte string, the library working out the size itself.
template <typename T>
void Marshal(benchmark::State& state, const T& rec) {
  for (auto _ : state) benchmark::DoNotOptimize(Bytes(rec));
}

template <typename T>
void Size(benchmark::State& state, const T& rec) {
  for (auto _ : state) benchmark::DoNotOptimize(SizeOf(rec));
}

template <typename T>
void Decode(benchmark::State& state, const T& rec) {
  std::string bytes = Bytes(rec);
  for (auto _ : state) {
    T fresh;
    if (!DecodeFrom(fresh, bytes)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(fresh);
  }
}

// --- 100 Releases, one after another in one buffer ---

template <typename T>
std::vector<T> List(T (*make)(int)) {
  std::vector<T> l;
  for (int i = 0; i < kListLength; i++) l.push_back(make(i));
  return l;
}

template <typename T>
void ListEncode(benchmark::State& state, T (*make)(int)) {
  std::vector<T> l = List(make);
  size_t total = 0;
  for (const T& r : l) total += SizeOf(r);
  std::vector<char> buf(total);
  for (auto _ : state) {
    char* p = buf.data();
    for (const T& r : l) p += EncodeInto(r, p);
    benchmark::ClobberMemory();
  }
}

template <typename T>
void ListSize(benchmark::State& state, T (*make)(int)) {
  std::vector<T> l = List(make);
  for (auto _ : state) {
    size_t total = 0;
    for (const T& r : l) total += SizeOf(r);
    benchmark::DoNotOptimize(total);
  }
}

template <typename T>
void ListDecode(benchmark::State& state, T (*make)(int)) {
  std::vector<T> l = List(make);
  std::string bytes;
  std::vector<size_t> sizes;
  for (const T& r : l) {
    bytes += Bytes(r);
    sizes.push_back(SizeOf(r));
  }
  for (auto _ : state) {
    std::vector<T> out(kListLength);
    std::string_view rest = bytes;
    for (int i = 0; i < kListLength; i++) {
      if (!DecodeFrom(out[i], rest.substr(0, sizes[i]))) state.SkipWithError("decode failed");
      rest.remove_prefix(sizes[i]);
    }
    benchmark::DoNotOptimize(out);
  }
}

// Both sides must produce the same bytes, or the comparison means nothing.
bool SameBytes() {
  bool ok = Bytes(OurRelease(7)) == Bytes(RefRelease(7));
  // The reference writes map entries in hash order unless deterministic; sizes must agree.
  ok = ok && SizeOf(OurAsset()) == SizeOf(RefAsset());
  ok = ok && Bytes(OurChannelURLs()) == Bytes(AsRef<dovref::GetChannelURLsResp>(OurChannelURLs()));
  ok = ok && SizeOf(OurUpdateCheck()) == SizeOf(AsRef<dovref::AssetsCheckForUpdateResp>(OurUpdateCheck()));
  ok = ok && Bytes(OurReleaseEvent()) == Bytes(AsRef<dovref::ReleaseEvent>(OurReleaseEvent()));
  ok = ok && Bytes(OurPatch()) == Bytes(AsRef<dovref::PatchesGetResp>(OurPatch()));
  return ok;
}

// Encode, Marshal, Size and Decode of one record of ours and its reference twin.
template <typename Ref, typename Ours>
void RecordPairs(const std::string& name, Ours (*make)()) {
  using benchmark::State;
  auto pair = [&](const char* what, auto ours, auto ref) {
    benchmark::RegisterBenchmark(("Ours/" + name + "/" + what).c_str(), ours);
    benchmark::RegisterBenchmark(("Ref/" + name + "/" + what).c_str(), ref);
  };
  pair(
      "Encode", [make](State& s) { Encode(s, make()); }, [make](State& s) { Encode(s, AsRef<Ref>(make())); });
  pair(
      "Marshal", [make](State& s) { Marshal(s, make()); }, [make](State& s) { Marshal(s, AsRef<Ref>(make())); });
  pair(
      "Size", [make](State& s) { Size(s, make()); }, [make](State& s) { Size(s, AsRef<Ref>(make())); });
  pair(
      "Decode", [make](State& s) { Decode(s, make()); }, [make](State& s) { Decode(s, AsRef<Ref>(make())); });
}

}  // namespace

int main(int argc, char** argv) {
  if (auto st = dov::Init(); !st) {
    std::cerr << "dov::Init: " << st.error().message() << "\n";
    return 1;
  }
  if (!SameBytes()) {
    std::cerr << "the two encoders disagree\n";
    return 1;
  }
  // Registered here, after Init, rather than from static constructors.
  using benchmark::RegisterBenchmark;
  using benchmark::State;
  auto pair = [](const std::string& name, auto ours, auto ref) {
    RegisterBenchmark(("Ours/" + name).c_str(), ours);
    RegisterBenchmark(("Ref/" + name).c_str(), ref);
  };
  pair(
      "Release/Encode", [](State& s) { Encode(s, OurRelease(1)); }, [](State& s) { Encode(s, RefRelease(1)); });
  pair(
      "Release/Marshal", [](State& s) { Marshal(s, OurRelease(1)); }, [](State& s) { Marshal(s, RefRelease(1)); });
  pair(
      "Release/Size", [](State& s) { Size(s, OurRelease(1)); }, [](State& s) { Size(s, RefRelease(1)); });
  pair(
      "Release/Decode", [](State& s) { Decode(s, OurRelease(1)); }, [](State& s) { Decode(s, RefRelease(1)); });
  pair(
      "Asset/Encode", [](State& s) { Encode(s, OurAsset()); }, [](State& s) { Encode(s, RefAsset()); });
  pair(
      "Asset/Marshal", [](State& s) { Marshal(s, OurAsset()); }, [](State& s) { Marshal(s, RefAsset()); });
  pair(
      "Asset/Size", [](State& s) { Size(s, OurAsset()); }, [](State& s) { Size(s, RefAsset()); });
  pair(
      "Asset/Decode", [](State& s) { Decode(s, OurAsset()); }, [](State& s) { Decode(s, RefAsset()); });
  pair(
      "Releases100/Encode", [](State& s) { ListEncode(s, OurRelease); }, [](State& s) { ListEncode(s, RefRelease); });
  pair(
      "Releases100/Size", [](State& s) { ListSize(s, OurRelease); }, [](State& s) { ListSize(s, RefRelease); });
  pair(
      "Releases100/Decode", [](State& s) { ListDecode(s, OurRelease); }, [](State& s) { ListDecode(s, RefRelease); });

  RecordPairs<dovref::GetChannelURLsResp>("ChannelURLs", OurChannelURLs);
  RecordPairs<dovref::AssetsCheckForUpdateResp>("UpdateCheck", OurUpdateCheck);
  RecordPairs<dovref::ReleaseEvent>("ReleaseEvent", OurReleaseEvent);
  RecordPairs<dovref::PatchesGetResp>("Patch64K", OurPatch);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
