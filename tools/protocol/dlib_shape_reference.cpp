/*
 * Takes a dlib shape predictor apart into its fields, and evaluates those fields to get landmarks
 * with fractional coordinates. A model is read from a stream, then either used as it is or first
 * converted by pack_leaves to whole step counts. Whether leaf_steps is empty tells the evaluation
 * which of the two forms the leaves are in. The resulting points can be turned into a face box.
 */
#include "protocol/dlib_shape_reference.h"
#include "face/face_landmarks.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <sstream>

#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>

// The fields must be read in the order they were written, after a leading version number that has
// to be 1. A failure part way leaves the model partly filled, so discard it on false.
bool read_dlib_shape_model(std::istream& in, dlib_shape_model* model)
{
    try {
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1)
            return false;
        dlib::deserialize(model->initial_shape, in);
        dlib::deserialize(model->forests, in);
        dlib::deserialize(model->anchor_idx, in);
        dlib::deserialize(model->deltas, in);
    } catch (const dlib::serialization_error&) {
        return false;
    }
    return true;
}

// Writes the fields as read_dlib_shape_model expects them and lets dlib build the predictor from
// that stream. leaf_steps is not written, so pass a model that has not been packed; otherwise step
// counts would be taken for coordinate offsets.
dlib::shape_predictor dlib_predictor_of(const dlib_shape_model& model)
{
    std::stringstream file;
    dlib::serialize(1, file);
    dlib::serialize(model.initial_shape, file);
    dlib::serialize(model.forests, file);
    dlib::serialize(model.anchor_idx, file);
    dlib::serialize(model.deltas, file);
    dlib::shape_predictor predictor;
    dlib::deserialize(predictor, file);
    return predictor;
}

static const double MOST_STEPS = 32767.0;

// Each coordinate's step: 1/32,767 of its largest magnitude in the stage (1 for a
// coordinate too small for a float step, whose values all come out 0 steps).
static std::vector<float> stage_steps(const std::vector<dlib::impl::regression_tree>& trees, long values)
{
    std::vector<float> largest(size_t(values), 0.0f), steps;
    for (const dlib::impl::regression_tree& tree : trees)
        for (const dlib::matrix<float, 0, 1>& leaf : tree.leaf_values)
            for (long k = 0; k < values; k++)
                largest[size_t(k)] = std::max(largest[size_t(k)], std::fabs(leaf(k)));
    for (float l : largest) {
        // A step that underflows to zero, or a coordinate that is zero in every leaf, would make
        // pack_leaves divide by zero.
        const float fine = float(l / MOST_STEPS);
        steps.push_back(fine > 0 ? fine : 1.0f);
    }
    return steps;
}

void pack_leaves(dlib_shape_model* model)
{
    // Pack a model once only: a second pass would derive the steps from counts and lose the
    // original scale.
    model->leaf_steps.clear();
    for (std::vector<dlib::impl::regression_tree>& trees : model->forests) {
        // The steps have to be measured before the loop below overwrites the leaves.
        const std::vector<float> steps = stage_steps(trees, model->initial_shape.size());
        for (dlib::impl::regression_tree& tree : trees)
            for (dlib::matrix<float, 0, 1>& leaf : tree.leaf_values)
                for (long k = 0; k < leaf.size(); k++) {
                    // Rounding the step to float can push the quotient just past the limit, so it
                    // is clamped.
                    const double count = std::min(MOST_STEPS, std::max(-MOST_STEPS, double(leaf(k) / steps[size_t(k)])));
                    // The cast truncates, so adding a half first rounds to nearest: 2.5 becomes 3
                    // and -2.5 becomes -3.
                    leaf(k) = float(count >= 0 ? long(count + 0.5) : -long(0.5 - count));
                }
        model->leaf_steps.push_back(steps);
    }
}

// One stage's trees added to the shape: leaf by leaf as dlib does, or, packed,
// their whole steps summed (exactly, in double) and scaled once.
static void add_stage_leaves(const dlib_shape_model& model, size_t stage, const std::vector<float>& pixels,
                             dlib::matrix<float, 0, 1>* shape)
{
    unsigned long leaf = 0;
    if (model.leaf_steps.empty()) {
        for (const dlib::impl::regression_tree& tree : model.forests[stage])
            *shape += tree(pixels, leaf);
        return;
    }
    // With a step of 0.5, counts of 3 and -1 sum to 2 and move the coordinate by 1.0.
    dlib::matrix<double, 0, 1> counts = dlib::zeros_matrix<double>(shape->size(), 1);
    for (const dlib::impl::regression_tree& tree : model.forests[stage])
        counts += dlib::matrix_cast<double>(tree(pixels, leaf));
    for (long k = 0; k < shape->size(); k++)
        (*shape)(k) += model.leaf_steps[stage][size_t(k)] * float(counts(k));
}

// shape_predictor::operator() step for step, its last conversion to whole pixels left out.
void dlib_unrounded_points(const dlib_shape_model& model, const cv::Mat& grey, const dlib::rectangle& rect,
                           std::vector<cv::Point2d>* points)
{
    const dlib::cv_image<unsigned char> image(grey);
    dlib::matrix<float, 0, 1> shape = model.initial_shape;
    std::vector<float> pixels;
    for (size_t s = 0; s < model.forests.size(); s++) {
        // Pixels are sampled afresh around the current shape, so each stage depends on the one
        // before and the order cannot change.
        dlib::impl::extract_feature_pixel_values(image, rect, shape, model.initial_shape, model.anchor_idx[s],
                                                 model.deltas[s], pixels);
        add_stage_leaves(model, s, pixels, &shape);
    }
    // The shape is held relative to the rectangle: for edges at 100 and 199, an x of 0.5 lands at
    // 149.5.
    const dlib::point_transform_affine to_image = dlib::impl::unnormalizing_tform(rect);
    points->clear();
    for (long i = 0; i < shape.size() / 2; i++) {
        const dlib::dpoint p = to_image(dlib::impl::location(shape, i));
        points->push_back(cv::Point2d(p.x(), p.y()));
    }
}

cv::Rect2d placed_box_of_points(const std::vector<cv::Point2d>& points)
{
    cv::Rect2d placed;
    double roll = 0;
    // The count is tested first because the call receives a bare pointer without a length.
    if (points.size() != 68 || !landmarks_box_of_points(points.data(), &placed, &roll))
        return cv::Rect2d();
    return placed;
}
