// Puts a photographed face into a camera frame: at a given width and place, the
// head turned away (a horizontal perspective squeeze) and tilted, over a room.
#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

// Where the face sits in its photograph: its centre and its width across the jaw line.
struct face_geometry {
    cv::Point2d centre;
    double width;
};

// Where and how the face is to appear in the frame.
struct face_placement {
    cv::Point2d centre;   // frame pixels
    double width;         // frame pixels across the jaw line, before the turn narrows it
    double yaw_degrees;   // head turned about a vertical axis; positive: its right side recedes
    double turn_degrees;  // in-plane tilt, counter-clockwise
};

// The camera stands this many face widths in front of the face (a webcam at arm's length).
static const double CAMERA_DISTANCE_IN_FACE_WIDTHS = 4.0;

// Picture-to-picture homography of a flat face turned by yaw_degrees about the
// vertical axis through `centre`, seen from CAMERA_DISTANCE_IN_FACE_WIDTHS away:
// the face narrows by about cos(yaw) and its far side shrinks.
cv::Matx33d yaw_squeeze(cv::Point2d centre, double face_width, double yaw_degrees);

// A made-up room behind the face, the same for the same seed: smooth shading and
// a few straight-edged shapes, as slightly soft as a webcam sees them.
cv::Mat room_background(cv::Size size, uint64_t seed);

// The photograph's face in front of `background` as placed; the photograph's
// edges fade into the room so its border makes no hard edge.
cv::Mat place_face(const cv::Mat& photo_bgr, const face_geometry& face, const cv::Mat& background,
                   const face_placement& where);
