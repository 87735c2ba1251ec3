// Face placement from dlib's 68-point shape predictor.
// The points differ from dlib's in one way only: the leaves are kept as 16-bit
// steps (landmark_model.h) and a stage's steps are summed before they are scaled.
// dlib's own code run with the same packed leaves gives these points to 1e-13 px.
// Against dlib with its float leaves, on the 155 dev photographs from dlib's own
// face boxes, the points lie 0.15 px away on average (worst 1.2 px, where the small
// shift tips a pixel read and with it a split), the placed box's centre 0.08 px
// (worst 0.36 px) and its width 0.13 px (worst 0.57 px). dlib's call itself rounds
// its points to whole pixels. Measured by landmark-agreement; held by
// tests/unit_landmarks_match_dlib.cpp.
#include "face/face_landmarks.h"

#include "face/landmark_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <malloc.h>

// The predictor was trained on boxes like dlib's own face detector's, which sit
// lower and tighter than the finding cascade's: their centre INPUT_DROP of the
// cascade box's width lower, their width INPUT_WIDTH of it (measured on the dev
// photographs).
constexpr double INPUT_DROP = 0.10;
constexpr double INPUT_WIDTH = 0.88;
// Placed from points that a smile does not move (the eyes and the nose tip), so a
// person's smiling and neutral frames are measured on the same skin, in the face's
// own directions: along its eye line and down from it. The box centre sits
// EYES_TO_NOSE of the way down from the eye line to the nose tip, on the nose
// tip's line across the eyes, and its half width is HALF_WIDTH eye distances. The
// near band then covers the nose tip to the upper lip, the far band the lips and
// mouth, and the box runs from the eyebrows to the mouth. The bands turn with the
// face (face/mouth_bands.h), so one placement serves every roll.
constexpr double EYES_TO_NOSE = 0.675;
constexpr double HALF_WIDTH = 0.8;
constexpr int POINTS = MODEL_POINTS, SHAPE_VALUES = MODEL_SHAPE_VALUES;
// Points of dlib's 68: the nose tip, and the first of each eye's six.
constexpr int NOSE_TIP = 33, RIGHT_EYE_FIRST = 36, LEFT_EYE_FIRST = 42, EYE_POINTS = 6;
// The first look runs this many of the model's stages (of 15); enough to fit the
// starting box, measured against 1, 3, 10 and all 15.
constexpr size_t FIRST_LOOK_STAGES = 5;
constexpr size_t ALL_STAGES = SIZE_MAX;
// A placement from a cascade's box predicts at most this many times more to settle
// its start on the grid (place_on_grid). On the dev photographs 2 already gives
// every face one box on a still camera, but left 10 leaning frames without a
// verdict that 3 keeps; with 1, a Yale face's feature changed 9.0 times in 59
// noisy frames against 5.6.
constexpr int SETTLE_PREDICTIONS = 3;

const char* const landmarks_installed_model = SMILE_LANDMARK_MODEL;

void landmarks_use_model(face_landmarks* l, const char* path)
{
    l->model_file = path != nullptr ? path : SMILE_LANDMARK_MODEL;
    l->model_tried = false;
    l->model_loaded = false;
    l->model = landmark_model();
}

bool landmarks_ready(face_landmarks* l)
{
    if (!l->model_tried) {
        l->model_tried = true;
        l->model_loaded = read_landmark_model(l->model_file, &l->model);
        // Reading used the heap for a stage's leaves at a time; hand it back.
        malloc_trim(0);
        if (!l->model_loaded) {
            std::fprintf(stderr, "face detector: cannot read landmark model \"%s\"; placing by cascade instead\n",
                         l->model_file.c_str());
        }
    }
    return l->model_loaded;
}

// Asks for a leaf's cache lines before they are added.
static inline void fetch_leaf(const leaf_value* leaf)
{
    const char* bytes = reinterpret_cast<const char*>(leaf);
    for (size_t at = 0; at < SHAPE_VALUES * sizeof(leaf_value); at += 64)
        __builtin_prefetch(bytes + at);
    __builtin_prefetch(bytes + SHAPE_VALUES * sizeof(leaf_value) - 1);
}

// Sums the chosen leaves' steps, fetching each leaf a few trees ahead. The inner
// loop has a known length over arrays that do not overlap, so the compiler turns
// it into vector instructions; it is compiled a second time for AVX2 processors.
__attribute__((always_inline)) static inline void sum_leaves_loop(const leaf_value* const* chosen, size_t count,
                                                                  int32_t* __restrict sums)
{
    constexpr size_t FETCH_AHEAD = 8;
    for (size_t t = 0; t < count && t < FETCH_AHEAD; t++)
        fetch_leaf(chosen[t]);
    for (int k = 0; k < SHAPE_VALUES; k++)
        sums[k] = 0;
    for (size_t t = 0; t < count; t++) {
        if (t + FETCH_AHEAD < count)
            fetch_leaf(chosen[t + FETCH_AHEAD]);
        const leaf_value* __restrict leaf = chosen[t];
        for (int k = 0; k < SHAPE_VALUES; k++)
            sums[k] += leaf[k];
    }
}

#ifdef SMILE_TSAN
// ThreadSanitizer cannot start a program that holds an ifunc (target_clones'
// resolver runs before the sanitizer's runtime): the copy is chosen at the first call.
__attribute__((target("avx2"))) static void sum_leaves_avx2(const leaf_value* const* chosen, size_t count,
                                                            int32_t* __restrict sums)
{
    sum_leaves_loop(chosen, count, sums);
}

static void sum_leaves(const leaf_value* const* chosen, size_t count, int32_t* __restrict sums)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        sum_leaves_avx2(chosen, count, sums);
    else
        sum_leaves_loop(chosen, count, sums);
}
#else
// The copy for the processor is chosen at load.
__attribute__((target_clones("avx2", "default"))) static void sum_leaves(const leaf_value* const* chosen,
                                                                         size_t count, int32_t* __restrict sums)
{
    sum_leaves_loop(chosen, count, sums);
}
#endif

// The leaf a tree sends these pixel values to, as dlib's trees choose it: from
// split i, left to 2i + 1, right to 2i + 2, until past the last split.
static size_t leaf_of(const landmark_model& model, const packed_tree& tree, const float* pixels)
{
    const packed_split* splits = model.splits.data() + tree.first_split;  // no reference into an empty model
    uint32_t i = 0;
    while (i < tree.split_count) {
        const packed_split& s = splits[i];
        i = pixels[s.first] - pixels[s.second] > s.threshold ? 2 * i + 1 : 2 * i + 2;
    }
    return tree.first_leaf + (i - tree.split_count);
}

// The square of `side` pixels centred on `centre`, turned by `roll`.
static landmark_square turned_square(cv::Point2d centre, double side, double roll)
{
    landmark_square box;
    box.turn_cos = roll == 0 ? 1.0 : std::cos(roll);
    box.turn_sin = roll == 0 ? 0.0 : std::sin(roll);
    box.side = side;
    box.left = centre.x - side * (box.turn_cos * 0.5 - box.turn_sin * 0.5);
    box.top = centre.y - side * (box.turn_sin * 0.5 + box.turn_cos * 0.5);
    return box;
}

// The least-squares fit of the mean shape onto a shape of the same points, x and
// y interleaved, in any units: both centres, and the scale-and-turn (a, b) that
// carries the mean shape, centred, onto the shape, centred.
struct shape_fit {
    double mean_x, mean_y, shape_x, shape_y, a, b;
};

template <typename value>
static shape_fit fit_mean_shape(const landmark_model& model, const value* shape)
{
    const float* mean = model.mean_shape;
    shape_fit fit = {0, 0, 0, 0, 1.0, 0.0};
    for (int i = 0; i < POINTS; i++) {
        fit.mean_x += mean[2 * i];
        fit.mean_y += mean[2 * i + 1];
        fit.shape_x += shape[2 * i];
        fit.shape_y += shape[2 * i + 1];
    }
    fit.mean_x /= POINTS, fit.mean_y /= POINTS, fit.shape_x /= POINTS, fit.shape_y /= POINTS;
    double spread = 0, along = 0, across = 0;
    for (int i = 0; i < POINTS; i++) {
        const double fx = mean[2 * i] - fit.mean_x, fy = mean[2 * i + 1] - fit.mean_y;
        const double tx = shape[2 * i] - fit.shape_x, ty = shape[2 * i + 1] - fit.shape_y;
        spread += fx * fx + fy * fy;
        along += fx * tx + fy * ty;
        across += fx * ty - fy * tx;
    }
    if (spread > 0)
        fit.a = along / spread, fit.b = across / spread;
    return fit;
}

// The pixels a stage's trees compare: each is a fixed offset from one point of
// the mean shape, carried with that point to the current shape, then into `box`
// in the frame, at the nearest pixel; 0 outside the frame.
static void stage_pixels(const landmark_model& model, const cv::Mat& upright, const landmark_square& box,
                         const float* shape, size_t stage, std::vector<float>* pixels)
{
    // The scale and turn that carry the mean shape onto the current one, as a 2x2 matrix by rows.
    const shape_fit fit = fit_mean_shape(model, shape);
    const float turn[4] = {float(fit.a), float(-fit.b), float(fit.b), float(fit.a)};
    const std::vector<uint16_t>& anchors = model.anchors[stage];
    const std::vector<cv::Point2f>& offsets = model.offsets[stage];
    const double right_edge = upright.cols - 0.5, bottom_edge = upright.rows - 0.5;
    pixels->resize(offsets.size());
    for (size_t i = 0; i < offsets.size(); i++) {
        const float dx = offsets[i].x, dy = offsets[i].y;
        const float sx = turn[0] * dx + turn[1] * dy + shape[2 * anchors[i]];
        const float sy = turn[2] * dx + turn[3] * dy + shape[2 * anchors[i] + 1];
        const double x = box.left + box.side * (box.turn_cos * sx - box.turn_sin * sy);
        const double y = box.top + box.side * (box.turn_sin * sx + box.turn_cos * sy);
        // Also false for a point that is not a number.
        const bool inside = x >= -0.5 && x < right_edge && y >= -0.5 && y < bottom_edge;
        (*pixels)[i] = inside ? upright.at<unsigned char>(int(std::floor(y + 0.5)), int(std::floor(x + 0.5))) : 0.0f;
    }
}

// The 68 points in frame pixels, refined stage by stage from the mean shape
// placed in `box`, as dlib's shape predictor does (its first `stages` stages),
// kept at sub-pixel precision.
// A stage's trees all read the pixels taken at its start, so every tree's leaf is
// known before the first is added, and the leaves are fetched a few trees ahead.
static void predict(face_landmarks* l, const cv::Mat& upright, const landmark_square& box, size_t stages,
                    cv::Point2d points[POINTS])
{
    const landmark_model& model = l->model;
    float shape[SHAPE_VALUES];
    std::copy(model.mean_shape, model.mean_shape + SHAPE_VALUES, shape);
    std::vector<float>& pixels = l->pixels;
    std::vector<const leaf_value*>& chosen = l->chosen;
    alignas(64) int32_t sums[SHAPE_VALUES];
    for (size_t s = 0; s < stages && s + 1 < model.stage_first_tree.size(); s++) {
        stage_pixels(model, upright, box, shape, s, &pixels);
        chosen.clear();
        for (size_t t = model.stage_first_tree[s]; t < model.stage_first_tree[s + 1]; t++)
            chosen.push_back(&model.leaves[leaf_of(model, model.trees[t], pixels.data()) * SHAPE_VALUES]);
        sum_leaves(chosen.data(), chosen.size(), sums);
        const float* step = &model.steps[s * SHAPE_VALUES];
        for (int k = 0; k < SHAPE_VALUES; k++)
            shape[k] += step[k] * float(sums[k]);
    }
    for (int i = 0; i < POINTS; i++) {
        const double sx = shape[2 * i], sy = shape[2 * i + 1];
        points[i] = cv::Point2d(box.left + box.side * (box.turn_cos * sx - box.turn_sin * sy),
                                box.top + box.side * (box.turn_sin * sx + box.turn_cos * sy));
    }
}

static cv::Point2d mean_point(const cv::Point2d* first, int count)
{
    cv::Point2d sum(0, 0);
    for (int i = 0; i < count; i++)
        sum += first[i];
    return sum / count;
}

// The box in which the mean shape lies closest to these points (least squares over
// shift, size and turn): where the predictor is best started for this face. A
// face rolled less than the cascades' own reach is started upright, as dlib's
// detector starts it.
static landmark_square box_of(const landmark_model& model, const cv::Point2d points[POINTS])
{
    double interleaved[SHAPE_VALUES];
    for (int i = 0; i < POINTS; i++)
        interleaved[2 * i] = points[i].x, interleaved[2 * i + 1] = points[i].y;
    const shape_fit fit = fit_mean_shape(model, interleaved);
    const double roll = std::atan2(fit.b, fit.a);
    if (looked_at_roll(roll) == 0) {
        const double side = fit.a;
        return landmark_square{fit.shape_x - side * fit.mean_x, fit.shape_y - side * fit.mean_y, side};
    }
    landmark_square box;
    box.side = std::hypot(fit.a, fit.b);
    box.turn_cos = fit.a / box.side, box.turn_sin = fit.b / box.side;
    box.left = fit.shape_x - (fit.a * fit.mean_x - fit.b * fit.mean_y);
    box.top = fit.shape_y - (fit.b * fit.mean_x + fit.a * fit.mean_y);
    return box;
}

// Whether a prediction can run on this frame (reads the model on first use).
static bool can_predict(face_landmarks* l, const cv::Mat& upright)
{
    return landmarks_ready(l) && !upright.empty() && upright.type() == CV_8UC1;
}

bool landmarks_predict(face_landmarks* l, const cv::Mat& upright, const cv::Rect& start, cv::Point2d points[POINTS])
{
    if (!can_predict(l, upright))
        return false;
    predict(l, upright, landmark_square{double(start.x), double(start.y), double(start.width)}, ALL_STAGES, points);
    return true;
}

// The placed box and the roll from the 68 points: false for points that give no box.
static bool place_from_points(const cv::Point2d points[POINTS], cv::Rect2d* placed, double* roll)
{
    const cv::Point2d right_eye = mean_point(points + RIGHT_EYE_FIRST, EYE_POINTS);
    const cv::Point2d left_eye = mean_point(points + LEFT_EYE_FIRST, EYE_POINTS);
    const cv::Point2d nose = points[NOSE_TIP];
    const double eye_distance = cv::norm(left_eye - right_eye);
    const double eye_roll = std::atan2(left_eye.y - right_eye.y, left_eye.x - right_eye.x);
    // The face's own directions: along its eye line, and down from it.
    const cv::Point2d along(std::cos(eye_roll), std::sin(eye_roll)), down(-along.y, along.x);
    const cv::Point2d eyes = (left_eye + right_eye) / 2, to_nose = nose - eyes;
    const cv::Point2d at = eyes + along * to_nose.dot(along) + down * (EYES_TO_NOSE * to_nose.dot(down));
    const double half = HALF_WIDTH * eye_distance, x = at.x, y = at.y;
    if (!(half > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(eye_roll))
        return false;
    *placed = cv::Rect2d(x - half, y - half, 2 * half, 2 * half);
    *roll = eye_roll;
    return true;
}

// The start square laid on a grid: its centre and side in whole pixels, its turn
// in whole degrees. dlib's predictor moves its points by a few tenths of a pixel
// with any change of its start, so a start that carried the road by which the face
// came (the cascade's box, the last frame's landmarks) would carry it into the
// placement; on the grid, nearby starts are the same start.
static landmark_square on_grid(const landmark_square& square)
{
    const double half = square.side / 2;
    const cv::Point2d centre(square.left + half * (square.turn_cos - square.turn_sin),
                             square.top + half * (square.turn_sin + square.turn_cos));
    const double roll = std::atan2(square.turn_sin, square.turn_cos);
    const double degree = CV_PI / 180.0;
    return turned_square(cv::Point2d(std::round(centre.x), std::round(centre.y)), std::round(square.side),
                         std::round(roll / degree) * degree);
}

static bool same_square(const landmark_square& a, const landmark_square& b)
{
    return a.left == b.left && a.top == b.top && a.side == b.side && a.turn_cos == b.turn_cos &&
           a.turn_sin == b.turn_sin;
}

// Whether a start square can be predicted from: a side above a pixel, corners that are numbers.
static bool usable_square(const landmark_square& square)
{
    return square.side > 1 && std::isfinite(square.side) && std::isfinite(square.left) && std::isfinite(square.top);
}

// The full prediction from `start`, its placement, and the square it ends in.
static bool place_from(face_landmarks* l, const cv::Mat& upright, const landmark_square& start, cv::Rect2d* placed,
                       double* roll, landmark_square* fitted)
{
    cv::Point2d points[POINTS];
    predict(l, upright, start, ALL_STAGES, points);
    if (!place_from_points(points, placed, roll))
        return false;
    if (fitted != nullptr)
        *fitted = box_of(l->model, points);
    return true;
}

// The full prediction from `start`, a square on the grid, then again from the
// grid square the prediction ended in while that is another square, at most
// `settle` times more: a start that ends where it began is one the frame keeps,
// which the nearby starts that lead to it share. Gives the last prediction's
// placement and the square it ended in.
static bool place_on_grid(face_landmarks* l, const cv::Mat& upright, landmark_square start, int settle,
                          cv::Rect2d* placed, double* roll, landmark_square* fitted)
{
    landmark_square end;
    for (int more = 0;; more++) {
        if (!usable_square(start) || !place_from(l, upright, start, placed, roll, &end))
            return false;
        const landmark_square next = on_grid(end);
        if (more == settle || same_square(next, start))
            break;
        start = next;
    }
    if (fitted != nullptr)
        *fitted = end;
    return true;
}

bool landmarks_place(face_landmarks* l, const cv::Mat& upright, const face_box& found, cv::Rect2d* placed,
                     double* roll, landmark_square* fitted)
{
    if (!can_predict(l, upright))
        return false;
    // A first look from the finding box, with the first stages only, finds where the
    // face is; the full prediction then starts from the box the mean shape fits best
    // there, laid on the grid and settled, so neither the cascade box's jitter from
    // frame to frame nor the road by which the face came reaches the points.
    // The input box lies lower on the face: along its own downward direction.
    const double look_roll = looked_at_roll(found.roll);
    const double w = found.box.width * INPUT_WIDTH, drop = found.box.width * INPUT_DROP;
    const cv::Point2d input = dropped_along_roll(box_centre(found.box), drop, look_roll);
    cv::Point2d points[POINTS];
    predict(l, upright, turned_square(input, w, look_roll), FIRST_LOOK_STAGES, points);
    const landmark_square fit = box_of(l->model, points);
    if (!usable_square(fit))
        return false;
    return place_on_grid(l, upright, on_grid(fit), SETTLE_PREDICTIONS, placed, roll, fitted);
}

bool landmarks_follow(face_landmarks* l, const cv::Mat& upright, const landmark_square& last_fitted,
                      cv::Rect2d* placed, double* roll, landmark_square* fitted)
{
    return can_predict(l, upright) && place_on_grid(l, upright, on_grid(last_fitted), 0, placed, roll, fitted);
}

bool landmarks_box_of_points(const cv::Point2d points[POINTS], cv::Rect2d* placed, double* roll)
{
    return place_from_points(points, placed, roll);
}
