/*
 * Tests the console printer: word wrapping counted in characters, escaping of control characters,
 * formatted arguments written as given, the API error report, silence while disabled, and the
 * wrapper that sets it. Output tests capture standard output around each call, so each expected
 * string is the exact text written.
 */
#include "tool/printer.h"

#include <memory>
#include <string>

#include "lib/api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tool {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Trace of "aaa bbb" at width 5: "aaa" ends at the blank with the line at 3; "bbb" would make 3 +
// 1 + 3 = 7 > 5 and is shorter than 5, so a line feed goes in, the blank is dropped, and the
// result is "aaa\nbbb".
TEST(WordWrap, BreaksBeforeWordsThatRunPastTheWidth) {
  const std::string x80(80, 'x'), x85(85, 'x');
  const struct {
    std::string text;
    size_t width;
    std::string want;
  } cases[] = {
      {"short line", 80, "short line"},
      {"aaa bbb", 5, "aaa\nbbb"},
      // The blanks before a moved word go with the break.
      {"aaa    bbb ccc", 7, "aaa\nbbb ccc"},
      // A word as wide as the line or wider stays where it is and is never split; the next word
      // starts a new line.
      {"ab " + x85 + " cd", 80, "ab " + x85 + "\ncd"},
      {"a " + x80, 80, "a " + x80},
      {"a " + x80 + "\nb", 80, "a " + x80 + "\nb"},
      {x85, 80, x85},
      {"aaaaaaa bbbbbbbbbb c", 5, "aaaaaaa bbbbbbbbbb\nc"},
      // A word one short of the width still moves.
      {"a " + std::string(79, 'y'), 80, "a\n" + std::string(79, 'y')},
      // Line breaks in the text restart the count.
      {"aaaaaa\nbb cc dd", 8, "aaaaaa\nbb cc dd"},
      {"aaaa bb\ncc dd ee", 6, "aaaa\nbb\ncc dd\nee"},
      // Blanks that would run past the width at a line's end are dropped.
      {"abcd      \nx", 5, "abcd\nx"},
      {"ab \nx", 5, "ab \nx"},
      {"", 80, ""},
      {"trailing  ", 80, "trailing  "},
      // Characters, not bytes, are counted.
      {"\xc3\xa9\xc3\xa9\xc3\xa9 abc", 7, "\xc3\xa9\xc3\xa9\xc3\xa9 abc"},
  };
  // The input goes with each failure, since all cases share one expectation.
  for (const auto& c : cases) EXPECT_EQ(WordWrap(c.text, c.width), c.want) << c.text;
}

// No line may pass 80 columns or end in a blank, and turning each line feed back into a blank must
// give the input again; this holds because every break here replaces exactly one blank.
TEST(WordWrap, WrapsAtEightyColumns) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " ";
  std::string out = WordWrap(text, 80);
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    EXPECT_LE(nl - start, 80u);
    EXPECT_NE(out[nl - 1], ' ');
  }
  std::string joined = out;
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  EXPECT_EQ(joined, text);
}

// Runs `print` with standard output captured.
template <typename F>
std::string captured(F print) {
  // Only what is written between these two calls is returned.
  CaptureStdout();
  print();
  return GetCapturedStdout();
}

// A % or {} in an argument or an error message must come out as written, since the text is
// formatted once.
TEST(Printer, PrintsLabelsAndMessagesUnchanged) {
  EXPECT_EQ(captured([] { pprint("ERROR", base::Error("open /k: file exists")); }),
            "ERROR                         open /k: file exists\n");
  EXPECT_EQ(captured([] { wrapErr(base::Error("100% done {} %s %v")); }), "100% done {} %s %v\n");
  EXPECT_EQ(captured([] { puts("----> {}...", "50%"); }), "----> 50%...");
  EXPECT_EQ(captured([] { wrap("\nRelease {} published to the {} channel.\n", "rel_%d", "{}"); }),
            "\nRelease rel_%d published to the {} channel.\n");
}

TEST(ConsoleText, EscapesControlCharacters) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"plain text, \xc3\xa9 and \xf0\x9f\x98\x80", "plain text, \xc3\xa9 and \xf0\x9f\x98\x80"},
      {"lines\n\tand tabs stay\n", "lines\n\tand tabs stay\n"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0cr\rbs\bdel\x7f", 14), "nul\\x00cr\\x0dbs\\x08del\\x7f"},
      // C1 controls as characters, and bytes that are not UTF-8 (an 8-bit terminal's C1 controls).
      {"csi\xc2\x9b"
       "31m nel\xc2\x85 nbsp\xc2\xa0",
       "csi\\u009b"
       "31m nel\\u0085 nbsp\xc2\xa0"},
      {"raw\x9b"
       "31m cut\xe2\x82",
       "raw\\x9b"
       "31m cut\\xe2\\x82"},
      // Already escaped text stays as it is; backslashes are not doubled.
      {"\\x1b and C:\\dir", "\\x1b and C:\\dir"},
      {"", ""},
      {"0123456789abcdef\x1b", "0123456789abcdef\\x1b"},
  };
  // Escaping twice must give the same text: the output holds only backslashes and printable ASCII,
  // which ConsoleText leaves alone.
  for (const auto& c : cases) {
    EXPECT_EQ(ConsoleText(c.text), c.want) << c.text;
    EXPECT_EQ(ConsoleText(ConsoleText(c.text)), c.want) << c.text;
  }
}

TEST(Printer, ShowsControlCharactersEscaped) {
  EXPECT_EQ(captured([] { puts("----> Creating a release..., version {}\n", "1.0\x1b[2J"); }),
            "----> Creating a release..., version 1.0\\x1b[2J\n");
  EXPECT_EQ(captured([] { pprint("ERROR", base::Error("Server responded with 500: \x1b]0;x\x07")); }),
            "ERROR                         Server responded with 500: \\x1b]0;x\\x07\n");
  EXPECT_EQ(captured([] {
              printAPIError({"req\x1b[1A", "500 Bad\x9b", false, "", "body\x1b[2K"});
            }),
            "\nArvolen returned an HTTP error response:\nRequest: req\\x1b[1A\nStatus: 500 Bad\\x9b\n"
            "Response:\nbody\\x1b[2K\n");
  // The wrap counts the columns the console shows: the escape takes four.
  const std::string word(74, 'w');
  // The word's 74 columns, one blank and the escaped "\x1b[m", six columns, make 81 > 80, so the
  // escape moves to a new line and the blank is dropped; left unescaped it would take three
  // columns and fit at 78.
  EXPECT_EQ(captured([&] { wrap("{} \x1b[m", word); }), word + "\n\\x1b[m");
}

// printer is the process's one object, so it is switched back on at the end; otherwise later
// output tests would capture nothing.
TEST(Printer, DisabledPrintsNothing) {
  printer.Disabled = true;
  EXPECT_EQ(captured([] {
              pprint("Private key file", "/k");
              puts("x");
              wrap("y");
              wrapErr(base::Error("z"));
              printAPIError({"req", "404 Not Found", true, "gone", ""});
            }),
            "");
  printer.Disabled = false;
}

TEST(Printer, APIErrorReport) {
  EXPECT_EQ(captured([] {
              printAPIError({"req_7", "422 Unprocessable Entity", true, "version taken", ""});
            }),
            "\nArvolen returned an HTTP error response:\n"
            "Request: req_7\n"
            "Status: 422 Unprocessable Entity\n"
            "Message: version taken\n");
  // The body is a 100-column word after a line feed; a word at least as wide as the line is never
  // split, so it comes out whole.
  const std::string body(100, 'b');
  EXPECT_EQ(captured([&] {
              printAPIError({"", "502 Bad Gateway", false, "", "<html> " + body});
            }),
            "\nArvolen returned an HTTP error response:\n"
            "Status: 502 Bad Gateway\n"
            "Response:\n<html> " +
                body + "\n");
}

// A 409 from the API client; the request-id header is set only when an id is given, so an empty id
// leaves the Request line out. The message's 100% shows that a wrapping error's fallback message
// is printed as written.
base::Error apiError(std::string requestID, std::vector<std::string> messages, std::string body) {
  auto ce = std::make_shared<api::ClientError>();
  ce->Response.status_code = 409;
  ce->Response.status = "409 Conflict";
  if (!requestID.empty()) ce->Response.headers.Set("request-id", requestID);
  for (auto& m : messages) ce->Errors.push_back(kit::Error{m, {}});
  ce->Body = std::move(body);
  return base::Error("409 Conflict: 100%", ce);
}

// Only the first of several messages is shown; with none, the raw body is shown, its %s left
// alone.
TEST(Printer, WrapErrReportsAnAPIErrorItself) {
  EXPECT_EQ(captured([] {
              wrapErr(apiError("req_1", {"first", "second"}, ""));
            }),
            "\nArvolen returned an HTTP error response:\nRequest: req_1\nStatus: 409 Conflict\nMessage: first\n");
  EXPECT_EQ(captured([] { wrapErr(apiError("", {}, "not json %s")); }),
            "\nArvolen returned an HTTP error response:\nStatus: 409 Conflict\nResponse:\nnot json %s\n");
  // An error that wraps one is not the API error itself.
  EXPECT_EQ(captured([] { wrapErr(apiError("req_1", {"first"}, "").Wrap("creating release")); }),
            "creating release: 409 Conflict: 100%\n");
}

// Only the exact lowercase names switch output off. A fresh wrapper per case leaves the process's
// printer untouched, and the wrapped action must still run.
TEST(PrintWrapper, SwitchesOffForTheStandardStreamsOnly) {
  for (const auto& [target, off] : std::vector<std::pair<std::string, bool>>{
           {"stdout", true}, {"stderr", true}, {"STDOUT", false}, {"false", false}, {"out.log", false}}) {
    printWrapper p;
    bool ran = false;
    cli::Command cmd{"c", "", "", {cli::Flag::String("log", "", "false")}, [&](cli::Context&) { ran = true; }};
    cli::App app;
    app.commands.push_back(p.Wrap(cmd));
    EXPECT_EQ(app.Run({"t", "c", "--log=" + target}), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(p.Disabled, off) << target;
  }
}

}  // namespace
}  // namespace tool
