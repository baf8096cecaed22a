/*
 * Defines the tool's seven commands (flags, help texts, actions) and builds the command-line
 * application from them. Each action passes its context's flags to one operation, and on failure
 * hands the error to failCommand, which does not return. newApp fills the application record from
 * commandTable, sets the launch check, wraps every table command with sortedFlags, the logging
 * wrapper and the printer, sorts the commands by name, and only then appends the version command.
 */
#include "tool/commands.h"

#include "cmdmantle/logged.h"
#include "loglane/log.h"
#include "net/http.h"
#include "tool/genkey.h"
#include "tool/manage.h"
#include "tool/printer.h"
#include "tool/release.h"
#include "tool/update_cmd.h"

namespace tool {
namespace {

// The service's web domain, shown in usage texts.
constexpr std::string_view kDomain = "arvolen.dev";

// Long help of `release`. The ARVOLEN_SIGNING_KEY fallback it describes is the same variable
// assetsCreate reads when no --signing-key is given.
const char kReleaseDescription[] =
    "The release tool wraps go build. It compiles your application for each target\n"
    "   platform and digitally signs each binary before uploading to Arvolen.\n"
    "   Example:\n"
    "\n"
    "      arvolen release \\\n"
    "       --version=\"1.0.0\" \\\n"
    "       --platforms=\"darwin_amd64 linux_amd64 windows_amd64\" \\\n"
    "       --signing-key=/keys/acme/rocket-arvolen.key \\\n"
    "       --app=\"app_Kd3vPq8ZrTx\" \\\n"
    "       --token=\"u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzdocJ2isAjIhK\" \\\n"
    "       acme/rocket\n"
    "\n"
    "   You may specify the environment variable ARVOLEN_SIGNING_KEY with\n"
    "   a PEM-encoded ECDSA private key instead of specifying a path to a key\n"
    "   on the command line. This can be helpful when integrating arvolen\n"
    "   into a CI environment.";

// Long help of `assets:create`: an example only, opening with a blank line.
const char kAssetsCreateDescription[] =
    "\n"
    "   Example:\n"
    "\n"
    "     arvolen assets:create \\\n"
    "       --release=\"1.0.0\" \\\n"
    "       --app=\"app_Kd3vPq8ZrTx\" \\\n"
    "       --platform=darwin_amd64 \\\n"
    "       --signing-key=/Users/builder/arvolen.key \\\n"
    "       --token=\"u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzdocJ2isAjIhK\" \\\n"
    "       path/to/asset\n"
    "\t   ";

// Long help of `releases:create`; the draft it makes is what `assets:create` later needs, since
// that command fails when no release has the given version.
const char kReleasesCreateDescription[] =
    "Create an empty draft release. Add assets to the release using 'arvolen assets:create'.\n"
    "   Example:\n"
    "\n"
    "\t  arvolen releases:create \\\n"
    "       --version=\"1.0.0\" \\\n"
    "       --app=\"app_Kd3vPq8ZrTx\" \\\n"
    "       --token=\"u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzdocJ2isAjIhK\"\n"
    "\t   ";

// Each action runs its command's operation; a failure ends the process. Those that call the service
// start loading libcurl first, so that the load overlaps their option checks and the toolchain
// probe; the others never load it.
void releaseAction(cli::Context& ctx) {
  net::Init();
  // ContextFlags exposes the parsed options to release; a failed status never returns here because
  // failCommand ends the process.
  if (auto st = release(ContextFlags(ctx)); !st) failCommand(st.error(), "failed to release", Report::kWrapErr);
}

void publishAction(cli::Context& ctx) {
  net::Init();
  // publish shares the "failed to release" log message with release and releases:finalize, so log
  // records alone do not tell these three commands apart.
  if (auto st = publish(ContextFlags(ctx)); !st) failCommand(st.error(), "failed to release", Report::kWrapErr);
}

void updateAction(cli::Context& ctx) {
  net::Init();
  // update reads only its channel, which defaults to "stable" in the table; its error is shown
  // with the padded "ERROR" label rather than through wrapErr.
  if (auto st = update(ctx.String("channel")); !st) failCommand(st.error(), "failed to update", Report::kLabel);
}

void genkeyAction(cli::Context& ctx) {
  // Both paths default to arvolen.pub and arvolen.key in the table; relative names resolve against
  // the working directory, and an existing file of either name fails the command.
  if (auto st = genKey(ctx.String("public-key"), ctx.String("private-key")); !st) {
    failCommand(st.error(), "failed to generate keys", Report::kLabel);
  }
}

void assetsCreateAction(cli::Context& ctx) {
  net::Init();
  if (auto st = assetsCreate(ContextFlags(ctx)); !st) {
    failCommand(st.error(), "failed to create release", Report::kWrapErr);
  }
}

void releasesCreateAction(cli::Context& ctx) {
  net::Init();
  if (auto st = releasesCreate(ContextFlags(ctx)); !st) {
    failCommand(st.error(), "failed to create release", Report::kWrapErr);
  }
}

void releasesFinalizeAction(cli::Context& ctx) {
  net::Init();
  if (auto st = releasesFinalize(ContextFlags(ctx)); !st) {
    failCommand(st.error(), "failed to release", Report::kWrapErr);
  }
}

}  // namespace

// Takes the command by value and returns the sorted copy; the flags' values and defaults are
// untouched, only their order changes.
cli::Command sortedFlags::Wrap(cli::Command cmd) {
  cmdmantle::SortFlags(cmd.flags);
  return cmd;
}

// The console report comes first, then the critical record with the error under "err", then exit
// status 1, so a failure is always both shown and logged before the process ends.
void failCommand(const base::Error& err, std::string_view logMessage, Report how) {
  if (how == Report::kLabel) {
    pprint("ERROR", err);
  } else {
    wrapErr(err);
  }
  loglane::Crit(logMessage, "err", err);
  cli::Exit(1);
}

std::vector<cli::Command> commandTable() {
  using cli::Flag;
  // Help text shared by the token flags of `publish` and `releases:finalize`; the other commands
  // spell theirs out.
  const std::string domainToken = std::string(kDomain) + " credential token";
  // Only `release` defaults its channel to "stable"; `publish` and `releases:finalize` have no
  // default, so their channel must come from the flag (or, for publish, the config file) or the
  // required-option check fails.
  return {
      {"release",
       "build + release a Go application",
       kReleaseDescription,
       {
           Flag::String("config", "path to configuration file"),
           Flag::String("token", "an arvolen credential token"),
           Flag::String("app", "publish release for this arvolen app id"),
           Flag::String("channel", "publish release to this channel", "stable"),
           Flag::String("platforms", "platform list to build. e.g. 'linux_amd64 darwin_386'"),
           Flag::String("signing-key", "path to the ecdsa private key for signing releases"),
           Flag::String("version", "version string of the new release"),
           Flag::Bool("draft", "hold the release open for more assets"),
       },
       releaseAction},
      {"publish",
       "publish a release to a channel",
       "",
       {
           Flag::String("config", "path to configuration file"),
           Flag::String("token", domainToken),
           Flag::String("app", "publish release for this arvolen app"),
           Flag::String("channel", "publish release to this channel"),
           Flag::String("release", "release to publish"),
       },
       publishAction},
      {"update",
       "update the arvolen release tool",
       "",
       {Flag::String("channel", "update channel", "stable")},
       updateAction},
      {"genkey",
       "generate public/private ecdsa key pair for code signing",
       "",
       {
           Flag::String("public-key", "write public key to this file", "arvolen.pub"),
           Flag::String("private-key", "write private key to this file", "arvolen.key"),
       },
       genkeyAction},
      {"assets:create",
       "Create and upload an asset for a release",
       kAssetsCreateDescription,
       {
           Flag::String("token", "an arvolen credential token"),
           Flag::String("app", "create release for this Arvolen application"),
           Flag::String("release", "release version string"),
           Flag::String("platform", "platform for the given asset. e.g.  darwin_amd64'"),
           Flag::String("signing-key", "path to the ecdsa private key for signing assets"),
       },
       assetsCreateAction},
      {"releases:create",
       "Create a new release",
       kReleasesCreateDescription,
       {
           Flag::String("token", "an arvolen credential token"),
           Flag::String("app", "create release for this Arvolen application"),
           Flag::String("version", "version string of the new release"),
       },
       releasesCreateAction},
      {"releases:finalize",
       "finalize a release: packages its assets and publish it to a channel",
       "",
       {
           Flag::String("token", domainToken),
           Flag::String("app", "publish release for this arvolen app"),
           Flag::String("channel", "publish release to this channel"),
           Flag::String("version", "release to publish"),
       },
       releasesFinalizeAction},
  };
}

cli::App newApp() {
  cli::App app;
  app.name = "arvolen";
  app.usage = "Build and release Go applications via " + std::string(kDomain);
  app.version = "1.15.0";
  app.author = "The Arvolen developers";
  app.email = "support@arvolen.dev";
  app.commands = commandTable();
  // Sets the launch check on the app before the commands are wrapped.
  cmdmantle::Launchcheck(app);

  sortedFlags sorted;
  cmdmantle::Logged logged = cmdmantle::NewLogged();
  // The list order matters: sortedFlags precedes the logging wrapper so that only each command's
  // own flags are sorted and the added logging options follow them.
  cmdmantle::WrapApp(app, {&sorted, &logged, &printer});
  // Sorting happens after wrapping, so the help lists commands by name rather than in table order.
  cmdmantle::SortCommands(app.commands);
  // Appended after the sort and after WrapApp, so the version command is always last and receives
  // neither sorted flags, logging options nor the printer switch.
  app.commands.push_back(cmdmantle::VersionCommand());
  return app;
}

}  // namespace tool
