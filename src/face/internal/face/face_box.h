// A face's box as the searches and the landmarks pass it on: a square in upright
// frame pixels (row 0 at the top), turned with the face about its centre.
#pragma once
#include <cmath>

#include <opencv2/core.hpp>

struct face_box {
    // The square as it would lie were the face turned upright about the square's centre.
    cv::Rect2d box;
    // How far the face is turned in the picture, in radians: the angle of its eye
    // line, from the eye on the picture's left to the other, positive clockwise on
    // screen (the right-hand eye lower). 0 for an upright face.
    double roll;
};

inline cv::Point2d box_centre(const cv::Rect2d& box)
{
    return cv::Point2d(box.x + box.width / 2, box.y + box.height / 2);
}

// The point `drop` pixels below `centre` in the face's own downward direction,
// for a face rolled by `roll` radians.
inline cv::Point2d dropped_along_roll(const cv::Point2d& centre, double drop, double roll)
{
    return cv::Point2d(centre.x - drop * std::sin(roll), centre.y + drop * std::cos(roll));
}

// The frontal cascade and the landmark predictor, started upright, know faces
// rolled up to about 15 degrees as they are: a face rolled less than this is
// looked at upright, one rolled further in a copy turned by its roll.
constexpr double LOOK_TURNED_FROM = 10.0 * CV_PI / 180.0;

// The roll a look around a face is turned by: none for a face nearly upright.
inline double looked_at_roll(double roll)
{
    return std::fabs(roll) < LOOK_TURNED_FROM ? 0.0 : roll;
}
