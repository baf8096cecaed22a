// The configuration-file reader against python3-yaml over a generated corpus of valid and broken
// files (tests/config/yaml_corpus.py, seeded): every stream that python3-yaml refuses must be
// refused as not YAML, and every one it reads must decode to the same values, or fail on the same
// wrong kind of value or the same merge key that names no mapping. Merge keys and keys given twice
// come in numbers of their own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "loglane/log.h"
#include "platform/platform.h"
#include "testsupport/files.h"
#include "tool/options.h"

namespace {

std::string unhex(std::string_view h) {
  std::string out;
  if (h == "-") return out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string f; std::getline(in, f, sep);) out.push_back(f);
  return out;
}

struct Counts {
  size_t refuse = 0, kind = 0, merge = 0, ok = 0, pureDiffers = 0;
  size_t merged = 0;  // read, with a << in it (a merge key, mostly)
  size_t all() const { return refuse + kind + merge + ok; }
};

// What the reader did with one document, against the verdict of the corpus line; empty when they agree.
std::string disagreement(const std::vector<std::string>& f, const std::string& path, Counts& n) {
  auto got = tool::parseConfigFile(path);
  std::string err = got ? "" : got.error().message();
  std::string head = "The configuration file located at " + path + " could not be parsed as valid YAML.\n\n   err: ";
  if (!got && !err.starts_with(head)) return "failed with another text: " + err;
  bool notYAML = !got && err.find("cannot unmarshal") == std::string::npos;
  if (f[0] == "refuse") {
    ++n.refuse;
    if (got) return "read a stream that is not YAML";
    if (!notYAML) return "refused it for a kind of value: " + err;
    return "";
  }
  if (f[0] == "kind") {
    ++n.kind;
    if (got) return "read a value of the wrong kind";
    if (notYAML) return "refused it as not YAML: " + err;
    if (err.find("err: line " + f[3] + ": cannot unmarshal") == std::string::npos) return "named another line: " + err;
    return "";
  }
  if (f[0] == "merge") {
    ++n.merge;
    if (got) return "merged a value that is not a mapping";
    if (err.find("err: line " + f[3] + ": cannot merge") == std::string::npos) return "refused it otherwise: " + err;
    return "";
  }
  ++n.ok;
  if (!got) return "refused a valid file: " + err;
  std::vector<std::string> platforms;
  if (f[8] != "none")
    for (const auto& p : split(f[8], ',')) platforms.push_back(unhex(p));
  const tool::ConfigFile& c = *got;
  std::string want[] = {unhex(f[3]), unhex(f[4]), unhex(f[5]), unhex(f[6]), unhex(f[7])};
  std::string have[] = {c.Token, c.App, c.SigningKeyPath, c.Channel, c.GoRoot};
  for (int i = 0; i < 5; ++i)
    if (have[i] != want[i]) return "decoded " + base::Quote(have[i]) + " for " + base::Quote(want[i]);
  if (c.Platforms != platforms) {
    auto list = [](const std::vector<std::string>& items) {
      std::string out;
      for (const auto& p : items) out += " " + base::Quote(p);
      return out;
    };
    return "decoded the platforms" + list(c.Platforms) + " for" + list(platforms);
  }
  return "";
}

// Runs the generator with a seed and compares every document it writes.
Counts compareCorpus(int seed, int mutations) {
  testsupport::TempDir dir("arvolen-yaml");
  auto gen = platform::Run({.path = PYTHON3,
                            .args = {YAML_CORPUS, std::to_string(seed), std::to_string(mutations)},
                            .output = platform::Output::kStdout});
  EXPECT_TRUE(gen) << gen.error().message();
  if (!gen) return {};
  EXPECT_TRUE(gen->status.Success()) << gen->status.String();

  Counts n;
  int shown = 0;
  std::string path = dir.Join("arvolen.yml");
  std::istringstream lines(gen->output);
  for (std::string line; std::getline(lines, line);) {
    auto f = split(line, '\t');
    if (f.size() != (f[0] == "ok" ? 9u : f[0] == "kind" || f[0] == "merge" ? 4u : 3u)) {
      ADD_FAILURE() << "corpus line: " << line;
      continue;
    }
    if (f[1] == "differs") ++n.pureDiffers;
    std::string doc = unhex(f[2]);
    testsupport::WriteFile(path, doc);
    std::string why = disagreement(f, path, n);
    if (f[0] == "ok" && doc.find("<<") != std::string::npos) ++n.merged;
    if (!why.empty() && shown++ < 20) ADD_FAILURE() << f[0] << " " << base::Quote(doc) << ": " << why;
  }
  EXPECT_EQ(shown, 0) << "documents where the reader and python3-yaml disagree";
  return n;
}

TEST(ConfigAgainstPython, GeneratedCorpus) {
  loglane::Root().SetHandler(loglane::DiscardHandler());  // one debug line per file read
  Counts n = compareCorpus(2207, 800);
  // Every kind of document in numbers, and nearly all of them read alike by both of python3-yaml's
  // loaders, so that the comparison holds against an independent parser too.
  EXPECT_GT(n.refuse, 20000u);
  EXPECT_GT(n.kind, 2000u);
  EXPECT_GT(n.ok, 6000u);
  EXPECT_GT(n.merge, 300u);
  EXPECT_GT(n.merged, 2000u);
  EXPECT_LT(n.pureDiffers * 20, n.all());
  std::printf(
      "%zu documents: %zu not YAML, %zu of a wrong kind, %zu with a bad merge, %zu read (%zu with a <<); %zu read "
      "otherwise by the pure loader\n",
      n.all(), n.refuse, n.kind, n.merge, n.ok, n.merged, n.pureDiffers);
}

}  // namespace
