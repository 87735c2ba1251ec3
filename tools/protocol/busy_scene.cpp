#include "protocol/busy_scene.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "protocol/webcam_frames.h"

const char* const BUSY_SHOT_NAMES[BUSY_SHOT_KINDS] = {"one person", "several", "empty but changing",
                                                      "entering tilted"};
const char* const BUSY_ENTRANCE_NAMES[BUSY_ENTRANCES] = {"with a cut", "from the side", "tilted",
                                                          "into a moving picture"};

// The head cut out of the portrait: hair and face, within this rectangle.
static const cv::Rect HEAD_CUT(55, 0, 160, 200);
// The background a shot pans over is this much larger than the frame.
static const int CANVAS_WIDTH = 2 * BUSY_WIDTH, CANVAS_HEIGHT = 2 * BUSY_HEIGHT;
// Shots last 2-5 s; a walk into or out of view takes 0.5-1 s.
static const int SHOT_SHORTEST = 2 * BUSY_FPS, SHOT_LONGEST = 5 * BUSY_FPS;

namespace {

// The head as a picture with its own soft-edged alpha, once facing the camera
// and once from behind (the face covered with hair).
struct head_pictures {
    cv::Mat front, back, alpha;
    cv::Point2d face;  // the face centre in the cut's pixels
};

// One person in a shot: where they stand, how they look, when they come and go.
struct person {
    double x, y;       // face centre when standing, frame pixels
    double scale;      // against the portrait
    bool mirrored;
    double contrast, brightness;
    double roll;       // degrees, counter-clockwise
    double squeeze;    // width left by a turn away: 1 facing the camera
    bool from_behind;
    int arrive;        // shot frame at which they start walking in (or appear, when walk_in is 0)
    int walk_in;       // frames the walk into view takes
    int enter_side;    // -1 from the left, +1 from the right
    int leave;         // shot frame at which they start walking out; past the shot: they stay
    int walk_out;
    int leave_side;
    double drift;      // pixels a frame the turned away cross the picture by
    bool webcam;       // moves by the webcam walk (the one-person shots)
    walk_axis sway[3]; // x, y, roll when not on the webcam walk
    bool was_frontal = false;
};

struct shot {
    busy_shot_kind kind;
    cv::Mat canvas;
    cv::Point2d pan, pan_velocity;
    std::vector<person> people;
    webcam_walk walk;
};

head_pictures cut_head(const cv::Mat& portrait)
{
    head_pictures head;
    head.front = portrait(HEAD_CUT).clone();
    head.face = cv::Point2d(BUSY_FACE_CENTRE_X - HEAD_CUT.x, BUSY_FACE_CENTRE_Y - HEAD_CUT.y);
    // Hair, face and collar: GrabCut from an ellipse about the head and the collar
    // below it, the face itself sure, the portrait's wall left out; edges softened.
    cv::Mat mask(HEAD_CUT.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    cv::ellipse(mask, cv::Point(133 - HEAD_CUT.x, 84), cv::Size(66, 84), 0, 0, 360, cv::Scalar(cv::GC_PR_FGD),
                cv::FILLED);
    cv::rectangle(mask, cv::Rect(100 - HEAD_CUT.x, 150, 68, 50), cv::Scalar(cv::GC_PR_FGD), cv::FILLED);
    cv::ellipse(mask, head.face, cv::Size(30, 40), 0, 0, 360, cv::Scalar(cv::GC_FGD), cv::FILLED);
    cv::Mat background_model, foreground_model;
    cv::grabCut(head.front, mask, cv::Rect(), background_model, foreground_model, 3, cv::GC_INIT_WITH_MASK);
    head.alpha = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    cv::GaussianBlur(head.alpha, head.alpha, cv::Size(5, 5), 0);
    // From behind: the hair of the crown stretched over the face and blurred a little.
    cv::Mat hair;
    cv::resize(portrait(cv::Rect(95, 22, 76, 22)), hair, cv::Size(104, 124), 0, 0, cv::INTER_LINEAR);
    cv::GaussianBlur(hair, hair, cv::Size(7, 7), 0);
    head.back = head.front.clone();
    cv::Mat cover = cv::Mat::zeros(HEAD_CUT.size(), CV_8UC1);
    cv::ellipse(cover, cv::Point(78, 100), cv::Size(50, 62), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    cv::GaussianBlur(cover, cover, cv::Size(15, 15), 0);
    cv::Rect place(78 - 52, 100 - 62, 104, 124);
    cv::Mat region = head.back(place);
    for (int y = 0; y < place.height; y++)
        for (int x = 0; x < place.width; x++) {
            float a = cover.at<uint8_t>(place.y + y, place.x + x) / 255.0f;
            cv::Vec3b& out = region.at<cv::Vec3b>(y, x);
            out = cv::Vec3b(cv::Vec3f(out) * (1.0f - a) + cv::Vec3f(hair.at<cv::Vec3b>(y, x)) * a);
        }
    return head;
}

// Smooth colour noise at two scales with a few flat panels on top: a wall with things on it.
cv::Mat texture_canvas(cv::RNG* rng)
{
    cv::Mat coarse(6, 8, CV_8UC3), fine(24, 32, CV_8UC3), canvas, detail;
    rng->fill(coarse, cv::RNG::UNIFORM, 30, 230);
    rng->fill(fine, cv::RNG::UNIFORM, 0, 255);
    cv::resize(coarse, canvas, cv::Size(CANVAS_WIDTH, CANVAS_HEIGHT), 0, 0, cv::INTER_CUBIC);
    cv::resize(fine, detail, canvas.size(), 0, 0, cv::INTER_LINEAR);
    cv::addWeighted(canvas, 0.75, detail, 0.25, 0, canvas);
    int panels = rng->uniform(4, 10);
    for (int i = 0; i < panels; i++) {
        cv::Point corner(rng->uniform(0, CANVAS_WIDTH), rng->uniform(0, CANVAS_HEIGHT));
        cv::Size size(rng->uniform(20, 160), rng->uniform(10, 120));
        cv::Scalar colour(rng->uniform(0, 255), rng->uniform(0, 255), rng->uniform(0, 255));
        cv::rectangle(canvas, cv::Rect(corner, size), colour, cv::FILLED);
        if (rng->uniform(0, 2))
            for (int x = corner.x; x < corner.x + size.width; x += rng->uniform(6, 14))
                cv::line(canvas, cv::Point(x, corner.y), cv::Point(x, corner.y + size.height), colour * 0.6, 2);
    }
    return canvas;
}

// The portrait's own background, the person left out: its left and right strips
// side by side, enlarged, sometimes mirrored.
cv::Mat portrait_canvas(const cv::Mat& portrait, cv::RNG* rng)
{
    cv::Mat strips, canvas;
    cv::hconcat(portrait(cv::Rect(0, 0, 60, BUSY_HEIGHT)), portrait(cv::Rect(215, 0, 105, BUSY_HEIGHT)), strips);
    cv::resize(strips, canvas, cv::Size(CANVAS_WIDTH, CANVAS_HEIGHT), 0, 0, cv::INTER_LINEAR);
    if (rng->uniform(0, 2))
        cv::flip(canvas, canvas, 1);
    return canvas;
}

// A gradient between two colours at some angle, with soft blobs and grain.
cv::Mat gradient_canvas(cv::RNG* rng)
{
    cv::Vec3f from(float(rng->uniform(0, 255)), float(rng->uniform(0, 255)), float(rng->uniform(0, 255)));
    cv::Vec3f to(float(rng->uniform(0, 255)), float(rng->uniform(0, 255)), float(rng->uniform(0, 255)));
    double angle = rng->uniform(0.0, CV_PI);
    double dx = std::cos(angle), dy = std::sin(angle);
    double reach = std::fabs(dx) * CANVAS_WIDTH + std::fabs(dy) * CANVAS_HEIGHT;
    double start = std::min(0.0, dx * CANVAS_WIDTH) + std::min(0.0, dy * CANVAS_HEIGHT);
    cv::Mat canvas(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3);
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++) {
            float t = float((x * dx + y * dy - start) / reach);
            canvas.at<cv::Vec3b>(y, x) = cv::Vec3b(from * (1.0f - t) + to * t);
        }
    int blobs = rng->uniform(2, 6);
    for (int i = 0; i < blobs; i++) {
        cv::Mat blob = cv::Mat::zeros(canvas.size(), CV_8UC3);
        cv::circle(blob, cv::Point(rng->uniform(0, CANVAS_WIDTH), rng->uniform(0, CANVAS_HEIGHT)),
                   rng->uniform(20, 90), cv::Scalar(rng->uniform(0, 255), rng->uniform(0, 255), rng->uniform(0, 255)),
                   cv::FILLED);
        cv::GaussianBlur(blob, blob, cv::Size(0, 0), 15);
        cv::addWeighted(canvas, 1.0, blob, 0.5, 0, canvas);
    }
    cv::Mat signed_canvas, grain(canvas.size(), CV_16SC3);
    canvas.convertTo(signed_canvas, CV_16SC3);
    rng->fill(grain, cv::RNG::NORMAL, 0, 8);
    signed_canvas += grain;
    signed_canvas.convertTo(canvas, CV_8UC3);
    return canvas;
}

cv::Mat any_canvas(const cv::Mat& portrait, cv::RNG* rng)
{
    switch (rng->uniform(0, 3)) {
    case 0: return texture_canvas(rng);
    case 1: return portrait_canvas(portrait, rng);
    default: return gradient_canvas(rng);
    }
}

// A person facing the camera, standing at (x, y) with the face `scale` times the portrait's.
person standing(cv::RNG* rng, double x, double y, double scale)
{
    person p;
    p.x = x;
    p.y = y;
    p.scale = scale;
    p.mirrored = rng->uniform(0, 2) == 1;
    p.contrast = rng->uniform(0.7, 1.25);
    p.brightness = rng->uniform(-35.0, 35.0);
    p.roll = 0;
    p.squeeze = 1;
    p.from_behind = false;
    p.arrive = 0;
    p.walk_in = 0;
    p.enter_side = rng->uniform(0, 2) ? 1 : -1;
    p.leave = 1 << 20;
    p.walk_out = 0;
    p.leave_side = rng->uniform(0, 2) ? 1 : -1;
    p.drift = 0;
    p.webcam = false;
    for (walk_axis& axis : p.sway)
        axis = {rng->uniform(-0.5, 0.5), 0.0};
    return p;
}

// Someone who is not a face to find: seen from behind, or turned well away.
person turned_away(cv::RNG* rng, double x, double y, double scale)
{
    person p = standing(rng, x, y, scale);
    p.from_behind = rng->uniform(0, 2) == 1;
    p.squeeze = p.from_behind ? rng->uniform(0.85, 1.0) : rng->uniform(0.2, 0.4);
    p.drift = rng->uniform(-1.5, 1.5);
    return p;
}

void walks_in(person* p, cv::RNG* rng, int at)
{
    p->arrive = at;
    p->walk_in = rng->uniform(15, 31);
}

void walks_out(person* p, cv::RNG* rng, int shot_frames)
{
    p->walk_out = rng->uniform(15, 31);
    p->leave = shot_frames - p->walk_out - rng->uniform(5, 20);
    // Someone who walked in stays a while before leaving.
    p->leave = std::max(p->leave, p->arrive + p->walk_in + 20);
}

shot plan_shot(busy_shot_kind kind, int frames, const cv::Mat& portrait, cv::RNG* rng, int index)
{
    shot s;
    s.kind = kind;
    s.canvas = any_canvas(portrait, rng);
    s.pan = cv::Point2d(rng->uniform(0, CANVAS_WIDTH - BUSY_WIDTH), rng->uniform(0, CANVAS_HEIGHT - BUSY_HEIGHT));
    // The camera holds still or nearly, except in the empty shots, which pan.
    s.pan_velocity = cv::Point2d(rng->uniform(-0.2, 0.2), rng->uniform(-0.1, 0.1));
    webcam_walk_start(&s.walk, rng->next());
    switch (kind) {
    case SHOT_ONE_PERSON: {
        double scale = rng->uniform(0.75, 1.35);
        person p = standing(rng, BUSY_WIDTH / 2 + rng->uniform(-40.0, 40.0), rng->uniform(100.0, 130.0), scale);
        p.webcam = true;
        // In view from the cut, or (more often) walking in; now and then leaving before the next.
        if (rng->uniform(0, 3) != 0)
            walks_in(&p, rng, rng->uniform(5, 25));
        if (rng->uniform(0, 3) == 0)
            walks_out(&p, rng, frames);
        s.people.push_back(p);
        break;
    }
    case SHOT_SEVERAL: {
        int count = 2 + index % 2;
        double slot = double(BUSY_WIDTH) / count;
        for (int i = 0; i < count; i++) {
            double scale = count == 3 ? rng->uniform(0.55, 0.7) : rng->uniform(0.62, 0.9);
            person p = standing(rng, slot * (i + 0.5) + rng->uniform(-6.0, 6.0), rng->uniform(95.0, 140.0), scale);
            s.people.push_back(p);
        }
        // The one at an end walks in (a third of the time rolled) or out, now
        // and then both; in a threesome the one in the middle may be turned away.
        bool first = rng->uniform(0, 2) == 1;
        person& end = first ? s.people.front() : s.people.back();
        int way = rng->uniform(0, 4);
        if (way == 0 || way == 3) {
            walks_in(&end, rng, rng->uniform(10, 40));
            end.enter_side = first ? -1 : 1;
            if (rng->uniform(0, 3) == 0)
                end.roll = rng->uniform(15.0, 30.0) * (first ? 1 : -1);
        }
        if (way >= 2) {
            walks_out(&end, rng, frames);
            end.leave_side = first ? -1 : 1;
        }
        if (count == 3 && rng->uniform(0, 2)) {
            person& middle = s.people[1];
            middle.squeeze = rng->uniform(0.25, 0.4);
            middle.from_behind = rng->uniform(0, 2) == 1;
            if (middle.from_behind)
                middle.squeeze = 1;
        }
        break;
    }
    case SHOT_EMPTY_CHANGING: {
        double speed = rng->uniform(1.5, 4.0), angle = rng->uniform(0.0, 2 * CV_PI);
        s.pan_velocity = cv::Point2d(std::cos(angle) * speed, std::sin(angle) * speed * 0.5);
        int count = rng->uniform(0, 3);
        for (int i = 0; i < count; i++)
            s.people.push_back(turned_away(rng, rng->uniform(60.0, 260.0), rng->uniform(90.0, 140.0),
                                           rng->uniform(0.6, 1.2)));
        // Mostly someone facing the camera walks in near the end, while the picture still moves.
        if (rng->uniform(0, 4) != 0) {
            person p = standing(rng, BUSY_WIDTH / 2 + rng->uniform(-50.0, 50.0), rng->uniform(100.0, 130.0),
                                rng->uniform(0.6, 1.1));
            walks_in(&p, rng, frames - 30 - rng->uniform(15, 30));
            s.people.push_back(p);
        }
        break;
    }
    case SHOT_ENTERING_TILTED: {
        double roll = rng->uniform(15.0, 35.0) * (rng->uniform(0, 2) ? 1 : -1);
        person p = standing(rng, BUSY_WIDTH / 2 + rng->uniform(-50.0, 50.0), rng->uniform(105.0, 130.0),
                            rng->uniform(0.7, 1.1));
        p.roll = roll;
        int at = rng->uniform(15, 46);
        if (rng->uniform(0, 2))
            walks_in(&p, rng, at);
        else
            p.arrive = at;  // steps into view at once
        // Sometimes someone upright is there already, off to one side.
        if (rng->uniform(0, 3) == 0) {
            double side = p.x < BUSY_WIDTH / 2 ? 1 : -1;
            p.x = BUSY_WIDTH / 2 - side * 75;
            p.scale = std::min(p.scale, 0.8);
            s.people.push_back(standing(rng, BUSY_WIDTH / 2 + side * 80, rng->uniform(100.0, 130.0), 0.65));
        }
        s.people.push_back(p);
        break;
    }
    default:
        break;
    }
    return s;
}

// Where a person's face centre is along a walk from off the side to where they stand.
double off_side_x(const person& p, int side)
{
    double half = 0.5 * HEAD_CUT.width * p.scale + 2;
    return side < 0 ? -half : BUSY_WIDTH + half;
}


// Where a person is in one frame of the shot, and what the label makes of them.
struct placed {
    bool drawn;
    bool frontal;
    cv::Matx33d transform;  // cut pixels to frame pixels
    busy_face face;
};

placed place_person(person* p, const head_pictures& head, int t, const webcam_pose& pose, cv::RNG* rng)
{
    double x = p->x + p->drift * t, y = p->y, scale = p->scale, roll = p->roll;
    if (p->webcam) {
        x += pose.shift_x;
        y += pose.shift_y;
        scale *= pose.scale;
        roll += pose.turn_degrees;
    } else {
        for (walk_axis& axis : p->sway)
            walk_axis_step(&axis, rng, 0.01, 0.9);
        x += 8 * p->sway[0].position;
        y += 5 * p->sway[1].position;
        roll += 3 * p->sway[2].position;
    }
    if (p->walk_in > 0 && t < p->arrive + p->walk_in) {
        double k = double(t - p->arrive + 1) / p->walk_in;
        x = off_side_x(*p, p->enter_side) * (1 - k) + x * k;
    }
    if (t >= p->leave) {
        double k = double(t - p->leave + 1) / p->walk_out;
        x = x * (1 - k) + off_side_x(*p, p->leave_side) * k;
    }
    // Cut pixels about the face centre, mirrored, squeezed by the turn (the far
    // side a little smaller), then scaled, rolled and placed.
    double lean = (1 - p->squeeze) * 0.003;
    double c = std::cos(roll * CV_PI / 180) * scale, s = std::sin(roll * CV_PI / 180) * scale;
    cv::Matx33d to_face(1, 0, -head.face.x, 0, 1, -head.face.y, 0, 0, 1);
    cv::Matx33d mirror(p->mirrored ? -1 : 1, 0, 0, 0, 1, 0, 0, 0, 1);
    cv::Matx33d turn(p->squeeze, 0, 0, 0, 1, 0, lean, 0, 1);
    cv::Matx33d place(c, s, x, -s, c, y, 0, 0, 1);

    placed where;
    where.transform = place * turn * mirror * to_face;
    where.drawn = t >= p->arrive && t < p->leave + p->walk_out;
    double width = BUSY_FACE_WIDTH * scale * p->squeeze;
    where.face.box = cv::Rect2d(x - width / 2, y - width / 2, width, width);
    where.face.roll_degrees = roll;
    where.face.entered = false;
    where.face.entrance = ENTER_CUT;
    // Frontal and wholly in view, the square turned with the face.
    double reach = width / 2 * (std::fabs(std::cos(roll * CV_PI / 180)) + std::fabs(std::sin(roll * CV_PI / 180)));
    where.frontal = where.drawn && !p->from_behind && p->squeeze >= BUSY_FRONTAL_SQUEEZE && x - reach >= 0 &&
                    x + reach <= BUSY_WIDTH && y - reach >= 0 && y + reach <= BUSY_HEIGHT;
    return where;
}

// Pastes the head under `transform`, its contrast and brightness changed, over the frame.
bool draw_person(cv::Mat* frame, const person& p, const head_pictures& head, const cv::Matx33d& transform)
{
    std::vector<cv::Point2d> corners = {{0, 0}, {double(HEAD_CUT.width), 0},
                                        {double(HEAD_CUT.width), double(HEAD_CUT.height)},
                                        {0, double(HEAD_CUT.height)}},
                             placed_corners;
    cv::perspectiveTransform(corners, placed_corners, cv::Mat(transform));
    cv::Rect area = cv::boundingRect(std::vector<cv::Point2f>(placed_corners.begin(), placed_corners.end())) &
                    cv::Rect(0, 0, frame->cols, frame->rows);
    if (area.empty())
        return false;
    cv::Matx33d shifted = cv::Matx33d(1, 0, -area.x, 0, 1, -area.y, 0, 0, 1) * transform;
    cv::Mat picture, alpha;
    cv::warpPerspective(p.from_behind ? head.back : head.front, picture, cv::Mat(shifted), area.size(),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpPerspective(head.alpha, alpha, cv::Mat(shifted), area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    picture.convertTo(picture, -1, p.contrast, (1 - p.contrast) * 128 + p.brightness);
    cv::Mat region = (*frame)(area);
    for (int y = 0; y < area.height; y++) {
        const uint8_t* a = alpha.ptr<uint8_t>(y);
        const cv::Vec3b* from = picture.ptr<cv::Vec3b>(y);
        cv::Vec3b* to = region.ptr<cv::Vec3b>(y);
        for (int x = 0; x < area.width; x++) {
            if (a[x] == 0)
                continue;
            for (int k = 0; k < 3; k++)
                to[x][k] = uint8_t((from[x][k] * a[x] + to[x][k] * (255 - a[x]) + 127) / 255);
        }
    }
    return true;
}

// The camera's window on the shot's background, panned on by a frame and bounced off its edges.
cv::Mat background(shot* s)
{
    cv::Point2d limit(CANVAS_WIDTH - BUSY_WIDTH, CANVAS_HEIGHT - BUSY_HEIGHT);
    s->pan += s->pan_velocity;
    if (s->pan.x < 0 || s->pan.x > limit.x) {
        s->pan_velocity.x = -s->pan_velocity.x;
        s->pan.x = std::min(std::max(s->pan.x, 0.0), limit.x);
    }
    if (s->pan.y < 0 || s->pan.y > limit.y) {
        s->pan_velocity.y = -s->pan_velocity.y;
        s->pan.y = std::min(std::max(s->pan.y, 0.0), limit.y);
    }
    return s->canvas(cv::Rect(int(s->pan.x), int(s->pan.y), BUSY_WIDTH, BUSY_HEIGHT)).clone();
}

}  // namespace

std::vector<busy_frame> make_busy_scene(const cv::Mat& portrait_bgr, uint64_t seed, int frames)
{
    cv::RNG rng(seed);
    head_pictures head = cut_head(portrait_bgr);
    std::vector<busy_frame> scene;
    scene.reserve(size_t(std::max(frames, 0)));
    busy_shot_kind order[BUSY_SHOT_KINDS] = {SHOT_ONE_PERSON, SHOT_SEVERAL, SHOT_EMPTY_CHANGING, SHOT_ENTERING_TILTED};
    int several = 0;
    for (int index = 0; int(scene.size()) < frames; index++) {
        // Every kind once in each run of four shots, in an order of their own.
        if (index % BUSY_SHOT_KINDS == 0)
            for (int i = BUSY_SHOT_KINDS - 1; i > 0; i--)
                std::swap(order[i], order[rng.uniform(0, i + 1)]);
        busy_shot_kind kind = order[index % BUSY_SHOT_KINDS];
        int length = std::min(rng.uniform(SHOT_SHORTEST, SHOT_LONGEST + 1), frames - int(scene.size()));
        shot s = plan_shot(kind, length, portrait_bgr, &rng, kind == SHOT_SEVERAL ? several++ : 0);
        // The smaller people stand behind the larger.
        std::stable_sort(s.people.begin(), s.people.end(),
                         [](const person& a, const person& b) { return a.scale < b.scale; });
        for (int t = 0; t < length; t++) {
            webcam_pose pose = webcam_walk_step(&s.walk);
            busy_frame frame;
            frame.bgr = background(&s);
            frame.label = {index, kind, {}, 0, 0, 0};
            for (person& p : s.people) {
                placed where = place_person(&p, head, t, pose, &rng);
                bool drawn = where.drawn && draw_person(&frame.bgr, p, head, where.transform);
                if (where.frontal) {
                    where.face.entered = t == 0 || !p.was_frontal;
                    where.face.entrance = std::fabs(p.roll) >= 15            ? ENTER_TILTED
                                          : t == 0                           ? ENTER_CUT
                                          : kind == SHOT_EMPTY_CHANGING      ? ENTER_INTO_CHANGING
                                                                             : ENTER_SIDE;
                    frame.label.entered += where.face.entered;
                    frame.label.faces.push_back(where.face);
                } else if (drawn && (p.from_behind || p.squeeze < BUSY_FRONTAL_SQUEEZE)) {
                    frame.label.turned_away++;
                } else if (drawn) {
                    frame.label.partly_in_view++;
                }
                p.was_frontal = where.frontal;
            }
            webcam_camera_effects(&frame.bgr, pose, &s.walk.noise_rng);
            scene.push_back(std::move(frame));
        }
    }
    return scene;
}

std::vector<cv::Mat> make_empty_room(const cv::Mat& portrait_bgr, uint64_t seed, int frames)
{
    cv::RNG rng(seed);
    cv::Mat canvas = any_canvas(portrait_bgr, &rng);
    cv::Mat room = canvas(cv::Rect(rng.uniform(0, CANVAS_WIDTH - BUSY_WIDTH), rng.uniform(0, CANVAS_HEIGHT - BUSY_HEIGHT),
                                   BUSY_WIDTH, BUSY_HEIGHT));
    webcam_pose still = {0, 0, 1, 0, 1, 0, cv::Point2d(0, 0)};
    std::vector<cv::Mat> clip;
    for (int i = 0; i < frames; i++) {
        cv::Mat frame = room.clone();
        webcam_camera_effects(&frame, still, &rng);
        clip.push_back(frame);
    }
    return clip;
}
