// Option parsing shared by the tools.
#include "tool_support/cli.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "classifier/version.h"
#include "tool_support/exit_status.h"

namespace tarnel::tools {
namespace {

constexpr std::size_t kOptionColumn = 30;
constexpr std::size_t kDescriptionWidth = 50;  // 80 columns in all

// s broken into lines of at most width characters at blanks; line ends in s
// are kept.
std::string wrap(const std::string& s, std::size_t width) {
  std::string out, line, word;
  const auto flushWord = [&] {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (const char c : s) {
    if (c == ' ') {
      flushWord();
    } else if (c == '\n') {
      flushWord();
      out += line + "\n";
      line.clear();
    } else {
      word += c;
    }
  }
  flushWord();
  return out + line;
}

// Help rows as the tools document them: "--name VALUE" with the value's name
// as written (ranges and defaults are in the description, in words), and
// descriptions wrapped to the terminal's usual width.
class ToolFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_type_size() == 0) return "";
    std::string type = opt->get_type_name();
    // CLI11 appends the checks' own descriptions after a ':'.
    if (const auto colon = type.find(':'); colon != std::string::npos) type.erase(colon);
    return " " + type;
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    return wrap(opt->get_description() + (opt->get_required() && opt->get_positional() == false
                                              ? " (required)"
                                              : ""),
                kDescriptionWidth);
  }
};

// "<tool> (tarnel) <version>": the version of the library the tool runs with,
// which the tools are built with.
std::string versionText(const CLI::App& app) { return app.get_name() + " (tarnel) " + classifierVersion(); }

}  // namespace

void configureApp(CLI::App& app, const std::string& footer) {
  app.footer(footer);
  app.formatter(std::make_shared<ToolFormatter>());
  app.get_formatter()->column_width(kOptionColumn);
  // "-h, --help" is CLI11's own; the tools add no other short options, so
  // every option reads the same in scripts and in the help text.
  app.set_help_flag("-h,--help", "print this help on standard output and exit");
  // Listed in the help; parseCommandLine answers it before CLI11 would ask
  // for the required arguments.
  app.set_version_flag("--version", versionText(app), "print the version on standard output and exit");
}

std::optional<int> parseCommandLine(CLI::App& app, const std::vector<std::string>& args,
                                    const std::string& tool, std::ostream& out, std::ostream& err) {
  // --version alone is enough, as --help is: CLI11 would first insist on the
  // required arguments. Arguments after "--" are operands, not options.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--version") {
      out << versionText(app) << "\n";
      return kExitOk;
    }
  }
  // CLI11 takes a vector in reverse order, last argument first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << helpText(app);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return usageError(tool, e.what(), err);
  }
  return std::nullopt;
}

std::string helpText(const CLI::App& app) { return app.help(); }

int usageError(const std::string& tool, const std::string& reason, std::ostream& err) {
  err << tool << ": " << reason << "\n(" << tool << " --help shows the options)\n";
  return kExitUsage;
}

CLI::Validator numberFrom(double lo, double hi) {
  const auto plain = [](double v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  const std::string range = plain(lo) + " to " + plain(hi);
  return CLI::Validator(
      [lo, hi, range](const std::string& v) {
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || !std::isfinite(d) || d < lo || d > hi)
          return "needs a number from " + range + ", not '" + v + "'";
        return std::string();
      },
      "", "number from " + range);
}

CLI::Option* addListOption(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                           const std::string& description) {
  return app.add_option(name, into, description)
      ->expected(1, CLI::detail::expected_max_vector_size)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("AUDIO...");
}

}  // namespace tarnel::tools
