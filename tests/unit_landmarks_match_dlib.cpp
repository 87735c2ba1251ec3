// The detector's own evaluation of dlib's shape predictor held to dlib's: with the
// leaves packed as the detector packs them, dlib's code predicts the same points
// (the walk down the trees, the pixels read, the shape's turn and scale); against
// dlib's float leaves the packing moves the placed box by less than a pixel.
#include "face/face_landmarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "protocol/dlib_faces.h"
#include "protocol/dlib_shape_reference.h"

namespace {

enum { POINTS = 68 };

// Packed or not, the arithmetic is the same on both sides: a split decided
// differently or a pixel read elsewhere moves points by a leaf's worth, pixels.
const double SAME_POINT = 1e-6;

// A predictor of random trees, made of dlib's own types.
struct random_predictor {
    const char* name;
    int stages, trees, depth, pixels;
    bool mixed_leaf_sizes;  // coordinate k's leaves 10^-(k % 8) the size of the first's
};

dlib::shape_predictor make_predictor(const random_predictor& r, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> in_box(0.15f, 0.85f), around_box(-0.2f, 1.2f), leaf(-0.03f, 0.03f),
        threshold(-60.0f, 60.0f);
    dlib::matrix<float, 0, 1> mean(2 * POINTS);
    for (long k = 0; k < mean.size(); k++)
        mean(k) = in_box(random);
    std::vector<std::vector<dlib::impl::regression_tree>> forests(size_t(r.stages));
    std::vector<std::vector<dlib::vector<float, 2>>> pixels(size_t(r.stages));
    std::uniform_int_distribution<unsigned long> pixel(0, static_cast<unsigned long>(r.pixels - 1));
    for (int s = 0; s < r.stages; s++) {
        for (int p = 0; p < r.pixels; p++)
            pixels[size_t(s)].push_back(dlib::vector<float, 2>(around_box(random), around_box(random)));
        for (int t = 0; t < r.trees; t++) {
            dlib::impl::regression_tree tree;
            for (int n = 0; n < (1 << r.depth) - 1; n++)
                tree.splits.push_back({pixel(random), pixel(random), threshold(random)});
            for (int l = 0; l < (1 << r.depth); l++) {
                dlib::matrix<float, 0, 1> values(2 * POINTS);
                for (long k = 0; k < values.size(); k++)
                    values(k) = leaf(random) * (r.mixed_leaf_sizes ? std::pow(10.0f, -float(k % 8)) : 1.0f);
                tree.leaf_values.push_back(values);
            }
            forests[size_t(s)].push_back(tree);
        }
    }
    return dlib::shape_predictor(mean, forests, pixels);
}

// Pictures whose pixels the trees compare: varied, flat, finely striped, tiny.
std::vector<std::pair<const char*, cv::Mat>> test_pictures()
{
    cv::Mat noise(72, 96, CV_8UC1), stripes(60, 80, CV_8UC1);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
    for (int x = 0; x < stripes.cols; x++)
        stripes.col(x).setTo(x % 3 == 0 ? 220 : 30);
    return {{"noise", noise},
            {"portrait", cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_GRAYSCALE)},
            {"flat", cv::Mat(48, 64, CV_8UC1, cv::Scalar(100))},
            {"stripes", stripes},
            {"one pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(200))}};
}

// Start boxes as fractions of the picture's width (their side at least 3 pixels):
// inside, across its corners, around all of it, and as small as that.
struct start_box {
    const char* name;
    double x, y, side;
};
const start_box START_BOXES[] = {
    {"inside", 0.25, 0.2, 0.5},
    {"across the top left corner", -0.3, -0.25, 0.6},
    {"across the bottom right corner", 0.6, 0.5, 0.7},
    {"around the picture", -0.5, -0.5, 2.0},
    {"three pixels", 0.5, 0.4, 0.0},
};

cv::Rect start_in(const cv::Mat& picture, const start_box& b)
{
    const double w = picture.cols;
    return cv::Rect(int(std::lround(b.x * w)), int(std::lround(b.y * w)), std::max(3, int(std::lround(b.side * w))),
                    std::max(3, int(std::lround(b.side * w))));
}

dlib::rectangle dlib_rect(const cv::Rect& start)
{
    return dlib::rectangle(start.x, start.y, start.x + start.width, start.y + start.width);
}

double worst_distance(const cv::Point2d* ours, const std::vector<cv::Point2d>& theirs)
{
    double worst = 0;
    for (int i = 0; i < POINTS; i++)
        worst = std::max(worst, cv::norm(ours[i] - theirs[size_t(i)]));
    return worst;
}

// The unrounded reference is dlib's own call before its rounding.
void expect_rounds_to_dlibs_call(const std::vector<cv::Point2d>& unrounded, const dlib::full_object_detection& call,
                                 const std::string& where)
{
    ASSERT_EQ(call.num_parts(), unrounded.size()) << where;
    for (unsigned long i = 0; i < call.num_parts(); i++) {
        EXPECT_EQ(std::floor(unrounded[i].x + 0.5), double(call.part(i).x())) << where << ", point " << i;
        EXPECT_EQ(std::floor(unrounded[i].y + 0.5), double(call.part(i).y())) << where << ", point " << i;
    }
}

// The portrait and pictures made from it: mirrored, smaller, larger, turned,
// faint and noisy.
std::vector<std::pair<const char*, cv::Mat>> portrait_pictures()
{
    const cv::Mat portrait = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_GRAYSCALE);
    std::vector<std::pair<const char*, cv::Mat>> pictures = {{"portrait", portrait}};
    if (portrait.empty())
        return pictures;
    cv::Mat mirrored, smaller, larger, faint, noisy = portrait.clone();
    cv::flip(portrait, mirrored, 1);
    cv::resize(portrait, smaller, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
    cv::resize(portrait, larger, cv::Size(), 1.5, 1.5, cv::INTER_LINEAR);
    portrait.convertTo(faint, CV_8U, 0.5, 64);
    cv::Mat grain(portrait.size(), CV_16SC1);
    cv::RNG(7).fill(grain, cv::RNG::NORMAL, 0, 8);
    cv::add(portrait, grain, noisy, cv::noArray(), CV_8U);
    pictures.insert(pictures.end(), {{"mirrored", mirrored}, {"three quarters the size", smaller},
                                     {"half as large again", larger}, {"faint", faint}, {"noisy", noisy}});
    for (double degrees : {-10.0, 10.0}) {
        cv::Mat turned;
        const cv::Point2f centre(portrait.cols / 2.0f, portrait.rows / 2.0f);
        cv::warpAffine(portrait, turned, cv::getRotationMatrix2D(centre, degrees, 1.0), portrait.size());
        pictures.push_back({degrees < 0 ? "turned clockwise" : "turned anticlockwise", turned});
    }
    return pictures;
}

cv::Point2d centre_of(const cv::Rect2d& box)
{
    return cv::Point2d(box.x + box.width / 2, box.y + box.height / 2);
}

class LandmarksMatchDlib : public ::testing::Test {
protected:
    face_landmarks landmarks;  // the installed model unless a test chooses another
};

}  // namespace

// Random predictors built with dlib's types and written by dlib::serialize, read by
// the detector's reader: they predict what dlib's code predicts with the same
// packed leaves, on every picture from every start box.
TEST_F(LandmarksMatchDlib, random_predictors_written_by_dlib_predict_as_dlib_does)
{
    const random_predictor predictors[] = {
        {"one split", 1, 1, 1, 2, false},
        {"deep trees", 2, 5, 5, 30, false},
        {"many stages", 12, 15, 3, 60, false},
        {"leaves of mixed sizes", 4, 20, 4, 50, true},
    };
    const auto pictures = test_pictures();
    ASSERT_FALSE(pictures[1].second.empty());
    unsigned seed = 1;
    for (const random_predictor& r : predictors) {
        const dlib::shape_predictor predictor = make_predictor(r, seed++);
        std::ostringstream written;
        dlib::serialize(predictor, written);
        const std::string path = testing::TempDir() + "random_predictor.dat";
        std::ofstream(path, std::ios::binary) << written.str();
        landmarks_use_model(&landmarks, path.c_str());
        ASSERT_TRUE(landmarks_ready(&landmarks)) << r.name;
        std::istringstream file(written.str());
        dlib_shape_model float_leaves;
        ASSERT_TRUE(read_dlib_shape_model(file, &float_leaves)) << r.name;
        dlib_shape_model packed = float_leaves;
        pack_leaves(&packed);
        for (const auto& [picture_name, picture] : pictures)
            for (const start_box& box : START_BOXES) {
                const std::string where = std::string(r.name) + ", " + picture_name + ", " + box.name;
                const cv::Rect start = start_in(picture, box);
                cv::Point2d ours[POINTS];
                ASSERT_TRUE(landmarks_predict(&landmarks, picture, start, ours)) << where;
                std::vector<cv::Point2d> theirs;
                dlib_unrounded_points(float_leaves, picture, dlib_rect(start), &theirs);
                expect_rounds_to_dlibs_call(theirs, predictor(dlib::cv_image<unsigned char>(picture), dlib_rect(start)),
                                            where);
                dlib_unrounded_points(packed, picture, dlib_rect(start), &theirs);
                EXPECT_LT(worst_distance(ours, theirs), SAME_POINT) << where;
            }
    }
}

// The installed model: with its leaves packed as the detector packs them dlib's code
// gives the detector's points; with its float leaves, the box placed from the
// points moves by less than the bounds below (landmark-agreement reports the
// same on the dev faces).
TEST_F(LandmarksMatchDlib, installed_model_differs_from_dlib_by_its_packing_only)
{
    const double CENTRE_WITHIN = 0.9, WIDTH_WITHIN = 1.5;
    std::ifstream file(landmarks_installed_model, std::ios::binary);
    dlib_shape_model float_leaves;
    ASSERT_TRUE(read_dlib_shape_model(file, &float_leaves)) << landmarks_installed_model;
    dlib_shape_model packed = float_leaves;
    pack_leaves(&packed);
    for (const auto& [name, picture] : portrait_pictures()) {
        ASSERT_FALSE(picture.empty()) << name;
        cv::Rect face;
        ASSERT_TRUE(dlib_largest_face(picture, &face)) << name;
        const cv::Rect start(face.x, face.y, face.width, face.width);  // square, as the predictor takes it
        cv::Point2d ours[POINTS];
        ASSERT_TRUE(landmarks_predict(&landmarks, picture, start, ours)) << name;
        std::vector<cv::Point2d> theirs;
        dlib_unrounded_points(packed, picture, dlib_rect(start), &theirs);
        EXPECT_LT(worst_distance(ours, theirs), SAME_POINT) << name;
        dlib_unrounded_points(float_leaves, picture, dlib_rect(start), &theirs);
        const cv::Rect2d placed = placed_box_of_points(std::vector<cv::Point2d>(ours, ours + POINTS));
        const cv::Rect2d dlibs = placed_box_of_points(theirs);
        EXPECT_LT(cv::norm(centre_of(placed) - centre_of(dlibs)), CENTRE_WITHIN) << name << ": " << placed << " against " << dlibs;
        EXPECT_LT(std::fabs(placed.width - dlibs.width), WIDTH_WITHIN) << name << ": " << placed << " against " << dlibs;
    }
}
