// A race card's run as --card and the page make it: the problems' lines handed on before
// the ranking, an output that wants no more given no more, memory that runs out told as
// such, and the page's refusal of a card too large for it.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CardRun.h"
#include "rules/RaceCard.h"

namespace veskamorlin {
namespace {

const std::string kHeader = card::headerRow() + "\r\n";
const std::string kGood = "A,25,88,20,114,118,y,2,8,route-route,n,\r\n";
const std::string kBadBullet = "B,25,88,20,114,118,yes,2,8,route-route,n,\r\n";

// A card of `rows` good horses.
std::string goodCard(std::size_t rows) {
  std::string text = kHeader;
  for (std::size_t i = 0; i < rows; ++i) text += kGood;
  return text;
}

// What the writers were handed, and in which order: "m" for messages, "o" for output.
struct Written {
  std::string output;
  std::string messages;
  std::string order;
  card::FieldWriter toOutput() {
    return [this](std::string_view piece) {
      output += piece;
      order += 'o';
      return true;
    };
  }
  card::FieldWriter toMessages() {
    return [this](std::string_view piece) {
      messages += piece;
      order += 'm';
      return true;
    };
  }
};

TEST(CardRunTest, TheProblemsGoOutBeforeTheRanking) {
  struct Case {
    const char* what;
    std::string card;
    std::string messages;
    bool ranked;
    int status;
    std::size_t rows;
  };
  const Case cases[] = {
      {"every row rated", kHeader + kGood + kGood, "", true, 0, 2},
      {"a bad row between good ones", kHeader + kGood + kBadBullet + "C,1\r\n" + kGood,
       "card.csv:3: bullet: \"yes\" is not y or n (y for yes, n for no)\n"
       "card.csv:4: 2 fields where the header has 12 (a row has a field for every column, empty "
       "or not)\n",
       true, 1, 4},
      {"no row rated", kHeader + kBadBullet,
       "card.csv:2: bullet: \"yes\" is not y or n (y for yes, n for no)\n", false, 1, 1},
      {"a warning alone", kHeader + "A,25,88,20,114,118,y,2,8,route-route,n,0\r\n",
       "card.csv:2: warning: layoff_days: \"0\" is rated as a layoff (-1); leave it empty for a "
       "start within 30 days\n",
       true, 0, 1},
      {"an empty card", "",
       "card.csv: the file is empty: a card is a header row and a row a horse\n", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Written written;
    const CardRun run =
        rateCard("card.csv", c.card, {card::Format::Csv}, written.toOutput(), written.toMessages());
    EXPECT_EQ(written.messages, c.messages);
    EXPECT_EQ(!written.output.empty(), c.ranked);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.rows, c.rows);
    EXPECT_FALSE(run.outOfMemory);
    // Every message before the first piece of the ranking.
    EXPECT_EQ(written.order.find("om"), std::string::npos) << written.order;
  }
}

TEST(CardRunTest, AnOutputThatWantsNoMoreIsGivenNoMore) {
  // Pieces of 64 KiB: a ranking of 5000 rows is several of them.
  const std::string text = goodCard(5000);
  for (const card::Format format : {card::Format::Table, card::Format::Csv, card::Format::Json}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::size_t wanted = 0;
    std::size_t pieces = 0;
    const auto everything = [&wanted](std::string_view) {
      ++wanted;
      return true;
    };
    const auto firstOnly = [&pieces](std::string_view) {
      ++pieces;
      return false;
    };
    Written ignored;
    rateCard("card.csv", text, {format}, everything, ignored.toMessages());
    ASSERT_GT(wanted, 1u);
    const CardRun run = rateCard("card.csv", text, {format}, firstOnly, ignored.toMessages());
    EXPECT_EQ(pieces, 1u);
    EXPECT_EQ(run.exitStatus, 0);  // the output's own failure is the caller's to tell
  }
}

TEST(CardRunTest, MemoryThatRunsOutWhileTheRankingIsWrittenIsTold) {
  const std::string text = kHeader + kBadBullet + goodCard(3).substr(kHeader.size());
  Written written;
  const auto full = [](std::string_view) -> bool { throw std::bad_alloc(); };
  const CardRun run = rateCard("card.csv", text, {card::Format::Table}, full, written.toMessages());
  EXPECT_TRUE(run.outOfMemory);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.rows, 4u);
  EXPECT_EQ(written.messages, "card.csv:2: bullet: \"yes\" is not y or n (y for yes, n for no)\n");
  EXPECT_EQ(outOfMemoryText(run.rows), "out of memory after 4 rows");
  EXPECT_EQ(outOfMemoryText(1), "out of memory after 1 row");
}

TEST(CardRunTest, MemoryThatRunsOutWhileTheProblemsAreToldIsTold) {
  // Enough bad rows for the messages to be handed on before the end; each hand-over fails.
  std::string text = kHeader;
  for (int i = 0; i < 5000; ++i) text += kBadBullet;
  text += kGood;
  std::size_t tries = 0;
  const auto full = [&tries](std::string_view) -> bool {
    ++tries;
    throw std::bad_alloc();
  };
  std::string output;
  const CardRun run = rateCard(
      "card.csv", text, {card::Format::Table},
      [&output](std::string_view piece) {
        output += piece;
        return true;
      },
      full);
  EXPECT_TRUE(run.outOfMemory);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_GT(run.rows, 0u);
  EXPECT_LT(run.rows, 5000u);  // it stopped where memory ran out, not at the end
  EXPECT_EQ(output, "");       // nothing ranked after the failure
  EXPECT_GE(tries, 1u);
}

TEST(CardRunTest, ThePageRatesACardUpToItsLargestAndRefusesALargerOne) {
  EXPECT_EQ(pageCardRefusal(0), std::nullopt);
  EXPECT_EQ(pageCardRefusal(static_cast<double>(kLargestPageCard)), std::nullopt);
  EXPECT_EQ(pageCardRefusal(static_cast<double>(kLargestPageCard) + 1),
            "the card: 16.0 MB, more than the 16 MB this page rates (veskamorlin --card rates "
            "it on a terminal)");
  // Eight million rows, as a file chosen in the page gives its size.
  EXPECT_EQ(pageCardRefusal(400'000'000.0),
            "the card: 400.0 MB, more than the 16 MB this page rates (veskamorlin --card rates "
            "it on a terminal)");

  const std::string rated = rateCardText(kHeader + kGood + "C,1\r\n");
  EXPECT_EQ(rated.substr(0, 4), "Rank");
  EXPECT_NE(rated.find("\n   1  A "), std::string::npos) << rated;
  EXPECT_TRUE(
      rated.ends_with("\nthe card:3: 2 fields where the header has 12 (a row has a field "
                      "for every column, empty or not)\n"))
      << rated;

  // One byte more than the page rates: refused whole, nothing of it rated.
  std::string large = goodCard(1);
  large.resize(kLargestPageCard + 1, '\n');
  EXPECT_EQ(rateCardText(large), *pageCardRefusal(static_cast<double>(large.size())) + "\n");
  large.resize(kLargestPageCard);
  EXPECT_EQ(rateCardText(large).substr(0, 4), "Rank");
}

}  // namespace
}  // namespace veskamorlin
