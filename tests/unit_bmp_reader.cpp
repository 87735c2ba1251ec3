/*
 * Lays out BMP files byte by byte in memory, hands them to the reader and compares the pixels and
 * the stderr text with what the same description predicts. A bmp_file says what a file holds,
 * build_bmp turns it into bytes, read_all or read_exact decodes them while stderr is captured, and
 * expect_picture judges the result. Expected colours run bottom row first throughout, so one list
 * serves several depths and header kinds. Error tests start from a file that reads well and then
 * patch, cut or enlarge it. Stderr is captured for the whole process, so one capture has to end
 * before the next begins.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "capture/driver/picture_file.h"
#include "platform/files/bmp_reader.h"

// Fields of the BMP headers, as byte offsets in the file.
const size_t at_offset = 10, at_header_size = 14, at_width = 18, at_height = 22, at_planes = 26,
             at_bit_count = 28, at_compression = 30, at_colours_used = 46;

// Stores the low 16 bits of v, low byte first, whatever the machine's own byte order. The vector
// must already reach at + 1, since nothing here grows it. For example 0x5089 at offset 0 puts down
// 0x89, 0x50, the first two bytes of a PNG file.
static void put_u16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The 32-bit counterpart of put_u16, also low byte first and without a bounds check. Negative
// numbers come in as uint32_t, so a height of -3 is stored as FD FF FF FF.
static void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

// What a test BMP file holds; build_bmp lays it out as a writer would.
struct bmp_file {
    // The size chooses the layout in build_bmp: 12 gives 16-bit width and height, anything else
    // 32-bit ones, and the compression and colour count fields are written from 40 up.
    uint32_t header_size = 40;
    int32_t width = 1;
    int32_t height = 1;  // negative: top-down
    int bit_count = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    std::vector<uint32_t> masks;    // red, green, blue (alpha from V3 on); after a 40-byte header, inside a V2 to V5 one
    // Copied into the file as it stands, so whoever fills it supplies the row padding, the row
    // order or the RLE stream.
    std::vector<uint8_t> pixel_data;
};

// Puts the headers, masks, palette and pixels one after another in a zeroed buffer, so a field not
// written here reads as 0. For the 11 x 3 picture at 8 bits with a 40-byte header and six colours,
// the palette starts at 54, the pixels at 54 + 6 * 4 = 78, and the file ends at 78 + 3 * 12 = 114.
static std::vector<uint8_t> build_bmp(const bmp_file& f)
{
    // Masks take room of their own only behind a 40-byte header, where they push the palette back
    // by 12 bytes. In the 52-byte and longer headers they are already counted in header_size.
    size_t mask_bytes = (f.header_size == 40 && !f.masks.empty()) ? 12 : 0;
    // Palette entries are three bytes after a core header and four after the others, where the
    // fourth byte stays 0.
    size_t entry = f.header_size == 12 ? 3 : 4;
    size_t palette_at = 14 + f.header_size + mask_bytes;
    size_t offset = palette_at + f.palette.size() * entry;
    std::vector<uint8_t> b(offset + f.pixel_data.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b, 2, uint32_t(b.size()));
    put_u32(b, at_offset, uint32_t(offset));
    put_u32(b, at_header_size, f.header_size);
    // A core header ends at byte 26, so its fields are narrower and closer together than the at_
    // offsets say. Width and height are cut to 16 bits here, which leaves no way to store a
    // negative, top-down height.
    if (f.header_size == 12) {
        put_u16(b, 18, uint32_t(f.width));
        put_u16(b, 20, uint32_t(f.height));
        put_u16(b, 22, 1);
        put_u16(b, 24, uint32_t(f.bit_count));
    } else {
        put_u32(b, at_width, uint32_t(f.width));
        put_u32(b, at_height, uint32_t(f.height));
        put_u16(b, at_planes, 1);
        put_u16(b, at_bit_count, uint32_t(f.bit_count));
    }
    // A 16-byte header ends at byte 30, exactly where the compression field of a longer one
    // begins. Writing these fields for it would overwrite the start of its palette or pixels.
    if (f.header_size >= 40) {
        put_u32(b, at_compression, f.compression);
        put_u32(b, 34, uint32_t(f.pixel_data.size()));
        put_u32(b, at_colours_used, uint32_t(f.palette.size()));
        // The masks sit at byte 54 in both layouts: right after a 40-byte header, or inside a later one.
        for (size_t i = 0; i < f.masks.size(); i++)
            put_u32(b, 54 + 4 * i, f.masks[i]);
    }
    // Entries are stored blue, green, red: 0x84FF42 becomes 42 FF 84.
    for (size_t i = 0; i < f.palette.size(); i++) {
        b[palette_at + i * entry] = uint8_t(f.palette[i]);
        b[palette_at + i * entry + 1] = uint8_t(f.palette[i] >> 8);
        b[palette_at + i * entry + 2] = uint8_t(f.palette[i] >> 16);
    }
    std::copy(f.pixel_data.begin(), f.pixel_data.end(), b.begin() + offset);
    return b;
}

// Outcome of one read: the picture, empty when the reader refused the bytes, and the exact text it
// wrote to stderr meanwhile.
struct read_result {
    std::optional<bmp_picture> picture;
    std::string message;
};

// Reads the first length bytes from a buffer of exactly that size, so that the
// sanitizer build catches any read past the end; captures what goes to stderr.
static read_result read_exact(const std::vector<uint8_t>& bytes, size_t length)
{
    // With length 0 this is still a non-null pointer, so an empty file is a different case from
    // the null buffer tested further down. The copy is skipped then, because the data pointer of
    // an empty vector may be null.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
    if (length > 0)
        std::memcpy(exact.get(), bytes.data(), length);
    read_result r;
    // The capture is closed right after the read, before any expectation runs: googletest allows
    // one stderr capture at a time, and an assertion's own output must not end up in the message.
    testing::internal::CaptureStderr();
    r.picture = read_bmp_memory(exact.get(), length, "test.bmp");
    r.message = testing::internal::GetCapturedStderr();
    return r;
}

// Reads the whole file; the truncation test calls read_exact itself with shorter lengths.
static read_result read_all(const std::vector<uint8_t>& bytes)
{
    return read_exact(bytes, bytes.size());
}

// Flattens 0xRRGGBB values to bytes with red first, the order expected of bmp_picture's pixels, so
// 0x84FF42 gives 84 FF 42. Rows follow each other without padding.
static std::vector<uint8_t> rgb_of(const std::vector<uint32_t>& colours)
{
    std::vector<uint8_t> rgb;
    for (uint32_t c : colours) {
        rgb.push_back(uint8_t(c >> 16));
        rgb.push_back(uint8_t(c >> 8));
        rgb.push_back(uint8_t(c));
    }
    return rgb;
}

// A successful read must also be a silent one, hence the empty message. The first check is an
// ASSERT because the lines after it dereference the picture; it leaves this helper only, and the
// calling test carries on.
static void expect_picture(const read_result& r, int width, int height, const std::vector<uint32_t>& colours)
{
    ASSERT_TRUE(r.picture.has_value()) << r.message;
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.picture->width, width);
    EXPECT_EQ(r.picture->height, height);
    EXPECT_EQ(r.picture->pixels, rgb_of(colours));
}

// Colours whose channels (0x00, 0x42, 0x84, 0xFF) survive 5-bit storage, and
// whose greens survive 6-bit storage, so every depth below stores them exactly.
const uint32_t test_colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x84FF42};

// The test picture: 11 pixels wide (every depth but 32 bits pads its rows), 3 rows.
const int picture_width = 11, picture_height = 3;

// Index of the test picture's pixel (x, y), y counted from the bottom.
static int picture_index(int x, int y, int colour_count)
{
    // Each row up shifts the colours by two places, so with six colours the rows start at index 0,
    // 2 and 4, and a picture with its rows swapped or flipped does not match.
    return (x + 2 * y) % colour_count;
}

// The expected picture, left to right and bottom row first, in the same order store_picture writes
// a bottom-up file.
static std::vector<uint32_t> picture_colours(int colour_count)
{
    std::vector<uint32_t> colours;
    for (int y = 0; y < picture_height; y++)
        for (int x = 0; x < picture_width; x++)
            colours.push_back(test_colours[picture_index(x, y, colour_count)]);
    return colours;
}

// Puts an 8-bit channel into the bits of mask as a writer would: the top bits
// of a narrower channel, a wider one scaled to its range (255 -> 1023 in 10 bits).
static uint32_t pack_channel(uint32_t value, uint32_t mask)
{
    // Finds the lowest set bit of the mask and the length of the run of ones above it; 0x07E0
    // gives shift 5 and 6 bits. The mask must not be 0, since the first loop stops on a set bit
    // and on nothing else.
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1))
        shift++;
    // The limit of 32 matters for masks that reach the top bit, such as 0xFFE00000: without it the
    // loop would go on to shift by 32, which is undefined.
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1))
        bits++;
    // Computed in 64 bits so that a channel of up to 32 bits neither overflows the shift nor the
    // product below. With 10 bits 0x84 becomes (132 * 1023 + 127) / 255 = 530, and with 5 bits it
    // becomes 132 >> 3 = 16.
    uint64_t largest = (uint64_t(1) << bits) - 1;
    uint64_t scaled = bits >= 8 ? (value * largest + 127) / 255 : value >> (8 - bits);
    return uint32_t(scaled << shift);
}

// A fourth mask (alpha) gets junk bits, which the picture must not show.
static uint32_t pack_colour(uint32_t colour, const std::vector<uint32_t>& masks)
{
    // The pattern sets some bits of the alpha mask and leaves others clear where the mask is wide
    // enough: 0xFF000000 gives 0xA5000000 and the two-bit 0xC0000000 gives 0x80000000.
    uint32_t alpha = masks.size() > 3 ? masks[3] & 0xA5A5A5A5 : 0;
    return pack_channel(colour >> 16 & 255, masks[0]) | pack_channel(colour >> 8 & 255, masks[1])
        | pack_channel(colour & 255, masks[2]) | alpha;
}

// The test picture's stored rows at a bit count, padding bytes filled with junk.
static std::vector<uint8_t> store_picture(int bit_count, const std::vector<uint32_t>& masks, bool top_down)
{
    // One bit can index two colours, the other depths use all six. Testing bit_count <= 8 first
    // keeps the shift from being done with 32. The same rule stands in picture_file and
    // colour_count_of, and the three have to agree or the expected colours no longer fit the
    // stored indices.
    int colour_count = bit_count <= 8 && (1 << bit_count) < 6 ? 1 << bit_count : 6;
    // Rows are rounded up to four bytes. At 24 bits the 11 pixels take 264 bits, so the stride is
    // 36 bytes of which 33 are used; at 1 bit it is 4 bytes of which 2 are used.
    size_t stride = (picture_width * bit_count + 31) / 32 * 4;
    size_t used = (picture_width * bit_count + 7) / 8;
    std::vector<uint8_t> data(stride * picture_height, 0xEE);
    for (int s = 0; s < picture_height; s++) {
        // s counts rows as stored and y counts them from the bottom, so the first stored row of a
        // top-down file is y = 2.
        int y = top_down ? picture_height - 1 - s : s;
        uint8_t* row = data.data() + s * stride;
        // Clears the bytes that carry pixels, because the 1-bit and 4-bit cases below OR their
        // indices in. The padding keeps its 0xEE, which a reader that mixes up stride and width
        // would show as pixels.
        std::memset(row, 0, used);
        for (int x = 0; x < picture_width; x++) {
            int index = picture_index(x, y, colour_count);
            uint32_t colour = test_colours[index];
            // Computed at every depth although just 16 and 32 bits use it, so callers must pass
            // three nonzero masks even for a palette picture.
            uint32_t packed = pack_colour(colour, masks);
            switch (bit_count) {
            // The leftmost pixel sits in the highest bit: x = 0 goes to bit 7 of the first byte, x
            // = 10 to bit 5 of the second.
            case 1: row[x / 8] |= uint8_t(index << (7 - x % 8)); break;
            // Two pixels share a byte, the even x in its high half.
            case 4: row[x / 2] |= uint8_t(index << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uint8_t(index); break;
            // The packed word goes down low byte first, as put_u16 would write it.
            case 16: row[2 * x] = uint8_t(packed); row[2 * x + 1] = uint8_t(packed >> 8); break;
            case 24: row[3 * x] = uint8_t(colour); row[3 * x + 1] = uint8_t(colour >> 8); row[3 * x + 2] = uint8_t(colour >> 16); break;
            case 32: for (int i = 0; i < 4; i++) row[4 * x + i] = uint8_t(packed >> (8 * i)); break;
            }
        }
    }
    return data;
}

// One kind of file the reader has to accept. picture_file turns it into a bmp_file, and the name
// labels a failure.
struct depth_case {
    const char* name;
    uint32_t header_size;
    int bit_count;
    std::vector<uint32_t> masks;  // empty: the default masks, no BI_BITFIELDS
};

// Built on the first call and shared by reference afterwards. Three tests walk this list, so a row
// added here is checked bottom-up, top-down (unless it has a core header) and through the picture
// sources.
static const std::vector<depth_case>& depth_cases()
{
    static const std::vector<depth_case> cases = {
        {"core 1-bit", 12, 1, {}},
        {"core 4-bit", 12, 4, {}},
        {"core 8-bit", 12, 8, {}},
        {"core 24-bit", 12, 24, {}},
        {"info 1-bit", 40, 1, {}},
        {"info 4-bit", 40, 4, {}},
        {"info 8-bit", 40, 8, {}},
        {"info 16-bit default 5-5-5", 40, 16, {}},
        {"info 16-bit fields 5-5-5 blue high", 40, 16, {0x001F, 0x03E0, 0x7C00}},
        {"info 16-bit fields 5-6-5", 40, 16, {0xF800, 0x07E0, 0x001F}},
        {"info 24-bit", 40, 24, {}},
        {"info 32-bit default", 40, 32, {}},
        {"info 32-bit fields red low", 40, 32, {0x000000FF, 0x0000FF00, 0x00FF0000}},
        {"info 32-bit fields 10-10-10", 40, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}},
        {"info 32-bit fields 11-11-10", 40, 32, {0xFFE00000, 0x001FFC00, 0x000003FF}},
        {"info 32-bit fields 16-8-8", 40, 32, {0xFFFF0000, 0x0000FF00, 0x000000FF}},
        {"v2 8-bit", 52, 8, {}},
        {"v2 24-bit", 52, 24, {}},
        {"v2 16-bit default", 52, 16, {}},
        {"v2 16-bit fields 5-6-5", 52, 16, {0xF800, 0x07E0, 0x001F}},
        {"v2 32-bit fields 10-10-10", 52, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}},
        {"v3 4-bit", 56, 4, {}},
        {"v3 32-bit default", 56, 32, {}},
        {"v3 16-bit fields 5-5-5 alpha high", 56, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"v3 32-bit fields alpha high", 56, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {"v3 32-bit fields 10-10-10 alpha 2", 56, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
        {"v4 8-bit", 108, 8, {}},
        {"v4 24-bit", 108, 24, {}},
        {"v4 16-bit fields 5-6-5", 108, 16, {0xF800, 0x07E0, 0x001F}},
        {"v4 32-bit fields alpha low", 108, 32, {0xFF000000, 0x00FF0000, 0x0000FF00}},
        {"v5 1-bit", 124, 1, {}},
        {"v5 4-bit", 124, 4, {}},
        {"v5 16-bit default", 124, 16, {}},
        {"v5 24-bit", 124, 24, {}},
        {"v5 32-bit fields", 124, 32, {0x00FF0000, 0x0000FF00, 0x000000FF}},
        {"v5 32-bit fields 11-11-8 alpha low", 124, 32, {0xFFE00000, 0x001FFC00, 0x000003FC, 0x00000003}},
        {"OS/2 2.x 16-byte 1-bit", 16, 1, {}},
        {"OS/2 2.x 16-byte 8-bit", 16, 8, {}},
        {"OS/2 2.x 16-byte 24-bit", 16, 24, {}},
        {"OS/2 2.x 64-byte 4-bit", 64, 4, {}},
        {"OS/2 2.x 64-byte 8-bit", 64, 8, {}},
        {"OS/2 2.x 64-byte 24-bit", 64, 24, {}},
    };
    return cases;
}

// The layout meant when a file has no bit fields: 5-5-5 at 16 bits, one byte a channel at 32.
// Palette and 24-bit depths get the second set too, just to give pack_colour something valid.
static std::vector<uint32_t> default_masks(int bit_count)
{
    if (bit_count == 16)
        return {0x7C00, 0x03E0, 0x001F};
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

// Describes the test picture in one header kind and depth. top_down is not for 12-byte headers: a
// height of -3 would be cut to the 16-bit value 65533.
static bmp_file picture_file(const depth_case& c, bool top_down)
{
    bmp_file f;
    f.header_size = c.header_size;
    f.width = picture_width;
    f.height = top_down ? -picture_height : picture_height;
    f.bit_count = c.bit_count;
    // Compression 3 is BI_BITFIELDS, which tells the reader to take its masks from the file.
    f.compression = c.masks.empty() ? 0 : 3;
    f.masks = c.masks;
    if (c.bit_count <= 8) {
        int count = (1 << c.bit_count) < 6 ? 1 << c.bit_count : 6;
        f.palette.assign(test_colours, test_colours + count);
        // At 8 bits the six colours are filled up to 256 entries, at 4 bits to 16. A shorter
        // palette would put the pixels where a reader without a count still expects colours. The
        // filler is none of the test colours, so an index read wrongly is noticed.
        if (c.header_size < 40)
            f.palette.resize(size_t(1) << c.bit_count, 0x123456);  // no colour count: the palette is full
    }
    f.pixel_data = store_picture(c.bit_count, c.masks.empty() ? default_masks(c.bit_count) : c.masks, top_down);
    return f;
}

// Gives the tests the colour count that store_picture used, 2 at 1 bit and 6 otherwise, so that
// picture_colours wraps its indices at the same place.
static int colour_count_of(int bit_count)
{
    return bit_count <= 8 && (1 << bit_count) < 6 ? 1 << bit_count : 6;
}

// The files here are bottom-up; the top-down ones are compared with these in the next test.
TEST(BmpReader, EveryHeaderKindAndDepthGivesThePicture)
{
    for (const depth_case& c : depth_cases()) {
        SCOPED_TRACE(c.name);
        expect_picture(read_all(build_bmp(picture_file(c, false))), picture_width, picture_height,
                       picture_colours(colour_count_of(c.bit_count)));
    }
}

TEST(BmpReader, TopDownEqualsBottomUp)
{
    for (const depth_case& c : depth_cases()) {
        if (c.header_size == 12)
            continue;  // core heights are unsigned
        SCOPED_TRACE(c.name);
        read_result up = read_all(build_bmp(picture_file(c, false)));
        read_result down = read_all(build_bmp(picture_file(c, true)));
        // Both pictures must exist before they are dereferenced below, so this has to be an
        // ASSERT.
        ASSERT_TRUE(up.picture && down.picture) << down.message;
        // The file says -3; the picture reports 3, as the sign stands for row order alone.
        EXPECT_EQ(down.picture->height, picture_height);
        EXPECT_EQ(down.picture->pixels, up.picture->pixels);
    }
}

// The picture sources read a BMP's size by the reader's own header rules, then
// its pixels through the reader: every header kind and depth gives the reader's
// picture (top row first, BGR), and the 8K bound holds whatever header carries
// the size (a core header's 16-bit fields, an info header's 32-bit ones).
TEST(BmpReader, PictureSourcesReadEveryHeaderKindAsTheReaderDoes)
{
    for (const depth_case& c : depth_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = build_bmp(picture_file(c, false));
        const picture_read read = read_picture_bytes(bytes.data(), bytes.size());
        // The loops below index into the picture, so the outcome and the size have to be settled
        // by ASSERTs first.
        ASSERT_EQ(read.outcome, PICTURE_READ);
        ASSERT_EQ(read.picture.cols, picture_width);
        ASSERT_EQ(read.picture.rows, picture_height);
        const std::vector<uint8_t> rgb = rgb_of(picture_colours(colour_count_of(c.bit_count)));
        for (int y = 0; y < picture_height; y++)
            for (int x = 0; x < picture_width; x++) {
                // The expected bytes start with the bottom row and the decoded picture with the
                // top one, so y = 0 looks up row 2, which starts at byte 2 * 11 * 3 = 66. The
                // channels are swapped in the comparison, from red first to blue first.
                const uint8_t* expected = &rgb[(size_t(picture_height - 1 - y) * picture_width + x) * 3];
                const cv::Vec3b got = read.picture.at<cv::Vec3b>(y, x);
                ASSERT_EQ(got, cv::Vec3b(expected[2], expected[1], expected[0])) << "at " << x << ", " << y;
            }
    }
    struct size_case {
        const char* what;
        uint32_t header_size;
        int32_t width, height;
        picture_outcome outcome;
    };
    // Both the side and the pixel count are bounded. 7680 x 4321 has no side over 7680 but
    // 33,185,280 pixels, one row more than 7680 x 4320, while 7680 x 2 shows that a side of
    // exactly 7680 is accepted.
    const size_case sizes[] = {
        {"core 320 x 240", 12, 320, 240, PICTURE_READ},
        {"core wider than 8K", 12, 7681, 1, PICTURE_TOO_LARGE},
        {"info more pixels than 8K", 40, 7680, 4321, PICTURE_TOO_LARGE},
        {"info top-down taller than 8K", 40, 1, -7681, PICTURE_TOO_LARGE},
        {"v2 wider than 8K", 52, 7681, 1, PICTURE_TOO_LARGE},
        {"v3 wider than 8K", 56, 7681, 1, PICTURE_TOO_LARGE},
        {"v4 wider than 8K", 108, 7681, 1, PICTURE_TOO_LARGE},
        {"v5 a side of 7680", 124, 7680, 2, PICTURE_READ},
    };
    for (const size_case& c : sizes) {
        SCOPED_TRACE(c.what);
        bmp_file f;
        f.header_size = c.header_size;
        f.width = c.width;
        f.height = c.height;
        // The pixels only when the picture is to be read: a refused one is never decoded.
        if (c.outcome == PICTURE_READ)
            f.pixel_data.assign(size_t((c.width * 3 + 3) / 4 * 4) * size_t(std::abs(c.height)), 0x40);
        // The files to be refused consist of headers without a single pixel byte. Getting
        // PICTURE_TOO_LARGE for them rather than a damaged picture shows that the size is judged
        // before the pixel data is looked for.
        const std::vector<uint8_t> bytes = build_bmp(f);
        const picture_read read = read_picture_bytes(bytes.data(), bytes.size());
        EXPECT_EQ(read.outcome, c.outcome);
        // A refusal still reports the size it refused, with the height made positive: -7681 comes
        // back as 7681.
        if (c.outcome == PICTURE_TOO_LARGE) {
            EXPECT_EQ(read.width, c.width);
            EXPECT_EQ(read.height, std::abs(c.height));
        } else {
            EXPECT_EQ(read.picture.cols, c.width);
            EXPECT_EQ(read.picture.rows, std::abs(c.height));
        }
    }
}

// A 24-bit file, and its 8-bit copy with the palette in order of first use.
TEST(BmpReader, PaletteCopyOfTrueColourFileGivesSamePixels)
{
    // A width of 6 makes both versions need padding, so the rows have to be found by their stride
    // in the 24-bit file and in the 8-bit one.
    const int width = 6, height = 4;
    std::vector<uint32_t> colours;
    for (int i = 0; i < width * height; i++)
        colours.push_back(uint32_t(i * 0x0A1B2C + (i % 3) * 0x700000) & 0xFFFFFF);
    // Pixel 0 is black already by the formula above, so three pixels share one entry and the 24
    // pixels need 22 palette entries.
    colours[5] = colours[17] = 0x000000;  // repeated colours share an entry
    bmp_file true_colour;
    true_colour.width = width;
    true_colour.height = height;
    bmp_file indexed = true_colour;
    indexed.bit_count = 8;
    // Remembers the palette index given to each colour, so that a colour seen again reuses its
    // entry. With 24 pixels at most 24 indices arise, which fit the 8-bit pixels.
    std::map<uint32_t, int> entry_of;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint32_t c = colours[y * width + x];
            true_colour.pixel_data.insert(true_colour.pixel_data.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
            if (!entry_of.count(c)) {
                entry_of[c] = int(indexed.palette.size());
                indexed.palette.push_back(c);
            }
            indexed.pixel_data.push_back(uint8_t(entry_of[c]));
        }
        true_colour.pixel_data.resize(true_colour.pixel_data.size() + 2, 0);  // 18 bytes padded to 20
        indexed.pixel_data.resize(indexed.pixel_data.size() + 2, 0);          // 6 bytes padded to 8
    }
    read_result a = read_all(build_bmp(true_colour));
    read_result b = read_all(build_bmp(indexed));
    expect_picture(a, width, height, colours);
    expect_picture(b, width, height, colours);
}

// A one-pixel picture given as its raw stored word and the colour it must show. The word is
// written out by hand and does not pass through pack_colour, so a mistake in that helper cannot
// hide one in the reader. header_size comes last with a default so that most rows can leave it
// out.
struct word_case {
    const char* name;
    int bit_count;
    std::vector<uint32_t> masks;  // empty: default masks
    uint32_t word;
    uint32_t colour;
    uint32_t header_size = 40;
};

// Channels narrower than 8 bits are widened by repeating their bits; wider ones
// are rounded to the nearest of 0..255 (v * 255 / largest), never cut to their top bits.
TEST(BmpReader, DirectColourChannelsScaleToFullRange)
{
    // Repeating bits turns the 5-bit value 16 into 16 << 3 | 16 >> 2 = 0x84, and the 4-bit 0xA
    // into 0xAA. Rounding takes the 12-bit 9 to 9 * 255 / 4095 = 0.56, so 1, and the 16-bit 65406
    // to 254.498, so 254. A mask of 0 leaves its channel at 0. The 32-bit channel needs a product
    // wider than 32 bits: 0x00FFFFFF * 255 / 0xFFFFFFFF is 0.996, so 1.
    const word_case cases[] = {
        {"5-5-5 white", 16, {}, 0x7FFF, 0xFFFFFF},
        {"5-5-5 top bit unused", 16, {}, 0x8000, 0x000000},
        {"5-5-5 lowest blue", 16, {}, 0x0001, 0x000008},
        {"5-5-5 mid grey", 16, {}, 0x4210, 0x848484},
        {"5-6-5 green", 16, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0x00FF00},
        {"5-6-5 lowest green", 16, {0xF800, 0x07E0, 0x001F}, 0x0020, 0x000400},
        {"4-4-4", 16, {0x0F00, 0x00F0, 0x000F}, 0x0A50, 0xAA5500},
        {"1-bit channels", 16, {0x0004, 0x0002, 0x0001}, 0x0005, 0xFF00FF},
        {"no blue mask", 16, {0xF800, 0x07E0, 0x0000}, 0xFFFF, 0xFFFF00},
        {"32-bit default ignores top byte", 32, {}, 0xAB123456, 0x123456},
        {"32-bit 10-bit channels", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FF00100, 0xFF0040},
        // 3 * 255 / 1023 = 0.75 and 1020 * 255 / 1023 = 254.25: cutting to the top 8 bits gives 0 and 255.
        {"10-bit 3 rounds up", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x00000003, 0x000001},
        {"10-bit 1020 rounds down", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FC00000, 0xFE0000},
        {"10-bit 203 rounds up", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x00032C00, 0x003300},
        {"11-bit 205 rounds up", 32, {0xFFE00000, 0x001FFC00, 0x000003FF}, 0x19A00000, 0x1A0000},
        {"12-bit 9 rounds up", 16, {0xFFF0, 0x000F, 0x0000}, 0x009A, 0x01AA00},
        {"16-bit 255 rounds up, 65406 down", 32, {0xFFFF0000, 0x0000FFFF, 0x00000000}, 0x00FFFF7E, 0x01FE00},
        {"16-bit full and empty", 32, {0xFFFF0000, 0x0000FFFF, 0x00000000}, 0xFFFF0000, 0xFF0000},
        {"32-bit channel, no overflow", 32, {0xFFFFFFFF, 0x00000000, 0x00000000}, 0x00FFFFFF, 0x010000},
        {"32-bit channel full", 32, {0xFFFFFFFF, 0x00000000, 0x00000000}, 0xFFFFFFFF, 0xFF0000},
        {"32-bit channel half", 32, {0xFFFFFFFF, 0x00000000, 0x00000000}, 0x80000000, 0x800000},
        {"V2 header: masks inside it", 32, {0x000000FF, 0x0000FF00, 0x00FF0000}, 0x00123456, 0x563412, 52},
        {"V2 header: 5-6-5 inside it", 16, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0x00FF00, 52},
        {"V2 header, no bit fields: default 5-5-5", 16, {}, 0x7C00, 0xFF0000, 52},
        {"V3 header: alpha bits not shown", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0xAB123456,
         0x123456, 56},
        {"V3 header: 10-bit with alpha", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 0xC0000003,
         0x000001, 56},
    };
    for (const word_case& c : cases) {
        SCOPED_TRACE(c.name);
        bmp_file f;
        f.header_size = c.header_size;
        f.bit_count = c.bit_count;
        f.compression = c.masks.empty() ? 0 : 3;
        f.masks = c.masks;
        // Four bytes suit both depths: a 32-bit pixel fills them, and a row of one 16-bit pixel is
        // padded to four, so its upper half is padding.
        f.pixel_data = {uint8_t(c.word), uint8_t(c.word >> 8), uint8_t(c.word >> 16), uint8_t(c.word >> 24)};
        expect_picture(read_all(build_bmp(f)), 1, 1, {c.colour});
    }
}

// Colour of pixels an RLE stream skips. It is kept out of rle_palette, so a skipped pixel cannot
// pass for one painted with index 0.
const uint32_t black = 0x000000;
const uint32_t rle_palette[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// Wraps a hand-written RLE stream in a 40-byte header. Compression 1 goes with 8 bits and 2 with 4
// bits. The palette has exactly four entries, so an index of 4 or more lies outside it even though
// the pixel format could hold it.
static bmp_file rle_file(int bit_count, int width, int height, const std::vector<uint8_t>& stream)
{
    bmp_file f;
    f.width = width;
    f.height = height;
    f.bit_count = bit_count;
    f.compression = bit_count == 8 ? 1 : 2;
    f.palette.assign(rle_palette, rle_palette + 4);
    f.pixel_data = stream;
    return f;
}

// Palette colours of rows of indices, bottom row first; -1 is a pixel left black.
static std::vector<uint32_t> rle_colours(const std::vector<int>& indices)
{
    // Turns a grid of indices into the colour list expect_picture takes; the indices have to be
    // from -1 to 3.
    std::vector<uint32_t> colours;
    for (int i : indices)
        colours.push_back(i < 0 ? black : rle_palette[i]);
    return colours;
}

TEST(BmpReader, Rle8RunsAndEscapes)
{
    // The run and the absolute block fill row 0 with 3 + 3 = 6 pixels. Row 1 gets two, which
    // leaves the position at (2, 1), and the delta moves it to (4, 2). The run there ends at the
    // row's edge, and the end of line leads to row 3, which stops two pixels short. Everything
    // jumped over or left unfinished must stay black.
    const std::vector<uint8_t> stream = {
        0x03, 0x01,                          // run of 3
        0x00, 0x03, 0x02, 0x03, 0x00, 0x00,  // absolute 3, padded to a word
        0x00, 0x00,                          // end of line
        0x02, 0x03,                          // run of 2, row left unfinished
        0x00, 0x02, 0x02, 0x01,              // delta: right 2, up 1
        0x02, 0x02,                          // run of 2 at (4, 2)
        0x00, 0x00,                          // end of line
        0x00, 0x04, 0x01, 0x02, 0x03, 0x00,  // absolute 4, no padding
        0x00, 0x01,                          // end of bitmap
    };
    expect_picture(read_all(build_bmp(rle_file(8, 6, 4, stream))), 6, 4,
                   rle_colours({1, 1, 1, 2, 3, 0,
                                3, 3, -1, -1, -1, -1,
                                -1, -1, -1, -1, 2, 2,
                                1, 2, 3, 0, -1, -1}));
}

TEST(BmpReader, Rle4RunsAndEscapes)
{
    // A run takes its two indices in turn, so 0x12 five times gives 1, 2, 1, 2, 1. In an absolute
    // block of 3 the bytes 0x30, 0x20 give 3, 0, 2 and the last half byte is dropped. After five
    // pixels of row 1 the position is (5, 1), and the delta takes it to (6, 2).
    const std::vector<uint8_t> stream = {
        0x05, 0x12,                    // run of 5 alternating 1, 2
        0x00, 0x03, 0x30, 0x20,        // absolute 3: two bytes, one word
        0x00, 0x00,                    // end of line
        0x00, 0x05, 0x01, 0x23, 0x00,  // absolute 5: three bytes ...
        0x00,                          // ... padded to a word
        0x00, 0x02, 0x01, 0x01,        // delta: right 1, up 1
        0x02, 0x33,                    // run of 2 at (6, 2)
        0x00, 0x01,                    // end of bitmap
    };
    expect_picture(read_all(build_bmp(rle_file(4, 8, 3, stream))), 8, 3,
                   rle_colours({1, 2, 1, 2, 1, 3, 0, 2,
                                0, 1, 2, 3, 0, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, 3, 3}));
}

const std::string cannot_read = "Error: Failed to open DIB file test.bmp.\n";
const std::string unknown_format = "Error: Unknown DIB file format.\n";
const std::string out_of_memory = "Error: Out of memory.\n";
const std::string conversion_error = "Error: Image file conversion error.\n";

// A stream and the line it must produce. message refers to one of the constants above instead of
// copying it.
struct rle_error_case {
    const char* name;
    std::vector<uint8_t> stream;
    const std::string& message;
};

// Streams for a 4 x 2 RLE8 picture with a 4-colour palette.
TEST(BmpReader, BadRleStreamsAreErrors)
{
    // Two kinds of failure are kept apart. A stream that paints or moves outside the picture, or
    // names a colour the palette lacks, is a conversion error: runs of 3 and 2 make 5 pixels in a
    // row of 4. A stream whose bytes stop before its end-of-bitmap pair counts as a file that
    // cannot be read, even where the pixels so far were good.
    const rle_error_case cases[] = {
        {"run past the row's end", {0x05, 0x00, 0x00, 0x01}, conversion_error},
        {"runs adding up past the row's end", {0x03, 0x00, 0x02, 0x00, 0x00, 0x01}, conversion_error},
        {"absolute run past the row's end", {0x00, 0x05, 0, 0, 0, 0, 0, 0, 0x00, 0x01}, conversion_error},
        {"delta past the right edge", {0x00, 0x02, 0x05, 0x00, 0x00, 0x01}, conversion_error},
        {"delta past the top", {0x00, 0x02, 0x00, 0x03, 0x00, 0x01}, conversion_error},
        {"run above the top row", {0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x00, 0x01}, conversion_error},
        {"end of line above the top row", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, conversion_error},
        {"run index beyond the palette", {0x02, 0x04, 0x00, 0x01}, conversion_error},
        {"absolute index beyond the palette", {0x00, 0x03, 0x01, 0x09, 0x02, 0x00, 0x00, 0x01}, conversion_error},
        {"no end of bitmap", {0x04, 0x00, 0x00, 0x00}, cannot_read},
        {"absolute run cut short", {0x00, 0x04, 0x01}, cannot_read},
        {"absolute run without its padding", {0x00, 0x03, 0x01, 0x01, 0x01}, cannot_read},
        {"delta cut short", {0x00, 0x02, 0x01}, cannot_read},
        {"empty stream", {}, cannot_read},
    };
    for (const rle_error_case& c : cases) {
        SCOPED_TRACE(c.name);
        read_result r = read_all(build_bmp(rle_file(8, 4, 2, c.stream)));
        EXPECT_FALSE(r.picture.has_value());
        EXPECT_EQ(r.message, c.message);
    }
}

// A little-endian value to write over a finished file at a byte offset.
struct patch {
    size_t at;
    int size;  // 2 or 4 bytes
    uint32_t value;
};

// The patches of one case go in together, for faults that need two fields at once, such as a width
// and a height that each pass alone but have too many pixels between them.
struct header_error_case {
    const char* name;
    std::vector<patch> patches;
    const std::string& message;
};

// Lies and oddities written over a valid 11 x 3 8-bit file with a 6-colour palette.
TEST(BmpReader, BadOrLyingHeadersGiveTheirMessage)
{
    // The message tells which rule was broken. Sizes over the cap are out_of_memory, while
    // bmp_max_side x 4096 passes it and fails because the 114-byte file is too short. The height
    // 0x80000000 has no positive 32-bit counterpart, yet must be reported like any other height
    // over the cap. A colour count of 2 leaves the pixels where they were, and their indices up to
    // 5 then fall outside the palette.
    const header_error_case cases[] = {
        {"PNG signature", {{0, 2, 0x5089}}, unknown_format},
        {"BA signature", {{0, 2, 0x4142}}, unknown_format},
        {"20-byte header", {{at_header_size, 4, 20}}, unknown_format},
        {"44-byte header", {{at_header_size, 4, 44}}, unknown_format},
        {"48-byte header", {{at_header_size, 4, 48}}, unknown_format},
        {"60-byte header", {{at_header_size, 4, 60}}, unknown_format},
        {"huge header size", {{at_header_size, 4, 0xFFFFFFFF}}, unknown_format},
        {"two planes", {{at_planes, 2, 2}}, unknown_format},
        {"pixel offset into the headers", {{at_offset, 4, 20}}, unknown_format},
        {"pixel offset past the end", {{at_offset, 4, 0x10000}}, cannot_read},
        {"pixel offset at the top of the range", {{at_offset, 4, 0xFFFFFFFF}}, cannot_read},
        {"width beyond the cap", {{at_width, 4, bmp_max_side + 1}}, out_of_memory},
        {"huge width", {{at_width, 4, 0x7FFFFFFF}}, out_of_memory},
        {"height beyond the cap", {{at_height, 4, bmp_max_side + 1}}, out_of_memory},
        {"top-down height beyond the cap", {{at_height, 4, uint32_t(-(bmp_max_side + 1))}}, out_of_memory},
        {"most negative height", {{at_height, 4, 0x80000000}}, out_of_memory},
        {"capped size the file cannot hold", {{at_width, 4, bmp_max_side}, {at_height, 4, 4096}}, cannot_read},
        {"capped sides, too many pixels", {{at_width, 4, 10000}, {at_height, 4, 10000}}, out_of_memory},
        {"negative width", {{at_width, 4, 0x80000000}}, conversion_error},
        {"zero width", {{at_width, 4, 0}}, conversion_error},
        {"zero height", {{at_height, 4, 0}}, conversion_error},
        {"palette count past the end", {{at_colours_used, 4, 0x40000000}}, cannot_read},
        {"largest palette count", {{at_colours_used, 4, 0xFFFFFFFF}}, cannot_read},
        {"palette smaller than the indices", {{at_colours_used, 4, 2}}, conversion_error},
        {"bit count 0", {{at_bit_count, 2, 0}}, conversion_error},
        {"bit count 2", {{at_bit_count, 2, 2}}, conversion_error},
        {"bit count 7", {{at_bit_count, 2, 7}}, conversion_error},
        {"bit count 64", {{at_bit_count, 2, 64}}, conversion_error},
        {"JPEG compression", {{at_compression, 4, 4}}, conversion_error},
        {"PNG compression", {{at_compression, 4, 5}}, conversion_error},
        {"alpha bit fields", {{at_compression, 4, 6}}, conversion_error},
        {"bit fields on 8 bits", {{at_compression, 4, 3}}, conversion_error},
        {"RLE4 on 8 bits", {{at_compression, 4, 2}}, conversion_error},
        {"top-down RLE8", {{at_compression, 4, 1}, {at_height, 4, uint32_t(-3)}}, conversion_error},
    };
    depth_case eight_bit = {"8-bit", 40, 8, {}};
    const std::vector<uint8_t> valid = build_bmp(picture_file(eight_bit, false));
    // Without this every case below could fail for a reason that has nothing to do with its patch.
    ASSERT_TRUE(read_all(valid).picture.has_value());
    for (const header_error_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that patches do not add up from one to the next.
        std::vector<uint8_t> file = valid;
        for (const patch& p : c.patches) {
            // The width of the write matters: four bytes at the planes field would also overwrite
            // the bit count that follows it.
            if (p.size == 2)
                put_u16(file, p.at, p.value);
            else
                put_u32(file, p.at, p.value);
        }
        read_result r = read_all(file);
        EXPECT_FALSE(r.picture.has_value());
        EXPECT_EQ(r.message, c.message);
    }
}

// OS/2 2.x bitmaps: RLE8 reads as in a Windows header; compressions 3 and 4 are
// Huffman 1D and RLE24 there (not bit fields, not JPEG), which the reader does not
// decode, and which the picture sources name as such, never as damaged.
TEST(BmpReader, Os2CompressionsAreReadOrNamed)
{
    // A run of two pixels with index 1, then the end of the bitmap, enough to show that
    // compression 1 is honoured behind a 64-byte header.
    bmp_file rle = rle_file(8, 2, 1, {0x02, 0x01, 0x00, 0x01});
    rle.header_size = 64;
    expect_picture(read_all(build_bmp(rle)), 2, 1, rle_colours({1, 1}));
    const struct {
        uint32_t header_size;
        uint32_t compression;
        const char* kind;  // what the picture sources call it; null: damaged
    } cases[] = {
        {64, 3, "an OS/2 2.x BMP with Huffman 1D compression"},
        {64, 4, "an OS/2 2.x BMP with RLE24 compression"},
        {40, 4, nullptr},  // JPEG inside a Windows header
        {64, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.header_size) + "-byte header, compression " + std::to_string(c.compression));
        bmp_file f = picture_file({"", c.header_size, 24, {}}, false);
        // Set after picture_file has laid out plain 24-bit pixels without masks, so the files
        // differ from readable ones in this field alone. No Huffman, RLE24 or JPEG data is needed,
        // since the refusal has to come from the header.
        f.compression = c.compression;
        const std::vector<uint8_t> bytes = build_bmp(f);
        read_result r = read_all(bytes);
        EXPECT_FALSE(r.picture.has_value());
        // read_bmp_memory gives the same line for the four cases; telling an unsupported kind from
        // a damaged file is up to read_picture_bytes, checked next.
        EXPECT_EQ(r.message, conversion_error);
        const picture_read read = read_picture_bytes(bytes.data(), bytes.size());
        EXPECT_EQ(read.outcome, c.kind ? PICTURE_FORMAT_NOT_READ : PICTURE_DAMAGED);
        EXPECT_STREQ(read.format, c.kind ? c.kind : "BMP");
    }
}

TEST(BmpReader, EveryTruncationIsAnErrorNotACrash)
{
    struct truncation_case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Every file must need its very last byte, or the longest cut would still give a picture. The
    // RLE streams therefore close with the end-of-bitmap pair, and they hold a run, a padded
    // absolute block, an end of line and a delta so that cuts fall inside each of them. For the
    // uncompressed files it means that even a missing padding byte in the last row is an error.
    const truncation_case cases[] = {
        {"core 4-bit", build_bmp(picture_file({"", 12, 4, {}}, false))},
        {"info 8-bit", build_bmp(picture_file({"", 40, 8, {}}, false))},
        {"info 16-bit fields", build_bmp(picture_file({"", 40, 16, {0xF800, 0x07E0, 0x001F}}, false))},
        {"info 24-bit top-down", build_bmp(picture_file({"", 40, 24, {}}, true))},
        {"v5 32-bit fields", build_bmp(picture_file({"", 124, 32, {0xFF, 0xFF00, 0xFF0000}}, false))},
        {"v2 32-bit fields", build_bmp(picture_file({"", 52, 32, {0xFF, 0xFF00, 0xFF0000}}, false))},
        {"v2 8-bit", build_bmp(picture_file({"", 52, 8, {}}, false))},
        {"OS/2 2.x 16-byte 8-bit", build_bmp(picture_file({"", 16, 8, {}}, false))},
        {"OS/2 2.x 64-byte 24-bit", build_bmp(picture_file({"", 64, 24, {}}, false))},
        {"v3 16-bit fields", build_bmp(picture_file({"", 56, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}}, false))},
        {"RLE8", build_bmp(rle_file(8, 4, 2, {0x01, 0x01, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00,
                                              0x00, 0x02, 0x01, 0x00, 0x03, 0x02, 0x00, 0x01}))},
        {"RLE4", build_bmp(rle_file(4, 4, 2, {0x01, 0x01, 0x00, 0x03, 0x12, 0x30, 0x00, 0x00,
                                              0x00, 0x02, 0x01, 0x00, 0x03, 0x22, 0x00, 0x01}))},
    };
    for (const truncation_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The uncut file must read well; otherwise the refusals below would prove nothing about
        // the cut.
        read_result whole = read_all(c.file);
        ASSERT_TRUE(whole.picture.has_value()) << whole.message;
        // Goes from no bytes at all to one byte short. read_exact copies each length into its own
        // block, so the sanitizer build notices a reader that looks beyond the cut.
        for (size_t length = 0; length < c.file.size(); length++) {
            read_result r = read_exact(c.file, length);
            EXPECT_FALSE(r.picture.has_value()) << "length " << length;
            EXPECT_EQ(r.message, cannot_read) << "length " << length;
        }
    }
}

TEST(BmpReader, NullBufferCannotBeRead)
{
    testing::internal::CaptureStderr();
    // Uses a name other than test.bmp, which shows that the message carries the name passed in.
    EXPECT_FALSE(read_bmp_memory(nullptr, 0, "none.bmp").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Failed to open DIB file none.bmp.\n");
}

// Does for files on disk what read_exact does for memory: reads with stderr captured and hands the
// text back. message is overwritten on each call, and it is empty after a silent read.
static std::optional<bmp_picture> read_file_quietly(const std::string& path, std::string* message)
{
    testing::internal::CaptureStderr();
    std::optional<bmp_picture> picture = read_bmp_picture(path.c_str());
    *message = testing::internal::GetCapturedStderr();
    return picture;
}

TEST(BmpReader, ReadsFilesFromDisk)
{
    std::string dir = testing::TempDir();
    std::string path = dir + "bmp_reader_test_picture.bmp";
    std::vector<uint8_t> bytes = build_bmp(picture_file({"", 40, 24, {}}, false));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Closing flushes the stdio buffer; until then the file on disk may be shorter than what was
    // written.
    std::fclose(f);

    std::string message;
    std::optional<bmp_picture> from_disk = read_file_quietly(path, &message);
    // Removed before the checks, so a failing ASSERT leaves no file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(from_disk.has_value()) << message;
    EXPECT_EQ(message, "");
    // The disk and memory paths must agree pixel for pixel; the memory path is the one the earlier
    // tests compare with the expected colours.
    EXPECT_EQ(from_disk->pixels, read_all(bytes).picture->pixels);

    std::string empty_path = dir + "bmp_reader_test_empty.bmp";
    f = std::fopen(empty_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A missing file, a directory and a file of no bytes fail at different stages, since a
    // directory can be opened for reading on Linux but not read. The message must be the same for
    // the three.
    const std::string unreadable[] = {dir + "no_such_picture.bmp", dir, empty_path};
    for (const std::string& name : unreadable) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_file_quietly(name, &message).has_value());
        EXPECT_EQ(message, "Error: Failed to open DIB file " + name + ".\n");
    }
    std::remove(empty_path.c_str());
}

// Bytes this process has read from files so far (/proc/self/io).
static long long bytes_read_so_far()
{
    // rchar counts what read calls returned, from the page cache too, but not memory-mapped
    // access. Callers subtract two values, so the small reads of this file itself are part of the
    // difference. The result is -1 when the line cannot be had.
    std::FILE* io = std::fopen("/proc/self/io", "r");
    long long read = -1;
    if (io != nullptr) {
        char line[128];
        while (std::fgets(line, sizeof line, io) != nullptr)
            if (std::sscanf(line, "rchar: %lld", &read) == 1)
                break;
        std::fclose(io);
    }
    return read;
}

// A 1 GB file in a picture's place, sparse on disk, is refused from its first
// bytes: not a BMP, or a BMP larger than any picture the reader takes.
// The line that names a file shows it as every console line does: a name whose
// bytes would steer the terminal (ESC, raw or UTF-8 CSI) is escaped.
TEST(BmpReader, FailureLineShowsThePrintableName)
{
    // The literal is split after 0x9b because a hex escape takes in all hex digits that follow,
    // and the 3 and 1 of 31m would become part of it. No such file exists, so the failure line is
    // what gets printed: ESC must appear in it as the four characters \x1b, while the harmless
    // [31m after it stays as it is.
    const std::string name = testing::TempDir() + "no \x1b[31m \x9b" "31m \xc2\x9b" "31m.bmp";
    std::string message;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_bmp_picture(name.c_str()).has_value());
    message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Error: Failed to open DIB file " + testing::TempDir() +
                           "no \\x1b[31m \\x9b31m \\xc2\\x9b31m.bmp.\n");
}

TEST(BmpReader, RefusesAHugeFileWithoutReadingIt)
{
    const struct {
        const char* what;
        bool bmp_header;
        const char* message;
    } cases[] = {
        {"not a BMP", false, "Error: Unknown DIB file format.\n"},
        {"a BMP header on 1 GB", true, "Error: Out of memory.\n"},
    };
    // The process id keeps test runs that share a temporary directory from writing over each
    // other's file.
    const std::string path = testing::TempDir() + "bmp_reader_huge_" + std::to_string(getpid()) + "_smile.bmp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> start = c.bmp_header ? build_bmp(picture_file({"", 40, 24, {}}, false))
                                                  : std::vector<uint8_t>(64, 'x');
        // Cuts the 162-byte picture to 64 bytes, which still holds the 54 bytes of headers.
        start.resize(64);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(start.data(), 1, start.size(), f), start.size());
        // Lengthens the file without writing the rest. The first 64 bytes may still sit in the
        // stdio buffer here; closing writes them at the start of the file and leaves the new
        // length alone.
        ASSERT_EQ(ftruncate(fileno(f), off_t(1) << 30), 0);
        std::fclose(f);

        const long long before = bytes_read_so_far();
        std::string message;
        EXPECT_FALSE(read_file_quietly(path, &message).has_value());
        const long long read = bytes_read_so_far() - before;
        std::remove(path.c_str());
        EXPECT_EQ(message, c.message);
        // A count of -1 would make the difference meaningless, so the limit below is not judged
        // without a real one.
        ASSERT_GE(before, 0) << "no /proc/self/io";
        // One megabyte leaves ample room for buffered reads of the file's start and for the
        // counter's own, and is still about a thousandth of the file.
        EXPECT_LT(read, 1 << 20) << "bytes read of the 1 GB file";
    }
}

// Reads `name` on a thread of its own; false when the read has not returned
// within 10 s (it waits on the file), after which a writer lets it go.
static bool read_returns_in_time(const std::string& name, bool* got_picture)
{
    // The promise is there to allow a wait with a time limit, which joining a thread does not
    // offer.
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    // The thread works on this function's locals and the caller's flag by reference, so it must be
    // joined before the function returns.
    std::thread reader([&] {
        std::optional<bmp_picture> picture = read_bmp_picture(name.c_str());
        *got_picture = picture.has_value();
        returned.set_value();
    });
    const bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!in_time) {
        // Opening a FIFO for writing releases a reader stuck in open, and closing it again gives
        // that reader an end of file. O_NONBLOCK makes the open fail at once if nobody is reading,
        // so the rescue cannot hang in turn.
        const int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    // After the join the flag behind got_picture has its final value and the caller may read it.
    reader.join();
    return in_time;
}

// A FIFO in a picture's place is refused at once with the picture's message,
// never waited on for a writer, nor read to its end.
// A file named as a picture that is none, or is a format not read here, is
// judged by its first bytes: a 500 MB one (within the bound's largest file) is
// not read whole before it is refused.
TEST(BmpReader, PictureFilesAreJudgedByTheirFirstBytes)
{
    // The JPEG 2000 signature begins with zero bytes, so its string is built with an explicit
    // length of 12; taken as a plain C string it would end before its first byte.
    const struct {
        const char* what;
        std::string start;
        picture_outcome outcome;
    } cases[] = {
        {"words", "a few words, no picture\n", PICTURE_NOT_PICTURE},
        {"JPEG 2000", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), PICTURE_FORMAT_NOT_READ},
    };
    // The name ends in .png although neither file is a PNG, so the outcome has to come from the
    // bytes.
    const std::string path = testing::TempDir() + "picture_file_big_" + std::to_string(getpid()) + "_smile.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(c.start.data(), 1, c.start.size(), f), c.start.size());
        // Stretches the file to 524,288,000 bytes, of which just the start was ever written.
        ASSERT_EQ(ftruncate(fileno(f), off_t(500) << 20), 0);
        std::fclose(f);

        const long long before = bytes_read_so_far();
        const picture_read read = read_picture_file(path);
        const long long read_bytes = bytes_read_so_far() - before;
        std::remove(path.c_str());
        EXPECT_EQ(read.outcome, c.outcome);
        ASSERT_GE(before, 0) << "no /proc/self/io";
        EXPECT_LT(read_bytes, 1 << 20) << "bytes read of the 500 MB file";
    }
}

TEST(BmpReader, FifoIsRefusedNotWaitedOn)
{
    const std::string path = testing::TempDir() + "bmp_reader_fifo_" + std::to_string(getpid()) + ".bmp";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    // Starts as true so that the check below passes only if the reading thread really stored
    // false.
    bool got_picture = true;
    const bool in_time = read_returns_in_time(path, &got_picture);
    const std::string message = testing::internal::GetCapturedStderr();
    // The FIFO must keep its name until read_returns_in_time is back, because that function opens
    // it by name to free a stuck reader.
    std::remove(path.c_str());
    EXPECT_TRUE(in_time) << "the reader waited on the FIFO";
    EXPECT_FALSE(got_picture);
    EXPECT_EQ(message, "Error: Failed to open DIB file " + path + ".\n");
}

// An RLE picture claims more pixels than its stream could paint (a few bytes
// for 8000 x 8000): refused before room is made for them.
TEST(BmpReader, RleClaimingMorePixelsThanItsBytesHoldIsRefused)
{
    const std::vector<uint8_t> end_of_bitmap = {0x00, 0x01};
    std::vector<uint8_t> stream;
    // These 100 rows take 400 bytes, and 402 with the end of the bitmap, yet paint 255 * 100 =
    // 25,500 pixels. They are the counterexample: a limit on pixels per byte that is too strict
    // would refuse this honest file.
    for (int i = 0; i < 100; i++)
        stream.insert(stream.end(), {0xFF, 0x01, 0x00, 0x00});  // a row: a run of 255 pixels, end of line
    stream.insert(stream.end(), end_of_bitmap.begin(), end_of_bitmap.end());
    struct rle_size_case {
        const char* what;
        int bit_count, width, height;
        std::vector<uint8_t> stream;
        bool refused;
    };
    // 8000 x 8000 is 64,000,000 pixels claimed by a stream of two bytes that paints none.
    const rle_size_case cases[] = {
        {"RLE8 8000 x 8000 from one end-of-bitmap", 8, 8000, 8000, end_of_bitmap, true},
        {"RLE4 8000 x 8000 from one end-of-bitmap", 4, 8000, 8000, end_of_bitmap, true},
        {"RLE8 of 100 rows of one full run each", 8, 255, 100, stream, false},
    };
    for (const rle_size_case& c : cases) {
        SCOPED_TRACE(c.what);
        read_result r = read_all(build_bmp(rle_file(c.bit_count, c.width, c.height, c.stream)));
        EXPECT_EQ(r.picture.has_value(), !c.refused) << r.message;
        if (c.refused) {
            // This is the line for a file too short for its claim, not the out-of-memory one, so
            // the picture is refused for its stream and not for exceeding the size cap.
            EXPECT_EQ(r.message, "Error: Failed to open DIB file test.bmp.\n");
        }
    }
}
