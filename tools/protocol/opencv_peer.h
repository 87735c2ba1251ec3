// The classic OpenCV smile detection the project is measured against: the
// frontal-face alt2 cascade on the equalised grey frame, then the smile cascade
// in the lower half of the largest face.
#pragma once
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

// What the output prints, so every figure says which configuration it comes from.
extern const char* const OPENCV_PEER_CONFIGURATION;

struct opencv_peer {
    cv::CascadeClassifier face;
    cv::CascadeClassifier smile;
};

enum peer_verdict { PEER_NO_FACE, PEER_NEUTRAL, PEER_SMILE };

// Loads both cascades from the OpenCV data folder; false after one stderr line
// naming the file that could not be loaded.
bool opencv_peer_load(opencv_peer* peer, const char* cascade_dir, const char* program);
// The faces the face cascade finds in an upright grey frame (equalised here).
void opencv_peer_faces(opencv_peer* peer, const cv::Mat& grey, std::vector<cv::Rect>* faces);
// The verdict on a BGR frame: smile when the smile cascade fires under the largest face.
peer_verdict opencv_peer_verdict(opencv_peer* peer, const cv::Mat& bgr);
