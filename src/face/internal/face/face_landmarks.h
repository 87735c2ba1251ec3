// Face placement from dlib's 68 facial landmarks: the box whose mouth bands cover
// the same part of every face. Boxes in upright frame pixels (row 0 at the top).
#pragma once
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "face/face_box.h"
#include "face/landmark_model.h"

// The installed model file, dlib's 68-point shape predictor.
extern const char* const landmarks_installed_model;

// Where a prediction starts: the mean shape's unit square laid on the frame, its
// (0, 0) at (left, top), `side` pixels a side and turned about that corner by the
// angle whose cosine and sine are turn_cos and turn_sin (its (1, 1) `side` pixels
// to the right and below when not turned).
struct landmark_square {
    double left = 0, top = 0, side = 0;
    double turn_cos = 1, turn_sin = 0;
};

// One predictor: the model file it reads, the model once read, and the buffers a
// prediction reuses.
struct face_landmarks {
    std::string model_file = landmarks_installed_model;
    bool model_tried = false;   // read (or failed to read) since the file was chosen
    bool model_loaded = false;  // `model` holds a usable model
    landmark_model model;
    // Scratch, kept between predictions so that a frame allocates nothing.
    std::vector<float> pixels;
    std::vector<const leaf_value*> chosen;
};

// The model file (null: the installed one). It is read once, at the first placement;
// a file that cannot be read is named once on stderr and placement is then refused.
void landmarks_use_model(face_landmarks* landmarks, const char* path);
// Whether the model is read (reads it on first use).
bool landmarks_ready(face_landmarks* landmarks);
// The placed box for the face that the finding cascade boxed as `found` (turned
// by its roll), and the face's roll as its eye line shows it; with `fitted`, also
// the square the mean shape fits the predicted points best in, from which the
// next frame's prediction of the same face starts (landmarks_follow). The full
// prediction starts on a grid
// (centre and side in whole pixels, turn in whole degrees) from where a short look
// from `found` puts the face, and predicts again from where it ended, a few times
// at most, until it ends on its own start: so the jitter of `found` does not reach
// the placement. False when there is no model.
bool landmarks_place(face_landmarks* landmarks, const cv::Mat& upright, const face_box& found, cv::Rect2d* placed,
                     double* roll, landmark_square* fitted = nullptr);
// As landmarks_place for a face followed from the last frame: one full prediction
// from the grid square of `last_fitted`, the last placement's `fitted`, so that a
// face that holds still stays on the start it settled on.
bool landmarks_follow(face_landmarks* landmarks, const cv::Mat& upright, const landmark_square& last_fitted,
                      cv::Rect2d* placed, double* roll, landmark_square* fitted);
// The placed box and the face's roll from 68 points, as landmarks_place gives
// them: false for points that give no box.
bool landmarks_box_of_points(const cv::Point2d points[68], cv::Rect2d* placed, double* roll);
// The 68 points predicted from the mean shape laid in the square `start`, its
// corners (x, y) and (x + width, y + width), as dlib's shape predictor gives them
// for its rectangle of those corners. False when there is no model.
bool landmarks_predict(face_landmarks* landmarks, const cv::Mat& upright, const cv::Rect& start,
                       cv::Point2d points[68]);
