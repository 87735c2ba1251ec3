/*
 * Wraps dlib's HOG face detector and landmark predictor for OpenCV images. Grey frames go to the
 * detector, its boxes come back as OpenCV rectangles, and the largest one is handed to the
 * predictor for landmarks, from which a face's centre and width are measured. The detector and
 * predictor are shared statics, and dlib_load_landmarks has to succeed before landmarks are asked
 * for.
 */
#include "protocol/dlib_faces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgproc.hpp>

const char* const dlib_landmark_model = SMILE_LANDMARK_MODEL;

// Built at first use: making the detector takes a few milliseconds.
static dlib::frontal_face_detector* hog_detector()
{
    static dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    return &detector;
}

static dlib::shape_predictor landmark_predictor;
static bool landmarks_loaded = false;

// Dividing by the scale brings a box from the enlarged image back to frame pixels, rounded half
// away from zero: at scale 2 a left edge of 101 becomes 51. The box is not clipped to the frame.
static cv::Rect to_cv(const dlib::rectangle& r, double scale)
{
    return cv::Rect(int(std::lround(r.left() / scale)), int(std::lround(r.top() / scale)),
                    int(std::lround(r.width() / scale)), int(std::lround(r.height() / scale)));
}

void dlib_find_faces(const cv::Mat& grey, int upsample, std::vector<cv::Rect>* faces)
{
    faces->clear();
    dlib::cv_image<unsigned char> image(grey);
    std::vector<dlib::rectangle> found;
    double scale = 1.0;
    // Any positive value doubles the image once, so 2 gives the same result as 1.
    if (upsample > 0) {
        dlib::array2d<unsigned char> larger;
        dlib::pyramid_up(image, larger, dlib::pyramid_down<2>());
        found = (*hog_detector())(larger);
        scale = 2.0;
    } else {
        found = (*hog_detector())(image);
    }
    for (const dlib::rectangle& r : found)
        faces->push_back(to_cv(r, scale));
}

bool dlib_largest_face(const cv::Mat& grey, cv::Rect* face)
{
    std::vector<cv::Rect> faces;
    dlib_find_faces(grey, 0, &faces);
    // The dearer doubled search runs only when the plain one comes back empty.
    if (faces.empty())
        dlib_find_faces(grey, 1, &faces);
    if (faces.empty())
        return false;
    *face = *std::max_element(faces.begin(), faces.end(),
                              [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    return true;
}

bool dlib_load_landmarks(const char* program)
{
    if (landmarks_loaded)
        return true;
    try {
        dlib::deserialize(dlib_landmark_model) >> landmark_predictor;
        // Set only after the whole model has been read, so a failed load is tried again on the
        // next call.
        landmarks_loaded = true;
    } catch (const std::exception&) {
        std::fprintf(stderr, "%s: cannot read the landmark model %s\n", program, dlib_landmark_model);
    }
    return landmarks_loaded;
}

void dlib_landmarks(const cv::Mat& grey, const cv::Rect& box, std::vector<cv::Point2d>* points)
{
    dlib::cv_image<unsigned char> image(grey);
    // dlib's right and bottom edges are inclusive, hence the -1: x 10 with width 5 covers columns
    // 10 to 14.
    dlib::full_object_detection shape =
        landmark_predictor(image, dlib::rectangle(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1));
    points->clear();
    for (unsigned long i = 0; i < shape.num_parts(); i++)
        points->push_back(cv::Point2d(shape.part(i).x(), shape.part(i).y()));
}

int dlib_peer_step(const cv::Mat& bgr, cv::Mat* grey, std::vector<cv::Rect>* faces, std::vector<cv::Point2d>* points)
{
    cv::cvtColor(bgr, *grey, cv::COLOR_BGR2GRAY);
    dlib_find_faces(*grey, 0, faces);
    // Without a face the points keep what they held before the call, so check the returned count
    // before using them.
    if (!faces->empty()) {
        const cv::Rect* largest = &(*faces)[0];
        for (const cv::Rect& f : *faces)
            if (f.area() > largest->area())
                largest = &f;
        dlib_landmarks(*grey, *largest, points);
    }
    return int(faces->size());
}

bool measure_face_points(const cv::Mat& bgr, std::vector<cv::Point2d>* points)
{
    if (!landmarks_loaded)
        return false;
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Rect largest;
    if (!dlib_largest_face(grey, &largest))
        return false;
    dlib_landmarks(grey, largest, points);
    return true;
}

cv::Point2d landmarks_centre(const std::vector<cv::Point2d>& points)
{
    cv::Point2d sum(0, 0);
    for (const cv::Point2d& p : points)
        sum += p;
    return points.empty() ? sum : sum * (1.0 / double(points.size()));
}

bool measure_face(const cv::Mat& bgr, face_geometry* face)
{
    std::vector<cv::Point2d> points;
    if (!measure_face_points(bgr, &points))
        return false;
    face->centre = landmarks_centre(points);
    // The straight-line distance is unaffected by in-plane tilt: offsets of 30 and 40 pixels give
    // a width of 50.
    face->width = std::hypot(points[16].x - points[0].x, points[16].y - points[0].y);
    return true;
}
