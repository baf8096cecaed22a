#include "tool/printer.h"

#include "base/swar.h"
#include "base/utf8.h"
#include "lib/api/client.h"
#include "platform/file.h"

namespace tool {

printWrapper printer;

namespace {

constexpr size_t kWrapWidth = 80;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// One write of the whole text to standard output, after anything buffered in stdio. A console
// that is gone leaves nothing better to do with progress text than to drop it.
void writeOut(std::string_view text) { (void)platform::WriteAll(platform::kStdout, text); }

}  // namespace

std::string ConsoleText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  size_t done = 0;  // text[0, done) is in out
  auto escape = [&](size_t at, size_t len, const char* prefix, unsigned v) {
    out.append(text.substr(done, at - done));
    out += prefix;
    out += kHex[v >> 4];
    out += kHex[v & 0xF];
    done = at + len;
  };
  for (size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {
      uint64_t x = base::swar::Load(text.data() + i);
      if (!(base::swar::Below(x, 0x20) | base::swar::Has(x, 0x7F) | base::swar::High(x))) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) escape(i, 1, "\\x", c);
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(text, i);
    if (r.Invalid()) {
      escape(i, 1, "\\x", c);
    } else if (r.code < 0xA0) {
      escape(i, r.len, "\\u00", static_cast<unsigned>(r.code));
    }
    i += r.len;
  }
  if (done == 0) return std::string(text);
  out.append(text.substr(done));
  return out;
}

cli::Command printWrapper::Wrap(cli::Command cmd) {
  cli::Action inner = std::move(cmd.action);
  cmd.action = [this, inner = std::move(inner)](cli::Context& ctx) {
    std::string target = ctx.String("log");
    if (target == "stdout" || target == "stderr") Disabled = true;
    if (inner) inner(ctx);
  };
  return cmd;
}

void putsText(std::string_view text) {
  if (!printer.Disabled) writeOut(ConsoleText(text));
}

void pprint(std::string_view label, std::string_view value) {
  if (!printer.Disabled) putsText(fmt::format("{:<30}{}\n", label, value));
}

void pprint(std::string_view label, const base::Error& err) { pprint(label, err.message()); }

std::string WordWrap(std::string_view text, size_t width) {
  std::string out;
  out.reserve(text.size() + text.size() / width + 1);
  size_t line = 0;  // characters on the current output line
  // The blanks and the word not yet written: text[spaceAt, wordAt) and text[wordAt, i), with the
  // word's length in characters. Each byte is looked at once.
  size_t spaceAt = 0, wordAt = 0, wordRunes = 0;
  auto endWord = [&](size_t i) {
    size_t blanks = wordAt - spaceAt;
    bool word = i > wordAt;
    if (word && line + blanks + wordRunes > width && wordRunes < width) {
      // The word moves to a new line; the blanks before it go with the break.
      out += '\n';
      line = blanks = 0;
    } else if (!word && line + blanks > width) {
      blanks = 0;  // blanks at a line's end that would run past the width
    }
    out.append(text.substr(wordAt - blanks, blanks + (i - wordAt)));
    line += blanks + wordRunes;
    spaceAt = wordAt = i;
    wordRunes = 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      endWord(i);
      out += '\n';
      line = 0;
      spaceAt = wordAt = i + 1;
    } else if (isBlank(c)) {
      if (i > wordAt) endWord(i);
      wordAt = i + 1;
    } else {
      wordRunes += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
  }
  endWord(text.size());
  return out;
}

void wrapText(std::string_view text) {
  // Escaped first, so that the wrap counts the columns the console shows.
  if (!printer.Disabled) writeOut(WordWrap(ConsoleText(text), kWrapWidth));
}

void printAPIError(const APIErrorReport& r) {
  puts("\nArvolen returned an HTTP error response:\n");
  if (!r.requestID.empty()) puts("Request: {}\n", r.requestID);
  puts("Status: {}\n", r.status);
  if (!r.hasMessages) {
    wrap("Response:\n{}\n", r.body);
  } else {
    wrap("Message: {}\n", r.message);
  }
}

void wrapErr(const base::Error& err) {
  // Only an API error itself gets the report; an error that wraps one prints its own message.
  const api::ClientError* ce = err.As<api::ClientError>();
  if (ce != nullptr && !(err.cause() != nullptr && err.cause()->As<api::ClientError>() == ce)) {
    APIErrorReport r;
    r.requestID = ce->RequestID();
    r.status = ce->Response.status;
    r.hasMessages = !ce->Errors.empty();
    if (r.hasMessages) r.message = ce->Errors.front().Message;
    r.body = ce->Body;
    printAPIError(r);
    return;
  }
  wrap("{}\n", err.message());
}

}  // namespace tool
