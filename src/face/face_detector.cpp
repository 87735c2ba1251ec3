// The face detector: finds faces with OpenCV cascades, follows them from frame to
// frame, and places each reported box from dlib's facial landmarks.
#include "face/face_detector.h"
#include "face/detector_controls.h"
#include "face/face_box.h"
#include "face/face_cascades.h"
#include "face/face_landmarks.h"
#include "face/face_tracker.h"
#include "face/mouth_bands.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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
// The scene is compared in blocks of SCENE_BLOCK pixels a side; it has changed when
// a block's mean moved by more than SCENE_CHANGE grey levels since the last search
// (sensor noise moves a block's mean by well under one).
constexpr int SCENE_BLOCK = 8;
constexpr double SCENE_CHANGE = 6.0;
// Face sizes sought, as fractions of the frame's shorter side: 40 to 240 pixels
// wide in a 320x240 frame, in proportion in any other.
constexpr double SMALLEST_FACE = 1.0 / 6.0;
constexpr double LARGEST_FACE = 1.0;
// When the frontal cascade sees no face upright, the fresh search looks again on
// copies of the frame turned both ways by this much: the cascade knows faces
// rolled up to about 15 degrees, so a face rolled up to 40 degrees is found.
constexpr double TURNED_SEARCH_ROLL = 25.0 * CV_PI / 180.0;

face_tracker::face_tracker() : frames_since_full_search(EMPTY_SEARCH_EVERY) {}

// Drops the followed faces; the next frame is searched whole.
static void forget_followed(face_tracker* t)
{
    t->followed.clear();
    t->frames_since_full_search = EMPTY_SEARCH_EVERY;
    t->searched_scene.release();
    t->looks_beside_followed = 0;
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

// A box the landmarks place outside the frame (a model that does not fit this
// face) places nothing: the cascade's box stands, and so does the roll.
static void place(face_tracker* t, const cv::Mat& upright, followed_face* face)
{
    cv::Rect2d placed;
    double roll = 0;
    if (t->landmarks_enabled && landmarks_place(&t->landmarks, upright, face->found, &placed, &roll) &&
        placed_box_fits_frame(placed, upright.cols, upright.rows)) {
        face->placed = placed;
        face->found.roll = roll;
        face->placed_roll = roll;
    } else {
        face->placed = cascades_placing_box(&t->cascades, upright, face->found);
        face->placed_roll = 0;
    }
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

// Beside followed faces, every TURNED_LOOK_EVERY-th look for a new one also
// searches one turned copy, each way in turn: a copy's search costs about 12 ms,
// so spread this thin it adds under 0.1 ms a frame on average, and a face entering
// tilted is counted within 2 x TURNED_LOOK_EVERY looks (8 s).
constexpr int TURNED_LOOK_EVERY = 4;

static void search_frame(face_tracker* t, const cv::Mat& upright, int min_neighbors,
                         const std::vector<face_box>* known, std::vector<face_box>* found)
{
    t->whole_frame_searches++;
    const int shorter = std::min(upright.cols, upright.rows);
    static const std::vector<double> both_rolls = {TURNED_SEARCH_ROLL, -TURNED_SEARCH_ROLL};
    static const std::vector<double> one_roll[2] = {{TURNED_SEARCH_ROLL}, {-TURNED_SEARCH_ROLL}};
    static const std::vector<double> no_roll;
    const std::vector<double>* rolls = &both_rolls;
    if (known != nullptr) {
        const int look = t->looks_beside_followed++;
        rolls = look % TURNED_LOOK_EVERY == 0 ? &one_roll[(look / TURNED_LOOK_EVERY) % 2] : &no_roll;
    }
    const unsigned parts = known == nullptr ? SEARCH_UPRIGHT | SEARCH_TURNED_AWAY : SEARCH_UPRIGHT;
    cascades_full_search(&t->cascades, upright, int(std::lround(shorter * SMALLEST_FACE)),
                         int(std::lround(shorter * LARGEST_FACE)), min_neighbors, known, parts, *rolls, found);
    t->frames_since_full_search = 0;
}

// A face seen by the whole-frame look beside the followed ones is followed too.
static void look_for_new_faces(face_tracker* t, const cv::Mat& upright, int min_neighbors)
{
    std::vector<face_box> known, found;
    for (const followed_face& face : t->followed)
        known.push_back(face.found);
    search_frame(t, upright, min_neighbors, &known, &found);
    for (const face_box& box : found)
        t->followed.push_back(followed_face{box, box.box});
}

static void full_search(face_tracker* t, const cv::Mat& upright, int min_neighbors)
{
    std::vector<face_box> found;
    search_frame(t, upright, min_neighbors, nullptr, &found);
    // What this search saw, for telling later whether an empty scene has changed.
    scene_blocks(upright, &t->searched_scene);
    t->followed.clear();
    for (const face_box& box : found)
        t->followed.push_back(followed_face{box, box.box});
}

// Looks for every followed face near its last box, in a region turned by its last
// roll; false when one is lost. The roll is kept until the landmarks measure it again.
static bool follow_all(face_tracker* t, const cv::Mat& upright, int min_neighbors)
{
    for (followed_face& face : t->followed) {
        face_box found;
        if (!cascades_follow(&t->cascades, upright, face.found, min_neighbors, &found))
            return false;
        face.found.box = found.box;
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

static void find_faces(face_tracker* t, const unsigned char* grey_bottom_up, int width, int height, int setting,
                       std::vector<detected_face>* faces)
{
    if (grey_bottom_up == nullptr || width <= 0 || height <= 0 || !cascades_ready(&t->cascades))
        return;
    cv::Mat& upright = t->upright;
    upright_copy(grey_bottom_up, width, height, &upright);
    const int min_neighbors = min_neighbors_for(setting);
    if (upright.size() != t->followed_frame_size)
        forget_followed(t);
    t->followed_frame_size = upright.size();
    t->frames_since_full_search++;
    const bool follow = t->following_enabled && !t->followed.empty();
    if (follow && follow_all(t, upright, min_neighbors)) {
        if (t->frames_since_full_search >= FULL_SEARCH_EVERY)
            look_for_new_faces(t, upright, min_neighbors);
    } else if (follow || !t->following_enabled || t->frames_since_full_search >= STILL_SEARCH_EVERY ||
               (t->frames_since_full_search >= EMPTY_SEARCH_EVERY && scene_changed(t, upright))) {
        full_search(t, upright, min_neighbors);  // a face just lost is looked for at once
    }
    for (followed_face& face : t->followed) {
        place(t, upright, &face);
        detected_face f;
        if (face_of_placed_box(face.placed, width, height, &f, face.placed_roll))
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

// The stand-in's interface to the system: one tracker for the whole process.
static face_tracker process_tracker;

void fdlib_detectfaces(const unsigned char* grey_frame_bottom_up, int width, int height, int setting)
{
    tracker_detect(&process_tracker, grey_frame_bottom_up, width, height, setting);
}

int fdlib_getndetections()
{
    return int(process_tracker.last_faces.size());
}

void fdlib_getdetection(int index, int* x, int* y_from_bottom, int* size)
{
    assert(x != nullptr && y_from_bottom != nullptr && size != nullptr);
    const std::vector<detected_face>& faces = process_tracker.last_faces;
    if (index < 0 || index >= int(faces.size()))
        return;
    *x = faces[index].x;
    *y_from_bottom = faces[index].y;
    *size = faces[index].size;
}

void fdlib_getroll(int index, int* roll)
{
    assert(roll != nullptr);
    const std::vector<detected_face>& faces = process_tracker.last_faces;
    if (index < 0 || index >= int(faces.size()))
        return;
    *roll = faces[index].roll;
}

void fdlib_set_finder(face_finder finder)
{
    process_tracker.scripted_finder = finder;
}

unsigned long fdlib_detection_count()
{
    return process_tracker.detection_count;
}

unsigned long fdlib_whole_frame_searches()
{
    return process_tracker.whole_frame_searches;
}

void fdlib_use_cascade(const char* path)
{
    tracker_use_cascade(&process_tracker, path);
}

void fdlib_use_landmark_model(const char* path)
{
    tracker_use_landmark_model(&process_tracker, path);
}

void fdlib_use_modes(const detector_modes& modes)
{
    tracker_use_modes(&process_tracker, modes);
}

void fdlib_reset()
{
    tracker_reset(&process_tracker);
}
