// When the face detector looks over the whole frame, and how: one plan a frame,
// made from what the schedule carries from frame to frame and what this frame
// shows once the followed faces have been followed. At most one whole-frame look
// a frame. Within a look its parts run in order (cascades_full_search): upright,
// then the turned copies while no new face is found, then the profile cascade
// while no frontal look has seen a face at all.
//
//   situation          frames since the last search  look                     left for later frames
//   following off      any                           everything               nothing
//   followed           under FULL_SEARCH_EVERY       none
//   followed           FULL_SEARCH_EVERY or more     beside the followed
//                                                    (a turned copy on every
//                                                    TURNED_LOOK_EVERY-th)
//   lost, or unseen    any                           fresh                    the two profile looks
//   empty              STILL_SEARCH_EVERY or more    upright again            all four pending looks
//   empty, changing    EMPTY_SEARCH_EVERY or more    fresh the first time,    the two profile looks;
//                                                    upright again after      one pending look
//   empty, otherwise                                 the next pending look, if any is left
//
// A look that finds a face leaves nothing for later frames: the face is followed.
#pragma once

// While faces are followed, the whole frame is looked at for new ones every
// FULL_SEARCH_EVERY frames (a second at 30 frames a second), so a face that
// enters shows within that many frames; when a followed face is lost, the whole
// frame is searched again at once.
constexpr int FULL_SEARCH_EVERY = 30;
// With nobody in view the whole frame is searched every EMPTY_SEARCH_EVERY frames
// (a tenth of a second) while the scene changes, and every STILL_SEARCH_EVERY
// frames (a second) while it holds still: a face that comes into view changes it.
// An empty room thus leaves the machine idle.
constexpr int EMPTY_SEARCH_EVERY = 3;
constexpr int STILL_SEARCH_EVERY = 30;
// The tracker compares the scene with its last search in blocks of SCENE_BLOCK
// pixels a side: it has changed when a block's mean moved by more than
// SCENE_CHANGE grey levels (sensor noise moves a block's mean by well under one).
constexpr int SCENE_BLOCK = 8;
constexpr double SCENE_CHANGE = 6.0;
// Beside followed faces, every TURNED_LOOK_EVERY-th look for a new one also
// searches one turned copy, each way in turn: a copy's search costs about as
// much as the upright one, so spread this thin it adds little a frame on
// average, and a face entering tilted is counted within 2 x TURNED_LOOK_EVERY
// looks (8 s).
constexpr int TURNED_LOOK_EVERY = 4;

// What the frame shows once the followed faces have been followed.
enum class scene_state {
    not_following,   // following is switched off: every frame is searched afresh, in full
    followed,        // every followed face was found again
    lost,            // a followed face was not found again
    unseen,          // nobody followed, and no search of this scene is kept
    empty_still,     // nobody followed, and the scene is as its last search saw it
    empty_changing,  // nobody followed, and the scene changed since its last search
};

// The looks a search of an empty scene may leave for the frames after it, one a
// frame that searches nothing else, in this order round: the copies turned each
// way, then the profile cascade each way. A scene that keeps changing (a moving
// picture, a panning camera) is searched upright every third frame with one of
// these between, so none of its frames pays for more than one look, and a face
// entering it rolled or turned away waits at most twelve frames.
enum class pending_look { turned_right, turned_left, profile, profile_mirrored };

// What the plan carries from frame to frame.
struct search_schedule {
    int frames_since_search = EMPTY_SEARCH_EVERY;  // frames since the last upright whole-frame look
    int looks_beside_followed = 0;                 // whole-frame looks for new faces since following began
    int pending_looks = 0;                         // pending looks left for the frames to come
    pending_look next_pending = pending_look::turned_right;
    int changing_searches = 0;  // searches in a row of an empty scene that had changed since the last
};

enum class look_kind {
    none,             // no whole-frame look: the followed faces are all this frame sees
    everything,       // upright, both turned copies and the profile cascade each way
    beside_followed,  // upright, leaving out the followed faces, at times with one turned copy
    fresh,            // upright and both turned copies
    upright_again,    // upright only
    pending,          // one pending look
};

// Which copies of the frame a look searches, turned so that faces rolled that
// way (right: clockwise on screen) stand upright in them.
enum class look_rolls { none, right, left, both };

struct search_plan {
    look_kind kind = look_kind::none;
    unsigned parts = 0;  // the SEARCH_* parts of face_cascades.h
    look_rolls rolls = look_rolls::none;
    // The schedule after this frame when the look finds no face; one that finds a
    // face (other than beside the followed) leaves no pending look.
    search_schedule next;
};

// The plan for one frame. Pure: the same schedule and situation give the same plan.
search_plan plan_search(const search_schedule& schedule, scene_state situation);

// Whether the look counts among the whole-frame searches (the pending looks do not).
bool plan_counts_as_search(const search_plan& plan);
// Whether the look keeps the scene's blocks, for telling later whether it changed.
bool plan_keeps_scene(const search_plan& plan);
