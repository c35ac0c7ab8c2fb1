/*
 * Parses boolean options into variables that the caller owns and must keep alive through parsing.
 * Parse has ParseOne handle one word at a time, both moving the same iterator, until a step other
 * than kParsed ends the loop. Options have to be declared with Bool first, since names are looked
 * up in flags_. Failures go through Fail, which prints the message and then the usage text.
 */
#include "util/flags.h"

#include <algorithm>

#include "util/quote.h"
#include "util/terminal.h"

namespace fsw {

namespace {

// The accepted spellings of a boolean value; false if `text` is none.
bool ParseBool(const std::string& text, bool* value) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0",     "f",     "F",
                                       "FALSE", "false", "False"};
  for (const char* word : kTrue) {
    // The comma stores the value, then yields true; with no match at all, *value is left as it
    // was.
    if (text == word) return *value = true, true;
  }
  for (const char* word : kFalse) {
    if (text == word) return *value = false, true;
  }
  return false;
}

}  // namespace

void FlagSet::Bool(bool* target, std::string name, std::string usage) {
  *target = false;
  flags_.push_back(Flag{std::move(name), std::move(usage), target});
}

FlagSet::Result FlagSet::Parse(const std::vector<std::string>& args) {
  auto it = args.begin();
  for (;;) {
    switch (ParseOne(&it, args.end())) {
      case Step::kParsed: continue;
      // Args() changes only here; after kHelp or kError it holds what it held before, while
      // options already parsed keep their new values.
      case Step::kDone: args_.assign(it, args.end()); return Result::kOk;
      case Step::kHelp: return Result::kHelp;
      case Step::kError: return Result::kError;
    }
  }
}

FlagSet::Step FlagSet::ParseOne(std::vector<std::string>::const_iterator* it,
                                std::vector<std::string>::const_iterator end) {
  if (*it == end) return Step::kDone;
  const std::string& word = **it;
  // An empty word, a lone "-" or a plain word is not consumed, so it becomes the first of Args().
  if (word.size() < 2 || word[0] != '-') return Step::kDone;
  size_t hyphens = 1;
  if (word[1] == '-') {
    hyphens = 2;
    if (word.size() == 2) {  // "--" ends the options and is dropped.
      ++*it;
      return Step::kDone;
    }
  }
  std::string name = word.substr(hyphens);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Fail("bad flag syntax: " + word);
  }
  ++*it;

  bool hasValue = false;
  std::string value;
  // Splits at the first '=': "-x=a=b" gives the name "x" and the value "a=b", and "-x=" gives an
  // empty value, which ParseBool refuses.
  if (size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    hasValue = true;
    name.resize(eq);
  }

  // A name declared twice resolves to the earlier declaration.
  auto flag = std::find_if(flags_.begin(), flags_.end(),
                           [&](const Flag& f) { return f.name == name; });
  if (flag == flags_.end()) {
    // Checked only after the lookup fails, so a program can declare its own "help" or "h".
    if (name == "help" || name == "h") {
      Usage();
      return Step::kHelp;
    }
    return Fail("flag provided but not defined: -" + name);
  }
  // The next word is never taken as a value: "-x false" sets x to true and leaves "false" in
  // Args().
  if (!hasValue) {
    *flag->target = true;
  } else if (!ParseBool(value, flag->target)) {
    return Fail("invalid boolean value " + Quote(value) + " for -" + name +
                ": parse error");
  }
  return Step::kParsed;
}

FlagSet::Result FlagSet::Refuse(const std::string& message) {
  Fail(message);
  return Result::kError;
}

FlagSet::Step FlagSet::Fail(const std::string& message) {
  std::string line = ForTerminal(fileno(out_), message + '\n');
  std::fwrite(line.data(), 1, line.size(), out_);
  Usage();
  return Step::kError;
}

void FlagSet::Usage() {
  std::string text =
      "Usage of " + ForTerminal(fileno(out_), program_) + ":\n" + Defaults();
  std::fwrite(text.data(), 1, text.size(), out_);
}

std::string FlagSet::Defaults() const {
  // Sorting pointers leaves flags_ in declaration order.
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : sorted) {
    out += "  -" + f->name;
    // A one-letter name keeps its description on the same line.
    out += f->name.size() == 1 ? "\t" : "\n    \t";
    out += f->usage;
    out += '\n';
  }
  return out;
}

}  // namespace fsw
