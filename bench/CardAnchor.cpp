// The yardstick for the race card: a hand-written reader of the benchmark's own cards (the
// columns in the saved card's order, commas, quoted names) that maps the file, parses each
// row by hand, rates it by the same rules, sorts stably and prints the same table byte for
// byte. It keeps every horse and the whole file in memory: what a program written for
// this one job costs, to hold `--card` against.
//
//   card_anchor CARD
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cp437/CellWidth.h"
#include "numbers/NumberScan.h"
#include "rules/RaceField.h"
#include "rules/Rules.h"

namespace {

using namespace veskamorlin;

struct Kept {
  std::string_view name;
  float values[10];  // class, speed, the seven points, the rating
};

float number(std::string_view text) {
  float whole = 0;
  bool digits = !text.empty() && text.size() <= 7;
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    for (const char c : text) whole = whole * 10 + static_cast<float>(c - '0');
    return whole;
  }
  return scanNumber(text).value;
}

// The fields of one line, a quoted field without its quotes (the cards double none).
std::size_t split(std::string_view line, std::array<std::string_view, 12>& fields) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < fields.size() && at <= line.size()) {
    if (at < line.size() && line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      fields[count++] = line.substr(at + 1, close - at - 1);
      at = close + 2;
    } else {
      const std::size_t comma = std::min(line.find(',', at), line.size());
      fields[count++] = line.substr(at, comma - at);
      at = comma + 1;
    }
  }
  return count;
}

JockeyBand band(std::string_view text) {
  return text == "20"   ? JockeyBand::AtLeast20Percent
         : text == "15" ? JockeyBand::AtLeast15Percent
         : text == "10" ? JockeyBand::AtLeast10Percent
                        : JockeyBand::None;
}

void appendRight(std::string& out, std::string_view text, std::size_t width) {
  if (width > text.size()) out.append(width - text.size(), ' ');
  out += text;
}

// A value's text: whole numbers of up to seven digits by hand, others as the program
// formats them.
std::string_view shown(float value, char (&buffer)[32], std::string& other) {
  if (value <= 9999999 && value >= -9999999 &&
      static_cast<float>(static_cast<int>(value)) == value) {
    const int whole = static_cast<int>(value);
    unsigned rest = static_cast<unsigned>(whole < 0 ? -whole : whole);
    char* end = buffer + sizeof buffer;
    char* at = end;
    do {
      *--at = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (whole < 0) *--at = '-';
    return {at, static_cast<std::size_t>(end - at)};
  }
  other = card::numberText(value);
  return other;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return 2;
  const auto size = static_cast<std::size_t>(status.st_size);
  const char* bytes =
      static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
  const std::string_view text(bytes, size);
  constexpr std::string_view kinds[] = {"sprint-sprint", "route-route", "sprint-route",
                                        "route-sprint"};
  std::vector<Kept> horses;
  std::size_t at = text.find('\n') + 1;  // past the header
  std::array<std::string_view, 12> f;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (split(line, f) != 12) continue;
    HorseAnswers a;
    a.keyRaceClass = number(f[1]);
    a.speedRating = number(f[2]);
    a.todaysWeight = number(f[4]);
    a.keyRaceWeight = number(f[5]);
    a.workoutAnswer = f[6] == "y" ? "y" : "n";
    a.finishPosition = number(f[7]);
    a.fieldSize = number(f[8]);
    for (const DistanceKind kind : kDistanceKinds) {
      a.*distanceAnswer(kind) = f[9] == kinds[static_cast<int>(kind)] ? "y" : "n";
    }
    a.surfaceAnswer = f[10] == "y" ? "y" : "n";
    a.layoffAnswer = f[11].empty() ? "n" : "y";
    if (!f[11].empty()) a.daysSinceLastStart = number(f[11]);
    FactorPoints p;
    if (scoreHorse(a, band(f[3]), p)) continue;
    horses.push_back(
        {f[0],
         {a.keyRaceClass, a.speedRating, p.jockeyPoints, p.weightPoints, p.workoutPoints,
          p.finishPoints, p.distancePoints, p.surfacePoints, p.layoffPoints, p.rating}});
  }
  std::stable_sort(horses.begin(), horses.end(),
                   [](const Kept& x, const Kept& y) { return x.values[9] > y.values[9]; });
  constexpr const char* heads[] = {"Class", "Speed", "Jock", "Wt",  "Work",
                                   "Fin",   "Dist",  "Surf", "Lay", "Rating"};
  std::array<std::size_t, 10> widths{};
  std::size_t longest = 5;
  for (std::size_t i = 0; i < 10; ++i) widths[i] = std::string_view(heads[i]).size();
  char buffer[32];
  std::string other;
  for (const Kept& h : horses) {
    longest = std::max(longest, cellWidth(h.name));
    for (std::size_t i = 0; i < 10; ++i) {
      widths[i] = std::max(widths[i], shown(h.values[i], buffer, other).size());
    }
  }
  const std::size_t rank = std::max<std::size_t>(4, std::to_string(horses.size()).size());
  std::size_t others = rank + 4 + 9;
  for (const std::size_t w : widths) others += w;
  const std::size_t name =
      std::max<std::size_t>(5, std::min(longest, others < 80 ? 80 - others : 0));
  std::string out;
  appendRight(out, "Rank", rank);
  out += "  Horse" + std::string(name - 5, ' ') + " ";
  for (std::size_t i = 0; i < 10; ++i) appendRight(out += ' ', heads[i], widths[i]);
  out += '\n';
  for (std::size_t r = 0; r < horses.size(); ++r) {
    appendRight(out, shown(static_cast<float>(r + 1), buffer, other), rank);
    out += "  ";
    out += horses[r].name;
    out.append(name - cellWidth(horses[r].name), ' ');
    out += ' ';
    for (std::size_t i = 0; i < 10; ++i) {
      appendRight(out += ' ', shown(horses[r].values[i], buffer, other), widths[i]);
    }
    out += '\n';
    if (out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
