// Feeds arbitrary bytes to the landmark model reader. Any read outside the input,
// an allocation the input's length cannot justify, or a model it accepts whose
// trees reach outside its own arrays is a fault. Every model it accepts then runs
// a prediction and the placement on a small frame, and the placed box goes through
// the detector's conversion to whole pixels, as the detector would: an overflow,
// a face reported outside the frame or a frame that takes long is a fault too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <opencv2/core.hpp>

#include "face/face_landmarks.h"
#include "face/face_tracker.h"
#include "face/landmark_model.h"

// The predictor reads its model from a file: the accepted bytes go into one in memory.
static void predict_with_model(const uint8_t* data, size_t size)
{
    int file = memfd_create("fuzz_landmark_model", MFD_CLOEXEC);
    if (file < 0)
        return;
    if (write(file, data, size) == ssize_t(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(file);
        face_landmarks landmarks;
        landmarks_use_model(&landmarks, path.c_str());
        static cv::Mat frame;
        if (frame.empty()) {
            frame.create(120, 160, CV_8UC1);
            for (int r = 0; r < frame.rows; r++)
                for (int c = 0; c < frame.cols; c++)
                    frame.at<uint8_t>(r, c) = uint8_t((r * 7 + c * 13) ^ (r * c));
        }
        cv::Point2d points[MODEL_POINTS];
        if (!landmarks_predict(&landmarks, frame, cv::Rect(40, 20, 80, 80), points))
            std::abort();  // the model the reader took must be usable
        // Placed upright and turned, as a face upright and one rolled 30 degrees are.
        for (double roll_degrees : {0.0, 30.0}) {
            const face_box found = {cv::Rect2d(30, 10, 100, 100), roll_degrees * CV_PI / 180.0};
            cv::Rect2d placed;
            double roll = 0;
            if (!landmarks_place(&landmarks, frame, found, &placed, &roll))
                continue;
            detected_face face;
            if (face_of_placed_box(placed, frame.cols, frame.rows, &face, roll) &&
                (face.x < 0 || face.x >= frame.cols || face.y < 0 || face.y >= frame.rows || face.size < 0 ||
                 face.size > std::max(frame.cols, frame.rows)))
                std::abort();
        }
    }
    close(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    landmark_model model;
    if (!read_landmark_model_bytes(data, size, &model))
        return 0;
    const size_t stages = model.stage_first_tree.size() - 1;
    if (model.stage_first_tree.empty() || model.stage_first_tree.back() != model.trees.size() ||
        model.anchors.size() != stages || model.offsets.size() != stages ||
        model.steps.size() != stages * MODEL_SHAPE_VALUES)
        std::abort();
    for (size_t s = 0; s < stages; s++)
        for (size_t t = model.stage_first_tree[s]; t < model.stage_first_tree[s + 1]; t++) {
            const packed_tree& tree = model.trees[t];
            if (size_t(tree.first_split) + tree.split_count > model.splits.size() ||
                tree.first_leaf + tree.split_count >= model.leaf_count)
                std::abort();
            for (uint32_t k = 0; k < tree.split_count; k++) {
                const packed_split& split = model.splits[tree.first_split + k];
                if (split.first >= model.offsets[s].size() || split.second >= model.offsets[s].size())
                    std::abort();
            }
        }
    // Touch every leaf value so a short buffer shows.
    int sum = 0;
    for (size_t i = 0; i < model.leaf_count * MODEL_SHAPE_VALUES; i++)
        sum += model.leaves[i];
    static volatile int sink;
    sink = sum;
    (void)sink;
    predict_with_model(data, size);
    return 0;
}
