#include "util/flags.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "util/quote.h"
#include "test_util.h"

namespace fsw {
namespace {

struct Parsed {
  FlagSet::Result result;
  bool registerFlag;
  bool unregisterFlag;
  std::vector<std::string> args;
  std::string output;
};

Parsed Parse(const std::vector<std::string>& words) {
  FILE* out = std::tmpfile();
  FlagSet flags("prog");
  flags.SetOutput(out);
  Parsed p;
  // Declared in the program's order, which is not the listing's.
  flags.Bool(&p.unregisterFlag, "unregister",
             "Unregister as default .indd handler");
  flags.Bool(&p.registerFlag, "register", "Register as default .indd handler");
  bool which, json;
  flags.Bool(&which, "which",
             "Report the release that would open each document, and why");
  flags.Bool(&json, "json", "Write the report of -which as JSON");
  p.result = flags.Parse(words);
  p.args = flags.Args();

  std::rewind(out);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) p.output.append(buf, n);
  std::fclose(out);
  return p;
}

TEST(FlagsTest, AcceptedCommandLines) {
  using V = std::vector<std::string>;
  struct Case {
    V words;
    bool reg, unreg;
    V args;
  } cases[] = {
      {{}, false, false, {}},
      {{"-register"}, true, false, {}},
      {{"--register"}, true, false, {}},
      {{"-unregister", "doc.indd"}, false, true, {"doc.indd"}},
      {{"-register", "-unregister"}, true, true, {}},
      {{"doc.indd", "-register"}, false, false, {"doc.indd", "-register"}},
      {{"-register", "false"}, true, false, {"false"}},
      {{"-register=false", "doc.indd"}, false, false, {"doc.indd"}},
      {{"-register", "-register=0"}, false, false, {}},
      {{"-register=0", "-register"}, true, false, {}},
      {{"--", "-x"}, false, false, {"-x"}},
      {{"-register", "--", "--", "a"}, true, false, {"--", "a"}},
      {{"-", "-register"}, false, false, {"-", "-register"}},
      {{"a.indd", "b.indd"}, false, false, {"a.indd", "b.indd"}},
      {{""}, false, false, {""}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.words);
    std::string line = testing::PrintToString(c.words);
    EXPECT_EQ(p.result, FlagSet::Result::kOk) << line;
    EXPECT_EQ(p.registerFlag, c.reg) << line;
    EXPECT_EQ(p.unregisterFlag, c.unreg) << line;
    EXPECT_EQ(p.args, c.args) << line;
    EXPECT_EQ(p.output, "") << line;
  }
}

TEST(FlagsTest, BooleanSpellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(Parse({std::string("-register=") + yes}).registerFlag) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_FALSE(Parse({"-register", std::string("-register=") + no})
                     .registerFlag)
        << no;
  }
}

TEST(FlagsTest, HelpAndErrors) {
  struct Case {
    std::vector<std::string> words;
    FlagSet::Result result;
    std::string message;  // the line before "Usage of prog:"
  } cases[] = {
      {{"-h"}, FlagSet::Result::kHelp, ""},
      {{"-help"}, FlagSet::Result::kHelp, ""},
      {{"--h"}, FlagSet::Result::kHelp, ""},
      {{"--help"}, FlagSet::Result::kHelp, ""},
      {{"-h=1"}, FlagSet::Result::kHelp, ""},
      {{"-help=nonsense"}, FlagSet::Result::kHelp, ""},
      {{"-register", "-h", "-x"}, FlagSet::Result::kHelp, ""},
      {{"-x"}, FlagSet::Result::kError, "flag provided but not defined: -x\n"},
      {{"--x=5"}, FlagSet::Result::kError,
       "flag provided but not defined: -x\n"},
      {{"-Register"}, FlagSet::Result::kError,
       "flag provided but not defined: -Register\n"},
      {{"-reg"}, FlagSet::Result::kError,
       "flag provided but not defined: -reg\n"},
      {{"---x"}, FlagSet::Result::kError, "bad flag syntax: ---x\n"},
      {{"---"}, FlagSet::Result::kError, "bad flag syntax: ---\n"},
      {{"-=x"}, FlagSet::Result::kError, "bad flag syntax: -=x\n"},
      {{"--=x"}, FlagSet::Result::kError, "bad flag syntax: --=x\n"},
      {{"-register=maybe"}, FlagSet::Result::kError,
       "invalid boolean value \"maybe\" for -register: parse error\n"},
      {{"--unregister="}, FlagSet::Result::kError,
       "invalid boolean value \"\" for -unregister: parse error\n"},
      {{"-register=a\tb\"\\\xff"}, FlagSet::Result::kError,
       "invalid boolean value \"a\\tb\\\"\\\\\\xff\" for -register: parse "
       "error\n"},
      {{"-register=yes=no"}, FlagSet::Result::kError,
       "invalid boolean value \"yes=no\" for -register: parse error\n"},
      // The first problem ends the parse.
      {{"-x", "-y"}, FlagSet::Result::kError,
       "flag provided but not defined: -x\n"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.words);
    std::string line = testing::PrintToString(c.words);
    EXPECT_EQ(p.result, c.result) << line;
    EXPECT_EQ(p.output,
              c.message + "Usage of prog:\n" + test::kOptionListing)
        << line;
  }
}

TEST(FlagsTest, ListingIsSortedByName) {
  FlagSet flags("prog");
  bool a, b, c, d;
  flags.Bool(&b, "unregister", "Unregister as default .indd handler");
  flags.Bool(&a, "register", "Register as default .indd handler");
  flags.Bool(&d, "which",
             "Report the release that would open each document, and why");
  flags.Bool(&c, "json", "Write the report of -which as JSON");
  EXPECT_EQ(flags.Defaults(), test::kOptionListing);
}

// A command line that parses but cannot be run reads like a malformed one.
TEST(FlagsTest, RefuseWritesTheMessageAndTheUsage) {
  FILE* out = std::tmpfile();
  FlagSet flags("prog");
  flags.SetOutput(out);
  bool which;
  flags.Bool(&which, "which", "Report");
  ASSERT_EQ(flags.Parse({"-which"}), FlagSet::Result::kOk);
  EXPECT_EQ(flags.Refuse("flag needs a document or folder: -which"),
            FlagSet::Result::kError);
  std::rewind(out);
  char buf[512];
  std::string text(buf, std::fread(buf, 1, sizeof buf, out));
  std::fclose(out);
  EXPECT_EQ(text,
            "flag needs a document or folder: -which\nUsage of prog:\n"
            "  -which\n    \tReport\n");
}

TEST(QuoteTest, Escapes) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"maybe", R"("maybe")"},
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                    // cut short
      {"\xc0\x80", R"("\xc0\x80")"},              // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xc2\x85", R"("\u0085")"},                // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                // no-break space
      {"\xc2\xad", R"("\u00ad")"},                // soft hyphen
      {"\xe2\x80\x8b", R"("\u200b")"},            // zero-width space
      {"\xe2\x80\xa8", R"("\u2028")"},            // line separator
      {"\xee\x80\x80", R"("\ue000")"},            // private use
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},    // private use, plane 15
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace fsw
