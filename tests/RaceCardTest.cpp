#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "cp437/CellWidth.h"
#include "handicap/Handicapper.h"
#include "numbers/BitCast.h"
#include "numbers/NumberScan.h"
#include "numbers/RunError.h"
#include "rules/RaceCard.h"
#include "rules/RaceField.h"
#include "rules/Rules.h"
#include "support/FakeDevices.h"

namespace veskamorlin {
namespace {

using test::FakeClock;
using test::ScriptedKeys;
using test::StringSink;

const std::string kHeader = card::headerRow() + "\r\n";

// Comparing bits tells +0 from -0, which a comparison of floats would take as equal.
std::uint32_t bitsOf(float value) {
  return bitCast<std::uint32_t>(value);
}

// The horses the dialogue rated, as it told them at the moment each rating showed.
struct Collected final : RatedHorses {
  // Copies in the order the dialogue rated the horses, so entry i belongs to the i-th horse typed.
  std::vector<std::pair<HorseAnswers, FactorPoints>> horses;
  void rated(const HorseAnswers& answers, const FactorPoints& points) override {
    horses.emplace_back(answers, points);
  }
};

// The dialogue with its answers from a redirected input and the transcript on a stream,
// as a script drives it.
struct DialogueRun {
  // The order of these members matters: they are initialized as declared, and each later one takes
  // references or pointers to earlier ones. The clock has to come before the keys, and the console
  // before the handicapper.
  FakeClock clock;
  ScriptedKeys keys{clock, ScriptedKeys::Bytes::Redirected};
  StringSink sink;
  Console console{{false, false, keys, clock, nullptr, &sink}};
  Collected collected;
  Handicapper handicapper{console, &collected};
  std::optional<RunError> error;

  // The whole dialogue runs inside the constructor. All answers are queued first, and once the
  // object exists, collected, sink and error hold the outcome.
  explicit DialogueRun(const std::string& typed) {
    keys.type(typed);
    console.run([this] {
      try {
        handicapper.run();
      } catch (const RunError& stop) {
        // A copy is kept for the test to look at, and the error is then thrown on, so console.run
        // still gets it as it would without this handler.
        error = stop;
        throw;
      }
    });
  }
};

// One horse as a card row's texts, and the answers that the dialogue takes for it.
struct DrawnHorse {
  std::string typedName;  // code page 437, as typed; the row has it as UTF-8
  // Numbers stay as text so that the card and the dialogue scan the same characters. An empty
  // layoff means there was none.
  std::string name, klass, speed, jockey, todays, keyRace, bullet, finish, field, distance, surface,
      layoff;

  // The fields have to follow the column order of the header row. Only the name goes through
  // csvField, since the other texts used here hold no comma or quote.
  std::string row() const {
    return card::csvField(name) + "," + klass + "," + speed + "," + jockey + "," + todays + "," +
           keyRace + "," + bullet + "," + finish + "," + field + "," + distance + "," + surface +
           "," + layoff + "\r\n";
  }

  // The row as a European spreadsheet writes it: semicolons between the fields, and a
  // decimal comma in every number that has a point.
  std::string europeanRow() const {
    const auto comma = [](std::string number) {
      const std::size_t point = number.find('.');
      if (point != std::string::npos) number[point] = ',';
      return number;
    };
    return card::csvField(name, ';') + ";" + comma(klass) + ";" + comma(speed) + ";" + jockey +
           ";" + comma(todays) + ";" + comma(keyRace) + ";" + bullet + ";" + comma(finish) + ";" +
           comma(field) + ";" + distance + ";" + surface + ";" + comma(layoff) + "\r\n";
  }

  // Gives the answers in the order the dialogue asks for them, each ended by a CR. The answer on
  // whether another horse follows is left to the caller, who adds "y" or "n" and a CR.
  std::string typed() const {
    std::string out = typedName + "\r" + klass + "\r" + speed + "\r";
    // The jockey is asked as up to three yes-or-no questions, for 20, 15 and 10, ending at the
    // first yes. So "10" types n, n, y, while "0" types n three times, which is why the count is
    // capped at 3.
    const int jockeyNo = jockey == "20" ? 0 : jockey == "15" ? 1 : jockey == "10" ? 2 : 3;
    for (int i = 0; i < std::min(jockeyNo + 1, 3); ++i) out += i == jockeyNo ? "y\r" : "n\r";
    out += todays + "\r" + keyRace + "\r" + bullet + "\r" + finish + "\r" + field + "\r";
    const char* const kinds[] = {"sprint-sprint", "route-route", "sprint-route", "route-sprint"};
    // The distance is asked the same way but has four questions, so the last kind gets a yes of
    // its own: "sprint-route" types n, n, y. An answer typed after the yes would be taken for the
    // next question and shift the rest.
    for (const char* kind : kinds) {
      const bool yes = distance == kind;
      out += yes ? "y\r" : "n\r";
      if (yes) break;
    }
    out += surface + "\r";
    // The number of days is typed only after a yes; after a no the dialogue does not ask for it.
    out += layoff.empty() ? "n\r" : "y\r" + layoff + "\r";
    return out;
  }
};

// xorshift32: the same horses on every run and every machine.
struct Draw {
  // Must not be zero: shifting and xoring zero gives zero again, and every draw would be the same.
  std::uint32_t state = 2463534242u;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Gives 0 to n - 1; n must not be 0.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

  // A number as a user would type it, in one of the forms the scan takes.
  std::string number() {
    switch (below(8)) {
      case 0:
        return std::to_string(below(200));
      case 1: {  // hexadecimal and exponent forms of whole numbers
        const std::uint32_t value = below(4096);
        char text[16];
        std::snprintf(text, sizeof text, "&H%X", value);
        // The division drops the last two digits, so 4095 becomes "40E2", which reads as 4000. The
        // hexadecimal form stays at or below &HFFF, under the &H8000 where four digits turn
        // negative.
        return below(2) == 0 ? text : std::to_string(value / 100) + "E2";
      }
      case 2:
        return std::to_string(below(1000)) + "." + std::to_string(below(100));
      case 3:
        return "-" + std::to_string(below(50)) + ".5";
      case 4: {  // any single of a moderate size, exactly
        // The mask clears the sign bit and the top exponent bit. The largest pattern left,
        // 0x3FFFFFFF, is the single just below 2, so infinities and NaNs cannot come up; the sign
        // is drawn apart.
        const float value = bitCast<float>(next() & 0x3fffffffu) * (below(2) ? 1 : -1);
        return card::exactNumberText(std::isfinite(value) ? std::fmod(value, 1e6f) : 1);
      }
      case 5:  // sums that need all 64 bits of the double-extended type
        // Added together, 8388607 and 2^-35 reach from bit 22 down to bit -35. Those 58 bits are
        // more than the 53 of a double, so a sum cut to double on the way could end in another
        // rating.
        return card::exactNumberText(below(2) ? 8388607.0f : std::ldexp(1.0f, -35));
      case 6:
        // Powers of two from 2^-30 to 2^29.
        return card::exactNumberText(std::ldexp(1.0f, static_cast<int>(below(60)) - 30));
      default:
        return std::to_string(below(20));
    }
  }

  DrawnHorse horse(std::size_t index) {
    const char* const jockeys[] = {"20", "15", "10", "0"};
    const char* const kinds[] = {"sprint-sprint", "route-route", "sprint-route", "route-sprint"};
    DrawnHorse h;
    const bool accented = below(4) == 0;
    h.typedName = "H" + std::to_string(index) + (accented ? "\x82t\xe9" : "");
    h.name = "H" + std::to_string(index) + (accented ? "\u00e9t\u0398" : "");
    h.klass = number();
    h.speed = number();
    h.jockey = jockeys[below(4)];
    h.todays = number();
    h.keyRace = number();
    h.bullet = below(2) ? "y" : "n";
    h.finish = number();
    h.field = number();
    h.distance = kinds[below(4)];
    h.surface = below(2) ? "Y" : "n";
    h.layoff = below(2) ? "" : number();
    return h;
  }
};

// Lists the members by pointer, so a field added to FactorPoints is not compared until it is added
// here too. EXPECT rather than ASSERT lets one horse show all its differing points at once.
void expectSamePoints(const FactorPoints& card, const FactorPoints& dialogue) {
  const float FactorPoints::*const all[] = {
      &FactorPoints::jockeyPoints, &FactorPoints::weightPoints,   &FactorPoints::workoutPoints,
      &FactorPoints::finishPoints, &FactorPoints::distancePoints, &FactorPoints::surfacePoints,
      &FactorPoints::layoffPoints, &FactorPoints::rating};
  for (const auto member : all) {
    EXPECT_EQ(bitsOf(card.*member), bitsOf(dialogue.*member))
        << card.*member << " on the card, " << dialogue.*member << " in the dialogue";
  }
}

// Thousands of drawn horses through the dialogue and as a card: the same seven points and
// the same rating, bit for bit, and the dialogue's saved rows read back to them again.
TEST(RaceCardTest, TheCardRatesEveryHorseAsTheDialogueDoes) {
  constexpr std::size_t kHorses = 2000;
  Draw draw;
  std::string typed = " ";  // the title's key
  std::string cardText = kHeader;
  std::string europeanText = card::headerRow();
  std::replace(europeanText.begin(), europeanText.end(), ',', ';');
  europeanText += "\r\n";
  std::vector<DrawnHorse> horses;
  while (horses.size() < kHorses) {
    DrawnHorse horse = draw.horse(horses.size());
    // Overflows stop the dialogue; they have a test of their own.
    const card::KeptRow kept = card::readRows(kHeader + horse.row()).rows.at(0);
    const card::Row row = kept.view();
    card::HorseReading reading = card::readHorse(row);
    ASSERT_TRUE(reading.horse) << horse.row() << reading.problems.at(0).message;
    if (card::rate(*reading.horse)) continue;
    typed += horse.typed() + "y\r";
    cardText += horse.row();
    europeanText += horse.europeanRow();
    horses.push_back(horse);
  }
  typed.replace(typed.size() - 2, 1, "n");
  const DialogueRun run(typed);
  ASSERT_FALSE(run.error) << "the dialogue stopped";
  ASSERT_EQ(run.collected.horses.size(), kHorses);

  const card::Rows rows = card::readRows(cardText);
  ASSERT_TRUE(rows.problems.empty()) << rows.problems.front().message;
  ASSERT_EQ(rows.rows.size(), kHorses);
  std::string saved = kHeader;
  for (std::size_t i = 0; i < kHorses; ++i) {
    SCOPED_TRACE(horses[i].row());
    card::Horse horse = *card::readHorse(rows.rows[i].view()).horse;
    ASSERT_FALSE(card::rate(horse));
    const auto& [answers, points] = run.collected.horses[i];
    expectSamePoints(horse.points, points);
    saved += card::savedRow(answers, points) + "\r\n";
  }
  // The saved card: the same numbers again, and the names as UTF-8.
  const card::Rows again = card::readRows(saved);
  ASSERT_EQ(again.rows.size(), kHorses);
  for (std::size_t i = 0; i < kHorses; ++i) {
    card::Horse horse = *card::readHorse(again.rows[i].view()).horse;
    ASSERT_FALSE(card::rate(horse));
    expectSamePoints(horse.points, run.collected.horses[i].second);
  }
  for (std::size_t i = 0; i < kHorses; ++i) EXPECT_EQ(again.rows[i].fields[0], horses[i].name);

  // The same horses with semicolons and decimal commas: read as the dialogue read the
  // point, to the bit.
  card::TextSource europeanSource(europeanText);
  card::RowReader european(europeanSource);
  const card::ProblemWriter none = [](const card::Problem& problem) {
    ADD_FAILURE() << problem.line << ": " << problem.message;
  };
  card::Row row;
  for (std::size_t i = 0; i < kHorses; ++i) {
    ASSERT_TRUE(european.next(row, none));
    SCOPED_TRACE(horses[i].europeanRow());
    EXPECT_EQ(european.form().delimiter, ';');
    card::Horse horse = *card::readHorse(row, european.form()).horse;
    ASSERT_FALSE(card::rate(horse));
    expectSamePoints(horse.points, run.collected.horses[i].second);
  }
  EXPECT_FALSE(european.next(row, none));
}

// Where the dialogue stops with an Overflow, the card leaves the horse out and says
// where: the weight difference, the finish value, the rating's sum.
TEST(RaceCardTest, AnOverflowIsReportedWhereTheDialogueRaisesIt) {
  struct Case {
    DrawnHorse horse;
    ErrorSite site;
    std::string message;
  };
  const std::string big = "3.4E+38";
  const Case cases[] = {
      {{"W", "W", "25", "88", "20", "-" + big, big, "y", "2", "8", "route-route", "n", ""},
       dialogue_site::kWeightDifference,
       "Overflow in the weight points"},
      {{"F", "F", "25", "88", "20", "114", "118", "y", big, "-" + big, "route-route", "n", ""},
       dialogue_site::kFinishValue,
       "Overflow in the finish points"},
      {{"R", "R", big, big, "20", "114", "118", "y", "2", "8", "route-route", "n", ""},
       dialogue_site::kRating,
       "Overflow in the rating"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const DialogueRun run(" " + c.horse.typed() + "n\r");
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code(), ErrorCode::Overflow);
    EXPECT_EQ(run.error->site().offset, c.site.offset);
    const std::string text = kHeader + c.horse.row();
    const card::GatheredField field = card::rateField(text);
    EXPECT_TRUE(field.ranked.empty());
    ASSERT_EQ(field.problems.size(), 1u);
    EXPECT_EQ(field.problems[0].line, 2u);
    EXPECT_EQ(field.problems[0].message, c.message);
  }
}

// What a card may look like: columns in any order, a byte order mark, CR LF or LF, blank
// lines, quoted fields with commas and quotes, either case for y and n, blanks around
// the header's names.
TEST(RaceCardTest, CardsAsTheyAreWritten) {
  const std::string card =
      "\xEF\xBB\xBF"
      "layoff_days, name ,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,"
      "distance,surface_changed\n"
      "\n"
      ",A,25,88,20,114,118,Y,2,8,Route-Route,N\r\n"
      "45,\"Frankel, \"\"Jr.\"\"\",26,87,0,119,115,y,4,7,sprint-sprint,y";
  const card::Rows rows = card::readRows(card);
  ASSERT_TRUE(rows.problems.empty()) << rows.problems.front().message;
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0].line, 3u);
  EXPECT_EQ(rows.rows[1].line, 4u);
  EXPECT_EQ(rows.rows[1].fields[0], "Frankel, \"Jr.\"");
  card::Horse a = *card::readHorse(rows.rows[0].view()).horse;
  ASSERT_FALSE(card::rate(a));
  EXPECT_EQ(a.points.rating, 119);
  card::Horse f = *card::readHorse(rows.rows[1].view()).horse;
  ASSERT_FALSE(card::rate(f));
  EXPECT_EQ(f.points.layoffPoints, -1);
  EXPECT_EQ(f.points.rating, 101);
}

// The ranking as "race/name rating" lines, race by race.
std::vector<std::string> rankingOf(const card::Field& field) {
  std::vector<std::string> ranking;
  card::Row row;
  for (const card::RatedHorse& rated : field.ranked) {
    field.rows.readRowAt(rated.offset, rated.line, row);
    const std::string race = field.races.empty() ? "" : field.races[rated.race] + "/";
    ranking.push_back(race + std::string(row.fields[0]) + " " + card::numberText(rated.rating));
  }
  return ranking;
}

// Cards as spreadsheets and handicappers write them, each ranked as the plain card of the
// same horses is: the empty last column of a trailing separator, columns of their own,
// headers in capitals and padded, semicolons with decimal commas, tabs, a byte order mark
// with CR LF, a day of races, and the program's own CSV output read back.
TEST(RaceCardTest, CardsAsSpreadsheetsWriteThem) {
  const std::vector<std::string> ranked = {"Bold Venture 122", "A 119", "Comet's Tail 93.5"};
  struct Case {
    const char* what;
    std::string card;
    std::vector<std::string> ranking;
    std::string csvHeader = "";  // the CSV output's columns before the points, where checked
  };
  const Case cases[] = {
      {"a trailing comma on every row",
       kHeader.substr(0, kHeader.size() - 2) + ",\r\n" +
           "A,25,88,20,114,118,y,2,8,route-route,n,,\r\n"
           "Bold Venture,30,91,15,120,118,n,1,10,sprint-sprint,n,,\r\n"
           "Comet's Tail,22.5,85,0,112,117,y,6,9,sprint-route,y,45,\r\n",
       ranked, card::headerRow()},
      {"a column of notes and an empty one",
       "name,notes,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,layoff_days,\n"
       "A,\"fast, late\",25,88,20,114,118,y,2,8,route-route,n,,\n"
       "Bold Venture,,30,91,15,120,118,n,1,10,sprint-sprint,n,,\n"
       "Comet's Tail,x,22.5,85,0,112,117,y,6,9,sprint-route,y,45,\n",
       ranked,
       "name,notes,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,layoff_days"},
      {"headers in capitals and padded",
       " Name , CLASS,Speed,Jockey,Todays_Weight,Key_Race_Weight,Bullet,Finish,Field,Distance,"
       "Surface_Changed , Layoff_Days\n"
       "A,25,88,20,114,118,Y,2,8,Route-Route,N,\n"
       "Bold Venture,30,91,15,120,118,n,1,10,sprint-sprint,n,\n"
       "Comet's Tail,22.5,85,0,112,117,y,6,9,SPRINT-ROUTE,y,45\n",
       ranked, card::headerRow()},
      {"semicolons and decimal commas",
       "name;class;speed;jockey;todays_weight;key_race_weight;bullet;finish;field;distance;"
       "surface_changed;layoff_days\r\n"
       "A;25;88;20;114;118;y;2;8;route-route;n;\r\n"
       "Bold Venture;30,0;91;15;120;118;n;1;10;sprint-sprint;n;\r\n"
       "Comet's Tail;22,5;85;0;112;117;y;6;9;sprint-route;y;45\r\n",
       ranked,
       "name;class;speed;jockey;todays_weight;key_race_weight;bullet;finish;field;"
       "distance;surface_changed;layoff_days"},
      {"tabs",
       "name\tclass\tspeed\tjockey\ttodays_weight\tkey_race_weight\tbullet\tfinish\tfield\t"
       "distance\tsurface_changed\tlayoff_days\n"
       "A\t25\t88\t20\t114\t118\ty\t2\t8\troute-route\tn\t\n"
       "Bold Venture\t30\t91\t15\t120\t118\tn\t1\t10\tsprint-sprint\tn\t\n"
       "Comet's Tail\t22,5\t85\t0\t112\t117\ty\t6\t9\tsprint-route\ty\t45\n",
       ranked},
      {"a byte order mark and CR LF",
       "\xEF\xBB\xBF" + kHeader +
           "A,25,88,20,114,118,y,2,8,route-route,n,\r\n"
           "Bold Venture,30,91,15,120,118,n,1,10,sprint-sprint,n,\r\n"
           "Comet's Tail,22.5,85,0,112,117,y,6,9,sprint-route,y,45\r\n",
       ranked},
      {"rows shorter than a header with empty columns, and rows longer with empty fields",
       kHeader.substr(0, kHeader.size() - 2) + ",,\n" +
           "A,25,88,20,114,118,y,2,8,route-route,n,\n"
           "Bold Venture,30,91,15,120,118,n,1,10,sprint-sprint,n,,,,\n"
           "Comet's Tail,22.5,85,0,112,117,y,6,9,sprint-route,y,45,\n",
       ranked, card::headerRow()},
      {"a day of races",
       "Race,name,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,layoff_days\n"
       "Aqueduct 5,A,25,88,20,114,118,y,2,8,route-route,n,\n"
       "R3,Bold Venture,30,91,15,120,118,n,1,10,sprint-sprint,n,\n"
       " Aqueduct 5 ,Comet's Tail,22.5,85,0,112,117,y,6,9,sprint-route,y,45\n"
       "R3,Dancing Brave,28,90,10,118,118,n,3,12,route-sprint,n,\n"
       "1,Eclipse,&H1F,1E2,20,116,116,n,9,9,route-route,n,200\n",
       {"Aqueduct 5/A 119", "Aqueduct 5/Comet's Tail 93.5", "R3/Bold Venture 122",
        "R3/Dancing Brave 121", "1/Eclipse 114"},
       "race,name,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,layoff_days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const card::GatheredField field = card::rateField(c.card);
    for (const card::Problem& problem : field.problems) {
      ADD_FAILURE() << problem.line << ": " << problem.message;
    }
    EXPECT_EQ(rankingOf(field), c.ranking);
    const std::string csv = card::formatField(field, card::Format::Csv);
    if (!c.csvHeader.empty()) {
      const char delimiter = field.rows.form().delimiter;
      std::string points;
      for (const std::string_view name : card::kPointsColumnNames) (points += delimiter) += name;
      EXPECT_EQ(csv.substr(0, csv.find("\r\n")), c.csvHeader + points);
    }
    // The program reads what it writes: its CSV output ranks the same, its points made
    // again, not taken as columns of the card's own.
    const card::GatheredField again = card::rateField(csv);
    EXPECT_TRUE(again.problems.empty()) << again.problems.front().message;
    EXPECT_EQ(rankingOf(again), c.ranking);
    EXPECT_EQ(card::formatField(again, card::Format::Csv), csv);
  }
}

// The separator where the header row does not tell it: as given, and where the given one is
// not the header's, the header's names say which it may be.
TEST(RaceCardTest, ASeparatorGivenIsTheOneUsed) {
  const std::string card =
      "name;class;speed;jockey;todays_weight;key_race_weight;bullet;finish;field;distance;"
      "surface_changed;layoff_days;notes, of mine\n"
      "A;25;88;20;114;118;y;2;8;route-route;n;;x, y\n";
  EXPECT_EQ(card::findDelimiter(card, 0), ';');
  EXPECT_EQ(rankingOf(card::rateField(card, ';')), std::vector<std::string>{"A 119"});
  const card::GatheredField commas = card::rateField(card, ',');
  ASSERT_EQ(commas.problems.size(), 1u);
  EXPECT_EQ(commas.problems[0].message,
            "no columns \"name\", \"class\", \"speed\", \"jockey\", \"todays_weight\", "
            "\"key_race_weight\", \"bullet\", \"finish\", \"field\", \"distance\", "
            "\"surface_changed\", \"layoff_days\" (add them to the header row); the header holds "
            "semicolons: are they the separator? (--delimiter=';')");
  // A quoted separator is no separator; two as many take the earlier of the three.
  EXPECT_EQ(card::findDelimiter("\"a;b;c\",d,e\n", 0), ',');
  EXPECT_EQ(card::findDelimiter("a;b,c\n", 0), ',');
  EXPECT_EQ(card::findDelimiter("a\tb;c\td\n", 0), '\t');
  EXPECT_EQ(card::findDelimiter("name\n", 0), ',');
}

// What is legal but likely meant otherwise: told as a warning, the horse rated as the
// dialogue rates it.
TEST(RaceCardTest, ALayoffOfThirtyDaysOrLessIsRatedAndWarnedOf) {
  struct Case {
    std::string layoff;
    bool warned;
    float points;
  };
  const Case cases[] = {{"", false, 0},      {"0", true, -1},  {"10", true, -1},
                        {"30", true, -1},    {"-5", true, -1}, {"31", false, -1},
                        {"30.5", false, -1}, {"61", false, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("layoff_days " + c.layoff);
    const std::string text = kHeader + "A,25,88,20,114,118,y,2,8,route-route,n," + c.layoff + "\n";
    const card::GatheredField field = card::rateField(text);
    ASSERT_EQ(field.ranked.size(), 1u);
    EXPECT_EQ(field.horseAt(field.ranked[0]).points.layoffPoints, c.points);
    EXPECT_EQ(field.problemCount, 0u);
    EXPECT_EQ(field.warningCount, c.warned ? 1u : 0u);
    if (c.warned) {
      ASSERT_EQ(field.problems.size(), 1u);
      EXPECT_TRUE(field.problems[0].warning);
      EXPECT_EQ(field.problems[0].line, 2u);
      EXPECT_EQ(field.problems[0].message,
                "layoff_days: \"" + c.layoff +
                    "\" is rated as a layoff (-1); leave it empty for a start within 30 days");
    }
  }
}

// Every problem of a card: the line and what, every row checked and every field of it,
// the good rows still rated.
TEST(RaceCardTest, EveryProblemIsReportedAndTheGoodRowsRated) {
  const std::string good = "A,25,88,20,114,118,y,2,8,route-route,n,";
  struct Case {
    const char* what;
    std::string card;
    std::vector<std::string> problems;  // "line: message"
    std::size_t rated;
  };
  const Case cases[] = {
      {"an empty file", "", {"0: the file is empty: a card is a header row and a row a horse"}, 0},
      {"only blank lines",
       "\n\r\n  \n",
       {"0: the file is empty: a card is a header row and a row a horse"},
       0},
      {"the header alone", kHeader, {"0: no horses: the card has its header row only"}, 0},
      {"a misspelt column",
       "name,klass,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,layoff_days\n" +
           good,
       {"1: no column \"class\"; the card has \"klass\""},
       0},
      {"columns missing and none like them",
       "name,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,notes\n" +
           good,
       {"1: no columns \"class\", \"layoff_days\" (add them to the header row)"},
       0},
      {"a header of two separators",
       "name;class;speed;jockey;todays_weight;key_race_weight;bullet;finish;field;distance,"
       "surface_changed,layoff_days\n" +
           good,
       {"1: no columns \"distance\", \"surface_changed\", \"layoff_days\" (add them to the "
        "header row); the header holds commas: are they the separator? (--delimiter=',')"},
       0},
      {"a column twice and one missing",
       "name,name,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,layoff_days\n" +
           good,
       {"1: column \"name\" twice (name it once)",
        "1: no column \"class\" (add it to the header row)"},
       0},
      {"a field short",
       kHeader + "A,25,88,20,114,118,y,2,8,route-route,n\n" + good,
       {"2: 11 fields where the header has 12 (a row has a field for every column, empty or not)"},
       1},
      {"a field too many",
       kHeader + "\"A\",B,25,88,20,114,118,y,2,8,route-route,n,5\n" + good,
       {"2: 13 fields where the header has 12 (a field that holds the separator goes in quotes)"},
       1},
      {"a line end inside quotes",
       kHeader + "\"A\nB\",25,88,20,114,118,y,2,8,route-route,n,\n" + good,
       {"2: a line end inside a quoted field (a horse's row is one line)",
        "3: a quote inside a field that is not quoted (put the field in quotes and write the "
        "quote twice: \"Comet \"\"Tail\"\"\")"},
       1},
      {"text after a closing quote",
       kHeader + "\"A\"x,25\n" + good,
       {"2: text after a quoted field's closing quote (a quote inside quotes is written twice)"},
       1},
      {"a quote inside a plain field",
       kHeader + "A\"B,25\n" + good,
       {"2: a quote inside a field that is not quoted (put the field in quotes and write the "
        "quote twice: \"Comet \"\"Tail\"\"\")"},
       1},
      {"a quote never closed",
       kHeader + good + "\n\"A,25",
       {"3: a quoted field has no closing quote (end it with a quote)"},
       1},
      {"every field of a row",
       kHeader + "A,abc,1E40,25,1.5%,118,yes,2,8,route-sprints,maybe,x\n" + good,
       {"2: class: \"abc\" is not a number (the answer would be refused)",
        "2: speed: \"1E40\" is beyond the single-precision range (Overflow)",
        "2: jockey: \"25\" is not 20, 15, 10 or 0",
        "2: todays_weight: \"1.5%\" does not fit its type suffix (Type mismatch)",
        "2: bullet: \"yes\" is not y or n (y for yes, n for no)",
        "2: distance: \"route-sprints\" is not sprint-sprint, route-route, sprint-route or "
        "route-sprint",
        "2: surface_changed: \"maybe\" is not y or n (y for yes, n for no)",
        "2: layoff_days: \"x\" is not a number (the answer would be refused)"},
       1},
      {"names that are no names",
       kHeader + "\"A\xff\",25,88,20,114,118,y,2,8,route-route,n,\n" +
           "\"A\x1b[2J\",25,88,20,114,118,y,2,8,route-route,n,\n" + std::string("B\0C", 3) +
           ",25,88,20,114,118,y,2,8,route-route,n,\n" + std::string(256, 'x') +
           ",25,88,20,114,118,y,2,8,route-route,n,\n" + good,
       {"2: name: \"A\\xFF\" is not UTF-8 text", "3: name: \"A\\x1B[2J\" holds a control character",
        "4: name: \"B\\x00C\" holds a control character", "5: name: 256 characters, more than 255"},
       1},
      // A name is shown as it is in the table: one that holds a character that could
      // reorder the row is refused as a control character is. Every field is shown in
      // its message with nothing in it that could act on the terminal.
      {"outside text that could act on a terminal",
       kHeader + "\xe2\x80\xae" + "A,25,88,20,114,118,y,2,8,route-route,n,\n" +
           "A\xe2\x81\xa6,25,88,20,114,118,y,2,8,route-route,n,\n" + "\xd8\x9c" +
           "A,25,88,20,114,118,y,2,8,route-route,n,\n" +
           "A\xc2\x9d,25,88,20,114,118,y,2,8,route-route,n,\n" +
           "A,25,88,20,114,118,\xe2\x80\xaey,2,8,route-route,n,\n" +
           "A,25,88,20,114,118,y,2,8,route\x9d-route,n,\n" +
           "A,25,88,20,114,118,y,2,8,\xc3\x9d\xff,n,\n" + "A," + std::string(39, '1') +
           "\xe2\x95\x94" + "22,88,20,114,118,y,2,8,route-route,n,\n" + good,
       {"2: name: \"\\u202EA\" holds a bidirectional control character",
        "3: name: \"A\\u2066\" holds a bidirectional control character",
        "4: name: \"\\u061CA\" holds a bidirectional control character",
        "5: name: \"A\\u009D\" holds a control character",
        "6: bullet: \"\\u202Ey\" is not y or n (y for yes, n for no)",
        "7: distance: \"route\\x9D-route\" is not sprint-sprint, route-route, sprint-route or "
        "route-sprint",
        "8: distance: \"\xc3\x9d\\xFF\" is not sprint-sprint, route-route, sprint-route or "
        "route-sprint",
        "9: class: \"" + std::string(39, '1') +
            "\xe2\x95\x94\"... (44 bytes) is not a number (the answer would be refused)"},
       1},
      {"columns kept as they are that could act on a terminal",
       "name,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
       "surface_changed,layoff_days,notes,\n"
       "A,25,88,20,114,118,y,2,8,route-route,n,,\"\x1b]0;x\a\",\n"
       "A,25,88,20,114,118,y,2,8,route-route,n,,,\xc2\x9b\n"
       "A,25,88,20,114,118,y,2,8,route-route,n,,\"a\tb\",\n",
       {"2: notes: \"\\x1B]0;x\\x07\" holds a control character",
        "3: column 14: \"\\u009B\" holds a control character"},
       1},
      {"a column's name that could act on a terminal",
       kHeader.substr(0, kHeader.size() - 2) +
           ",\"\xe2\x80\xae"
           "A\"\n" +
           good,
       {"1: column 13's name \"\\u202EA\" holds a bidirectional control character"},
       0},
      {"a number left out",
       kHeader + "A,,88,20,114,118,y,2,8,route-route,n,\n" + good,
       {"2: class: empty (a number goes here)"},
       1},
      {"an overflow",
       kHeader + "R,3E38,3E38,20,114,118,y,2,8,route-route,n,\n" + good,
       {"2: Overflow in the rating"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const card::GatheredField field = card::rateField(c.card);
    std::vector<std::string> problems;
    for (const card::Problem& problem : field.problems) {
      problems.push_back(std::to_string(problem.line) + ": " + problem.message);
    }
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(field.ranked.size(), c.rated);
  }
  // A megabyte in one field is cut in the message.
  const std::string hugeText =
      kHeader + "A," + std::string(1 << 20, '9') + "x" + ",88,20,114,118,y,2,8,route-route,n,\n";
  const card::GatheredField huge = card::rateField(hugeText);
  ASSERT_EQ(huge.problems.size(), 1u);
  EXPECT_LT(huge.problems[0].message.size(), 200u);
  EXPECT_NE(huge.problems[0].message.find("(1048577 bytes)"), std::string::npos);
}

// Each problem is handed on the moment its row is read, not gathered to the end: where
// handing one on runs out of memory, the rating stops at that row and keeps nothing.
TEST(RaceCardTest, TheProblemsAreHandedOnAsTheRowsAreRead) {
  const std::string good = "A,25,88,20,114,118,y,2,8,route-route,n,\n";
  const std::string bad = "B,25,88,20,114,118,yes,2,8,route-route,n,\n";
  struct Case {
    const char* what;
    std::string card;
    std::size_t failingProblem;  // the first problem whose hand-over fails, from 1
    std::size_t rowsSeen;
  };
  const Case cases[] = {
      {"the first bad row", kHeader + bad + bad + bad, 1, 1},
      {"the third bad row", kHeader + bad + bad + bad, 3, 3},
      {"a row of the wrong length after a good one", kHeader + good + "C,1\n" + bad, 1, 2},
      {"a bad row after good ones", kHeader + good + good + bad + good, 1, 3},
      {"the header", "name,klass\n" + good, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::size_t> lines;
    const card::Field field = card::rateField(c.card, [&](const card::Problem& problem) {
      if (lines.size() + 1 == c.failingProblem) throw std::bad_alloc();
      lines.push_back(problem.line);
    });
    EXPECT_TRUE(field.outOfMemory);
    EXPECT_EQ(field.rowsSeen, c.rowsSeen);
    EXPECT_EQ(lines.size(), c.failingProblem - 1);
    EXPECT_TRUE(field.ranked.empty());
  }
  // The same cards with nothing failing: every row gone through, the memory left alone.
  const std::string wholeText = kHeader + good + "C,1\n" + bad + good;
  const card::Field whole = card::rateField(wholeText, [](const card::Problem&) {});
  EXPECT_FALSE(whole.outOfMemory);
  EXPECT_EQ(whole.rowsSeen, 4u);
  EXPECT_EQ(whole.problemCount, 2u);
  EXPECT_EQ(whole.ranked.size(), 2u);
}

// The field ranked, highest first, ties in the file's order; the same rows as a table (the
// class and the speed beside the points, so that a reader can add the rating up), as CSV
// and as JSON, every number in the console's number format.
TEST(RaceCardTest, TheFieldRankedInEachFormat) {
  const std::string card = kHeader +
                           "Low,10,50,0,114,114,n,1,2,route-route,n,\r\n"
                           "\"Tie, first\",25,88,20,114,118,y,2,8,route-route,n,\r\n"
                           "Tie second,25,88,20,114,118,y,2,8,route-route,n,\r\n"
                           "Half,22.5,85,0,112,117,y,6,9,sprint-route,y,45\r\n"
                           "Huge,1.8446744E19,0,0,114,114,n,1,2,route-route,n,\r\n";
  const card::GatheredField field = card::rateField(card);
  ASSERT_TRUE(field.problems.empty());
  EXPECT_EQ(card::formatField(field, card::Format::Table),
            "Rank  Horse              Class Speed Jock Wt Work Fin Dist Surf Lay       Rating\n"
            "   1  Huge        1.844674E+19     0    0  0    0  -1    0    0   0 1.844674E+19\n"
            "   2  Tie, first            25    88    3  3    2  -2    0    0   0          119\n"
            "   3  Tie second            25    88    3  3    2  -2    0    0   0          119\n"
            "   4  Half                22.5    85    0  3    2  -8   -5   -5  -1         93.5\n"
            "   5  Low                   10    50    0  0    0  -1    0    0   0           59\n");
  const std::string csv = card::formatField(field, card::Format::Csv);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            card::headerRow() +
                ",jockey_points,weight_points,workout_points,finish_points,distance_points,"
                "surface_points,layoff_points,rating");
  EXPECT_NE(csv.find("\r\n\"Tie, first\",25,88,20,114,118,y,2,8,route-route,n,,3,3,2,-2,0,0,0,"
                     "119\r\n"),
            std::string::npos);
  EXPECT_NE(csv.find("\r\nHalf,22.5,85,0,112,117,y,6,9,sprint-route,y,45,0,3,2,-8,-5,-5,-1,93.5"),
            std::string::npos);
  const std::string json = card::formatField(field, card::Format::Json);
  EXPECT_NE(json.find("{\"rank\": 1, \"line\": 6, \"name\": \"Huge\", \"class\": \"1.8446744E19\""),
            std::string::npos);
  EXPECT_NE(json.find("\"rating\": 1.844674E+19}"), std::string::npos);
  EXPECT_NE(json.find("\"layoff_points\": -1, \"rating\": 93.5}"), std::string::npos);
}

// The table in terminal cells: every line as wide as the others, whatever script its name
// is in (wide characters take two cells, combining marks none), and no wider than the
// width it is given; a name too long for the room left cut with a mark, and whole in the
// CSV.
TEST(RaceCardTest, TheTableFitsItsWidthAndLinesUp) {
  const std::string longName = "A very long horse name that runs on and on";
  const std::string names[] = {
      "A",     "\u00c9toile", "Cafe\u0301 Noir", "\u99ac\u99ac\u99ac", "\uff26\uff55\uff4c\uff4c",
      longName};
  std::string text = kHeader;
  for (const std::string& name : names) {
    text += card::csvField(name) + ",25,88,20,114,118,y,2,8,route-route,n,\n";
  }
  const card::GatheredField field = card::rateField(text);
  ASSERT_EQ(field.ranked.size(), std::size(names));
  struct Case {
    std::size_t width;
    bool cut;
  };
  for (const Case c : {Case{80, true}, Case{100, false}, Case{150, false}}) {
    for (const bool inAscii : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + (inAscii ? " columns, in ASCII" : " columns"));
      const std::string table = card::formatField(
          field, inAscii ? card::Format::TableInAscii : card::Format::Table, c.width);
      std::vector<std::size_t> widths;
      for (std::size_t at = 0; at < table.size();) {
        const std::size_t end = table.find('\n', at);
        const std::string_view line(table.data() + at, end - at);
        widths.push_back(inAscii ? line.size() : cellWidth(line));
        at = end + 1;
      }
      ASSERT_EQ(widths.size(), std::size(names) + 1);
      for (const std::size_t width : widths) EXPECT_EQ(width, widths[0]) << table;
      EXPECT_LE(widths[0], c.width);
      const std::string mark = inAscii ? "..." : "\u2026";
      EXPECT_EQ(table.find(longName) == std::string::npos, c.cut) << table;
      if (c.cut) {
        EXPECT_NE(table.find(mark + "  "), std::string::npos) << table;
      }
      // Spelt out, the fullwidth name is 48 bytes: at 100 columns it is cut too.
      if (c.width == 150) {
        EXPECT_EQ(table.find(mark), std::string::npos) << table;
      }
      if (!inAscii) {
        EXPECT_NE(table.find("\u99ac\u99ac\u99ac  "), std::string::npos);
      }
    }
  }
  EXPECT_NE(card::formatField(field, card::Format::Csv).find(longName), std::string::npos);
}

// A day of races: each under its name, ranked from 1 within it, in the order the races
// first come in the file; a race's name as outside text is, and never empty.
TEST(RaceCardTest, EachRaceRankedApart) {
  const std::string header = "race," + kHeader;
  const std::string card = header +
                           "R2,A,25,88,20,114,118,y,2,8,route-route,n,\n"
                           "R1,B,30,91,15,120,118,n,1,10,sprint-sprint,n,\n"
                           "R2,C,30,91,15,120,118,n,1,10,sprint-sprint,n,\n"
                           ",D,30,91,15,120,118,n,1,10,sprint-sprint,n,\n"
                           "\"R\xe2\x80\xae\",E,30,91,15,120,118,n,1,10,sprint-sprint,n,\n";
  const card::GatheredField field = card::rateField(card);
  std::vector<std::string> problems;
  for (const card::Problem& problem : field.problems) {
    problems.push_back(std::to_string(problem.line) + ": " + problem.message);
  }
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "5: race: empty (every horse of a card with a race column names its race)",
                "6: race: \"R\\u202E\" holds a bidirectional control character"}));
  EXPECT_EQ(rankingOf(field), (std::vector<std::string>{"R2/C 122", "R2/A 119", "R1/B 122"}));
  EXPECT_EQ(card::formatField(field, card::Format::Table),
            "Race R2\n"
            "Rank  Horse  Class Speed Jock Wt Work Fin Dist Surf Lay Rating\n"
            "   1  C         30    91    2  0    0  -1    0    0   0    122\n"
            "   2  A         25    88    3  3    2  -2    0    0   0    119\n"
            "\n"
            "Race R1\n"
            "Rank  Horse  Class Speed Jock Wt Work Fin Dist Surf Lay Rating\n"
            "   1  B         30    91    2  0    0  -1    0    0   0    122\n");
  const std::string json = card::formatField(field, card::Format::Json);
  EXPECT_NE(json.find("{\"rank\": 2, \"line\": 2, \"race\": \"R2\", \"name\": \"A\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"rank\": 1, \"line\": 3, \"race\": \"R1\", \"name\": \"B\""),
            std::string::npos)
      << json;
}

// A number is saved so that the scan reads back the very single, also where seven digits
// do not tell it from its neighbours.
TEST(RaceCardTest, SavedNumbersReadBackToTheSameSingle) {
  // Includes both ends of the range, the smallest subnormal and the largest finite single, and the
  // neighbours of 1e28 and 0.1, where a shortened text could read back as the wrong single.
  const float values[] = {0,
                          119,
                          -0.75f,
                          0.1f,
                          8388607,
                          std::ldexp(1.0f, -35),
                          1e28f,
                          1e-38f,
                          3.4028235e38f,
                          std::nextafter(1e28f, 2e28f),
                          std::nextafter(0.1f, 1.0f),
                          1.4e-45f};
  for (const float value : values) {
    const std::string text = card::exactNumberText(value);
    const NumberScan scan = scanNumber(text);
    ASSERT_EQ(scan.status, ScanStatus::Accepted) << text;
    EXPECT_EQ(bitsOf(scan.value), bitsOf(value)) << text;
  }
  EXPECT_EQ(card::exactNumberText(119), "119");
  // No zero stands before the point, and no blanks surround the number as they do in the console's
  // format.
  EXPECT_EQ(card::exactNumberText(-0.75f), "-.75");
}

}  // namespace
}  // namespace veskamorlin
