// Reading dlib's shape-predictor file: a small model written here in dlib's own
// form is read back, and each way a file can lie about its contents is
// refused whole; a model dlib itself writes is read as dlib reads it.
#include "face/landmark_model.h"
#include "face/face_tracker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <future>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "protocol/dlib_shape_reference.h"

namespace {

// dlib's integer form: a control byte (the byte count, bit 7 for a negative
// value), then the magnitude's bytes, least significant first.
void put_integer(std::string* out, int64_t value, bool as_unsigned = false)
{
    uint64_t magnitude = value < 0 ? uint64_t(-value) : uint64_t(value);
    std::string bytes;
    do {
        bytes.push_back(char(magnitude & 0xFF));
        magnitude >>= 8;
    } while (magnitude != 0);
    out->push_back(char(bytes.size() | (value < 0 && !as_unsigned ? 0x80 : 0)));
    *out += bytes;
}

void put_unsigned(std::string* out, uint64_t value)
{
    put_integer(out, int64_t(value), true);
}

// dlib's float form: a mantissa and a power of two, each an integer.
void put_float(std::string* out, float value)
{
    int exponent = 0;
    const double fraction = std::frexp(double(value), &exponent);
    put_integer(out, int64_t(std::ldexp(fraction, 24)));
    put_integer(out, exponent - 24);
}

void put_column(std::string* out, const float* values, int count)
{
    put_integer(out, -count);  // the newer form: the counts negated
    put_integer(out, -1);
    for (int k = 0; k < count; k++)
        put_float(out, values[k]);
}

// One stage of one tree with one split between two pixels, each of its parts
// open to a lie.
struct small_model {
    int version = 1;
    int shape_values = MODEL_SHAPE_VALUES;
    uint64_t stages_claimed = 1;
    uint64_t trees_claimed = 1;
    uint64_t splits = 1;
    uint64_t split_first = 0, split_second = 1;
    uint64_t leaves = 2;
    int leaf_values = MODEL_SHAPE_VALUES;
    uint64_t anchor = 30;
    uint64_t offsets_claimed = 2;
    bool text_threshold = false;
    float leaf_scale = 1.0f;
    float mean_scale = 1.0f, mean_shift = 0.0f;  // the mean shape's values, scaled then shifted
};

const float LEAF_STEP = 0.01f;

std::string write_small_model(const small_model& m)
{
    std::string out;
    put_integer(&out, m.version);
    float mean[MODEL_SHAPE_VALUES];
    for (int i = 0; i < MODEL_POINTS; i++) {
        mean[2 * i] = (0.5f + 0.4f * float(std::cos(i * 0.0924))) * m.mean_scale + m.mean_shift;
        mean[2 * i + 1] = (0.5f + 0.4f * float(std::sin(i * 0.0924))) * m.mean_scale + m.mean_shift;
    }
    put_column(&out, mean, m.shape_values);
    put_unsigned(&out, m.stages_claimed);
    put_unsigned(&out, m.trees_claimed);
    if (m.trees_claimed > 0) {  // the one tree
        put_unsigned(&out, m.splits);
        for (uint64_t k = 0; k < m.splits; k++) {
            put_unsigned(&out, m.split_first);
            put_unsigned(&out, m.split_second);
            if (m.text_threshold)
                out += "0.5";  // dlib's old text form
            else
                put_float(&out, 0.0f);
        }
        put_unsigned(&out, m.leaves);
        for (uint64_t l = 0; l < m.leaves; l++) {
            float leaf[MODEL_SHAPE_VALUES];
            for (int k = 0; k < MODEL_SHAPE_VALUES; k++)
                leaf[k] = (l == 0 ? 1.0f : -3.0f) * LEAF_STEP * float(k % 7 + 1) * m.leaf_scale;
            put_column(&out, leaf, m.leaf_values);
        }
    }
    put_unsigned(&out, 1);  // anchors, stage by stage
    put_unsigned(&out, 2);
    put_unsigned(&out, m.anchor);
    put_unsigned(&out, 8);
    put_unsigned(&out, 1);  // offsets, stage by stage
    put_unsigned(&out, m.offsets_claimed);
    for (uint64_t i = 0; i < 2; i++) {
        put_float(&out, 0.0f);
        put_float(&out, 0.05f * float(i));
    }
    return out;
}

bool read_bytes(const std::string& bytes, landmark_model* model)
{
    const std::string path = testing::TempDir() + "small_model.dat";
    std::ofstream(path, std::ios::binary) << bytes;
    const bool read = read_landmark_model(path, model);
    std::remove(path.c_str());
    return read;
}

}  // namespace

TEST(LandmarkModel, small_model_is_read_back)
{
    landmark_model model;
    ASSERT_TRUE(read_bytes(write_small_model(small_model()), &model));
    EXPECT_FLOAT_EQ(model.mean_shape[0], 0.9f);
    EXPECT_FLOAT_EQ(model.mean_shape[1], 0.5f);
    ASSERT_EQ(model.stage_first_tree, (std::vector<size_t>{0, 1}));
    ASSERT_EQ(model.trees.size(), 1u);
    EXPECT_EQ(model.trees[0].split_count, 1u);
    ASSERT_EQ(model.splits.size(), 1u);
    EXPECT_EQ(model.splits[0].first, 0);
    EXPECT_EQ(model.splits[0].second, 1);
    EXPECT_EQ(model.anchors, (std::vector<std::vector<uint16_t>>{{30, 8}}));
    ASSERT_EQ(model.offsets.size(), 1u);
    EXPECT_FLOAT_EQ(model.offsets[0][1].y, 0.05f);
    // Each leaf value comes back as its steps times the step of its coordinate,
    // within half a step, a step being 1/32,767 of the coordinate's largest value.
    for (int leaf = 0; leaf < 2; leaf++)
        for (int k = 0; k < MODEL_SHAPE_VALUES; k++) {
            const float expected = (leaf == 0 ? 1.0f : -3.0f) * LEAF_STEP * float(k % 7 + 1);
            EXPECT_FLOAT_EQ(model.steps[k], 3.0f * LEAF_STEP * float(k % 7 + 1) / 32767.0f) << k;
            EXPECT_NEAR(model.steps[k] * model.leaves[leaf * MODEL_SHAPE_VALUES + k], expected, model.steps[k] / 2)
                << "leaf " << leaf << " value " << k;
        }
}

// Leaf values too small for a float step of their own (their step would be 0 and
// the division infinite) are read as nothing at all.
TEST(LandmarkModel, leaf_values_below_any_step_are_read_as_zero)
{
    small_model tiny;
    tiny.leaf_scale = 1e-42f;
    landmark_model model;
    ASSERT_TRUE(read_bytes(write_small_model(tiny), &model));
    for (int i = 0; i < 2 * MODEL_SHAPE_VALUES; i++)
        EXPECT_EQ(model.leaves[i] * model.steps[i % MODEL_SHAPE_VALUES], 0.0f) << i;
}

TEST(LandmarkModel, files_that_lie_are_refused_whole)
{
    const struct {
        const char* name;
        void (*lie)(small_model*);
    } cases[] = {
        {"another version", [](small_model* m) { m->version = 2; }},
        {"a mean shape of 134 values", [](small_model* m) { m->shape_values = 134; }},
        {"no stages", [](small_model* m) { m->stages_claimed = 0; }},
        {"a stage without a tree", [](small_model* m) { m->trees_claimed = 0; }},
        {"a tree without a split", [](small_model* m) { m->splits = 0, m->leaves = 1; }},
        {"more stages than the file holds", [](small_model* m) { m->stages_claimed = 1ull << 40; }},
        {"more trees than the file holds", [](small_model* m) { m->trees_claimed = 1ull << 40; }},
        {"a split past the stage's pixels", [](small_model* m) { m->split_second = 2; }},
        {"a split past 16 bits", [](small_model* m) { m->split_first = 70000; }},
        {"one leaf too many", [](small_model* m) { m->leaves = 3; }},
        {"one leaf too few", [](small_model* m) { m->leaves = 1; }},
        {"a leaf of 135 values", [](small_model* m) { m->leaf_values = 135; }},
        {"a pixel on point 68", [](small_model* m) { m->anchor = 68; }},
        {"offsets for 3 pixels of 2", [](small_model* m) { m->offsets_claimed = 3; }},
        {"a threshold in dlib's old text form", [](small_model* m) { m->text_threshold = true; }},
    };
    for (const auto& c : cases) {
        small_model m;
        c.lie(&m);
        landmark_model model;
        EXPECT_FALSE(read_bytes(write_small_model(m), &model)) << c.name;
        EXPECT_TRUE(model.trees.empty() && model.splits.empty() && !model.leaves) << c.name;
    }
    // Every shorter copy of a sound file is cut short somewhere.
    const std::string sound = write_small_model(small_model());
    for (size_t length = 0; length < sound.size(); length++) {
        landmark_model model;
        EXPECT_FALSE(read_bytes(sound.substr(0, length), &model)) << length << " of " << sound.size() << " bytes";
    }
}

static uint32_t bits_of(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A predictor made and written by dlib, its thresholds the floats an encoder gets
// wrong (signed zero, subnormals, the largest and smallest powers): every split,
// pixel and mean-shape value comes back bit for bit as dlib's own reading has it.
TEST(LandmarkModel, what_dlib_writes_is_read_as_dlib_reads_it)
{
    const float thresholds[] = {0.0f, -0.0f, 1.0f / 3.0f, -2.5e-7f, 1e-41f, -FLT_TRUE_MIN, FLT_MIN, 65504.0f, -3e38f};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    dlib::matrix<float, 0, 1> mean(MODEL_SHAPE_VALUES);
    for (long k = 0; k < mean.size(); k++)
        mean(k) = unit(random);
    std::vector<std::vector<dlib::impl::regression_tree>> forests(2);
    std::vector<std::vector<dlib::vector<float, 2>>> pixels(2);
    size_t next = 0;
    for (size_t s = 0; s < forests.size(); s++) {
        for (unsigned long p = 0; p < 5; p++)
            pixels[s].push_back(dlib::vector<float, 2>(unit(random) * 1.4f - 0.2f, unit(random) * 1.4f - 0.2f));
        for (int t = 0; t < 3; t++) {
            dlib::impl::regression_tree tree;
            for (unsigned long n = 0; n < 3; n++)
                tree.splits.push_back({(n + s) % 5, (2 * n + t) % 5, thresholds[next++ % std::size(thresholds)]});
            tree.leaf_values.assign(4, dlib::matrix<float, 0, 1>(dlib::uniform_matrix<float>(MODEL_SHAPE_VALUES, 1, 0.01f)));
            forests[s].push_back(tree);
        }
    }
    std::ostringstream written;
    dlib::serialize(dlib::shape_predictor(mean, forests, pixels), written);
    const std::string bytes = written.str();
    std::istringstream file(bytes);
    dlib_shape_model dlibs;
    ASSERT_TRUE(read_dlib_shape_model(file, &dlibs));
    landmark_model ours;
    ASSERT_TRUE(read_landmark_model_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &ours));

    for (int k = 0; k < MODEL_SHAPE_VALUES; k++)
        EXPECT_EQ(bits_of(ours.mean_shape[k]), bits_of(dlibs.initial_shape(k))) << "mean shape value " << k;
    ASSERT_EQ(ours.stage_first_tree, (std::vector<size_t>{0, 3, 6}));
    for (size_t s = 0; s < 2; s++) {
        for (size_t t = 0; t < 3; t++) {
            const packed_tree& tree = ours.trees[3 * s + t];
            ASSERT_EQ(tree.split_count, 3u);
            for (size_t n = 0; n < 3; n++) {
                const dlib::impl::split_feature& theirs = dlibs.forests[s][t].splits[n];
                const packed_split& split = ours.splits[tree.first_split + n];
                EXPECT_EQ(split.first, theirs.idx1) << "stage " << s << " tree " << t << " split " << n;
                EXPECT_EQ(split.second, theirs.idx2) << "stage " << s << " tree " << t << " split " << n;
                EXPECT_EQ(bits_of(split.threshold), bits_of(theirs.thresh)) << theirs.thresh;
            }
        }
        ASSERT_EQ(ours.anchors[s].size(), dlibs.anchor_idx[s].size());
        for (size_t p = 0; p < ours.anchors[s].size(); p++) {
            EXPECT_EQ(ours.anchors[s][p], dlibs.anchor_idx[s][p]) << "stage " << s << " pixel " << p;
            EXPECT_EQ(bits_of(ours.offsets[s][p].x), bits_of(dlibs.deltas[s][p].x())) << "stage " << s << " pixel " << p;
            EXPECT_EQ(bits_of(ours.offsets[s][p].y), bits_of(dlibs.deltas[s][p].y())) << "stage " << s << " pixel " << p;
        }
    }
    EXPECT_EQ(ours.leaf_count, 24u);
}

// A model the reader takes may still hold values that place a face far outside
// the frame (its shape scaled or shifted by tens of millions): the detector then
// reports the box the cascades place, as it does with no model, never a face of
// such a size or place, and in the time a frame takes. A sound model's box is its own.
TEST(LandmarkModel, values_that_place_no_face_in_the_frame_leave_the_cascades_box)
{
    cv::Mat portrait = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(portrait.empty());
    cv::flip(portrait, portrait, 0);  // rows bottom-up, as the system hands them over
    const int width = portrait.cols, height = portrait.rows;
    auto faces_of = [&](face_tracker* tracker) {
        std::vector<std::vector<int>> seen;  // per frame: x, y, size of each face
        for (int frame = 0; frame < 3; frame++) {
            tracker_detect(tracker, portrait.data, width, height, 1);
            seen.emplace_back();
            for (const detected_face& f : tracker->last_faces)
                seen.back().insert(seen.back().end(), {f.x, f.y, f.size});
        }
        return seen;
    };
    face_tracker by_cascade;
    detector_modes no_landmarks;
    no_landmarks.landmarks = false;
    tracker_use_modes(&by_cascade, no_landmarks);
    const std::vector<std::vector<int>> cascades_box = faces_of(&by_cascade);
    ASSERT_EQ(cascades_box[0].size(), 3u);

    const struct {
        const char* name;
        void (*change)(small_model*);
        bool cascades_box;  // else the landmarks' own box, inside the frame
    } cases[] = {
        {"a sound model", [](small_model*) {}, false},
        {"the mean shape scaled by 6e7", [](small_model* m) { m->mean_scale = 6e7f; }, true},
        {"the mean shape scaled by -6e7", [](small_model* m) { m->mean_scale = -6e7f; }, true},
        {"the mean shape shifted by 3e7", [](small_model* m) { m->mean_shift = 3e7f; }, true},
        {"the mean shape shifted by -3e7", [](small_model* m) { m->mean_shift = -3e7f; }, true},
        {"the leaves scaled by 6e7", [](small_model* m) { m->leaf_scale = 6e7f; }, true},
        {"the mean shape scaled by 1e37", [](small_model* m) { m->mean_scale = 1e37f; }, true},
    };
    for (const auto& c : cases) {
        small_model m;
        c.change(&m);
        const std::string path = testing::TempDir() + "hostile_model.dat";
        std::ofstream(path, std::ios::binary) << write_small_model(m);
        face_tracker tracker;
        tracker_use_landmark_model(&tracker, path.c_str());
        const std::vector<std::vector<int>> seen = faces_of(&tracker);
        std::remove(path.c_str());
        ASSERT_TRUE(tracker.landmarks.model_loaded) << c.name;
        if (c.cascades_box) {
            EXPECT_EQ(seen, cascades_box) << c.name;
            continue;
        }
        for (const std::vector<int>& frame : seen) {
            ASSERT_EQ(frame.size(), 3u) << c.name;
            EXPECT_NE(frame, cascades_box[0]) << c.name;
            EXPECT_TRUE(frame[0] >= 0 && frame[0] < width && frame[1] >= 0 && frame[1] < height) << c.name;
            EXPECT_TRUE(frame[2] > 0 && frame[2] <= width) << c.name;
        }
    }
}

// A FIFO in the model file's place is refused at once, never waited on for a writer.
TEST(LandmarkModel, fifo_is_refused_not_waited_on)
{
    const std::string path = testing::TempDir() + "landmark_model_fifo_" + std::to_string(getpid()) + ".dat";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::promise<bool> result;
    std::future<bool> read = result.get_future();
    std::thread reader([&] {
        landmark_model model;
        result.set_value(read_landmark_model(path, &model));
    });
    const bool in_time = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!in_time) {
        // Let the waiting reader go: a writer that closes at once.
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    reader.join();
    std::remove(path.c_str());
    EXPECT_TRUE(in_time) << "the model reader waited on the FIFO";
    EXPECT_FALSE(read.get());
}
