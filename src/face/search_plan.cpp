// The face detector's search schedule: which whole-frame look a frame makes.
#include "face/search_plan.h"

#include "face/face_cascades.h"

// The kinds of pending look, each once in a round.
constexpr int PENDING_KINDS = 4;

static search_plan look(search_plan plan, look_kind kind, unsigned parts, look_rolls rolls)
{
    plan.kind = kind;
    plan.parts = parts;
    plan.rolls = rolls;
    if (kind != look_kind::pending)
        plan.next.frames_since_search = 0;
    return plan;
}

// Upright and both turned copies, the profile looks left for the two frames after.
static search_plan fresh_look(search_plan plan)
{
    plan.next.pending_looks = 2;
    plan.next.next_pending = pending_look::profile;
    return look(plan, look_kind::fresh, SEARCH_UPRIGHT, look_rolls::both);
}

// Upright alone, `left` pending looks left for the frames after.
static search_plan upright_again(search_plan plan, int left)
{
    plan.next.pending_looks = left;
    return look(plan, look_kind::upright_again, SEARCH_UPRIGHT, look_rolls::none);
}

// The turned copy the look beside followed faces numbered `count` (from 0) adds:
// one on every TURNED_LOOK_EVERY-th, turned right and left by turns.
static look_rolls turned_beside_followed(int count)
{
    if (count % TURNED_LOOK_EVERY != 0)
        return look_rolls::none;
    const bool turn_right = (count / TURNED_LOOK_EVERY) % 2 == 0;
    return turn_right ? look_rolls::right : look_rolls::left;
}

static pending_look after(pending_look done)
{
    switch (done) {
    case pending_look::turned_right:
        return pending_look::turned_left;
    case pending_look::turned_left:
        return pending_look::profile;
    case pending_look::profile:
        return pending_look::profile_mirrored;
    case pending_look::profile_mirrored:
        break;
    }
    return pending_look::turned_right;
}

// The next pending look, when one is left.
static search_plan pending(search_plan plan)
{
    if (plan.next.pending_looks == 0)
        return plan;
    const pending_look which = plan.next.next_pending;
    plan.next.pending_looks--;
    plan.next.next_pending = after(which);
    switch (which) {
    case pending_look::turned_right:
        return look(plan, look_kind::pending, 0, look_rolls::right);
    case pending_look::turned_left:
        return look(plan, look_kind::pending, 0, look_rolls::left);
    case pending_look::profile:
        return look(plan, look_kind::pending, SEARCH_PROFILE, look_rolls::none);
    case pending_look::profile_mirrored:
        break;
    }
    return look(plan, look_kind::pending, SEARCH_PROFILE_MIRRORED, look_rolls::none);
}

search_plan plan_search(const search_schedule& schedule, scene_state situation)
{
    search_plan plan;
    plan.next = schedule;
    const int since = ++plan.next.frames_since_search;
    switch (situation) {
    case scene_state::not_following:
        plan.next.pending_looks = 0;
        return look(plan, look_kind::everything, SEARCH_UPRIGHT | SEARCH_TURNED_AWAY, look_rolls::both);
    case scene_state::followed: {
        if (since < FULL_SEARCH_EVERY)
            return plan;
        const int count = plan.next.looks_beside_followed++;
        return look(plan, look_kind::beside_followed, SEARCH_UPRIGHT, turned_beside_followed(count));
    }
    case scene_state::lost:
    case scene_state::unseen:
        plan.next.changing_searches = 0;
        return fresh_look(plan);
    case scene_state::empty_still:
    case scene_state::empty_changing:
        break;
    }
    if (since >= STILL_SEARCH_EVERY)
        return upright_again(plan, PENDING_KINDS);
    if (since >= EMPTY_SEARCH_EVERY) {
        // What changes a scene that held still may be a face coming into view; a
        // scene that keeps changing has its looks spread over frames.
        if (situation == scene_state::empty_still)
            plan.next.changing_searches = 0;
        else if (plan.next.changing_searches++ == 0)
            return fresh_look(plan);
        else
            return upright_again(plan, 1);
    }
    return pending(plan);
}

bool plan_counts_as_search(const search_plan& plan)
{
    return plan.kind != look_kind::none && plan.kind != look_kind::pending;
}

bool plan_keeps_scene(const search_plan& plan)
{
    return plan.kind == look_kind::everything || plan.kind == look_kind::fresh || plan.kind == look_kind::upright_again;
}
