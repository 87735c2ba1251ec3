// The search schedule as a table of situations and the plans they give, and the
// round of looks that runs of frames make, with no frame needed.
#include "face/face_cascades.h"
#include "face/search_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Drives plan_search with hand-built schedules and compares the plans that come back. The first
// test checks single steps, each row starting from its own schedule. The second chains steps: the
// next schedule of one plan becomes the input of the following call, so a wrongly carried count
// shows up as a wrong letter later in the run. Time is counted in frames, so the tests need no
// clock, picture or detector.
static search_schedule schedule_of(int since, int beside = 0, int pending = 0,
                                   pending_look next = pending_look::turned_right, int changing = 0)
{
    search_schedule s;
    s.frames_since_search = since;
    s.looks_beside_followed = beside;
    s.pending_looks = pending;
    s.next_pending = next;
    s.changing_searches = changing;
    return s;
}

TEST(SearchPlan, each_situation_gives_its_plan)
{
    constexpr unsigned UP = SEARCH_UPRIGHT, ALL = SEARCH_UPRIGHT | SEARCH_TURNED_AWAY;
    using K = look_kind;
    using R = look_rolls;
    using P = pending_look;
    // One row: the schedule and situation given to plan_search, then the plan expected, then the
    // expected counters of the schedule it hands on.
    struct situation_case {
        const char* what;
        search_schedule before;
        scene_state situation;
        look_kind kind;
        unsigned parts;
        look_rolls rolls;
        // A search sets the frame count back to 0, while a pending look or an idle frame adds one:
        // 4 becomes 5 on a pending look, and 29 becomes 0 on a search.
        int since_after, pending_after;
        pending_look next_after;
        int changing_after;
    };
    // Pending looks go round in the order right, left, profile, mirrored profile, then right
    // again. A fresh look already covers both turned ways, so it leaves 2 pending, starting at
    // profile. An upright look after a full second leaves 4 and keeps the place in the round; an
    // earlier one in a changing room adds just 1.
    const situation_case cases[] = {
        {"following off", schedule_of(3), scene_state::not_following, K::everything, ALL, R::both, 0, 0,
         P::turned_right, 0},
        {"followed, between looks", schedule_of(10, 2), scene_state::followed, K::none, 0, R::none, 11, 0,
         P::turned_right, 0},
        {"followed, a second on: the 1st look turns right", schedule_of(29, 0), scene_state::followed,
         K::beside_followed, UP, R::right, 0, 0, P::turned_right, 0},
        {"followed, the 2nd look upright", schedule_of(29, 1), scene_state::followed, K::beside_followed, UP,
         R::none, 0, 0, P::turned_right, 0},
        {"followed, the 5th look turns left", schedule_of(40, 4), scene_state::followed, K::beside_followed, UP,
         R::left, 0, 0, P::turned_right, 0},
        {"followed, the 9th look turns right", schedule_of(29, 8), scene_state::followed, K::beside_followed, UP,
         R::right, 0, 0, P::turned_right, 0},
        {"a face lost", schedule_of(5, 3, 0, P::turned_left, 2), scene_state::lost, K::fresh, UP, R::both, 0, 2,
         P::profile, 0},
        {"a scene never searched", schedule_of(3), scene_state::unseen, K::fresh, UP, R::both, 0, 2, P::profile, 0},
        {"empty and still, a second on", schedule_of(29, 0, 0, P::turned_left), scene_state::empty_still,
         K::upright_again, UP, R::none, 0, 4, P::turned_left, 0},
        {"empty and changing, a second on", schedule_of(29, 0, 1, P::profile, 3), scene_state::empty_changing,
         K::upright_again, UP, R::none, 0, 4, P::profile, 3},
        {"empty and still, a pending look", schedule_of(4, 0, 2, P::profile), scene_state::empty_still, K::pending,
         SEARCH_PROFILE, R::none, 5, 1, P::profile_mirrored, 0},
        {"empty and still, the last pending look", schedule_of(0, 0, 1, P::profile_mirrored),
         scene_state::empty_still, K::pending, SEARCH_PROFILE_MIRRORED, R::none, 1, 0, P::turned_right, 0},
        {"empty and still, the turned-right look", schedule_of(1, 0, 3, P::turned_right), scene_state::empty_still,
         K::pending, 0, R::right, 2, 2, P::turned_left, 0},
        {"empty and still, the turned-left look", schedule_of(2, 0, 3, P::turned_left, 1), scene_state::empty_still,
         K::pending, 0, R::left, 3, 2, P::profile, 0},
        {"empty and still, nothing pending", schedule_of(7, 0, 0, P::profile, 2), scene_state::empty_still, K::none,
         0, R::none, 8, 0, P::profile, 0},
        {"empty, changing after holding still", schedule_of(2, 0, 0, P::turned_left, 0),
         scene_state::empty_changing, K::fresh, UP, R::both, 0, 2, P::profile, 1},
        {"empty, still changing", schedule_of(2, 0, 0, P::turned_left, 1), scene_state::empty_changing,
         K::upright_again, UP, R::none, 0, 1, P::turned_left, 2},
        {"empty, changing, too soon for a search", schedule_of(1, 0, 1, P::turned_left, 1),
         scene_state::empty_changing, K::pending, 0, R::left, 2, 0, P::profile, 1},
    };
    for (const situation_case& c : cases) {
        // Names the row in any failure below, since every row shares the same expectations.
        SCOPED_TRACE(c.what);
        const search_plan plan = plan_search(c.before, c.situation);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.parts, c.parts);
        EXPECT_EQ(plan.rolls, c.rolls);
        EXPECT_EQ(plan.next.frames_since_search, c.since_after);
        EXPECT_EQ(plan.next.pending_looks, c.pending_after);
        EXPECT_EQ(plan.next.next_pending, c.next_after);
        EXPECT_EQ(plan.next.changing_searches, c.changing_after);
        // Not a column of the table: the count that picks the turn beside a followed face moves on
        // by one for such a look and is otherwise carried through unchanged, as the 3 in the
        // lost-face row is.
        EXPECT_EQ(plan.next.looks_beside_followed,
                  c.before.looks_beside_followed + (plan.kind == look_kind::beside_followed ? 1 : 0));
        EXPECT_EQ(plan_counts_as_search(plan), c.kind != K::none && c.kind != K::pending);
        // Differs from the line above for a look beside a followed face: it counts as a search but
        // does not keep the scene.
        EXPECT_EQ(plan_keeps_scene(plan), c.kind == K::everything || c.kind == K::fresh || c.kind == K::upright_again);
    }
}

// One letter a frame: E everything, F fresh, U upright again, B beside the
// followed, R and L a pending turned copy, P and M a pending profile look, . none.
static char letter(const search_plan& plan)
{
    switch (plan.kind) {
    case look_kind::none:
        return '.';
    case look_kind::everything:
        return 'E';
    case look_kind::beside_followed:
        return 'B';
    case look_kind::fresh:
        return 'F';
    case look_kind::upright_again:
        return 'U';
    case look_kind::pending:
        break;
    }
    // Rolls are tested before parts because a pending turned copy has no parts at all; only a look
    // without a single roll is told apart by its profile side.
    return plan.rolls == look_rolls::right  ? 'R'
           : plan.rolls == look_rolls::left ? 'L'
           : plan.parts == SEARCH_PROFILE   ? 'P'
                                            : 'M';
}

// The schedule is read and written back, so a second call carries on where the first stopped.
static std::string frames_of(search_schedule* schedule, const std::vector<scene_state>& situations)
{
    std::string looks;
    for (scene_state s : situations) {
        const search_plan plan = plan_search(*schedule, s);
        looks += letter(plan);
        *schedule = plan.next;
    }
    return looks;
}

// Runs of frames where nothing is found: every frame one look at the most; in a
// changing room a search every third frame, each way of turned and profile looks
// within twelve frames; a second between searches of a still one; one turned
// copy in four looks beside a followed face.
TEST(SearchPlan, runs_of_frames_make_the_rounds_the_schedule_promises)
{
    search_schedule s;
    EXPECT_EQ(frames_of(&s, {scene_state::unseen}), "F");
    // After the fresh look, P and M use up its 2 pending looks and bring the frame count to 2, so
    // the third frame searches. The first such search is fresh (F) and refills the 2; the later
    // ones (U) add one pending look each, which leaves an idle frame before the next search: R,
    // then L, then P.
    EXPECT_EQ(frames_of(&s, std::vector<scene_state>(14, scene_state::empty_changing)), "PMFPMUR.UL.UP.");

    s = search_schedule();
    frames_of(&s, {scene_state::unseen});
    std::vector<scene_state> still(60, scene_state::empty_still);
    // P, M and 27 idle frames bring the count to 29, so the 30th frame searches. That search
    // leaves 4 pending looks, hence RLPM, and 25 idle frames again make 29 before the next U.
    EXPECT_EQ(frames_of(&s, still), "PM" + std::string(27, '.') + "U" + "RLPM" + std::string(25, '.') + "U");

    // A still room that starts changing gets a fresh look on its first searching frame.
    s = search_schedule();
    // Uses up both pending looks and leaves the frame count at 2, so the next frame may search if
    // the room changes.
    frames_of(&s, {scene_state::unseen, scene_state::empty_still, scene_state::empty_still});
    EXPECT_EQ(frames_of(&s, {scene_state::empty_changing, scene_state::empty_changing}), "FP");

    s = search_schedule();
    frames_of(&s, {scene_state::unseen});
    std::string beside;
    for (int look = 0; look < 9; look++) {
        // Stops one frame short of the next look, so that the plan made below is the look itself.
        // The letters are dropped, as they show B for such a look whichever way it turns.
        frames_of(&s, std::vector<scene_state>(FULL_SEARCH_EVERY - 1, scene_state::followed));
        const search_plan plan = plan_search(s, scene_state::followed);
        beside += plan.rolls == look_rolls::right ? 'R' : plan.rolls == look_rolls::left ? 'L' : 'U';
        EXPECT_EQ(plan.kind, look_kind::beside_followed);
        s = plan.next;
    }
    // Looks 0, 4 and 8 are turned, to alternating sides, and the three between them are upright;
    // nine looks are the fewest that show the turn coming back to the right.
    EXPECT_EQ(beside, "RUUULUUUR");
}
