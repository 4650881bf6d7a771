// The who step's search without a window: lookups scripted behind gates the test opens in any
// order, on a manual clock. The debounce, Enter, the generation that lets a stale answer lose,
// and the rows made of the answers.
#include "app/screens/spotter/report/refresh/who_search.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/support/pump_until.h"
#include "toolkit/runtime/completion.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// One lookup that has been started. It stays suspended at its gate until the test finishes that
// gate, which is how answers can be made to arrive in any order.
struct Call {
  std::string kind;  // "roster" or "directory"
  std::string query;
  tk::Completion gate;
};

// Stands in for both lookups and records each one in starting order. The lookups work through this
// object, so it is declared before the searches that use it and must outlive them.
struct Scripted {
  std::deque<std::shared_ptr<Call>> calls;
  HvRosterAnswer rosterAnswer = HvRosterAnswer::ok({});
  HvDirectoryAnswer directoryAnswer = HvDirectoryAnswer::ok({});
  bool throwing = false;
  // Counts the lookups let through over the object's whole life. Clearing calls does not reset it.
  int resumed = 0;

  WhoSearch::Lookups lookups() {
    return {[this](std::int64_t, std::string q) -> tk::Task<HvRosterAnswer> {
              auto call = std::make_shared<Call>(Call{"roster", q, {}});
              // Recorded before the wait, so a test can see the lookup and its query while it is
              // still held.
              calls.push_back(call);
              // The answer and the failure flag are copied before the wait. A later change to the
              // script affects only lookups started after it, so an old and a new search can carry
              // different answers.
              const auto answer = rosterAnswer;
              const bool fail = throwing;
              co_await call->gate.wait();
              // Counted before the throw, so that settle() sees lookups that fail as well as those
              // that answer.
              ++resumed;
              if (fail) throw std::runtime_error("lookup broke");
              co_return answer;
            },
            [this](std::string q) -> tk::Task<HvDirectoryAnswer> {
              auto call = std::make_shared<Call>(Call{"directory", q, {}});
              calls.push_back(call);
              const auto answer = directoryAnswer;
              co_await call->gate.wait();
              ++resumed;
              co_return answer;
            }};
  }
  void openAll() {
    for (auto& c : calls) c->gate.finish();
  }
  // Until the lookups let through so far have answered, and what they woke has run.
  void settle(int answered) {
    ASSERT_TRUE(testing::pumpUntil([&] { return resumed >= answered; }));
    // Runs what is ready without blocking, until nothing is left.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

HvRosterEntry member(std::int64_t id, std::optional<std::string> name, std::optional<std::string> handle,
                     std::optional<std::string> call = std::nullopt, std::optional<std::string> team = std::nullopt) {
  // The entry takes the handle before the name, the reverse of this helper's parameters, so the
  // order here matters: both are optional strings and a swap would compile.
  return {id, std::move(handle), std::move(name), std::move(call), std::move(team)};
}

const HvSpotterOrg kOrg{7, "Story County EOC", true};

TEST(WhoSearch, KeysWithinTheDelaySendOneSearchAndEnterGoesAtOnce) {
  tk::ManualClock clock;
  Scripted s;
  WhoSearch search(clock, 250ms, kOrg, s.lookups());
  search.typed("k");
  clock.advance(200ms);
  // The second key restarts the delay. At 400 ms in all only 200 have passed since it, so nothing
  // is sent; 50 more complete the 250.
  search.typed("k0");
  clock.advance(200ms);
  EXPECT_TRUE(s.calls.empty());
  clock.advance(50ms);
  // One search with an organisation and some text is two lookups, the roster first and then the
  // directory.
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_EQ(s.calls[0]->kind, "roster");
  EXPECT_EQ(s.calls[0]->query, "k0");
  EXPECT_EQ(s.calls[1]->kind, "directory");
  EXPECT_EQ(s.calls[1]->query, "k0");

  search.typed("k0a");
  EXPECT_TRUE(search.pending());
  // Enter trims the text, sends it without waiting for the clock and drops the search that the
  // typing had left pending.
  search.submit("  k0abc ");
  EXPECT_FALSE(search.pending());
  ASSERT_EQ(s.calls.size(), 4u);
  EXPECT_EQ(s.calls[2]->query, "k0abc");
  clock.advance(1s);
  EXPECT_EQ(s.calls.size(), 4u) << "the pending search never runs";
  // Held lookups left suspended would never free their frames.
  s.openAll();
  s.settle(4);
}

TEST(WhoSearch, AStaleAnswerLosesToTheNewerSearch) {
  tk::ManualClock clock;
  Scripted s;
  WhoSearch search(clock, 250ms, kOrg, s.lookups());
  // Set before the search it belongs to, because each lookup copies its answer when it starts.
  s.rosterAnswer = HvRosterAnswer::ok({member(1, "Old Answer", std::nullopt)});
  search.search("old");
  s.rosterAnswer = HvRosterAnswer::ok({member(2, "New Answer", std::nullopt)});
  search.search("new");
  ASSERT_EQ(s.calls.size(), 4u);
  // Calls 2 and 3 belong to the newer search, so it is answered first while the older one still
  // waits.
  for (std::size_t i = 2; i < 4; ++i) s.calls[i]->gate.finish();
  ASSERT_TRUE(testing::pumpUntil([&] { return !search.searching(); }));
  ASSERT_EQ(search.hits().size(), 1u);
  EXPECT_EQ(search.hits()[0].name, "New Answer");
  // The older lookups answer now, after the newer result is in place. Their generation has passed,
  // so the hits must stay as they are.
  for (std::size_t i = 0; i < 2; ++i) s.calls[i]->gate.finish();
  s.settle(4);
  EXPECT_EQ(search.hits()[0].name, "New Answer");
  EXPECT_EQ(search.generation(), 2);
}

TEST(WhoSearch, EmptyTextAsksTheRosterOnlyAndNoOrganisationAsksTheDirectoryOnly) {
  tk::ManualClock clock;
  Scripted s;
  {
    WhoSearch search(clock, 250ms, kOrg, s.lookups());
    // Blanks are trimmed away, and the roster is then asked with an empty query, while the
    // directory is not asked at all.
    search.search("   ");
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0]->kind, "roster");
    EXPECT_EQ(s.calls[0]->query, "");
    s.openAll();
    ASSERT_TRUE(testing::pumpUntil([&] { return !search.searching(); }));
  }
  s.calls.clear();
  WhoSearch noOrg(clock, 250ms, std::nullopt, s.lookups());
  // Empty text rules out the directory and the missing organisation rules out the roster, so no
  // lookup starts.
  noOrg.search("");
  EXPECT_TRUE(s.calls.empty());
  noOrg.search("cedar");
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0]->kind, "directory");
  // Without lookups a search does not even begin: the generation stays at 0 and nothing is left
  // searching.
  WhoSearch noSession(clock, 250ms, kOrg, std::nullopt);
  noSession.search("x");
  EXPECT_FALSE(noSession.searching());
  EXPECT_EQ(noSession.generation(), 0);
  s.openAll();
  // Two in all: the roster lookup from the first block and the one for cedar. Clearing the calls
  // did not reset the count.
  s.settle(2);
}

TEST(WhoSearch, AnswersAfterTheSearchIsGoneAndFailuresChangeNothingOutside) {
  tk::ManualClock clock;
  Scripted s;
  // Must be set before the searches start, since each roster lookup copies the flag at its start.
  s.throwing = true;
  {
    WhoSearch search(clock, 250ms, kOrg, s.lookups());
    // Neither search gets its answers inside the block: the gates stay shut until both the search
    // object and its scope are gone.
    search.search("x");
    search.search("y");
  }
  s.openAll();
  s.settle(2);  // the roster lookups threw into searches already gone: nothing touched

  WhoSearch search(clock, 250ms, kOrg, s.lookups());
  // Forgets the earlier lookups, so that only those of the next search have their gates opened.
  s.calls.clear();
  search.search("z");
  s.openAll();
  ASSERT_TRUE(testing::pumpUntil([&] { return !search.searching(); }));
  // A lookup that throws ends the search with the same message as an unreachable roster; the
  // exception's own text is not shown.
  EXPECT_EQ(search.error(), "Could not reach the roster. Check the connection, or enter a walk-up.");
}

TEST(WhoSearch, RowsFromTheAnswers) {
  const HvRosterAnswer roster = HvRosterAnswer::ok({member(5103, "Cara Nguyen", "hail_hunter", "N0HAIL"),
                                                    member(17, std::nullopt, std::nullopt),
                                                    member(18, std::nullopt, "desk_18", std::nullopt, "North")});
  const HvDirectoryAnswer directory =
      HvDirectoryAnswer::ok({{5103, "hail_hunter", "N0HAIL"}, {5102, "cedar_chaser", std::nullopt}, {9, std::nullopt, std::nullopt}});
  const auto hits = whoHits(&roster, &directory, kOrg);
  // Three roster rows and three directory rows make five, because id 5103 is in both and keeps
  // only its roster row. Roster rows come first.
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[0].name, "Cara Nguyen");
  EXPECT_EQ(hits[0].tag, "Roster");
  EXPECT_EQ(hits[0].detail, "Story County EOC");
  // With neither a name nor a handle the row falls back to the id. A directory row does the same
  // below, but with the word Spotter.
  EXPECT_EQ(hits[1].name, "Member 17");
  EXPECT_FALSE(hits[1].callsign);
  EXPECT_EQ(hits[2].name, "desk_18");
  // A member's own team takes the place of the organisation's name.
  EXPECT_EQ(hits[2].detail, "North");
  EXPECT_EQ(hits[3].name, "cedar_chaser");
  EXPECT_EQ(hits[3].tag, "Directory");
  EXPECT_EQ(hits[3].detail, "Opted in to the directory");
  EXPECT_EQ(hits[4].name, "Spotter 9");
  // With no team and no organisation to name, the detail is empty.
  EXPECT_EQ(whoHits(&roster, nullptr, std::nullopt)[0].detail, "");

  // Picked: the same kind and the same id only.
  EXPECT_TRUE(whoIsPicked(hits[0], HvRelayObserver(HvRosterObserver{5103})));
  // The id alone is not enough: 5103 picked from the directory does not mark the roster row with
  // the same id.
  EXPECT_FALSE(whoIsPicked(hits[0], HvRelayObserver(HvDirectoryObserver{5103})));
  EXPECT_TRUE(whoIsPicked(hits[3], HvRelayObserver(HvDirectoryObserver{5102})));
  // A walk-up has only a typed name, so it matches no row, even when the name is the same.
  EXPECT_FALSE(whoIsPicked(hits[3], HvRelayObserver(HvWalkUpObserver{"cedar_chaser"})));
  EXPECT_FALSE(whoIsPicked(hits[3], std::nullopt));

  // Errors: the roster's message first; an answer without a value or a message is unreachable.
  const auto signedOut = HvRosterAnswer::refused("Sign in to search the roster.");
  const auto dirOut = HvDirectoryAnswer::refused("Sign in to search the directory.");
  EXPECT_EQ(whoErrorText(&signedOut, &dirOut), "Sign in to search the roster.");
  EXPECT_EQ(whoErrorText(nullptr, &dirOut), "Sign in to search the directory.");
  const auto down = HvRosterAnswer::unreachable();
  // A roster that fails is reported even though the directory answered.
  EXPECT_EQ(whoErrorText(&down, &directory), "Could not reach the roster. Check the connection, or enter a walk-up.");
  EXPECT_EQ(whoErrorText(&roster, &directory), std::nullopt);
  // A lookup that was not made is no error.
  EXPECT_EQ(whoErrorText(nullptr, nullptr), std::nullopt);
}

}  // namespace
}  // namespace hv
