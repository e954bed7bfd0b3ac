#include "platform/regex/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "platform/automation/error.h"
#include "platform/text/utf16.h"

namespace dovetrace::regex {
namespace {

using automation::AutomationError;
using text::utf16_offset_of_byte;

constexpr std::int32_t kMatchFailed = automation::errors::kFail;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return fmt::format("error {}", code);
  return reinterpret_cast<const char*>(buffer);
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

// Byte length of the UTF-8 character starting with this (valid) lead byte.
std::size_t utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

struct Span {
  std::size_t begin, end;
};

}  // namespace

struct Regex::Compiled {
  std::string pattern;
  RegexOptions options;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  // The same pattern compiled to match only where an attempt begins, made on first use: the JIT
  // runs no anchored match of `code` (asked for one, the interpreter does it, many times slower).
  std::uint32_t flags = 0;
  mutable std::once_flag anchored_once;
  mutable std::unique_ptr<pcre2_code, CodeDeleter> anchored_compiled;

  // UTF without UCP keeps \s, \w, \d and \b to their ASCII meanings, as script engines have them;
  // ALT_BSUX reads \uXXXX and \xXX the script way; an unset group matches the empty text when
  // referred back to. Outside multiline mode $ matches only at the very end.
  Compiled(std::string_view text, RegexOptions opts) : pattern(text), options(opts) {
    flags = PCRE2_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_ALT_BSUX |
                          PCRE2_MATCH_UNSET_BACKREF;
    if (options.ignore_case) flags |= PCRE2_CASELESS;
    flags |= options.multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;

    code = compile(flags);
  }

  std::unique_ptr<pcre2_code, CodeDeleter> compile(std::uint32_t with) const {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) throw std::bad_alloc();
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> compiled(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), with, &error, &error_offset, context.get()));
    if (!compiled) {
      throw AutomationError(kSyntaxError, "regex",
                            fmt::format("Syntax error in regular expression: {} at offset {} of \"{}\"",
                                        pcre2_message(error), error_offset, pattern));
    }
    // Without JIT the interpreter runs the same pattern, only slower.
    (void)pcre2_jit_compile(compiled.get(), PCRE2_JIT_COMPLETE);
    return compiled;
  }

  const pcre2_code* anchored_code() const {
    std::call_once(anchored_once, [&] { anchored_compiled = compile(flags | PCRE2_ANCHORED); });
    return anchored_compiled.get();
  }

  // The first match at or after start, or nothing. `checked` says the subject's UTF-8 was validated
  // by an earlier call, so a long subject is not re-scanned for every match.
  // With `with` (anchored_code()), a match that begins at `start`, or none.
  std::optional<Span> find(std::string_view subject, std::size_t start, bool checked, pcre2_match_data* data,
                           const pcre2_code* with = nullptr) const {
    const std::uint32_t match_flags = checked ? PCRE2_NO_UTF_CHECK : 0;
    const pcre2_code* const run_code = with != nullptr ? with : code.get();
    const auto run = [&](std::uint32_t extra) {
      return pcre2_match(run_code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                         match_flags | extra, data, nullptr);
    };
    int rc = run(0);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT);  // the interpreter's heap stack is larger
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
      throw AutomationError(kMatchFailed, "regex",
                            fmt::format("Matching \"{}\" failed: {}", pattern, pcre2_message(rc)));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    return Span{ovector[0], ovector[1]};
  }

  [[nodiscard]] std::unique_ptr<pcre2_match_data, MatchDataDeleter> new_match_data() const {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data) throw std::bad_alloc();
    return data;
  }
};

Regex::Regex(std::string_view pattern, RegexOptions options)
    : compiled_(std::make_shared<const Compiled>(pattern, options)) {}

const std::string& Regex::pattern() const { return compiled_->pattern; }

const RegexOptions& Regex::options() const { return compiled_->options; }

std::optional<Match> Regex::first_match(std::string_view subject) const {
  auto data = compiled_->new_match_data();
  const auto span = compiled_->find(subject, 0, false, data.get());
  if (!span) return std::nullopt;
  return Match{std::string(subject.substr(span->begin, span->end - span->begin)),
               utf16_offset_of_byte(subject, span->begin), span->begin};
}

std::optional<Match> Regex::first_match_starting_at(std::string_view subject, std::span<const std::size_t> starts,
                                                    std::size_t reach) const {
  auto data = compiled_->new_match_data();
  // A character's continuation bytes start nothing, and a subject is never cut inside a character.
  const auto character_start = [&](std::size_t at) {
    while (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  const pcre2_code* const anchored = compiled_->anchored_code();
  std::size_t checked = 0;  // the subject's first bytes, found well-formed by an earlier call
  for (std::size_t i = 0; i < starts.size();) {
    // Starts closer together than an attempt reaches share one cut of the subject, where no attempt
    // from any of them looks.
    const std::size_t begin = i;
    std::size_t last = starts[i];
    while (++i < starts.size() && starts[i] <= last + reach) last = starts[i];
    const std::size_t cut = character_start(std::min(subject.size(), last + reach));
    // Each start tried on its own, anchored there: no match begins between them, and a search
    // through the whole window tries every place in it (the expression may begin with almost any
    // character), several times the work.
    for (std::size_t k = begin; k < i; ++k) {
      const std::size_t at = starts[k];
      if (at > cut || character_start(at) != at) continue;  // continuation bytes start nothing
      const auto span = compiled_->find(subject.substr(0, cut), at, cut <= checked, data.get(), anchored);
      checked = std::max(checked, cut);
      if (span)
        return Match{std::string(subject.substr(span->begin, span->end - span->begin)),
                     utf16_offset_of_byte(subject, span->begin), span->begin};
    }
  }
  return std::nullopt;
}

std::vector<Match> Regex::matches(std::string_view subject) const {
  std::vector<Match> found;
  auto data = compiled_->new_match_data();
  // UTF-16 offsets are counted on from the previous match so that many matches stay linear.
  std::size_t counted_bytes = 0, counted_units = 0;
  for (std::size_t start = 0; start <= subject.size();) {
    const auto span = compiled_->find(subject, start, !found.empty(), data.get());
    if (!span) break;
    counted_units += utf16_offset_of_byte(subject.substr(counted_bytes), span->begin - counted_bytes);
    counted_bytes = span->begin;
    found.push_back(
        Match{std::string(subject.substr(span->begin, span->end - span->begin)), counted_units, span->begin});
    if (!compiled_->options.global) break;
    start = span->end;
    if (span->end == span->begin) {
      if (start == subject.size()) break;
      start += utf8_length(static_cast<unsigned char>(subject[start]));
    }
  }
  return found;
}

}  // namespace dovetrace::regex
