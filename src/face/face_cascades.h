// The cascade searches behind the face detector: the full search of a frame, the
// narrow look around a face already found, and the improved LBP cascade's placing
// look. All boxes are in upright frame pixels (row 0 at the top).
#pragma once
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The finding cascade's file (null: the built-in alt2 cascade). A file that cannot
// be loaded is named once on stderr; searches then find nothing.
void cascades_use_finder(const char* path);
// Whether the finding cascade is loaded (loads it on first use).
bool cascades_ready();

// Every face of the whole frame from min_width to max_width pixels wide, frontal
// first; turned faces (the profile cascade, both ways) only when no frontal face is
// seen. With `known` faces (those already followed), the look is for new frontal
// faces only: boxes on a known face are left out.
void cascades_full_search(const cv::Mat& upright, int min_width, int max_width, int min_neighbors,
                          const std::vector<cv::Rect2d>* known, std::vector<cv::Rect2d>* found);

// The face nearest to `last` in a region around it, at 0.8 to 1.25 times its width;
// frontal first, then turned. False when none is there.
bool cascades_follow(const cv::Mat& upright, const cv::Rect2d& last, int min_neighbors, cv::Rect2d* found);

// The box the improved LBP cascade gives around a found face (the placement used
// when there is no landmark model); its average relation to the finding box when
// it sees nothing, or is switched off.
cv::Rect2d cascades_placing_box(const cv::Mat& upright, const cv::Rect2d& found);
void cascades_use_placing(bool enabled);
