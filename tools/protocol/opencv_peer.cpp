/*
 * Runs two Haar cascades in turn: faces on the whole equalised grey frame, then smiles within the
 * largest face. opencv_peer_load must succeed before the other calls, which use the cascades it
 * fills. The face search is shared by opencv_peer_faces and opencv_peer_verdict, so both find the
 * same faces in the same grey picture.
 */
#include "protocol/opencv_peer.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

static const double FACE_SCALE = 1.1, SMILE_SCALE = 1.7;
static const int FACE_NEIGHBOURS = 3, SMILE_NEIGHBOURS = 22;
static const int SMALLEST_FACE = 40, SMALLEST_SMILE = 25;

// Written out by hand from the constants above, so a change to one of them must be made here too.
const char* const OPENCV_PEER_CONFIGURATION =
    "haarcascade_frontalface_alt2 at scale 1.1, 3 neighbours, smallest 40x40, on the equalised grey frame; "
    "haarcascade_smile on the largest face's lower half at 1.7, 22 neighbours, smallest 25x25";

static bool load_quietly(cv::CascadeClassifier* cascade, const std::string& file, const char* program)
{
    cv::utils::logging::LogLevel level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    bool loaded = false;
    // A failed load may come back as false or as an exception; both end in the same message.
    try {
        loaded = cascade->load(file);
    } catch (const cv::Exception&) {
        loaded = false;
    }
    cv::utils::logging::setLogLevel(level);
    if (!loaded)
        std::fprintf(stderr, "%s: cannot load cascade %s\n", program, file.c_str());
    return loaded;
}

bool opencv_peer_load(opencv_peer* peer, const char* cascade_dir, const char* program)
{
    std::string dir = cascade_dir;
    // && stops at the first failure, so the smile cascade is not tried and only one line is
    // printed.
    return load_quietly(&peer->face, dir + "/haarcascade_frontalface_alt2.xml", program) &&
           load_quietly(&peer->smile, dir + "/haarcascade_smile.xml", program);
}

static void find_faces_equalised(opencv_peer* peer, const cv::Mat& equalised, std::vector<cv::Rect>* faces)
{
    // Expects a frame already equalised, so that no caller equalises twice.
    peer->face.detectMultiScale(equalised, *faces, FACE_SCALE, FACE_NEIGHBOURS, 0,
                                cv::Size(SMALLEST_FACE, SMALLEST_FACE));
}

void opencv_peer_faces(opencv_peer* peer, const cv::Mat& grey, std::vector<cv::Rect>* faces)
{
    cv::Mat equalised;
    cv::equalizeHist(grey, equalised);
    find_faces_equalised(peer, equalised, faces);
}

peer_verdict opencv_peer_verdict(opencv_peer* peer, const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> faces;
    find_faces_equalised(peer, grey, &faces);
    if (faces.empty())
        return PEER_NO_FACE;
    // Needs at least one face, hence the return above. Of equally large faces the first is taken.
    cv::Rect face = *std::max_element(faces.begin(), faces.end(),
                                      [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    // Subtracting the half keeps an odd height whole: a face 81 high gives a part starting 40 down
    // and 41 high, ending at the face's lower edge.
    cv::Rect lower(face.x, face.y + face.height / 2, face.width, face.height - face.height / 2);
    std::vector<cv::Rect> smiles;
    // grey(lower) is a view into the equalised frame, so the contrast is that of the whole
    // picture, not of the face alone.
    peer->smile.detectMultiScale(grey(lower), smiles, SMILE_SCALE, SMILE_NEIGHBOURS, 0,
                                 cv::Size(SMALLEST_SMILE, SMALLEST_SMILE));
    return smiles.empty() ? PEER_NEUTRAL : PEER_SMILE;
}
