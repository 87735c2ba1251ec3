// Feeds arbitrary bytes to the landmark model reader. Any read outside the input,
// an allocation the input's length cannot justify, or a model it accepts whose
// trees reach outside its own arrays is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "face/landmark_model.h"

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
    return 0;
}
