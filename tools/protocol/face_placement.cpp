#include "protocol/face_placement.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

// The share of the photograph's shorter side over which its edges fade out.
static const double FEATHER_SHARE = 0.12;

cv::Matx33d yaw_squeeze(cv::Point2d centre, double face_width, double yaw_degrees)
{
    const double yaw = yaw_degrees * CV_PI / 180.0;
    const double distance = CAMERA_DISTANCE_IN_FACE_WIDTHS * face_width;
    cv::Point2f from[4], to[4];
    for (int corner = 0; corner < 4; corner++) {
        double x = (corner & 1) ? face_width : -face_width;
        double y = (corner & 2) ? face_width : -face_width;
        // The point turns to depth x sin(yaw) and across to x cos(yaw); the camera
        // divides both coordinates by its distance.
        double perspective = distance / (distance + x * std::sin(yaw));
        from[corner] = cv::Point2f(float(centre.x + x), float(centre.y + y));
        to[corner] = cv::Point2f(float(centre.x + x * std::cos(yaw) * perspective),
                                 float(centre.y + y * perspective));
    }
    cv::Mat h = cv::getPerspectiveTransform(from, to);
    return cv::Matx33d(h);
}

cv::Mat room_background(cv::Size size, uint64_t seed)
{
    cv::RNG rng(seed);
    // Walls in muted colours: a brightness that varies across the room, a slight tint.
    cv::Mat brightness(4, 6, CV_32F), tint(4, 6, CV_32FC3);
    rng.fill(brightness, cv::RNG::UNIFORM, 70, 190);
    rng.fill(tint, cv::RNG::UNIFORM, -18, 18);
    cv::Mat coarse;
    cv::cvtColor(brightness, coarse, cv::COLOR_GRAY2BGR);
    coarse += tint;
    cv::Mat smooth, room;
    cv::resize(coarse, smooth, size, 0, 0, cv::INTER_CUBIC);
    smooth.convertTo(room, CV_8UC3);
    // A window, a door frame, a shelf: long straight edges a face detector must ignore.
    for (int shape = 0; shape < 5; shape++) {
        int w = rng.uniform(size.width / 8, size.width / 3), h = rng.uniform(size.height / 8, size.height / 2);
        cv::Point corner(rng.uniform(0, size.width - w), rng.uniform(0, size.height - h));
        int level = rng.uniform(40, 220);
        cv::Scalar colour(level + rng.uniform(-20, 21), level + rng.uniform(-20, 21), level + rng.uniform(-20, 21));
        cv::rectangle(room, cv::Rect(corner, cv::Size(w, h)), colour, shape % 2 ? cv::FILLED : 3);
    }
    cv::GaussianBlur(room, room, cv::Size(0, 0), 1.2);
    return room;
}

// 1 inside the photograph, falling to 0 at its border; the last one made is kept,
// as a sequence places photographs of one size.
static cv::Mat feathered_mask(cv::Size size)
{
    static cv::Mat kept;
    if (kept.size() == size)
        return kept;
    const double feather = std::max(2.0, FEATHER_SHARE * std::min(size.width, size.height));
    cv::Mat mask(size, CV_32F);
    for (int y = 0; y < size.height; y++) {
        float* row = mask.ptr<float>(y);
        double from_top = std::min(y + 0.5, size.height - y - 0.5);
        for (int x = 0; x < size.width; x++) {
            double from_side = std::min(x + 0.5, size.width - x - 0.5);
            row[x] = float(std::min(1.0, std::min(from_top, from_side) / feather));
        }
    }
    kept = mask;
    return mask;
}

cv::Mat place_face(const cv::Mat& photo_bgr, const face_geometry& face, const cv::Mat& background,
                   const face_placement& where)
{
    // Shrink first by area averaging, so small faces are not aliased by the warp.
    double scale = where.width / face.width;
    cv::Mat photo = photo_bgr;
    face_geometry seen = face;
    if (scale < 1.0) {
        cv::resize(photo_bgr, photo, cv::Size(), scale, scale, cv::INTER_AREA);
        seen.centre = cv::Point2d(face.centre.x * photo.cols / photo_bgr.cols,
                                  face.centre.y * photo.rows / photo_bgr.rows);
        seen.width = face.width * photo.cols / photo_bgr.cols;
        scale = where.width / seen.width;
    }
    cv::Matx33d squeeze = yaw_squeeze(seen.centre, seen.width, where.yaw_degrees);
    cv::Mat similar = cv::getRotationMatrix2D(cv::Point2f(float(seen.centre.x), float(seen.centre.y)),
                                              where.turn_degrees, scale);
    similar.at<double>(0, 2) += where.centre.x - seen.centre.x;
    similar.at<double>(1, 2) += where.centre.y - seen.centre.y;
    cv::Matx33d place(similar.at<double>(0, 0), similar.at<double>(0, 1), similar.at<double>(0, 2),
                      similar.at<double>(1, 0), similar.at<double>(1, 1), similar.at<double>(1, 2), 0, 0, 1);
    cv::Matx33d whole = place * squeeze;

    cv::Mat warped, alpha, framed;
    cv::warpPerspective(photo, warped, cv::Mat(whole), background.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::warpPerspective(feathered_mask(photo.size()), alpha, cv::Mat(whole), background.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat room_weight = 1.0f - alpha;
    cv::blendLinear(warped, background, alpha, room_weight, framed);
    return framed;
}
