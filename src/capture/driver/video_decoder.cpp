#include "video_decoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "capture/driver/picture_file.h"

// Packets read for one frame before the read gives up and tries again at the
// next: a long damaged stretch does not hold the reader in one read.
constexpr int PACKETS_PER_READ = 256;

struct decoded_video_source : frame_source {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    cv::Mat padded;  // the converter's output, reused between frames
    int stream = -1;
    int turn_degrees = 0;  // clockwise turn that sets a frame upright
    double fps = 0.0;
    bool draining = false;  // the file has ended: the decoder gives what it holds
    bool ended = false;
    int missed = 0;  // reads in a row that gave no frame

    ~decoded_video_source() override
    {
        sws_freeContext(converter);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    bool read_frame(cv::Mat* frame) override
    {
        if (!ended && next_frame() && convert(frame)) {
            missed = 0;
            return true;
        }
        // A source that gives nothing for about one second of frames has ended.
        missed++;
        if (missed >= std::max(1, int(std::lround(fps))))
            ended = true;
        return false;
    }
    double frames_per_second() const override { return fps; }
    bool at_end() const override { return ended; }

    // Decodes until a frame comes; false at the end, after an error, or after a
    // read's packets.
    bool next_frame()
    {
        for (int packets = 0; packets < PACKETS_PER_READ;) {
            const int received = avcodec_receive_frame(decoder, decoded);
            if (received == 0)
                return true;
            // At the end the reads give nothing until a second of frames has passed.
            if (received != AVERROR(EAGAIN) || draining)
                return false;
            if (av_read_frame(format, packet) < 0) {
                draining = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                packets++;
                avcodec_send_packet(decoder, packet);  // a damaged packet is skipped
            }
            av_packet_unref(packet);
        }
        return false;
    }

    // The decoded frame as 8-bit BGR of its own size, turned upright; false for
    // a frame past the bound or one the converter cannot take.
    bool convert(cv::Mat* frame)
    {
        const int width = decoded->width, height = decoded->height;
        if (width <= 0 || height <= 0 || source_size_too_large(width, height))
            return false;
        converter = sws_getCachedContext(converter, width, height, AVPixelFormat(decoded->format), width, height,
                                         AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (converter == nullptr)
            return false;
        // The converter's vector code writes past a row's end: its rows are padded
        // to 64 bytes, with a spare row below the last.
        const int stride = (width * 3 + 63) / 64 * 64;
        padded.create(height + 1, stride, CV_8UC1);
        uint8_t* planes[4] = {padded.data, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(converter, decoded->data, decoded->linesize, 0, height, planes, strides);
        av_frame_unref(decoded);
        const cv::Mat bgr(height, width, CV_8UC3, padded.data, size_t(stride));
        if (turn_degrees == 90)
            cv::rotate(bgr, *frame, cv::ROTATE_90_CLOCKWISE);
        else if (turn_degrees == 180)
            cv::rotate(bgr, *frame, cv::ROTATE_180);
        else if (turn_degrees == 270)
            cv::rotate(bgr, *frame, cv::ROTATE_90_COUNTERCLOCKWISE);
        else
            bgr.copyTo(*frame);
        return true;
    }
};

// The clockwise turn (0, 90, 180 or 270) that the stream's display matrix asks for.
static int upright_turn(const AVStream* stream)
{
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr)
        return 0;
    // av_display_rotation_get gives the counter-clockwise angle of the content.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(angle))
        return 0;
    const int degrees = ((int(std::lround(angle / 90.0)) * 90) % 360 + 360) % 360;
    return degrees;
}

static double stream_rate(AVFormatContext* format, AVStream* stream)
{
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0)
        return 0.0;
    return av_q2d(rate);
}

std::unique_ptr<frame_source> open_decoded_video(const std::string& name, double default_fps, int64_t* declared_width,
                                                 int64_t* declared_height)
{
    auto video = std::make_unique<decoded_video_source>();
    if (avformat_open_input(&video->format, name.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(video->format, nullptr) < 0)
        return nullptr;
    const AVCodec* codec = nullptr;
    video->stream = av_find_best_stream(video->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video->stream < 0 || codec == nullptr)
        return nullptr;
    AVStream* stream = video->format->streams[video->stream];
    video->decoder = avcodec_alloc_context3(codec);
    if (video->decoder == nullptr || avcodec_parameters_to_context(video->decoder, stream->codecpar) < 0)
        return nullptr;
    // FFmpeg's own threads, as many as it judges the machine has, as OpenCV's
    // reader asked for: a large video keeps its rate.
    video->decoder->thread_count = 0;
    if (avcodec_open2(video->decoder, codec, nullptr) < 0)
        return nullptr;
    video->packet = av_packet_alloc();
    video->decoded = av_frame_alloc();
    if (video->packet == nullptr || video->decoded == nullptr)
        return nullptr;
    video->turn_degrees = upright_turn(stream);
    const double fps = stream_rate(video->format, stream);
    video->fps = (fps > 0.0 && fps < 1000.0) ? fps : default_fps;
    *declared_width = stream->codecpar->width;
    *declared_height = stream->codecpar->height;
    return video;
}
