// Command-line options: boolean options written "-name" or "--name", with a
// value attached only as "-name=value". Parsing stops at the first word that
// is not an option, at a lone "-", and after "--".
#ifndef FOLIOSWITCH_UTIL_FLAGS_H_
#define FOLIOSWITCH_UTIL_FLAGS_H_

#include <cstdio>
#include <string>
#include <vector>

namespace fsw {

class FlagSet {
 public:
  enum class Result { kOk, kHelp, kError };

  // `program` is the name shown in "Usage of <program>:".
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Declares a boolean option; *target is set to false now.
  void Bool(bool* target, std::string name, std::string usage);

  // Parses the words after the program's name. On a help request or a
  // malformed command line, writes the message (if any), "Usage of ...:" and
  // the option listing to the output and returns kHelp or kError.
  Result Parse(const std::vector<std::string>& args);

  // For a command line that parses but asks for nothing that can be done:
  // writes `message`, "Usage of ...:" and the listing as a malformed one
  // does, and returns kError.
  Result Refuse(const std::string& message);

  // The words left after the options.
  const std::vector<std::string>& Args() const { return args_; }

  // The option listing, two lines an option, sorted by name.
  std::string Defaults() const;

  // Where messages and the listing go; standard error unless changed. On a
  // terminal, the message and the program's name are shown with the bytes a
  // terminal acts on as escapes (ForTerminal).
  void SetOutput(FILE* out) { out_ = out; }

 private:
  struct Flag {
    std::string name;
    std::string usage;
    bool* target;
  };
  enum class Step { kParsed, kDone, kHelp, kError };

  Step ParseOne(std::vector<std::string>::const_iterator* it,
                std::vector<std::string>::const_iterator end);
  Step Fail(const std::string& message);
  void Usage();

  std::string program_;
  std::vector<Flag> flags_;
  std::vector<std::string> args_;
  FILE* out_ = stderr;
};

// The exit statuses for a help request and a malformed command line, which
// the program returns with when Parse gives kHelp or kError.
inline constexpr int kExitHelp = 0;
inline constexpr int kExitUsage = 2;

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_FLAGS_H_
