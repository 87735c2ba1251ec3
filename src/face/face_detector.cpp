// The face detector: finds faces with OpenCV cascades, follows them from frame to
// frame, and places each reported box from dlib's facial landmarks.
#include "face/face_detector.h"
#include "face/detector_controls.h"
#include "face/face_cascades.h"
#include "face/face_landmarks.h"
#include "face/face_box.h"
#include "face/mouth_bands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

// While faces are followed, the whole frame is looked at for new ones every
// FULL_SEARCH_EVERY frames (a second at 30 frames a second), so a face that
// enters shows within that many frames; when a followed face is lost, the whole
// frame is searched again at once.
static const int FULL_SEARCH_EVERY = 30;
// With nobody in view the whole frame is searched every EMPTY_SEARCH_EVERY frames
// (a tenth of a second) while the scene changes, and every STILL_SEARCH_EVERY
// frames (a second) while it holds still: a face that comes into view changes it.
// An empty room thus leaves the machine idle.
static const int EMPTY_SEARCH_EVERY = 3;
static const int STILL_SEARCH_EVERY = 30;
// The scene is compared in blocks of SCENE_BLOCK pixels a side; it has changed when
// a block's mean moved by more than SCENE_CHANGE grey levels since the last search
// (sensor noise moves a block's mean by well under one).
static const int SCENE_BLOCK = 8;
static const double SCENE_CHANGE = 6.0;
// Face sizes sought, as fractions of the frame's shorter side: 40 to 240 pixels
// wide in a 320x240 frame, in proportion in any other.
static const double SMALLEST_FACE = 1.0 / 6.0;
static const double LARGEST_FACE = 1.0;
// When the frontal cascade sees no face upright, the fresh search looks again on
// copies of the frame turned both ways by this much: the cascade knows faces
// rolled up to about 15 degrees, so a face rolled up to 40 degrees is found.
static const double TURNED_SEARCH_ROLL = 25.0 * CV_PI / 180.0;

// One face being followed: the finding cascade's box, turned by the face's roll as
// the last landmarks saw it, and the box placed from it. The landmarks place every
// frame's box afresh: a smile moves them (the mouth widens, the chin drops), and a
// placement kept from an earlier frame loses that.
struct followed_face {
    face_box found;
    cv::Rect2d placed;
    double placed_roll;  // the roll the landmarks measured for `placed`; 0 when placed upright
};

static std::vector<detected_face> last_faces;
static face_finder scripted_finder = nullptr;
static unsigned long detection_count = 0;

static std::vector<followed_face> followed;
static int frames_since_full_search = EMPTY_SEARCH_EVERY;
static unsigned long whole_frame_searches = 0;
static cv::Mat searched_scene;  // block means of the frame last searched afresh
static cv::Size followed_frame_size;
static bool following_enabled = true;
static bool landmarks_enabled = true;
static bool threads_set = false;

// Drops the followed faces; the next frame is searched whole.
static void forget_followed()
{
    followed.clear();
    frames_since_full_search = EMPTY_SEARCH_EVERY;
    searched_scene.release();
}

void fdlib_use_cascade(const char* path)
{
    cascades_use_finder(path);
    forget_followed();
}

void fdlib_use_landmark_model(const char* path)
{
    landmarks_use_model(path);
    forget_followed();
}

void fdlib_use_modes(const detector_modes& modes)
{
    following_enabled = modes.following;
    landmarks_enabled = modes.landmarks;
    cascades_use_placing(modes.placing);
    forget_followed();
}

void fdlib_reset()
{
    last_faces.clear();
    forget_followed();
}

// The setting is how many neighbouring windows must agree beyond the first two:
// 1 asks for 3, larger values are stricter, 0 or less falls back to 1.
static int min_neighbors_for(int setting)
{
    return std::max(1, 2 + setting);
}

static void place(const cv::Mat& upright, followed_face* face)
{
    double roll = 0;
    if (landmarks_enabled && landmarks_place(upright, face->found, &face->placed, &roll)) {
        face->found.roll = roll;
        face->placed_roll = roll;
    } else {
        face->placed = cascades_placing_box(upright, face->found);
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
static bool scene_changed(const cv::Mat& upright)
{
    if (searched_scene.empty())
        return true;
    static cv::Mat blocks, difference;  // kept between frames
    scene_blocks(upright, &blocks);
    if (blocks.size() != searched_scene.size())
        return true;
    cv::absdiff(blocks, searched_scene, difference);
    double largest = 0;
    cv::minMaxLoc(difference, nullptr, &largest);
    return largest > SCENE_CHANGE;
}

// Beside followed faces, the look for a new one searches one turned copy at a
// time, each way in turn, so it costs one copy's search more than the upright look
// (a face entering tilted is counted within two looks).
static void search_frame(const cv::Mat& upright, int min_neighbors, const std::vector<face_box>* known,
                         std::vector<face_box>* found)
{
    whole_frame_searches++;
    const int shorter = std::min(upright.cols, upright.rows);
    static const std::vector<double> both_rolls = {TURNED_SEARCH_ROLL, -TURNED_SEARCH_ROLL};
    static const std::vector<double> one_roll[2] = {{TURNED_SEARCH_ROLL}, {-TURNED_SEARCH_ROLL}};
    static int next_roll = 0;
    const std::vector<double>* rolls = &both_rolls;
    if (known != nullptr) {
        rolls = &one_roll[next_roll];
        next_roll = 1 - next_roll;
    }
    cascades_full_search(upright, int(std::lround(shorter * SMALLEST_FACE)), int(std::lround(shorter * LARGEST_FACE)),
                         min_neighbors, known, *rolls, found);
    frames_since_full_search = 0;
}

// A face seen by the whole-frame look beside the followed ones is followed too.
static void look_for_new_faces(const cv::Mat& upright, int min_neighbors)
{
    std::vector<face_box> known, found;
    for (const followed_face& face : followed)
        known.push_back(face.found);
    search_frame(upright, min_neighbors, &known, &found);
    for (const face_box& box : found)
        followed.push_back(followed_face{box, box.box, 0.0});
}

static void full_search(const cv::Mat& upright, int min_neighbors)
{
    std::vector<face_box> found;
    search_frame(upright, min_neighbors, nullptr, &found);
    // What this search saw, for telling later whether an empty scene has changed.
    scene_blocks(upright, &searched_scene);
    followed.clear();
    for (const face_box& box : found)
        followed.push_back(followed_face{box, box.box, 0.0});
}

// Looks for every followed face near its last box, in a region turned by its last
// roll; false when one is lost. The roll is kept until the landmarks measure it again.
static bool follow_all(const cv::Mat& upright, int min_neighbors)
{
    for (followed_face& face : followed) {
        face_box found;
        if (!cascades_follow(upright, face.found, min_neighbors, &found))
            return false;
        face.found.box = found.box;
    }
    return true;
}

// A head close to the camera can reach past the frame's edge while its mouth is
// in view: the box is then made smaller about the boundary between the two mouth
// bands (kept on the upper lip) until both bands lie inside the frame, so the
// frame still gets a feature from the mouth. Rows count bottom-up; the bands lie
// as the feature lays them, turned with the face (face/mouth_bands.h).
static void keep_bands_inside(int width, int height, detected_face* f)
{
    const band_turn turn = band_turn_for(f->roll);
    int64_t boundary_x, boundary_y;
    band_pixel(f->x, f->y, turn, 0, -band_height(f->size), &boundary_x, &boundary_y);
    for (int size = f->size; size >= 2; size--) {
        int64_t x, y;
        band_pixel(boundary_x, boundary_y, turn, 0, band_height(size), &x, &y);
        if (bands_inside(width, height, x, y, size, turn)) {
            f->size = size;
            f->x = int(x);
            f->y = int(y);
            return;
        }
    }
}

static void find_faces(const unsigned char* grey_frame, int width, int height, int setting,
                       std::vector<detected_face>* faces)
{
    if (grey_frame == nullptr || width <= 0 || height <= 0 || !cascades_ready())
        return;
    if (!threads_set) {
        // Searches of a small frame or region are too short to pay for more threads.
        cv::setNumThreads(1);
        threads_set = true;
    }
    // The frame's rows run bottom-up; OpenCV and dlib want them top-down.
    static cv::Mat upright;  // kept between frames
    cv::flip(cv::Mat(height, width, CV_8UC1, const_cast<unsigned char*>(grey_frame)), upright, 0);
    const int min_neighbors = min_neighbors_for(setting);
    if (upright.size() != followed_frame_size)
        forget_followed();
    followed_frame_size = upright.size();
    frames_since_full_search++;
    const bool follow = following_enabled && !followed.empty();
    if (follow && follow_all(upright, min_neighbors)) {
        if (frames_since_full_search >= FULL_SEARCH_EVERY)
            look_for_new_faces(upright, min_neighbors);
    } else if (follow || !following_enabled || frames_since_full_search >= STILL_SEARCH_EVERY ||
               (frames_since_full_search >= EMPTY_SEARCH_EVERY && scene_changed(upright))) {
        full_search(upright, min_neighbors);  // a face just lost is looked for at once
    }
    for (followed_face& face : followed) {
        place(upright, &face);
        detected_face f;
        f.x = int(std::floor(face.placed.x + face.placed.width / 2));
        f.y = height - 1 - int(std::floor(face.placed.y + face.placed.height / 2));
        f.size = int(face.placed.width / 2);
        f.roll = int(std::lround(face.placed_roll * (180.0 * ROLL_TENTHS_PER_DEGREE / CV_PI)));
        keep_bands_inside(width, height, &f);
        faces->push_back(f);
    }
    if (!following_enabled)
        forget_followed();
}

void fdlib_set_finder(face_finder finder)
{
    scripted_finder = finder;
}

unsigned long fdlib_detection_count()
{
    return detection_count;
}

unsigned long fdlib_whole_frame_searches()
{
    return whole_frame_searches;
}

void fdlib_detectfaces(const unsigned char* grey_frame, int width, int height, int setting)
{
    detection_count++;
    last_faces.clear();
    if (scripted_finder != nullptr)
        scripted_finder(grey_frame, width, height, setting, &last_faces);
    else
        find_faces(grey_frame, width, height, setting, &last_faces);
    std::stable_sort(last_faces.begin(), last_faces.end(),
                     [](const detected_face& a, const detected_face& b) { return a.size > b.size; });
    if (last_faces.size() > FDLIB_MAX_DETECTIONS)
        last_faces.resize(FDLIB_MAX_DETECTIONS);
}

int fdlib_getndetections()
{
    return int(last_faces.size());
}

void fdlib_getdetection(int index, int* x, int* y, int* size)
{
    if (index < 0 || index >= int(last_faces.size()))
        return;
    *x = last_faces[index].x;
    *y = last_faces[index].y;
    *size = last_faces[index].size;
}

void fdlib_getroll(int index, int* roll)
{
    if (index < 0 || index >= int(last_faces.size()))
        return;
    *roll = last_faces[index].roll;
}
