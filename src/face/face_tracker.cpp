// The face tracker: finds faces with OpenCV cascades, follows them from frame to
// frame, and places each reported box from dlib's facial landmarks.
#include "face/face_tracker.h"
#include "face/detector_controls.h"
#include "face/face_box.h"
#include "face/face_cascades.h"
#include "face/face_detector.h"
#include "face/face_landmarks.h"
#include "face/mouth_bands.h"
#include "face/search_plan.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// The tuning constants it goes by are in the headers of the parts they tune:
// following by landmarks in face_tracker.h, when the whole frame is looked at
// (and when the scene changed) in search_plan.h, what a whole-frame search seeks
// in face_cascades.h, and how the cascades look in face_cascades.cpp.

// Drops the followed faces; the next frame is searched whole.
static void forget_followed(face_tracker* t)
{
    t->followed.clear();
    t->schedule = search_schedule();
    t->searched_scene.release();
}

void tracker_use_cascade(face_tracker* t, const char* path)
{
    cascades_use_finder(&t->cascades, path);
    forget_followed(t);
}

void tracker_use_landmark_model(face_tracker* t, const char* path)
{
    landmarks_use_model(&t->landmarks, path);
    forget_followed(t);
}

void tracker_use_modes(face_tracker* t, const detector_modes& modes)
{
    t->following_enabled = modes.following;
    t->landmarks_enabled = modes.landmarks;
    cascades_use_placing(&t->cascades, modes.placing);
    forget_followed(t);
}

void tracker_reset(face_tracker* t)
{
    t->last_faces.clear();
    forget_followed(t);
}

// The setting is how many neighbouring windows must agree beyond the first two:
// 1 asks for 3, larger values are stricter, and never fewer than 1 is asked for.
static int min_neighbors_for(int setting)
{
    return std::max(1, 2 + setting);
}

bool placed_box_fits_frame(const cv::Rect2d& upright_box, int width, int height)
{
    const cv::Point2d centre = box_centre(upright_box);
    // Written so that a value that is not a number fails every test.
    return centre.x >= 0 && centre.x < width && centre.y >= 0 && centre.y < height && upright_box.width > 0 &&
           upright_box.width / 2 <= std::max(width, height);
}

static cv::Point2d square_point(const landmark_square& q, double u, double v)
{
    return cv::Point2d(q.left + q.side * (q.turn_cos * u - q.turn_sin * v),
                       q.top + q.side * (q.turn_sin * u + q.turn_cos * v));
}

static bool square_inside(const landmark_square& q, int width, int height)
{
    for (int corner = 0; corner < 4; corner++) {
        const cv::Point2d p = square_point(q, corner & 1, corner >> 1);
        if (!(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height))
            return false;
    }
    return true;
}

// The grid of grey levels over a square that lies inside the frame, nearest pixels.
static void sample_look(const cv::Mat& upright, const landmark_square& q, float look[FACE_PATCH * FACE_PATCH])
{
    for (int i = 0; i < FACE_PATCH; i++)
        for (int j = 0; j < FACE_PATCH; j++) {
            const cv::Point2d p = square_point(q, (j + 0.5) / FACE_PATCH, (i + 0.5) / FACE_PATCH);
            const int x = std::min(upright.cols - 1, std::max(0, int(p.x))),
                      y = std::min(upright.rows - 1, std::max(0, int(p.y)));
            look[i * FACE_PATCH + j] = upright.at<unsigned char>(y, x);
        }
}

// The correlation of two grids: 1 for the same look under any brightness and
// contrast, 0 when either is flat.
static double look_correlation(const float* a, const float* b)
{
    constexpr int n = FACE_PATCH * FACE_PATCH;
    double mean_a = 0, mean_b = 0;
    for (int k = 0; k < n; k++)
        mean_a += a[k], mean_b += b[k];
    mean_a /= n, mean_b /= n;
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < n; k++) {
        const double da = a[k] - mean_a, db = b[k] - mean_b;
        ab += da * db, aa += da * da, bb += db * db;
    }
    return aa > n && bb > n ? ab / std::sqrt(aa * bb) : 0.0;
}

static double square_turn(const landmark_square& q)
{
    return std::atan2(q.turn_sin, q.turn_cos);
}

follow_doubt landmarks_follow_doubt(const landmark_square& last, const landmark_square& now, int width, int height,
                                    double look_correlation)
{
    if (!square_inside(now, width, height))
        return follow_doubt::past_edge;
    if (cv::norm(square_point(now, 0.5, 0.5) - square_point(last, 0.5, 0.5)) / last.side > DOUBT_SHIFT)
        return follow_doubt::moved;
    if (std::fabs(now.side / last.side - 1) > DOUBT_GROWTH)
        return follow_doubt::resized;
    if (std::fabs(std::remainder(square_turn(now) - square_turn(last), 2 * CV_PI)) > DOUBT_TURN)
        return follow_doubt::turned;
    if (look_correlation < SAME_LOOK)
        return follow_doubt::looks_different;
    return follow_doubt::none;
}

// What a check leaves for following by landmarks: the cascade's box in the
// fitted square's frame, and the face's look.
static void remember_check(const cv::Mat& upright, followed_face* face)
{
    const landmark_square& q = face->fitted;
    const cv::Point2d d = (box_centre(face->found.box) - square_point(q, 0.5, 0.5)) * (1 / q.side);
    face->found_along = d.x * q.turn_cos + d.y * q.turn_sin;
    face->found_across = -d.x * q.turn_sin + d.y * q.turn_cos;
    face->found_width = face->found.box.width / q.side;
    sample_look(upright, q, face->look_at_check);
}

// A box the landmarks place outside the frame (a model that does not fit this
// face) places nothing: the cascade's box stands, and so does the roll.
static void place(face_tracker* t, const cv::Mat& upright, followed_face* face)
{
    cv::Rect2d placed;
    double roll = 0;
    landmark_square fitted;
    face->frames_since_check = 0;
    face->fitted_known = false;
    if (t->landmarks_enabled && landmarks_place(&t->landmarks, upright, face->found, &placed, &roll, &fitted) &&
        placed_box_fits_frame(placed, upright.cols, upright.rows)) {
        face->placed = placed;
        face->found.roll = roll;
        face->placed_roll = roll;
        if (square_inside(fitted, upright.cols, upright.rows)) {
            face->fitted = fitted;
            face->fitted_known = true;
            remember_check(upright, face);
        }
    } else {
        face->placed = cascades_placing_box(&t->cascades, upright, face->found);
        face->placed_roll = 0;
    }
}

// Whether the landmarks alone follow the face this frame (placing it); false
// when the cascade is to look.
static bool follow_by_landmarks(face_tracker* t, const cv::Mat& upright, followed_face* face)
{
    if (!t->landmarks_enabled || !face->fitted_known || face->frames_since_check + 1 >= CHECK_EVERY ||
        face->cascade_sightings < SEEN_BEFORE_LANDMARKS)
        return false;
    // The landmarks start where the last frame's ended: a face that holds still
    // stays on its start, one that moves takes the start along.
    cv::Rect2d placed;
    double roll = 0;
    landmark_square fitted;
    if (!landmarks_follow(&t->landmarks, upright, face->fitted, &placed, &roll, &fitted) ||
        !placed_box_fits_frame(placed, upright.cols, upright.rows))
        return false;
    double correlation = 0;
    if (square_inside(fitted, upright.cols, upright.rows)) {
        float look[FACE_PATCH * FACE_PATCH];
        sample_look(upright, fitted, look);
        correlation = look_correlation(look, face->look_at_check);
    }
    if (landmarks_follow_doubt(face->fitted, fitted, upright.cols, upright.rows, correlation) != follow_doubt::none)
        return false;
    face->fitted = fitted;
    face->placed = placed;
    face->placed_roll = roll;
    face->found.roll = roll;
    const double width = face->found_width * fitted.side;
    const cv::Point2d centre =
        square_point(fitted, 0.5, 0.5) +
        cv::Point2d(face->found_along * fitted.turn_cos - face->found_across * fitted.turn_sin,
                    face->found_along * fitted.turn_sin + face->found_across * fitted.turn_cos) *
            fitted.side;
    face->found.box = cv::Rect2d(centre.x - width / 2, centre.y - width / 2, width, width);
    face->frames_since_check++;
    return true;
}

// The frame in blocks, each its mean grey level.
static void scene_blocks(const cv::Mat& upright, cv::Mat* blocks)
{
    const cv::Size size(std::max(1, upright.cols / SCENE_BLOCK), std::max(1, upright.rows / SCENE_BLOCK));
    cv::resize(upright, *blocks, size, 0, 0, cv::INTER_AREA);
}

// Whether anything moved or came into view since the last fresh search.
static bool scene_changed(face_tracker* t, const cv::Mat& upright)
{
    if (t->searched_scene.empty())
        return true;
    cv::Mat& blocks = t->scene_now;
    cv::Mat& difference = t->scene_difference;
    scene_blocks(upright, &blocks);
    if (blocks.size() != t->searched_scene.size())
        return true;
    cv::absdiff(blocks, t->searched_scene, difference);
    double largest = 0;
    cv::minMaxLoc(difference, nullptr, &largest);
    return largest > SCENE_CHANGE;
}

static const std::vector<double>& roll_list(look_rolls rolls)
{
    static const std::vector<double> none, right = {TURNED_SEARCH_ROLL}, left = {-TURNED_SEARCH_ROLL},
                                           both = {TURNED_SEARCH_ROLL, -TURNED_SEARCH_ROLL};
    switch (rolls) {
    case look_rolls::none:
        break;
    case look_rolls::right:
        return right;
    case look_rolls::left:
        return left;
    case look_rolls::both:
        return both;
    }
    return none;
}

// A face a search found: followed from now on, and placed.
static void follow_new_face(face_tracker* t, const cv::Mat& upright, const face_box& box)
{
    followed_face face;
    face.found = box;
    face.placed = box.box;
    face.cascade_sightings = 1;
    t->followed.push_back(face);
    place(t, upright, &t->followed.back());
}

// The frame's whole-frame look, as the plan says. A face seen beside the followed
// ones is followed too; any other look's faces are those followed from now on.
static void run_plan(face_tracker* t, const cv::Mat& upright, int min_neighbors, const search_plan& plan)
{
    t->schedule = plan.next;
    if (plan.kind == look_kind::none)
        return;
    const bool beside = plan.kind == look_kind::beside_followed;
    std::vector<face_box> known, found;
    if (beside)
        for (const followed_face& face : t->followed)
            known.push_back(face.found);
    if (plan_counts_as_search(plan))
        t->whole_frame_searches++;
    const int shorter = std::min(upright.cols, upright.rows);
    cascades_full_search(&t->cascades, upright, int(std::lround(shorter * SMALLEST_FACE)),
                         int(std::lround(shorter * LARGEST_FACE)), min_neighbors, beside ? &known : nullptr,
                         plan.parts, roll_list(plan.rolls), &found);
    if (plan_keeps_scene(plan))
        scene_blocks(upright, &t->searched_scene);
    if (!beside) {
        t->followed.clear();
        if (!found.empty())
            t->schedule.pending_looks = 0;
    }
    for (const face_box& box : found)
        follow_new_face(t, upright, box);
}

// Follows every followed face, by its landmarks or by the cascade's look near its
// last box (in a region turned by its last roll), and places it; false when one
// is lost. The roll is kept until the landmarks measure it again.
static bool follow_all(face_tracker* t, const cv::Mat& upright, int min_neighbors)
{
    for (followed_face& face : t->followed) {
        if (follow_by_landmarks(t, upright, &face)) {
            t->landmark_follows++;
            continue;
        }
        t->cascade_checks++;
        face_box found;
        if (!cascades_follow(&t->cascades, upright, face.found, min_neighbors, &found))
            return false;
        face.found.box = found.box;
        face.cascade_sightings++;
        place(t, upright, &face);
    }
    return true;
}

// A head close to the camera can reach past the frame's edge while its mouth is
// in view: the box is then made smaller about the boundary between the two mouth
// bands (kept on the upper lip) until both bands lie inside the frame, so the
// frame still gets a feature from the mouth. Rows count bottom-up; the bands lie
// as the feature lays them, turned with the face (face/mouth_bands.h). The face's
// size is at most the frame's longer side, so the loop is short; its arithmetic is
// 64-bit, so no frame size overflows it.
static void keep_bands_inside(int width, int height, detected_face* f)
{
    const band_turn turn = band_turn_for(f->roll);
    int64_t boundary_x, boundary_y;
    band_pixel(f->x, f->y, turn, 0, -band_height(f->size), &boundary_x, &boundary_y);
    for (int size = f->size; size >= 2; size--) {
        int64_t x, y;
        band_pixel(boundary_x, boundary_y, turn, 0, band_height(size), &x, &y);
        // Turned, the position itself must stay in the frame too, as upright it does.
        const bool position_inside = turn.sin_q == 0 || (x >= 0 && x < width && y >= 0 && y < height);
        if (position_inside && bands_inside(width, height, x, y, size, turn)) {
            f->size = size;
            f->x = int(x);
            f->y = int(y);
            return;
        }
    }
}

// The frame's two row orders cross in these two functions only: the grey frame
// and detected_face count rows from the bottom, the upright copy that OpenCV and
// the landmarks see, and every box on it, from the top.
static void upright_copy(const unsigned char* grey_bottom_up, int width, int height, cv::Mat* upright)
{
    cv::flip(cv::Mat(height, width, CV_8UC1, const_cast<unsigned char*>(grey_bottom_up)), *upright, 0);
}

static int row_from_bottom(int row_from_top, int height)
{
    return height - 1 - row_from_top;
}

bool face_of_placed_box(const cv::Rect2d& upright_box, int width, int height, detected_face* face, double roll)
{
    if (!placed_box_fits_frame(upright_box, width, height))
        return false;
    detected_face f;
    f.x = int(std::floor(upright_box.x + upright_box.width / 2));
    f.y = row_from_bottom(int(std::floor(upright_box.y + upright_box.height / 2)), height);
    f.size = int(upright_box.width / 2);
    f.roll = int(std::lround(roll * (180.0 * ROLL_TENTHS_PER_DEGREE / CV_PI)));
    keep_bands_inside(width, height, &f);
    assert(f.x >= 0 && f.x < width && f.y >= 0 && f.y < height);
    assert(f.size >= 0 && f.size <= std::max(width, height));
    *face = f;
    return true;
}

// Sensor noise moves the landmarks, and with them the placed box, by a few tenths
// of a pixel from frame to frame while the face holds still; each such move could
// tip the whole-pixel face over a rounding edge. So a followed face is reported as
// it was until its placed box has moved by more than HOLD_SHIFT pixels, changed its
// half width by more than HOLD_SIZE pixels or turned by more than HOLD_TURN since
// that report. Sensor noise of 2 grey levels moves the placed box's centre and
// half width by up to about 0.7 pixels on the dev photographs. Nothing is averaged
// over frames: an average lags behind a face that moves.
constexpr double HOLD_SHIFT = 1.0;
constexpr double HOLD_SIZE = 1.0;
constexpr double HOLD_TURN = 1.5 * CV_PI / 180.0;

static bool within_hold(const followed_face& face)
{
    const double shift = cv::norm(box_centre(face.placed) - box_centre(face.held_placed));
    const double size = std::fabs(face.placed.width - face.held_placed.width) / 2;
    const double turn = std::fabs(std::remainder(face.placed_roll - face.held_roll, 2 * CV_PI));
    return shift <= HOLD_SHIFT && size <= HOLD_SIZE && turn <= HOLD_TURN;
}

// The face reported for a followed face this frame; false when its box does not fit the frame.
static bool reported_face(followed_face* face, int width, int height, detected_face* f)
{
    if (face->held_known && within_hold(*face)) {
        *f = face->held;
        return true;
    }
    face->held_known = face_of_placed_box(face->placed, width, height, f, face->placed_roll);
    if (face->held_known) {
        face->held = *f;
        face->held_placed = face->placed;
        face->held_roll = face->placed_roll;
    }
    return face->held_known;
}

static void find_faces(face_tracker* t, const unsigned char* grey_bottom_up, int width, int height, int setting,
                       std::vector<detected_face>* faces)
{
    if (grey_bottom_up == nullptr || width <= 0 || height <= 0 || !cascades_ready(&t->cascades))
        return;
    // The landmark model is read at the first detection, whatever it shows, so the
    // first face to come into view does not wait half a second for it.
    if (t->landmarks_enabled)
        landmarks_ready(&t->landmarks);
    cv::Mat& upright = t->upright;
    upright_copy(grey_bottom_up, width, height, &upright);
    const int min_neighbors = min_neighbors_for(setting);
    if (upright.size() != t->followed_frame_size)
        forget_followed(t);
    t->followed_frame_size = upright.size();
    scene_state situation;
    if (!t->following_enabled)
        situation = scene_state::not_following;
    else if (!t->followed.empty())
        situation = follow_all(t, upright, min_neighbors) ? scene_state::followed : scene_state::lost;
    else if (t->searched_scene.empty())
        situation = scene_state::unseen;
    else
        situation = scene_changed(t, upright) ? scene_state::empty_changing : scene_state::empty_still;
    run_plan(t, upright, min_neighbors, plan_search(t->schedule, situation));
    for (followed_face& face : t->followed) {
        detected_face f;
        if (reported_face(&face, width, height, &f))
            faces->push_back(f);
    }
    if (!t->following_enabled)
        forget_followed(t);
}

void tracker_detect(face_tracker* t, const unsigned char* grey_bottom_up, int width, int height, int setting)
{
    t->detection_count++;
    std::vector<detected_face>& faces = t->last_faces;
    faces.clear();
    if (t->scripted_finder != nullptr)
        t->scripted_finder(grey_bottom_up, width, height, setting, &faces);
    else
        find_faces(t, grey_bottom_up, width, height, setting, &faces);
    std::stable_sort(faces.begin(), faces.end(),
                     [](const detected_face& a, const detected_face& b) { return a.size > b.size; });
    if (faces.size() > FDLIB_MAX_DETECTIONS)
        faces.resize(FDLIB_MAX_DETECTIONS);
}
