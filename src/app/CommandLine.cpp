/*
 * Turns the argument list into a CommandLine that says what to do, or into a refusal with its
 * message and exit status; nothing is printed or opened here. The arguments are read from left to
 * right, each option name is looked up in a table and its value stored in a Given. The first
 * error, or a request for help or the version, ends the reading at once. Only after the last
 * argument are the values and their combination judged, so the order of the options makes no
 * difference to that.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/Stops.h"
#include "cp437/ShownText.h"

namespace veskamorlin {
namespace {

// Written by hand apart from the tables below, so a new option, format or delimiter has to be
// added here as well.
constexpr std::string_view kUsage =
    "Usage: veskamorlin [--save FILE]\n"
    "  or:  veskamorlin --card FILE [--format table|csv|json] [--delimiter C]\n"
    "  or:  veskamorlin --help | --version\n"
    "\n"
    "A horse-race handicapping calculator for a full-screen 80 x 25 colour text terminal:\n"
    "it asks about a horse's Key Race and today's race, turns the answers into points,\n"
    "shows the horse's rating and offers the next horse. With standard input and output\n"
    "redirected it reads the answers from a script and writes a plain transcript.\n"
    "\n"
    "  --save FILE      keep every horse rated in the race card FILE (CSV), each at the\n"
    "                   moment its rating is shown\n"
    "  --card FILE      rate every horse of the race card FILE (CSV; - for standard\n"
    "                   input) and rank them, highest rating first\n"
    "  --format FORMAT  the ranking as a table (the default), csv or json\n"
    "  --delimiter C    the card's fields are separated by C: ',', ';' or tab (found\n"
    "                   from the header row where not given)\n"
    "  --help           show this and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "A race card has a header row and a row a horse, with the columns name, class, speed,\n"
    "jockey (20, 15, 10 or 0), todays_weight, key_race_weight, bullet (y or n), finish,\n"
    "field, distance (sprint-sprint, route-route, sprint-route or route-sprint),\n"
    "surface_changed (y or n) and layoff_days (empty for 30 days or less), in any order\n"
    "and either case; a race column ranks each race of a day's card apart, and any other\n"
    "column is kept for the csv and json output.\n"
    "\n"
    "The manual: man veskamorlin\n";

// Every refusal is built here, which gives them all the same prefix, hint and exit status.
CommandLine refusal(const std::string& message) {
  return {CommandLine::Action::Refuse,
          "veskamorlin: " + message + "\nTry 'veskamorlin --help' for more information.\n",
          kExitUsage};
}

// An argument the program has no use for. After "--" even one that looks like an option
// is an operand, and the program takes none.
CommandLine refuse(std::string_view argument, bool optionsEnded) {
  // A lone "-" is an argument, hence the length test. "-x" gives "unrecognized option '-x'", but
  // after "--" it gives "unexpected argument '-x'".
  const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
  return refusal((option ? "unrecognized option '" : "unexpected argument '") +
                 shownText(argument) + "'");
}

// A new option that takes a value needs an entry here, a row in kLongOptions and its own case in
// Given::slot, whose default would otherwise store it as the save file.
enum class Option { Card, Delimiter, Format, Help, Save, Version };

struct LongOption {
  std::string_view name;
  Option option;
  bool takesValue;
};

// The order here is the order in which an ambiguous name's possibilities are listed.
constexpr LongOption kLongOptions[] = {
    {"card", Option::Card, true},     {"delimiter", Option::Delimiter, true},
    {"format", Option::Format, true}, {"help", Option::Help, false},
    {"save", Option::Save, true},     {"version", Option::Version, false},
};

// A value an option takes by name; `listed` where the refusal of another names it.
template <typename Value>
struct Named {
  std::string_view name;
  Value value;
  bool listed = true;
};
// A real tab character is accepted but not listed, as the word already stands for it: the refusal
// reads "valid arguments are ',', ';', 'tab'".
constexpr Named<char> kDelimiters[] = {{",", ','}, {";", ';'}, {"\t", '\t', false}, {"tab", '\t'}};

constexpr Named<card::Format> kFormats[] = {
    {"table", card::Format::Table}, {"csv", card::Format::Csv}, {"json", card::Format::Json}};

// The value `given` names for the option, or the refusal that lists the valid ones.
template <typename Value, std::size_t N>
std::optional<Value> valueNamed(const Named<Value> (&values)[N], const std::string& given,
                                std::string_view option, std::optional<CommandLine>& refused) {
  // Collected during the search and complete only when nothing matched, which is the one case that
  // uses it. Values must match exactly: "cs" or "CSV" is refused, although option names may be
  // shortened.
  std::string valid;
  for (const Named<Value>& value : values) {
    if (value.name == given) return value.value;
    if (value.listed)
      valid += std::string(valid.empty() ? "'" : ", '") += std::string(value.name) + "'";
  }
  refused = refusal("invalid argument '" + shownText(given) + "' for '--" + std::string(option) +
                    "'; valid arguments are " + valid);
  return std::nullopt;
}

CommandLine answer(Option option, const std::string& version) {
  if (option == Option::Help) return {CommandLine::Action::Help, std::string(kUsage), 0};
  // There is no licence file to point to, so no licence or warranty lines follow.
  return {CommandLine::Action::Version,
          "veskamorlin " + version + "\nCopyright (C) 2026 The VESKAMORLIN developers\n", 0};
}

bool isLongOption(std::string_view argument) {
  // "--" alone is too short to count, and so is left to the caller as the end of the options.
  // Single-dash forms such as "-h" fail here and are refused.
  return argument.size() > 2 && argument.starts_with("--");
}

// The options a typed name stands for: the one it spells out in full, or else every one
// it is the start of.
std::vector<const LongOption*> optionsNamed(std::string_view name) {
  std::vector<const LongOption*> named;
  for (const LongOption& option : kLongOptions) {
    // Returning at once drops any longer names already collected, so an option whose name begins
    // another's can still be typed. The pointers lead into the constant table and stay valid.
    if (option.name == name) return {&option};
    if (option.name.starts_with(name)) named.push_back(&option);
  }
  return named;
}

std::string optionName(const LongOption& option) {
  return "'--" + std::string(option.name) + "'";
}

// The options given so far and their values.
struct Given {
  std::optional<std::string> card;
  std::optional<std::string> delimiter;
  std::optional<std::string> format;
  std::optional<std::string> save;

  // Returns the member itself, so the caller can both see whether it was set and fill it.
  std::optional<std::string>& slot(Option option) {
    switch (option) {
      case Option::Card:
        return card;
      case Option::Delimiter:
        return delimiter;
      case Option::Format:
        return format;
      // Stands for Save. Help and Version don't get this far, since readCommandLine answers them
      // before it asks for a slot.
      default:
        return save;
    }
  }
};

// The options that make sense together, once all are read.
CommandLine decide(const Given& given) {
  CommandLine command;
  // Combinations come before values: "--format xyz" without a card is told that it needs '--card',
  // not that xyz is invalid.
  if (given.card && given.save) {
    return refusal("'--save' keeps the dialogue's horses; '--card' rates a file's: not both");
  }
  if (given.format && !given.card) return refusal("'--format' goes with '--card'");
  if (given.delimiter && !given.card) return refusal("'--delimiter' goes with '--card'");
  std::optional<CommandLine> refused;
  if (given.delimiter) {
    command.delimiter = valueNamed(kDelimiters, *given.delimiter, "delimiter", refused);
    if (refused) return *refused;
  }
  if (given.format) {
    // valueNamed comes back empty only when it has set `refused`, so the fallback merely fills the
    // assignment until the next line returns the refusal.
    command.format =
        valueNamed(kFormats, *given.format, "format", refused).value_or(command.format);
    if (refused) return *refused;
  }
  if (given.card) {
    command.action = CommandLine::Action::Card;
    command.cardPath = *given.card;
  }
  // The action is left at its default here: saving accompanies the dialogue and is no action of
  // its own.
  if (given.save) command.savePath = *given.save;
  return command;
}

}  // namespace

// The span must begin after the program's name, because its first entry is read like any other and
// a plain word is refused.
CommandLine readCommandLine(std::span<const char* const> arguments, const std::string& version) {
  bool optionsEnded = false;
  Given given;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    // A null entry is read as an empty argument and then refused, since a string_view must not be
    // built from a null pointer.
    const std::string_view argument = arguments[index] != nullptr ? arguments[index] : "";
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The program takes no operands.
    if (optionsEnded || !isLongOption(argument)) return refuse(argument, optionsEnded);
    const std::string_view typed = argument.substr(2);
    const std::size_t equals = typed.find('=');
    // For "--format=csv" `typed` is "format=csv" and `equals` is 6, so the name is "format".
    // Without a "=" `equals` is npos and substr takes the whole text.
    const std::vector<const LongOption*> named = optionsNamed(typed.substr(0, equals));
    if (named.empty()) return refusal("unrecognized option '" + shownText(argument) + "'");
    // The names in the table all start with different letters, so for now only an empty name, as
    // in "--=x", is the start of several.
    if (named.size() > 1) {
      std::string possibilities;
      for (const LongOption* option : named) possibilities += " " + optionName(*option);
      return refusal("option '" + shownText(argument) +
                     "' is ambiguous; possibilities:" + possibilities);
    }
    const LongOption& option = *named.front();
    if (!option.takesValue) {
      if (equals != std::string_view::npos) {
        return refusal("option " + optionName(option) + " doesn't allow an argument");
      }
      // The answer is the whole run: nothing may follow it but a "--" that ends nothing.
      std::size_t next = index + 1;
      // "--help --" is answered, while "--help -- x" is refused for the unexpected argument 'x'.
      // `ended` makes even "-x" after the "--" count as an operand.
      const bool ended = next < arguments.size() && arguments[next] != nullptr &&
                         std::string_view(arguments[next]) == "--";
      if (ended) ++next;
      if (next < arguments.size()) {
        return refuse(arguments[next] != nullptr ? arguments[next] : "", ended);
      }
      // Whatever was given earlier is dropped unjudged, because decide is not reached: "--format
      // xyz --help" shows the help.
      return answer(option.option, version);
    }
    std::string value;
    if (equals != std::string_view::npos) {
      // Only the first "=" separates, so "--card=a=b" names the file "a=b".
      value = std::string(typed.substr(equals + 1));
    } else if (index + 1 < arguments.size() && arguments[index + 1] != nullptr) {
      // The next argument is taken whatever it looks like, so "--card -" works and "--card --save"
      // names a file "--save". Advancing the index keeps the loop from reading it again as an
      // option.
      value = arguments[++index];
    } else {
      return refusal("option " + optionName(option) + " requires an argument");
    }
    // Catches "--card=" and an empty next argument, so a slot that is set holds a text that is not
    // empty.
    if (value.empty()) return refusal("option " + optionName(option) + " requires an argument");
    std::optional<std::string>& slot = given.slot(option.option);
    // Refused even when both values are equal; otherwise the later one would silently replace the
    // earlier.
    if (slot) return refusal("option " + optionName(option) + " given twice");
    slot = std::move(value);
  }
  return decide(given);
}

}  // namespace veskamorlin
