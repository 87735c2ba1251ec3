// The cascade searches behind the face detector: the full search of a frame, the
// narrow look around a face already found, and the improved LBP cascade's placing
// look. All boxes are in upright frame pixels (row 0 at the top).
#pragma once
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "face/face_box.h"

// One cascade file, loaded on first use.
struct cascade_slot {
    std::string file;
    bool tried;
    cv::CascadeClassifier classifier;
};

// The part of the frame a look searches: a copy of it scaled (and turned), with
// the way back to frame pixels.
struct scaled_region {
    cv::Mat image;
    double scale;          // its pixels per frame pixel
    cv::Matx23d to_frame;  // carries a point of it to the frame (continuous coordinates)
    double roll;           // faces rolled this far stand upright in it (0: not turned)
};

// The four cascades of one detector and the images its looks reuse from frame to frame.
struct face_cascades {
    cascade_slot frontal, profile, confirming, placing;
    bool placing_enabled = true;
    // The whole-frame looks made so far: turned copies, profile looks (one way
    // each), and the confirming cascade's looks.
    unsigned long turned_copies = 0, profile_looks = 0, confirmations = 0;
    // The whole-frame searches' work so far (cascades_search_some).
    unsigned long search_work = 0;
    // Scratch images, kept between frames so that a frame allocates nothing.
    cv::Mat mirror_image, shrunk, coarse_small, coarse_large;
    scaled_region whole, turned, confirm_near, follow_near, placing_near;
    face_cascades();  // the installed cascades, none loaded yet
};

// The finding cascade's file (null: the built-in alt2 cascade). A file that cannot
// be loaded is named once on stderr; searches then find nothing.
void cascades_use_finder(face_cascades* cascades, const char* path);
// Whether the finding cascade is loaded (loads it on first use).
bool cascades_ready(face_cascades* cascades);

// The parts of a whole-frame search, which a caller may run together or spread
// over frames: the frontal cascade on the frame as it is, and the profile
// cascade looking for heads turned away one way (as it was trained) or the other
// (on the mirror image).
constexpr unsigned SEARCH_UPRIGHT = 1, SEARCH_PROFILE = 2, SEARCH_PROFILE_MIRRORED = 4;
constexpr unsigned SEARCH_TURNED_AWAY = SEARCH_PROFILE | SEARCH_PROFILE_MIRRORED;

// The faces a whole-frame search seeks, as fractions of the frame's shorter side:
// 40 to 240 pixels wide in a 320x240 frame, in proportion in any other.
constexpr double SMALLEST_FACE = 1.0 / 6.0;
constexpr double LARGEST_FACE = 1.0;
// When the frontal cascade sees no face upright, a fresh search looks again on
// copies of the frame turned both ways by this much: the cascade knows faces
// rolled up to about 15 degrees, so a face rolled up to 40 degrees is found.
constexpr double TURNED_SEARCH_ROLL = 25.0 * CV_PI / 180.0;

// Every face of the whole frame from min_width to max_width pixels wide, frontal
// first. The frontal cascade knows faces rolled up to about 15 degrees; with
// SEARCH_UPRIGHT among `parts` it looks at the frame as it is, then, while it has
// found none, on copies of the frame turned by each of `rolls` (radians), which
// stand faces rolled that far upright, and the faces found there keep that roll.
// Turned faces (the profile cascade, the ways `parts` names) are looked for only
// when no frontal face is seen. With `known` faces (those already followed),
// boxes on a known face are left out. The whole search in one call.
void cascades_full_search(face_cascades* cascades, const cv::Mat& upright, int min_width, int max_width,
                          int min_neighbors, const std::vector<face_box>* known, unsigned parts,
                          const std::vector<double>& rolls, std::vector<face_box>* found);

// The same search cut into pieces that frames take in turn. Each stage (the
// frontal cascade upright, then on each turned copy, then the profile cascade
// each way) searches two bands of face sizes, each as a coarse pass, one piece
// per scale, then the usual look around each of its hits, then the confirming
// look at each box found, one piece per scale of each look. The larger faces'
// band of every frontal stage comes before the smaller faces' band of any.
// What carries from piece to piece lies in the pixels of the searched copies,
// which every frame of one size lays out alike; each piece looks at the picture
// of the frame that runs it.
enum class job_phase { coarse, dense, confirm };
struct search_job {
    unsigned parts = 0;
    std::vector<double> rolls;
    bool done = true;
    bool started = false;  // its first stage chosen
    // Faces just lost (frame pixels), looked around as hits of the upright look
    // before anything else: a face lost for a moment is most likely still near.
    std::vector<cv::Rect2d> near_lost;
    bool near_part = false;  // that look is under way
    // Where it stands: the stage (0 upright, 1 .. rolls the turned copies, then
    // the two profile looks) and its band (0 the larger faces, 1 the smaller),
    // the place of the two in the job's order, the phase, and the next piece of
    // that phase.
    size_t part = 0;
    size_t stage = 0;
    job_phase phase = job_phase::coarse;
    int band = 0, level = 0;
    size_t next = 0;  // the hit looked around, or the box confirmed
    int scale = 0;    // the scale of that look
    // What the stage has so far: the windows fired by the scan under way (its
    // coarse pass, or the look around a hit or box), its hits, the hits looked
    // around, the boxes seen there (these in the stage copy's pixels), and the
    // boxes waiting for the confirming look (frame pixels).
    std::vector<cv::Rect> fired, hits, looked, seen;
    std::vector<face_box> to_confirm;
    bool found_any = false;     // a face was found: the turned copies and the profile look no more
    bool frontal_seen = false;  // the frontal cascade saw a face, confirmed or not: no profile look
};

// Starts a search of the parts and rolls that cascades_full_search takes, first
// around `near_lost`, the upright boxes of faces just lost.
//   ensures: the job's earlier state is dropped; done only when it has nothing to search.
void search_job_start(search_job* job, unsigned parts, const std::vector<double>& rolls,
                      const std::vector<cv::Rect2d>& near_lost = {});

// Works on `job` on this frame, piece by piece (one scale of one scan each),
// each piece's work known before it runs, while that work fits in what is left
// of `budget` (0: no bound, the job runs to its end). Work is counted in the
// windows a scan visits, a window of the coarse pass as 1 and one of the looks
// where a face may be (around a hit, confirming a box) as the more it costs.
//   requires: `upright` is the same size on every frame of one job.
//   ensures:  the work done this call is returned and added to
//             cascades->search_work; it is at most `budget` when that is above 0
//             and at least every piece's work (SEARCH_PIECE_MOST); the faces
//             confirmed this call, none on a `known` one, are added to `found`;
//             job->done once nothing is left of it.
long cascades_search_some(face_cascades* cascades, const cv::Mat& upright, int min_width, int max_width,
                          int min_neighbors, const std::vector<face_box>* known, long budget, search_job* job,
                          std::vector<face_box>* found);

// No piece works more than this on a 4:3 frame: the coarse pass's largest scale
// (the smallest faces over the whole frame shrunk to 160 x 120, 71 x 51
// windows). A scale of the look around a hit has at most about 22 x 22 windows
// at 5, one of the confirming look 15 x 15 at 7. A wider frame's coarse scales have more.
constexpr long SEARCH_PIECE_MOST = 3621;

// The face nearest to `last` in a region around it, at NEAR_SMALLEST to
// NEAR_LARGEST times its width (face_cascades.cpp); frontal first, then turned. The region is turned by last's roll (none when it is
// 0), so a face rolled that far is seen upright. False when none is there.
bool cascades_follow(face_cascades* cascades, const cv::Mat& upright, const face_box& last, int min_neighbors,
                     face_box* found);

// The box the improved LBP cascade gives around a found face (the placement used
// when there is no landmark model); its average relation to the finding box when
// it sees nothing, or is switched off. Upright in the frame, around the face's centre.
cv::Rect2d cascades_placing_box(face_cascades* cascades, const cv::Mat& upright, const face_box& found);
void cascades_use_placing(face_cascades* cascades, bool enabled);
