// Runs the arvolen binary as a user would and checks what it prints, writes and returns.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testsupport/files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Outcome {
  int status = -1;
  std::string out, err;
};

struct RunOptions {
  long fileSizeLimit = -1;  // RLIMIT_FSIZE for the child, in bytes
};

// Each test gets its own temporary directory. The child runs in its work subdirectory, while the
// stdout and stderr capture files sit beside it in the parent. So a test that expects the work
// directory to stay empty sees only what the tool itself created.
class CliTest : public ::testing::Test {
 protected:
  // dir_ is declared before work_, so it is built first and Join is valid here. The work directory
  // must exist before run, because a child that cannot chdir into it exits with 127.
  CliTest() : work_(dir_.Join("work")) { fs::create_directory(work_); }

  // Runs arvolen in the work directory with umask 022; stdout and stderr go to files, so
  // neither can block the other.
  Outcome run(std::vector<std::string> args, RunOptions opts = {}) {
    // argv[0] is the binary's path, and execv also takes it as the file to run.
    args.insert(args.begin(), ARVOLEN_BIN);
    const fs::path outPath = dir_.Join("stdout"), errPath = dir_.Join("stderr");
    pid_t pid = ::fork();
    // Everything up to execv runs in the child. Any setup failure ends the child with status 127,
    // which the parent reads like any other exit status.
    if (pid == 0) {
      int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The descriptors and the directory are set before exec, so the tool inherits them. O_TRUNC
      // drops what an earlier run in the same test wrote to the capture files.
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(work_.c_str()) != 0) ::_exit(127);
      ::umask(022);
      // A negative limit leaves the inherited file size limit alone. Zero or more sets the soft
      // and hard limits to that many bytes.
      if (opts.fileSizeLimit >= 0) {
        struct rlimit lim = {static_cast<rlim_t>(opts.fileSizeLimit), static_cast<rlim_t>(opts.fileSizeLimit)};
        // SIGXFSZ is ignored before the limit is set. A write past the limit then fails with
        // EFBIG, and the tool can print "File too large" itself.
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process being killed
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(127);
      }
      // The pointers refer to args' own strings, which outlive execv; execv needs the trailing
      // nullptr.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    Outcome r;
    int ws = 0;
    // waitpid blocks until the child ends, so both capture files are complete before they are
    // read.
    EXPECT_EQ(::waitpid(pid, &ws, 0), pid);
    // A child killed by a signal is reported shell-style: SIGKILL (9) gives 137.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

  fs::path work() const { return work_; }

 private:
  testsupport::TempDir dir_{"arvolen-cli"};
  fs::path work_;
};

// The entries of one help section: the first word of each "   " line after the heading.
std::vector<std::string> section(const std::string& help, const std::string& heading) {
  // Example: under "COMMANDS", a line "   genkey, g   ..." yields "genkey", and an options line "
  // --app value ..." yields "app". Reading stops at the first line without the three-space indent,
  // such as the blank line after the section. A missing heading gives an empty list, so
  // ElementsAreArray fails with a readable diff.
  std::vector<std::string> names;
  size_t at = help.find(heading + ":\n");
  if (at == std::string::npos) return names;
  // The +2 skips the colon and newline after the heading.
  std::istringstream in(help.substr(at + heading.size() + 2));
  for (std::string line; std::getline(in, line) && line.rfind("   ", 0) == 0;) {
    // A word ends at a space or a comma, so an alias after a comma is dropped. If neither is
    // found, npos minus 3 makes substr take the rest of the line.
    std::string word = line.substr(3, line.find_first_of(" ,", 3) - 3);
    names.push_back(word.rfind("--", 0) == 0 ? word.substr(2) : word);
  }
  return names;
}

TEST_F(CliTest, HelpListsCommandsAndFlagsInOrder) {
  // No arguments, "help" and "--help" must each exit 0 and list the commands in the same order.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(section(r.out, "COMMANDS"),
                ElementsAreArray({"assets:create", "genkey", "publish", "release", "releases:create",
                                  "releases:finalize", "update", "version", "help"}));
    EXPECT_THAT(r.out, HasSubstr("1.15.0"));
  }

  const std::pair<std::string, std::vector<std::string>> flags[] = {
      {"release", {"app", "channel", "config", "draft", "platforms", "signing-key", "token", "version"}},
      {"publish", {"app", "channel", "config", "release", "token"}},
      {"update", {"channel"}},
      {"genkey", {"private-key", "public-key"}},
      {"assets:create", {"app", "platform", "release", "signing-key", "token"}},
      {"releases:create", {"app", "token", "version"}},
      {"releases:finalize", {"app", "channel", "token", "version"}},
  };
  // The pair is copied rather than bound by reference, so the shared flags can be appended to want
  // without touching the table.
  for (auto [cmd, want] : flags) {
    Outcome r = run({"help", cmd});
    EXPECT_EQ(r.status, 0) << cmd;
    // The three logging options come after each command's own options, in this order.
    for (const char* log : {"log", "log-level", "log-format"}) want.push_back(log);
    EXPECT_THAT(section(r.out, "OPTIONS"), ElementsAreArray(want)) << cmd;
    // "cmd --help" must print exactly what "help cmd" prints.
    EXPECT_EQ(run({cmd, "--help"}).out, r.out);
  }
}

// The help text of one flag in a command's help: what follows the flag's column.
std::string flagHelp(const std::string& help, const std::string& flag) {
  std::istringstream in(help.substr(help.find("OPTIONS:\n")));
  for (std::string line; std::getline(in, line);) {
    // The trailing space keeps a flag from matching a longer one: "   --log " does not match the
    // "--log-level" line.
    if (line.rfind("   --" + flag + " ", 0) != 0) continue;
    // The search for a double space starts just past "   --" plus the flag, so the single space
    // before "value" is skipped. Example: "   --token value   arvolen.dev credential token" gives
    // "arvolen.dev credential token".
    size_t at = line.find("  ", 5 + flag.size());
    return line.substr(line.find_first_not_of(' ', at));
  }
  // A flag that is not listed returns a text naming it, so the failed EXPECT_EQ shows which flag
  // was missing.
  return "<no flag " + flag + ">";
}

TEST_F(CliTest, HelpTextsAsWritten) {
  const std::tuple<std::string, std::string, std::string> flags[] = {
      {"assets:create", "platform", "platform for the given asset. e.g.  darwin_amd64'"},
      {"assets:create", "log", "path to log file, 'stdout', 'stderr' or 'false' (default: \"false\")"},
      {"assets:create", "log-level", "logging level (default: \"info\")"},
      {"assets:create", "log-format", "log record format: 'term', 'logfmt', 'json' (default: \"term\")"},
      {"release", "draft", "hold the release open for more assets"},
      {"release", "channel", "publish release to this channel (default: \"stable\")"},
      {"release", "platforms", "platform list to build. e.g. 'linux_amd64 darwin_386'"},
      {"publish", "token", "arvolen.dev credential token"},
      {"releases:finalize", "version", "release to publish"},
      {"genkey", "private-key", "write private key to this file (default: \"arvolen.key\")"},
      {"update", "channel", "update channel (default: \"stable\")"},
  };
  // Each expected text is compared in full, including any "(default: ...)" suffix. Each lookup
  // starts a new run of the binary.
  for (const auto& [cmd, flag, want] : flags) EXPECT_EQ(flagHelp(run({"help", cmd}).out, flag), want) << cmd;

  // These are substrings of whole help pages, including their indentation and blank lines, so
  // layout changes fail here.
  const std::pair<std::string, std::string> texts[] = {
      {"assets:create", "arvolen assets:create - Create and upload an asset for a release\n"},
      {"assets:create",
       "DESCRIPTION:\n   \n   Example:\n\n     arvolen assets:create \\\n       --release=\"1.0.0\" \\\n"},
      {"release",
       "DESCRIPTION:\n   The release tool wraps go build. It compiles your application for each target\n"
       "   platform and digitally signs each binary before uploading to Arvolen.\n"},
      {"release", "   into a CI environment.\n\nOPTIONS:\n"},
      {"releases:create",
       "DESCRIPTION:\n   Create an empty draft release. Add assets to the release using 'arvolen assets:create'.\n"},
  };
  for (const auto& [cmd, want] : texts) EXPECT_THAT(run({"help", cmd}).out, HasSubstr(want)) << cmd;
  // genkey's help page has no DESCRIPTION section at all.
  EXPECT_THAT(run({"help", "genkey"}).out, Not(HasSubstr("DESCRIPTION")));
}

TEST_F(CliTest, VersionCommandIsNotWrapped) {
  Outcome r = run({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "arvolen version 1.15.0\n");
  EXPECT_EQ(run({"--version"}).out, "arvolen version 1.15.0\n");

  // version does not take the logging flags the other commands take. The parser names the flag
  // with a single dash.
  r = run({"version", "--log=stdout"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("Incorrect Usage: flag provided but not defined: -log\n"));
}

TEST_F(CliTest, UnknownCommandIsStatusThree) {
  // A misspelled command, whether run directly or asked about through help, exits 3 and writes
  // only to stderr.
  for (const auto& args : std::vector<std::vector<std::string>>{{"relase"}, {"help", "relase"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "No help topic for 'relase'\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliTest, MalformedCommandLineIsStatusOne) {
  // Each usage error is followed by a blank line and then a help page starting with NAME. An
  // unknown flag before the command is rejected the same way.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"genkey", "--bogus"}, "Incorrect Usage: flag provided but not defined: -bogus\n\n"},
      {{"genkey", "--private-key"}, "Incorrect Usage: flag needs an argument: -private-key\n\n"},
      {{"release", "--draft=perhaps"}, "Incorrect Usage: invalid boolean value \"perhaps\" for -draft\n\n"},
      {{"--bogus", "genkey"}, "Incorrect Usage: flag provided but not defined: -bogus\n\n"},
  };
  for (const auto& [args, usage] : cases) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 1) << usage;
    EXPECT_THAT(r.err, StartsWith(usage + "NAME:\n   arvolen"));
    EXPECT_EQ(r.out, "");
  }
  // For an error in a command's flags, the help printed is that command's own page.
  EXPECT_THAT(run({"genkey", "--bogus"}).err, HasSubstr("arvolen genkey - generate public/private"));
  // A rejected command line leaves the work directory untouched: no key file and no log file.
  EXPECT_TRUE(fs::is_empty(work()));
}

// The DER body of a PEM file, decoded by openssl itself, and the file's type label.
std::string pemType(const std::string& pem) { return pem.substr(11, pem.find("-----", 11) - 11); }

// Every line beginning with "-----" is dropped, which removes the BEGIN and END lines. openssl
// base64 -d then turns the remaining body into DER.
fs::path toDer(const fs::path& pem, const fs::path& dir) {
  std::string text = ReadFile(pem), body;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("-----", 0) != 0) body += line + "\n";
  }
  // The scratch files are named after the PEM file, so converting the key and the public file does
  // not collide.
  fs::path b64 = dir / (pem.filename().string() + ".b64"), der = dir / (pem.filename().string() + ".der");
  WriteFile(b64, body);
  auto r = platform::Run(
      {"openssl", {"base64", "-d", "-in", b64.string(), "-out", der.string()}, {}, "", platform::Output::kCombined});
  EXPECT_TRUE(r && r->status.Success()) << (r ? r->output : r.error().message());
  return der;
}

// Returns openssl's combined stdout and stderr, or empty when it could not be started. A non-zero
// exit is recorded as a test failure.
std::string openssl(std::vector<std::string> args) {
  auto r = platform::Run({"openssl", std::move(args), {}, "", platform::Output::kCombined});
  EXPECT_TRUE(r && r->status.Success()) << (r ? r->output : r.error().message());
  return r ? r->output : "";
}

TEST_F(CliTest, GenkeyWritesAP384PairThatOpensslReads) {
  Outcome r = run({"genkey"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path key = work() / "arvolen.key", pub = work() / "arvolen.pub";
  // Labels are padded to a fixed column and followed by absolute paths.
  EXPECT_EQ(r.out, "Private key file              " + key.string() + "\n" + "Public key file               " +
                       pub.string() + "\n");
  // The child's umask is 022, so a private key at 0600 means the tool asked for no group or other
  // bits.
  EXPECT_EQ(fs::status(key).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(pub).permissions(), fs::perms(0644));
  EXPECT_EQ(pemType(ReadFile(key)), "ECDSA PRIVATE KEY");
  EXPECT_EQ(pemType(ReadFile(pub)), "ECDSA PUBLIC KEY");

  // The DER files go outside the work directory, beside the capture files.
  fs::path scratch = work().parent_path();
  fs::path keyDer = toDer(key, scratch), pubDer = toDer(pub, scratch);
  // SEC 1 as written: the curve by name and the public key inside.
  std::string ec = openssl({"ec", "-inform", "DER", "-in", keyDer.string(), "-noout", "-text"});
  EXPECT_THAT(ec, HasSubstr("ASN1 OID: secp384r1"));
  EXPECT_THAT(ec, HasSubstr("NIST CURVE: P-384"));
  EXPECT_THAT(ec, HasSubstr("pub:"));
  std::string pk = openssl({"pkey", "-pubin", "-inform", "DER", "-in", pubDer.string(), "-noout", "-text"});
  EXPECT_THAT(pk, HasSubstr("ASN1 OID: secp384r1"));
  // The public file holds the private key's own public half.
  fs::path derived = scratch / "derived.der";
  // The public half is derived from the private key in DER and compared byte for byte with the
  // public file.
  openssl({"pkey", "-inform", "DER", "-in", keyDer.string(), "-pubout", "-outform", "DER", "-out", derived.string()});
  EXPECT_EQ(ReadFile(derived), ReadFile(pubDer));
}

TEST_F(CliTest, GenkeyNeverOverwrites) {
  ASSERT_EQ(run({"genkey"}).status, 0);
  const fs::path key = work() / "arvolen.key", pub = work() / "arvolen.pub";
  const std::string keyText = ReadFile(key), pubText = ReadFile(pub);

  Outcome r = run({"genkey"});
  EXPECT_EQ(r.status, 1);
  // The error goes to stdout. Neither existing file is modified.
  EXPECT_EQ(r.out, "ERROR                         open " + key.string() + ": File exists\n");
  EXPECT_EQ(ReadFile(key), keyText);
  EXPECT_EQ(ReadFile(pub), pubText);

  // Only the public file in the way: the private key is written first and stays.
  r = run({"genkey", "--private-key=second.key"});
  // The private key is written under its new name before the public file fails, so the run leaves
  // second.key behind without a matching public file.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Private key file              " + (work() / "second.key").string() + "\n" +
                       "ERROR                         open " + pub.string() + ": File exists\n");
  EXPECT_EQ(ReadFile(pub), pubText);
  EXPECT_TRUE(fs::exists(work() / "second.key"));
}

TEST_F(CliTest, GenkeyRecordsTheCreationOfANamelessFile) {
  const fs::path log = work().parent_path() / "genkey.log";
  // An empty private key path resolves to the work directory itself. That path exists, so creating
  // it fails with "File exists".
  Outcome r = run({"genkey", "--private-key=", "--log=" + log.string(), "--log-level=debug", "--log-format=logfmt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERROR                         open " + work().string() + ": File exists\n");
  std::string records = ReadFile(log);
  // The failure is logged twice: an eror record naming the path and the error, then a crit record
  // for the command. The public key is never attempted.
  EXPECT_THAT(records, HasSubstr("lvl=eror msg=\"create key file\" path=" + work().string() + " err=\"open " +
                                 work().string() + ": File exists\"\n"));
  EXPECT_THAT(records, HasSubstr("lvl=crit msg=\"failed to generate keys\""));
  EXPECT_FALSE(fs::exists(work() / "arvolen.pub"));
}

// The desktop-start check goes by the parent process's file name alone: under a parent named
// exactly explorer.exe it fires on any system. The parents here are copies of sh under those names.
TEST_F(CliTest, DesktopStartCheckFiresUnderAParentNamedExplorer) {
  const fs::path bin = work().parent_path() / "desk";
  fs::create_directories(bin);
  // Copying /bin/sh under the given name makes the parent process's executable carry that name.
  auto shellAs = [&](const std::string& name) {
    fs::copy_file("/bin/sh", bin / name, fs::copy_options::overwrite_existing);
    return (bin / name).string();
  };
  // shellStatus is the exit status the fake cmd.exe returns to the tool.
  auto runUnder = [&](const std::string& parent, int shellStatus) {
    // The command interpreter the check opens: a stand-in on the PATH.
    WriteFile(
        bin / "cmd.exe",
        "#!/bin/sh\necho \"cmd.exe $* LAUNCHCHECK=${LAUNCHCHECK-unset}\"\nexit " + std::to_string(shellStatus) + "\n",
        0755);
    // bin comes first on PATH, so cmd.exe is found there. LAUNCHCHECK is removed, so the script's
    // "unset" shows that it reached the interpreter unset.
    auto env = platform::MergeEnv(platform::Environ(), {"PATH=" + bin.string() + ":/usr/bin:/bin"});
    env = platform::RemoveEnv(env, "LAUNCHCHECK");
    // "; exit" keeps the shell from replacing itself with the tool, so it stays the parent.
    auto r = platform::Run({.path = parent,
                            .args = {"-c", "\"$0\" version; exit $?", ARVOLEN_BIN},
                            .env = env,
                            .output = platform::Output::kCombined});
    EXPECT_TRUE(r) << r.error().message();
    // A shell that could not be started yields status -1 and empty output, which fails the
    // comparison.
    return r ? std::make_pair(r->status.code, r->output) : std::make_pair(-1, std::string());
  };

  // The tool runs itself again (that child runs the command), then opens the interpreter.
  EXPECT_EQ(runUnder(shellAs("explorer.exe"), 0),
            std::make_pair(0, std::string("arvolen version 1.15.0\ncmd.exe /K LAUNCHCHECK=unset\n")));
  // When the interpreter exits 3, the tool prints the failure line and exits 1 even though version
  // itself succeeded.
  EXPECT_EQ(runUnder(shellAs("explorer.exe"), 3),
            std::make_pair(1, std::string("arvolen version 1.15.0\ncmd.exe /K LAUNCHCHECK=unset\n"
                                          "Failed to execute sub-process. Error: exit status 3\n")));
  // Any other parent, a name that differs in case only included, is not the desktop.
  EXPECT_EQ(runUnder(shellAs("Explorer.exe"), 0), std::make_pair(0, std::string("arvolen version 1.15.0\n")));
  EXPECT_EQ(runUnder(shellAs("explorer"), 0), std::make_pair(0, std::string("arvolen version 1.15.0\n")));
  // Run straight from the test process, the tool prints only its version.
  Outcome direct = run({"version"});
  EXPECT_EQ(direct.status, 0);
  EXPECT_EQ(direct.out, "arvolen version 1.15.0\n");
}

TEST_F(CliTest, GenkeyReportsAShortWrite) {
  // A 100-byte limit makes the first key write fail. The status is 1, the error names the write,
  // and the public file is never created.
  Outcome r = run({"genkey", "--private-key=k", "--public-key=p"}, {.fileSizeLimit = 100});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERROR                         write " + (work() / "k").string() + ": File too large\n");
  EXPECT_FALSE(fs::exists(work() / "p"));
}

TEST_F(CliTest, LogToStandardStreamSwitchesConsoleOff) {
  // Logging to stdout suppresses the console lines, but the key files are still written.
  Outcome r = run({"genkey", "--log=stdout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("Private key file")));
  EXPECT_TRUE(fs::exists(work() / "arvolen.key"));

  // New key names are needed because the first run's arvolen.key already exists. Logging to stderr
  // also leaves stdout empty.
  r = run({"genkey", "--log=stderr", "--private-key=b.key", "--public-key=b.pub"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  // Only the exact lower-case words name a stream; STDOUT is a file.
  r = run({"genkey", "--log=STDOUT", "--private-key=c.key", "--public-key=c.pub"});
  // "STDOUT" is opened as a log file in the work directory, and the console lines are printed as
  // usual.
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("Private key file"));
  EXPECT_TRUE(fs::is_regular_file(work() / "STDOUT"));

  // A failed command logs at the critical level to the chosen stream, but prints nothing.
  r = run({"genkey", "--log=stdout", "--log-format=logfmt"});
  // This run reuses the default names from the first run, which exist, so genkey fails. The crit
  // record goes to stdout in logfmt, and the ERROR console line is not printed.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR ")));
  EXPECT_THAT(r.out, HasSubstr("lvl=crit msg=\"failed to generate keys\""));
}

TEST_F(CliTest, InvalidLoggingOptionsEndWithStatusOne) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--log-level=verbose"}, "Invalid log level: Unknown level: verbose\n"},
      {{"--log-format=xml"}, "Invalid log format: xml\n"},
      {{"--log-format=TERM"}, "Invalid log format: TERM\n"},
      {{"--log-level=verbose", "--log-format=xml", "--log=x.log"}, "Invalid log level: Unknown level: verbose\n"},
  };
  for (auto [args, want] : cases) {
    // genkey is put first, so the logging flags follow the command name.
    args.insert(args.begin(), "genkey");
    Outcome r = run(args);
    EXPECT_EQ(r.status, 1) << want;
    EXPECT_EQ(r.out, want);
  }
  // The command never ran, and an invalid format created no log file.
  EXPECT_TRUE(fs::is_empty(work()));

  // A log file in a missing directory cannot be opened. The run stops before any key is generated.
  Outcome r = run({"genkey", "--log=no/such/dir/x.log"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, StartsWith("Failed to open log file 'no/such/dir/x.log': "));
  EXPECT_FALSE(fs::exists(work() / "arvolen.key"));
}

TEST_F(CliTest, LogFileGetsTheRecords) {
  // "dbug" is accepted as a level name; the records carry the same spelling, as the lvl=dbug check
  // shows.
  Outcome r = run({"genkey", "--log=gen.log", "--log-level=dbug"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string log = ReadFile(work() / "gen.log");
  // term to a file means logfmt; no key material is ever logged.
  EXPECT_THAT(log, HasSubstr("lvl=dbug"));
  EXPECT_THAT(log, HasSubstr("path=" + (work() / "arvolen.key").string()));
  EXPECT_THAT(log, Not(HasSubstr("PRIVATE")));
  EXPECT_THAT(r.out, StartsWith("Private key file"));
}

}  // namespace
