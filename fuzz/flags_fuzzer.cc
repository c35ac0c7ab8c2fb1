// Feeds a fuzzed command line to the option parser with the program's two
// options. The input is split on NUL bytes into words. The parser's result,
// the words it leaves and the options it sets must match a plain model of
// the option rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "util/flags.h"

namespace {

std::vector<std::string> SplitWords(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  if (size == 0) return words;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (;;) {
    size_t nul = text.find('\0', start);
    words.emplace_back(text.substr(start, nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return words;
}

struct Outcome {
  fsw::FlagSet::Result result = fsw::FlagSet::Result::kOk;
  size_t rest = 0;  // index of the first word left over (kOk only)
  bool registerFlag = false;
  bool unregisterFlag = false;
};

// The option rules, written out word by word.
Outcome Model(const std::vector<std::string>& words) {
  using Result = fsw::FlagSet::Result;
  Outcome out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-') {
      out.rest = i;
      return out;
    }
    if (w == "--") {
      out.rest = i + 1;
      return out;
    }
    std::string name = w.substr(w[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      out.result = Result::kError;
      return out;
    }
    std::string value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    bool* target = name == "register"     ? &out.registerFlag
                   : name == "unregister" ? &out.unregisterFlag
                                          : nullptr;
    if (!target) {
      out.result = name == "h" || name == "help" ? Result::kHelp
                                                 : Result::kError;
      return out;
    }
    if (!hasValue || value == "1" || value == "t" || value == "T" ||
        value == "TRUE" || value == "true" || value == "True") {
      *target = true;
    } else if (value == "0" || value == "f" || value == "F" ||
               value == "FALSE" || value == "false" || value == "False") {
      *target = false;
    } else {
      out.result = Result::kError;
      return out;
    }
  }
  out.rest = words.size();
  return out;
}

FILE* DevNull() {
  static FILE* devnull = std::fopen("/dev/null", "w");
  FUZZ_CHECK(devnull != nullptr);
  return devnull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = SplitWords(data, size);

  fsw::FlagSet flags("folioswitch");
  bool registerFlag = true;
  bool unregisterFlag = true;
  flags.Bool(&registerFlag, "register", "Register as default .indd handler");
  flags.Bool(&unregisterFlag, "unregister",
             "Unregister as default .indd handler");
  FUZZ_CHECK(!registerFlag && !unregisterFlag);
  flags.SetOutput(DevNull());

  fsw::FlagSet::Result result = flags.Parse(words);
  Outcome want = Model(words);
  FUZZ_CHECK(result == want.result);
  if (result != fsw::FlagSet::Result::kOk) return 0;

  // The words left over are exactly a suffix of the command line.
  const std::vector<std::string>& rest = flags.Args();
  FUZZ_CHECK(rest.size() <= words.size());
  FUZZ_CHECK(rest.size() == words.size() - want.rest);
  for (size_t i = 0; i < rest.size(); ++i) {
    FUZZ_CHECK(rest[i] == words[want.rest + i]);
  }
  FUZZ_CHECK(registerFlag == want.registerFlag);
  FUZZ_CHECK(unregisterFlag == want.unregisterFlag);
  return 0;
}
