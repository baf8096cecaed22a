#include "tool/options.h"

#include <cstdlib>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/keys.h"
#include "testsupport/model.h"

namespace tool {
namespace {

using testsupport::MakeKey;
using testsupport::Pem;

// Flags of `release` with their defaults, as the command table defines them.
MapFlags releaseFlags(std::map<std::string, std::string, std::less<>> given) {
  MapFlags f;
  f.defaults = {{"channel", "stable"}, {"draft", "false"}};
  f.given = std::move(given);
  return f;
}

// A toolchain that answers "version"; with `check`, it fails when the signing key reached it.
std::string fakeGoRoot(const testsupport::TempDir& dir) {
  dir.Write("goroot/bin/go",
            "#!/bin/sh\n"
            "[ -z \"$ARVOLEN_SIGNING_KEY\" ] || { echo leaked; exit 7; }\n"
            "echo go version go1.19 fake/amd64\n",
            0755);
  return dir.path() + "/goroot";
}

TEST(Options, Precedence) {
  struct Case {
    bool given;
    std::string configured, want;
  } cases[] = {
      {false, "", "stable"},    // neither: the default
      {true, "", "prod"},       // flag only
      {false, "beta", "beta"},  // configuration only
      {true, "beta", "prod"},   // both: the command line wins
  };
  for (const auto& c : cases) {
    auto f = releaseFlags(c.given ? decltype(MapFlags::given){{"channel", "prod"}} : decltype(MapFlags::given){});
    EXPECT_EQ(setIfDef(f, "channel", c.configured), c.want) << c.given << " " << c.configured;
  }
  // A name the command has no flag for always takes the configured value.
  EXPECT_EQ(setIfDef(releaseFlags({}), "goroot", "/opt/go"), "/opt/go");
}

TEST(Options, Platforms) {
  EXPECT_EQ(splitPlatforms("linux_amd64, darwin_amd64"), (std::vector<std::string>{"linux_amd64", "darwin_amd64"}));
  EXPECT_EQ(splitPlatforms("linux_amd64 darwin_amd64"), (std::vector<std::string>{"linux_amd64", "darwin_amd64"}));
  EXPECT_EQ(splitPlatforms("linux_amd64  darwin_amd64"), (std::vector<std::string>{"linux_amd64", "", "darwin_amd64"}));
  EXPECT_EQ(splitPlatforms(""), (std::vector<std::string>{""}));

  struct Case {
    std::string text;
    bool ok;
    Platform want;
  } cases[] = {
      {"linux_arm7", true, {dov::OS_linux, dov::Arch_arm, dov::GoARM_arm7}},
      {"windows_386", true, {dov::OS_windows, dov::Arch_i386, dov::GoARM_GoARMUdef}},
      {"darwin_amd64", true, {dov::OS_darwin, dov::Arch_amd64, dov::GoARM_GoARMUdef}},
      {"linux_amd64_v2", false, {}},
      {"linux", false, {}},
      {"Linux_amd64", false, {}},
      {"linux_vax", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto p = ParsePlatform(c.text);
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*p, c.want) << c.text;
    }
  }
  EXPECT_EQ(ParsePlatform("linux").error().message(), "Invalid platform: linux");
  EXPECT_EQ(ParsePlatform("linux_arm5")->String(), "linux_arm");
  EXPECT_EQ(ParsePlatform("windows_386")->String(), "windows_386");
}

TEST(Options, MissingFlagsReportedTogether) {
  ::unsetenv("ARVOLEN_SIGNING_KEY");
  auto o = parseReleaseOpts(releaseFlags({{"platforms", "nonsense"}}));
  ASSERT_FALSE(o);
  const auto* v = o.error().As<ValidationError>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Action, "building a release");
  EXPECT_EQ(o.error().message(),
            "The following command line flags are required and must be specified when building a release:\n\n"
            "   --app            publish release for this arvolen app id\n"
            "   --signing-key    path to the ecdsa private key for signing releases\n"
            "   --token          an arvolen credential token\n"
            "   --version        version string of the new release\n");

  // The environment key satisfies signing-key; an empty channel is missing too.
  ::setenv("ARVOLEN_SIGNING_KEY", "x", 1);
  o = parseReleaseOpts(releaseFlags({{"channel", ""}, {"version", "1"}, {"token", "t"}, {"app", "a"}}));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().As<ValidationError>()->Fields,
            (std::map<std::string, std::string>{{"channel", "publish the release to this channel"}}));
}

TEST(Options, BadPlatformsReportedTogether) {
  ::setenv("ARVOLEN_SIGNING_KEY", "not read before the platforms", 1);
  auto o = parseReleaseOpts(releaseFlags(
      {{"version", "1"}, {"token", "t"}, {"app", "a"}, {"platforms", "linux_vax  linux_amd64 Linux_amd64"}}));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().As<PlatformError>()->Platforms, (std::vector<std::string>{"linux_vax", "", "Linux_amd64"}));
  EXPECT_EQ(o.error().message(),
            "The following platforms aren't supported:\n\n   linux_vax\n   \n   Linux_amd64\n\n"
            "A platform string should be a supported operating system and architecture, joined by an underscore:\n\n"
            "   darwin_amd64\n   linux_amd64\n   windows_amd64\n\n"
            "See https://golang.org/doc/install/source#environment for a full list of supported operating systems "
            "and architectures");
}

TEST(Options, ConfigFile) {
  testsupport::TempDir dir;
  ::unsetenv("ARVOLEN_SIGNING_KEY");
  std::string key = dir.Write("k.pem", Pem("EC PRIVATE KEY", MakeKey().sec1));
  std::string goroot = fakeGoRoot(dir);
  std::string cfg =
      dir.Write("arvolen.yml", "token: cfg-token\napp: app_cfg\nsigning-key: " + key +
                                   "\nplatforms: [linux_amd64, ' windows_386 ', linux_arm7]\nchannel: beta\n"
                                   "goroot: " +
                                   goroot + "\nunknown: [1, 2]\n");

  auto o =
      parseReleaseOpts(releaseFlags({{"config", cfg}, {"version", "1.0"}, {"app", "app_flag"}, {"draft", "false"}}));
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->AppID, "app_flag");
  EXPECT_EQ(o->Channel, "beta");
  EXPECT_EQ(o->GoTool, goroot + "/bin/go");
  EXPECT_TRUE(o->Draft);  // present at all, whatever its value
  ASSERT_EQ(o->Platforms.size(), 3u);
  EXPECT_EQ(o->Platforms[1], (Platform{dov::OS_windows, dov::Arch_i386, dov::GoARM_GoARMUdef}));

  // The flag replaces the file's list entirely.
  o = parseReleaseOpts(releaseFlags({{"config", cfg}, {"version", "1.0"}, {"platforms", "darwin_arm64"}}));
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->Platforms, (std::vector<Platform>{{dov::OS_darwin, dov::Arch_arm64, dov::GoARM_GoARMUdef}}));
  EXPECT_FALSE(o->Draft);
}

TEST(Options, ConfigFileErrors) {
  testsupport::TempDir dir;
  std::string missing = dir.path() + "/none.yml";
  auto c = parseConfigFile(missing);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "Could not read the configuration file located at " + missing +
                                     ". Double check to make sure that the file exists and is readable.\n\n"
                                     "   err: open " +
                                     missing + ": No such file or directory\n");

  for (std::string bad : {"token: [unclosed", "platforms: linux_amd64\n", "token: [a, b]\n", "- just\n- a list\n"}) {
    std::string p = dir.Write("bad.yml", bad);
    c = parseConfigFile(p);
    ASSERT_FALSE(c) << bad;
    std::string head = "The configuration file located at " + p + " could not be parsed as valid YAML.\n\n   err: ";
    EXPECT_EQ(c.error().message().substr(0, head.size()), head);
    EXPECT_GT(c.error().message().size(), head.size());
  }
  EXPECT_TRUE(parseConfigFile(dir.Write("empty.yml", "")));
  EXPECT_TRUE(parseConfigFile(""));
}

// A file that parseConfigFile cannot decode gives the decoder's error after the fixed text.
void expectUndecodable(const testsupport::TempDir& dir, const std::string& content, const std::string& err) {
  std::string p = dir.Write("bad.yml", content);
  auto cfg = parseConfigFile(p);
  ASSERT_FALSE(cfg) << content;
  EXPECT_EQ(cfg.error().message(),
            "The configuration file located at " + p + " could not be parsed as valid YAML.\n\n   err: " + err);
}

// A file that is not YAML is refused whole, wherever the fault is; a value read up to the fault is
// never used.
TEST(Options, ConfigFileThatIsNotYAML) {
  testsupport::TempDir dir;
  struct Case {
    std::string content, err;
  } cases[] = {
      {"app: app_x\nsigning-key: K\ntoken: \"tok_go\n  od\n",
       "line 5, column 1: found unexpected end of stream, while scanning a quoted scalar that starts at line 3, "
       "column 8"},
      {"token: \"tok_good\napp: app_x\n",
       "line 3, column 1: found unexpected end of stream, while scanning a quoted scalar that starts at line 1, "
       "column 8"},
      {"token: 'abc",
       "line 1, column 12: found unexpected end of stream, while scanning a quoted scalar that starts at line 1, "
       "column 8"},
      {"token: ok\n---\ntoken: \"x\\q\"\n",
       "line 3, column 10: found unknown escape character, while parsing a quoted scalar that starts at line 3, "
       "column 8"},
      {"a:\n\tb: 1\n",
       "line 2, column 1: found character that cannot start any token, while scanning for the next token that "
       "starts at line 2, column 1"},
      {"app: *nowhere\n", "line 1, column 6: found undefined alias nowhere"},
      {"a: &x 1\nb: &x 2\n", "line 2, column 4: found duplicate anchor x; first occurrence at line 1"},
      {"x: " + std::string(1001, '[') + std::string(1001, ']'),
       "line 1, column 1003: collections nested more than 1000 deep"},
      {"token: \xff\n", "byte 7: invalid leading UTF-8 octet (#FF)"},
  };
  for (const auto& c : cases) expectUndecodable(dir, c.content, c.err);
}

// Merge keys lend a mapping's entries to the configuration, the configuration's own keys winning
// wherever the << stands; of a key given twice the later value counts whole, a null included.
TEST(Options, ConfigFileMergeKeysAndRepeatedKeys) {
  testsupport::TempDir dir;
  struct Case {
    std::string content;
    std::string token, app, channel;
    std::vector<std::string> platforms;
  } cases[] = {
      {"common: &c\n  channel: beta\ntoken: tok\napp: app_x\nsigning-key: k.pem\n<<: *c\n", "tok", "app_x", "beta"},
      // Of a list, the earlier mapping wins; the file's own key over both.
      {"a: &a {token: ta, app: aa}\nb: &b {token: tb, channel: cb}\n<<: [*a, *b]\n", "ta", "aa", "cb"},
      {"a: &a {token: ta}\ntoken: own\n<<: *a\n", "own"},
      {"a: &a {token: ta}\n<<: *a\ntoken: own\n", "own"},
      // Of two merge keys, the later one's entries win.
      {"<<: {token: first, app: a1}\n<<: {token: second}\n", "second", "a1"},
      {"a: &a {token: ta}\n!!merge <<: *a\n", "ta"},
      {"a: &a {token: ta}\n!<tag:yaml.org,2002:merge> x: *a\n", "ta"},
      {"? <<\n: {token: explicit}\n", "explicit"},
      {"{<<: {token: flow, app: fa}, app: own}\n", "flow", "own"},
      {"<<:\n  token: block\n  platforms: [linux_amd64]\n", "block", "", "", {"linux_amd64"}},
      // A quoted or !!str-tagged << is a key like any other.
      {"'<<': {token: quoted}\n\"<<\": {token: quoted}\n!!str <<: {token: tagged}\n"},
      // A merged mapping comes with its own merges applied, its own keys winning over them.
      {"one: &one {channel: one, app: one}\ntwo: &two {<<: *one, app: two}\n<<: *two\n", "", "two", "one"},
      // A mapping that merges itself, or the configuration through a list, adds nothing more.
      {"--- &r\ntoken: a\n<<: *r\n<<: [{channel: c, <<: *r}]\n", "a", "", "c"},
      {"<<: []\ntoken: t\n", "t"},
      // Repeated keys: the later value, whatever the kinds.
      {"token: first\ntoken: ~\n"},
      {"token: [a]\ntoken: tok\n", "tok"},
      {"token: tok\ntoken: {a: 1}\ntoken: again\n", "again"},
      {"platforms: [linux_amd64, darwin_arm64]\nplatforms: [windows_386]\n", "", "", "", {"windows_386"}},
      {"platforms: [linux_amd64]\nplatforms:\n"},
      {"platforms: linux_amd64\nplatforms: [linux_arm7]\n", "", "", "", {"linux_arm7"}},
      {"a: &a {platforms: [linux_amd64]}\nplatforms: [darwin_arm64]\n<<: *a\n", "", "", "", {"darwin_arm64"}},
  };
  for (const auto& c : cases) {
    auto cfg = parseConfigFile(dir.Write("c.yml", c.content));
    ASSERT_TRUE(cfg) << c.content << cfg.error().message();
    EXPECT_EQ(cfg->Token, c.token) << c.content;
    EXPECT_EQ(cfg->App, c.app) << c.content;
    EXPECT_EQ(cfg->Channel, c.channel) << c.content;
    EXPECT_EQ(cfg->Platforms, c.platforms) << c.content;
  }
}

// A merge key that names something other than a mapping or a list of mappings is refused, and so
// is a value of the wrong kind where it counts; the line is that of the value at fault.
TEST(Options, ConfigFileBadMergesAndWrongKindsThatCount) {
  testsupport::TempDir dir;
  const std::string notMapping = " into a mapping; a merge key takes a mapping or a list of mappings";
  struct Case {
    std::string content, err;
  } cases[] = {
      {"token: t\n<<: not_a_mapping\n", "line 2: cannot merge !!str" + notMapping},
      {"<<: ~\n", "line 1: cannot merge !!null" + notMapping},
      {"<<: [{token: t},\n  x]\n", "line 2: cannot merge !!str" + notMapping},
      {"l: &l [a]\n<<: [*l]\n", "line 1: cannot merge !!seq" + notMapping},
      {"a: &a {<<: [1]}\n<<: *a\n", "line 1: cannot merge !!str" + notMapping},
      // The first bad merge in the file's order.
      {"<<: [{<<: x},\n  y]\n", "line 1: cannot merge !!str" + notMapping},
      {"token: tok\ntoken: [a]\n", "line 2: cannot unmarshal !!seq into a text"},
      {"token: [a]\ntoken: ~\napp: [b]\n", "line 3: cannot unmarshal !!seq into a text"},
      {"a: &a {channel: [x]}\n<<: *a\n", "line 1: cannot unmarshal !!seq into a text"},
      {"platforms: [a]\nplatforms: a\n", "line 2: cannot unmarshal !!str into a list of texts"},
  };
  for (const auto& c : cases) expectUndecodable(dir, c.content, c.err);
  // The configuration reads only its own keys: a bad merge under another key is not looked at.
  EXPECT_TRUE(parseConfigFile(dir.Write("c.yml", "other: {<<: 1}\ntoken: t\n")));
}

// Nesting and aliases, with their cycles, cost no more than the text: nothing is expanded or walked
// deeply, and nesting past a bound is refused before the parser's cost grows with it.
TEST(Options, ConfigFileStructureCostsOnlyItsText) {
  testsupport::TempDir dir;
  const size_t deep = 200000;
  // Each list names the one before four times: 4^25 items if aliases were copies.
  std::string laughs;
  for (char c = 'a'; c <= 'z'; ++c) {
    std::string items = c == 'a' ? "x, x, x, x, x, x, x, x" : fmt::format("*{0}, *{0}, *{0}, *{0}", char(c - 1));
    laughs += fmt::format("{}: &{} [{}]\n", c, c, items);
  }
  // The same with merge keys, and a chain of merges as long as the file.
  std::string mergeLaughs = "a: &a {token: t}\n";
  for (char c = 'b'; c <= 'z'; ++c)
    mergeLaughs += fmt::format("{0}: &{0} {{<<: [*{1}, *{1}, *{1}, *{1}]}}\n", c, char(c - 1));
  std::string chain = "m0: &m0 {token: t}\n";
  for (size_t i = 1; i < deep; ++i) chain += fmt::format("m{}: &m{} {{<<: *m{}}}\n", i, i, i - 1);
  struct Case {
    std::string content;
    bool ok;
  } cases[] = {
      {"token: t\nx: " + std::string(999, '[') + std::string(999, ']') + "\n", true},
      {"token: t\nx: " + std::string(deep, '[') + std::string(deep, ']') + "\n", false},
      {"token: t\nx: " + std::string(deep, '[') + "\n", false},
      {"token: t\nx: " + std::string(deep, '{') + "\n", false},
      {"token: t\nx: &a [*a, {k: *a}]\n", true},
      {laughs + "token: t\n", true},
      {mergeLaughs + "<<: *z\n", true},
      {chain + "<<: *m" + std::to_string(deep - 1) + "\n", true},
  };
  for (const auto& c : cases) {
    auto cfg = parseConfigFile(dir.Write("c.yml", c.content));
    ASSERT_EQ(cfg.has_value(), c.ok) << c.content.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(cfg->Token, "t");
    }
  }
}

TEST(Options, SigningKeySources) {
  testsupport::TempDir dir;
  std::string goroot = fakeGoRoot(dir);
  std::string cfg = dir.Write("c.yml", "goroot: " + goroot + "\n");
  auto flags = [&](std::string key) {
    decltype(MapFlags::given) g = {{"config", cfg}, {"version", "1"}, {"token", "t"}, {"app", "a"}};
    if (!key.empty()) g["signing-key"] = key;
    return releaseFlags(g);
  };
  std::string good = Pem("EC PRIVATE KEY", MakeKey().sec1);

  // From the environment; the toolchain probe must not see it.
  ::setenv("ARVOLEN_SIGNING_KEY", good.c_str(), 1);
  auto o = parseReleaseOpts(flags(""));
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_TRUE(o->SigningKey.valid());

  // Both: the file wins (the environment holds no key at all here).
  ::setenv("ARVOLEN_SIGNING_KEY", "garbage", 1);
  EXPECT_TRUE(parseReleaseOpts(flags(dir.Write("k.pem", good))));
  o = parseReleaseOpts(flags(""));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().message(), "Failed to parse signing key. Make sure it is an ECDSA pem-encoded key.");

  o = parseReleaseOpts(flags(dir.Write("bad.pem", Pem("EC PRIVATE KEY", "garbage"))));
  ASSERT_FALSE(o);
  EXPECT_NE(o.error().message().find("failed to parse EC private key"), std::string::npos);
}

TEST(Options, ToolchainProbe) {
  testsupport::TempDir dir;
  ::setenv("ARVOLEN_SIGNING_KEY", Pem("EC PRIVATE KEY", MakeKey().sec1).c_str(), 1);
  dir.Write("goroot/bin/go", "#!/bin/sh\necho broken toolchain\nexit 2\n", 0755);
  auto flags = [&](std::string goroot) {
    return releaseFlags(
        {{"config", dir.Write("c.yml", "goroot: " + goroot + "\n")}, {"version", "1"}, {"token", "t"}, {"app", "a"}});
  };
  auto o = parseReleaseOpts(flags(dir.path() + "/goroot"));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().message(),
            "Failed to invoke " + dir.path() + "/goroot/bin/go tool: exit status 2\n\nbroken toolchain\n");

  o = parseReleaseOpts(flags("/nonexistent"));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().message().substr(0, 44), "Failed to invoke /nonexistent/bin/go tool: e");
}

}  // namespace
}  // namespace tool
