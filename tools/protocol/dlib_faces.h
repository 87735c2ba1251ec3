// dlib's HOG frontal-face detector and 68-point shape predictor: a peer of the
// project's detector, and the ruler that measures the faces in the photographs.
#pragma once
#include <vector>

#include <opencv2/core.hpp>

#include "protocol/face_placement.h"

// The predictor's model (Debian's libdlib-data).
extern const char* const dlib_landmark_model;

// The faces the HOG detector finds in an upright grey frame, the frame doubled
// `upsample` times first (0 or 1; each doubling finds faces half as large, at
// about four times the cost).
void dlib_find_faces(const cv::Mat& grey, int upsample, std::vector<cv::Rect>* faces);
// The largest face the HOG detector finds, at the frame's size or else doubled;
// false when it finds none.
bool dlib_largest_face(const cv::Mat& grey, cv::Rect* face);
// Reads the model once; false after one stderr line naming it.
bool dlib_load_landmarks(const char* program);
// The 68 landmarks of the face in `box`; the model must be loaded.
void dlib_landmarks(const cv::Mat& grey, const cv::Rect& box, std::vector<cv::Point2d>* points);
// The dlib peer's frame step, as the benchmarks time it: the frame made grey, the
// HOG faces without upsampling, the 68 landmarks of the largest. `grey`, `faces`
// and `points` are the caller's buffers, kept between frames; returns the faces found.
int dlib_peer_step(const cv::Mat& bgr, cv::Mat* grey, std::vector<cv::Rect>* faces, std::vector<cv::Point2d>* points);
// The 68 landmarks of the largest face dlib finds in a photograph (upsampling
// once when it finds none). False when it finds none or the model is not loaded.
bool measure_face_points(const cv::Mat& bgr, std::vector<cv::Point2d>* points);
// The landmarks' mean: a face centre that no expression moves far.
cv::Point2d landmarks_centre(const std::vector<cv::Point2d>& points);
// The face of a photograph: its landmarks' mean as centre, the distance across
// the jaw line ends (points 0 and 16) as width. False when dlib finds no face
// or the model is not loaded.
bool measure_face(const cv::Mat& bgr, face_geometry* face);
