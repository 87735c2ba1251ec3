// dlib's 68-point shape predictor run by dlib's own code with its points kept to
// the fraction (dlib's call rounds them to whole pixels), with the leaves as the
// file holds them or packed as the detector's reader packs them: the references
// the detector's own evaluation is measured against.
#pragma once
#include <iosfwd>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <opencv2/core.hpp>

// A shape predictor's parts, in the order dlib writes them.
struct dlib_shape_model {
    dlib::matrix<float, 0, 1> initial_shape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;  // per stage, its trees
    std::vector<std::vector<unsigned long>> anchor_idx;             // per stage and pixel
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;        // per stage and pixel
    // Once packed: per stage and coordinate, what one step of a leaf value is
    // worth, each leaf value then holding its whole number of steps.
    std::vector<std::vector<float>> leaf_steps;
};

// Reads the parts from a file dlib's serialize wrote; false when it is not one.
bool read_dlib_shape_model(std::istream& in, dlib_shape_model* model);
// dlib's own predictor of these parts.
dlib::shape_predictor dlib_predictor_of(const dlib_shape_model& model);
// The leaves as the detector's reader packs them: per stage and coordinate, a
// whole number of steps of 1/32,767 of the largest magnitude, rounded to the
// nearest step, half away from zero.
void pack_leaves(dlib_shape_model* model);
// The points dlib's predictor gives for `rect`, before it rounds them. With packed
// leaves a stage adds its trees' steps up first and then scales the sum by the
// step, as the detector does; dlib adds its float leaves one by one.
void dlib_unrounded_points(const dlib_shape_model& model, const cv::Mat& grey, const dlib::rectangle& rect,
                           std::vector<cv::Point2d>* points);

// The box the detector places from 68 points (landmarks_box_of_points); an empty
// box for points that give none.
cv::Rect2d placed_box_of_points(const std::vector<cv::Point2d>& points);
