// dlib's 68-point shape predictor, read from the file dlib writes and packed for
// the detector's own evaluation of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

constexpr int MODEL_POINTS = 68, MODEL_SHAPE_VALUES = 2 * MODEL_POINTS;

// A prediction adds one leaf vector per tree, 7,500 of them picked from 120,000:
// as floats they fill 65 MB and every frame waits on memory for 4 MB of them.
// Kept as 16-bit steps they fill half that, each within 1/65,534 of the largest
// value of its stage and coordinate.
typedef int16_t leaf_value;

// A tree's split: go left when pixel `first` is brighter than pixel `second` by
// more than `threshold`. Eight bytes, so that a tree's 15 fill two cache lines.
struct packed_split {
    uint16_t first, second;
    float threshold;
};

// Where a tree's splits and leaves begin in the model's arrays.
struct packed_tree {
    uint32_t first_split, split_count;
    size_t first_leaf;
};

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

// The model, stage by stage: the pixels each stage compares (an offset from one
// point of the mean shape), its trees' splits side by side in one array and their
// leaf vectors in another, in the order a prediction uses them.
struct landmark_model {
    float mean_shape[MODEL_SHAPE_VALUES];  // x, y of each point, in the unit square
    std::vector<std::vector<uint16_t>> anchors;      // per stage and pixel: the point it follows
    std::vector<std::vector<cv::Point2f>> offsets;  // per stage and pixel: its offset from that point
    std::vector<packed_split> splits;
    std::vector<packed_tree> trees;
    std::vector<size_t> stage_first_tree;  // one more than there are stages
    std::unique_ptr<leaf_value[], free_deleter> leaves;  // stage by stage, tree by tree, leaf by leaf
    size_t leaf_count = 0;  // leaf vectors in `leaves`
    std::vector<float> steps;  // what one step is worth, per stage and shape value
};

// Reads and checks the file; false, with the model left empty, when it cannot be
// opened, is cut short, or holds anything a 68-point predictor cannot (among them
// a stage without a tree and a tree without a split, which dlib never writes).
bool read_landmark_model(const std::string& file, landmark_model* model);
// The same, from the file's bytes.
bool read_landmark_model_bytes(const unsigned char* bytes, size_t size, landmark_model* model);
