// Encode, size and decode of our records against libprotobuf's generated classes for the same
// schemas (package dovref), on equal terms. Encode: size, then write into a buffer allocated once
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
#include <vector>

#include "lib/dov/init.h"
#include "lib/dov/model.pb.h"
#include "model.pb.h"  // the reference, package dovref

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

// --- one record ---

template <typename T>
void OursEncode(benchmark::State& state, const T& rec) {
  std::vector<char> buf(rec.Size());
  for (auto _ : state) {
    size_t n = rec.Size();
    auto r = rec.MarshalToSizedBuffer(std::span<char>(buf.data(), n));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

template <typename T>
void RefEncode(benchmark::State& state, const T& rec) {
  std::vector<uint8_t> buf(rec.ByteSizeLong());
  for (auto _ : state) {
    size_t n = rec.ByteSizeLong();
    rec.SerializeWithCachedSizesToArray(buf.data());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}

// Encoding into a new byte string, the library working out the size itself.
template <typename T>
void OursMarshal(benchmark::State& state, const T& rec) {
  for (auto _ : state) {
    auto bytes = rec.Marshal();
    benchmark::DoNotOptimize(bytes);
  }
}

template <typename T>
void RefMarshal(benchmark::State& state, const T& rec) {
  for (auto _ : state) {
    std::string bytes = rec.SerializeAsString();
    benchmark::DoNotOptimize(bytes);
  }
}

template <typename T>
void OursSize(benchmark::State& state, const T& rec) {
  for (auto _ : state) benchmark::DoNotOptimize(rec.Size());
}

template <typename T>
void RefSize(benchmark::State& state, const T& rec) {
  for (auto _ : state) benchmark::DoNotOptimize(rec.ByteSizeLong());
}

template <typename T>
void OursDecode(benchmark::State& state, const T& rec) {
  std::string bytes = *rec.Marshal();
  for (auto _ : state) {
    T fresh;
    auto st = fresh.Unmarshal(bytes);
    if (!st) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(fresh);
  }
}

template <typename T>
void RefDecode(benchmark::State& state, const T& rec) {
  std::string bytes = rec.SerializeAsString();
  for (auto _ : state) {
    T fresh;
    if (!fresh.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(fresh);
  }
}

// --- 100 Releases, one after another in one buffer ---

struct OurList {
  std::vector<dov::Release> recs;
  std::vector<size_t> sizes;
};

struct RefList {
  std::vector<dovref::Release> recs;
  std::vector<size_t> sizes;
};

OurList MakeOurList() {
  OurList l;
  for (int i = 0; i < kListLength; i++) l.recs.push_back(OurRelease(i));
  for (const auto& r : l.recs) l.sizes.push_back(r.Size());
  return l;
}

RefList MakeRefList() {
  RefList l;
  for (int i = 0; i < kListLength; i++) l.recs.push_back(RefRelease(i));
  for (const auto& r : l.recs) l.sizes.push_back(r.ByteSizeLong());
  return l;
}

void BM_Ours_ListEncode(benchmark::State& state) {
  OurList l = MakeOurList();
  size_t total = 0;
  for (size_t n : l.sizes) total += n;
  std::vector<char> buf(total);
  for (auto _ : state) {
    char* p = buf.data();
    for (const auto& r : l.recs) {
      size_t n = r.Size();
      auto w = r.MarshalToSizedBuffer(std::span<char>(p, n));
      benchmark::DoNotOptimize(w);
      p += n;
    }
    benchmark::ClobberMemory();
  }
}

void BM_Ref_ListEncode(benchmark::State& state) {
  RefList l = MakeRefList();
  size_t total = 0;
  for (size_t n : l.sizes) total += n;
  std::vector<uint8_t> buf(total);
  for (auto _ : state) {
    uint8_t* p = buf.data();
    for (const auto& r : l.recs) {
      size_t n = r.ByteSizeLong();
      r.SerializeWithCachedSizesToArray(p);
      p += n;
    }
    benchmark::ClobberMemory();
  }
}

void BM_Ours_ListSize(benchmark::State& state) {
  OurList l = MakeOurList();
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& r : l.recs) total += r.Size();
    benchmark::DoNotOptimize(total);
  }
}

void BM_Ref_ListSize(benchmark::State& state) {
  RefList l = MakeRefList();
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& r : l.recs) total += r.ByteSizeLong();
    benchmark::DoNotOptimize(total);
  }
}

void BM_Ours_ListDecode(benchmark::State& state) {
  OurList l = MakeOurList();
  std::string bytes;
  for (const auto& r : l.recs) bytes += *r.Marshal();
  for (auto _ : state) {
    std::vector<dov::Release> out(kListLength);
    size_t off = 0;
    for (int i = 0; i < kListLength; i++) {
      if (!out[i].Unmarshal(std::string_view(bytes).substr(off, l.sizes[i]))) {
        state.SkipWithError("decode failed");
      }
      off += l.sizes[i];
    }
    benchmark::DoNotOptimize(out);
  }
}

void BM_Ref_ListDecode(benchmark::State& state) {
  RefList l = MakeRefList();
  std::string bytes;
  for (const auto& r : l.recs) bytes += r.SerializeAsString();
  for (auto _ : state) {
    std::vector<dovref::Release> out(kListLength);
    size_t off = 0;
    for (int i = 0; i < kListLength; i++) {
      if (!out[i].ParseFromArray(bytes.data() + off, static_cast<int>(l.sizes[i]))) {
        state.SkipWithError("decode failed");
      }
      off += l.sizes[i];
    }
    benchmark::DoNotOptimize(out);
  }
}

// Both sides must produce the same bytes, or the comparison means nothing.
bool SameBytes() {
  bool ok = *OurRelease(7).Marshal() == RefRelease(7).SerializeAsString();
  // The reference writes map entries in hash order unless deterministic; sizes must agree.
  ok = ok && OurAsset().Size() == RefAsset().ByteSizeLong();
  return ok;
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
  RegisterBenchmark("Ours/Release/Encode", [](State& s) { OursEncode(s, OurRelease(1)); });
  RegisterBenchmark("Ref/Release/Encode", [](State& s) { RefEncode(s, RefRelease(1)); });
  RegisterBenchmark("Ours/Release/Marshal", [](State& s) { OursMarshal(s, OurRelease(1)); });
  RegisterBenchmark("Ref/Release/Marshal", [](State& s) { RefMarshal(s, RefRelease(1)); });
  RegisterBenchmark("Ours/Release/Size", [](State& s) { OursSize(s, OurRelease(1)); });
  RegisterBenchmark("Ref/Release/Size", [](State& s) { RefSize(s, RefRelease(1)); });
  RegisterBenchmark("Ours/Release/Decode", [](State& s) { OursDecode(s, OurRelease(1)); });
  RegisterBenchmark("Ref/Release/Decode", [](State& s) { RefDecode(s, RefRelease(1)); });
  RegisterBenchmark("Ours/Asset/Encode", [](State& s) { OursEncode(s, OurAsset()); });
  RegisterBenchmark("Ref/Asset/Encode", [](State& s) { RefEncode(s, RefAsset()); });
  RegisterBenchmark("Ours/Asset/Marshal", [](State& s) { OursMarshal(s, OurAsset()); });
  RegisterBenchmark("Ref/Asset/Marshal", [](State& s) { RefMarshal(s, RefAsset()); });
  RegisterBenchmark("Ours/Asset/Size", [](State& s) { OursSize(s, OurAsset()); });
  RegisterBenchmark("Ref/Asset/Size", [](State& s) { RefSize(s, RefAsset()); });
  RegisterBenchmark("Ours/Asset/Decode", [](State& s) { OursDecode(s, OurAsset()); });
  RegisterBenchmark("Ref/Asset/Decode", [](State& s) { RefDecode(s, RefAsset()); });
  RegisterBenchmark("Ours/Releases100/Encode", BM_Ours_ListEncode);
  RegisterBenchmark("Ref/Releases100/Encode", BM_Ref_ListEncode);
  RegisterBenchmark("Ours/Releases100/Size", BM_Ours_ListSize);
  RegisterBenchmark("Ref/Releases100/Size", BM_Ref_ListSize);
  RegisterBenchmark("Ours/Releases100/Decode", BM_Ours_ListDecode);
  RegisterBenchmark("Ref/Releases100/Decode", BM_Ref_ListDecode);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
