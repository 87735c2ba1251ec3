#include "capture/frame_conversion.h"

#include "state/app_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SMILE_X86 1
#endif

uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue)
{
    // The order of the additions and the double evaluation decide the result.
    double luminance = ((blue * 0.11) + (green * 0.59)) + (red * 0.3);
    return uint8_t(luminance);
}

bool frame_fits_buffer(int32_t width, int32_t height)
{
    return int64_t(frame_pixel_count(width, height)) * 3 <= RGB_FRAME_CAPACITY;
}

int32_t frame_pixel_count(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    int64_t count = int64_t(width) * height;
    return count > INT32_MAX ? INT32_MAX : int32_t(count);
}

// ---------------------------------------------------------------------------
// Plain loops, the reference the vector loops must match byte for byte.

static void swap_pixels_scalar(const uint8_t* source, uint8_t* rgb, int32_t pixel_count)
{
    for (int32_t p = 0; p < pixel_count; p++) {
        rgb[0] = source[2];
        rgb[1] = source[1];
        rgb[2] = source[0];
        source += 3;
        rgb += 3;
    }
}

static double blue_part[256], green_part[256], red_part[256];

static void make_parts()
{
    static bool parts_ready = false;
    if (parts_ready)
        return;
    // The same products the formula forms, so the sums below round alike.
    for (int v = 0; v < 256; v++) {
        blue_part[v] = v * 0.11;
        green_part[v] = v * 0.59;
        red_part[v] = v * 0.3;
    }
    parts_ready = true;
}

static void convert_pixels_scalar(const uint8_t* source, uint8_t* rgb, uint8_t* grey, int32_t pixel_count)
{
    make_parts();
    for (int32_t p = 0; p < pixel_count; p++) {
        const uint8_t blue = source[0], green = source[1], red = source[2];
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
        grey[p] = uint8_t((blue_part[blue] + green_part[green]) + red_part[red]);
        source += 3;
        rgb += 3;
    }
}

#ifdef SMILE_X86
// ---------------------------------------------------------------------------
// Vector loops. The luminance of 11B + 59G + 30R hundredths truncates to
// (11B + 59G + 30R) / 100 whenever that sum is not a multiple of 100: the
// double's rounding error is far below the 0.01 gap to the next integer. On a
// multiple of 100 the double may land just below the integer, so those pixels
// are evaluated again with the double formula itself.
//
// A block of 16 pixels is three 16-byte vectors a, b, c (48 source bytes).
// Each derived vector is gathered from them with byte shuffles.

// The derived vectors, by index.
enum derived_vector { RGB_0, RGB_1, RGB_2, BLUE_GREEN_LOW, RED_LOW, BLUE_GREEN_HIGH, RED_HIGH, DERIVED_COUNT };

// masks[d][v]: the shuffle taking derived vector d's bytes from source vector v,
// written twice so that both lanes of a 256-bit shuffle use it. Each derived
// vector draws on two neighbouring source vectors, RGB_1 on all three.
alignas(32) static int8_t shuffle_masks[DERIVED_COUNT][3][32];

// The source byte (0..47) behind byte j of derived vector d, or -1 for zero.
static int derived_source_byte(int d, int j)
{
    if (d <= RGB_2) {
        int out = 16 * d + j;
        return 3 * (out / 3) + 2 - out % 3;
    }
    int first_pixel = (d == BLUE_GREEN_LOW || d == RED_LOW) ? 0 : 8;
    int pixel = first_pixel + j / 2;
    if (d == BLUE_GREEN_LOW || d == BLUE_GREEN_HIGH)
        return 3 * pixel + j % 2;
    return j % 2 == 0 ? 3 * pixel + 2 : -1;
}

static void make_shuffle_masks()
{
    static bool masks_ready = false;
    if (masks_ready)
        return;
    for (int d = 0; d < DERIVED_COUNT; d++)
        for (int v = 0; v < 3; v++)
            for (int j = 0; j < 16; j++) {
                int byte = derived_source_byte(d, j) - 16 * v;
                int8_t mask = (byte >= 0 && byte < 16) ? int8_t(byte) : int8_t(-128);
                shuffle_masks[d][v][j] = mask;
                shuffle_masks[d][v][j + 16] = mask;
            }
    masks_ready = true;
}

// Pixels owed the double formula are noted while a pass runs and evaluated
// after it, in batches, so the vector loop does not branch on them.
constexpr int PENDING_BATCH = 1024;

struct pending_pixels {
    int32_t count;
    int32_t pixel[PENDING_BATCH + 34];  // a batch, one more block's worth, and two spare slots
};

// Notes the pixels first + bit of each set bit of `fix`. Usually a block has none
// or one: the first two are noted without a branch.
static inline void note_pending(pending_pixels* pending, uint32_t fix, int32_t first)
{
    int32_t count = pending->count;
    pending->pixel[count] = first + __builtin_ctz(fix | 0x80000000u);
    count += fix != 0;
    fix &= fix - 1;
    pending->pixel[count] = first + __builtin_ctz(fix | 0x80000000u);
    count += fix != 0;
    fix &= fix - 1;
    for (; fix; fix &= fix - 1)
        pending->pixel[count++] = first + __builtin_ctz(fix);
    pending->count = count;
}

// True when four or more bits are set; needs no population-count instruction.
static inline bool owes_many(uint32_t fix)
{
    fix &= fix - 1;
    fix &= fix - 1;
    fix &= fix - 1;
    return fix != 0;
}

static void settle_pending(pending_pixels* pending, const uint8_t* source, uint8_t* grey)
{
    for (int32_t i = 0; i < pending->count; i++) {
        const int32_t p = pending->pixel[i];
        const uint8_t* s = source + 3 * p;
        grey[p] = uint8_t((blue_part[s[0]] + green_part[s[1]]) + red_part[s[2]]);
    }
    pending->count = 0;
}

// Derived vector d from source vectors v and v + 1.
__attribute__((target("ssse3"))) static inline __m128i gather_128(int d, int v, __m128i first, __m128i second)
{
    const __m128i* m = reinterpret_cast<const __m128i*>(shuffle_masks[d][v]);
    return _mm_or_si128(_mm_shuffle_epi8(first, _mm_load_si128(m)), _mm_shuffle_epi8(second, _mm_load_si128(m + 2)));
}

// 16 pixels: writes 48 rgb bytes; with grey non-null also 16 grey bytes, and
// returns the pixels (as bits) whose grey byte the double formula must settle.
__attribute__((target("ssse3"))) static inline uint32_t convert_block_16(const uint8_t* source, uint8_t* rgb,
                                                                    uint8_t* grey)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
    const __m128i from_c = _mm_shuffle_epi8(c, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle_masks[RGB_1][2])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb), gather_128(RGB_0, 0, a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 16), _mm_or_si128(gather_128(RGB_1, 0, a, b), from_c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 32), gather_128(RGB_2, 1, b, c));
    if (grey == nullptr)
        return 0;
    const __m128i blue_green_weights = _mm_set1_epi16(int16_t(11 | (59 << 8)));
    const __m128i red_weight = _mm_set1_epi16(30);
    __m128i sum_low = _mm_add_epi16(_mm_maddubs_epi16(gather_128(BLUE_GREEN_LOW, 0, a, b), blue_green_weights),
                                    _mm_maddubs_epi16(gather_128(RED_LOW, 0, a, b), red_weight));
    __m128i sum_high = _mm_add_epi16(_mm_maddubs_epi16(gather_128(BLUE_GREEN_HIGH, 1, b, c), blue_green_weights),
                                     _mm_maddubs_epi16(gather_128(RED_HIGH, 1, b, c), red_weight));
    // sum / 100 for sums up to 25500.
    const __m128i reciprocal = _mm_set1_epi16(5243);
    __m128i level_low = _mm_srli_epi16(_mm_mulhi_epu16(sum_low, reciprocal), 3);
    __m128i level_high = _mm_srli_epi16(_mm_mulhi_epu16(sum_high, reciprocal), 3);
    const __m128i hundred = _mm_set1_epi16(100);
    __m128i exact_low = _mm_cmpeq_epi16(_mm_mullo_epi16(level_low, hundred), sum_low);
    __m128i exact_high = _mm_cmpeq_epi16(_mm_mullo_epi16(level_high, hundred), sum_high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey), _mm_packus_epi16(level_low, level_high));
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(exact_low, exact_high)));
}

__attribute__((target("ssse3"))) static void swap_pixels_ssse3(const uint8_t* source, uint8_t* rgb,
                                                               int32_t pixel_count)
{
    make_shuffle_masks();
    int32_t p = 0;
    for (; p + 16 <= pixel_count; p += 16)
        convert_block_16(source + 3 * p, rgb + 3 * p, nullptr);
    swap_pixels_scalar(source + 3 * p, rgb + 3 * p, pixel_count - p);
}

__attribute__((target("ssse3"))) static void convert_pixels_ssse3(const uint8_t* source, uint8_t* rgb,
                                                                  uint8_t* grey, int32_t pixel_count)
{
    make_shuffle_masks();
    make_parts();
    pending_pixels pending;
    pending.count = 0;
    int32_t p = 0;
    for (; p + 16 <= pixel_count; p += 16) {
        const uint32_t fix = convert_block_16(source + 3 * p, rgb + 3 * p, grey + p);
        // A flat patch (black, white, many greys) owes most pixels: redo it plainly.
        if (owes_many(fix))
            convert_pixels_scalar(source + 3 * p, rgb + 3 * p, grey + p, 16);
        else
            note_pending(&pending, fix, p);
        if (pending.count >= PENDING_BATCH)
            settle_pending(&pending, source, grey);
    }
    settle_pending(&pending, source, grey);
    convert_pixels_scalar(source + 3 * p, rgb + 3 * p, grey + p, pixel_count - p);
}

// Two 16-pixel blocks side by side: lane 0 holds pixels 0-15, lane 1 pixels 16-31.
__attribute__((target("avx2"))) static inline __m256i gather_256(int d, int v, __m256i first, __m256i second)
{
    const __m256i* m = reinterpret_cast<const __m256i*>(shuffle_masks[d][v]);
    return _mm256_or_si256(_mm256_shuffle_epi8(first, _mm256_load_si256(m)),
                           _mm256_shuffle_epi8(second, _mm256_load_si256(m + 1)));
}

__attribute__((target("avx2"))) static inline __m256i load_lanes(const uint8_t* low, const uint8_t* high)
{
    __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)));
    return _mm256_inserti128_si256(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// For the double formula on 32 pixels: 8 groups of 4 pixels, each loaded as 16
// bytes from group_base[g] (the last one moved back to stay inside the block),
// and per colour a shuffle putting the 4 pixels' bytes into 32-bit lanes.
alignas(16) static int8_t component_masks[8][3][16];
static int group_base[8];

static void make_component_masks()
{
    static bool masks_ready = false;
    if (masks_ready)
        return;
    for (int g = 0; g < 8; g++) {
        group_base[g] = g < 7 ? 12 * g : 80;
        for (int component = 0; component < 3; component++)
            for (int j = 0; j < 16; j++) {
                int pixel = j / 4;
                component_masks[g][component][j] =
                    j % 4 == 0 ? int8_t(12 * g + 3 * pixel + component - group_base[g]) : int8_t(-128);
            }
    }
    masks_ready = true;
}

// The double formula itself, four pixels a step, for a block owing many pixels.
// Products and sums are separate IEEE operations in the formula's order.
__attribute__((target("avx2"))) static void settle_block_32(const uint8_t* source, uint8_t* grey)
{
    const __m256d blue_weight = _mm256_set1_pd(0.11), green_weight = _mm256_set1_pd(0.59);
    const __m256d red_weight = _mm256_set1_pd(0.3);
    __m128i levels[8];
    for (int g = 0; g < 8; g++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + group_base[g]));
        const __m128i* m = reinterpret_cast<const __m128i*>(component_masks[g]);
        __m256d blue = _mm256_cvtepi32_pd(_mm_shuffle_epi8(v, _mm_load_si128(m)));
        __m256d green = _mm256_cvtepi32_pd(_mm_shuffle_epi8(v, _mm_load_si128(m + 1)));
        __m256d red = _mm256_cvtepi32_pd(_mm_shuffle_epi8(v, _mm_load_si128(m + 2)));
        __m256d sum = _mm256_add_pd(_mm256_mul_pd(blue, blue_weight), _mm256_mul_pd(green, green_weight));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(red, red_weight));
        levels[g] = _mm256_cvttpd_epi32(sum);
    }
    __m128i low = _mm_packus_epi16(_mm_packus_epi32(levels[0], levels[1]), _mm_packus_epi32(levels[2], levels[3]));
    __m128i high = _mm_packus_epi16(_mm_packus_epi32(levels[4], levels[5]), _mm_packus_epi32(levels[6], levels[7]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + 16), high);
}

// 32 pixels: 96 rgb bytes and 32 grey bytes; returns the pixels to settle.
__attribute__((target("avx2"))) static inline uint32_t convert_block_32(const uint8_t* source, uint8_t* rgb,
                                                                   uint8_t* grey)
{
    const __m256i a = load_lanes(source, source + 48);
    const __m256i b = load_lanes(source + 16, source + 64);
    const __m256i c = load_lanes(source + 32, source + 80);
    // Lane order back to memory order: bytes 0-31, 32-63, 64-95.
    __m256i rgb_0 = gather_256(RGB_0, 0, a, b), rgb_2 = gather_256(RGB_2, 1, b, c);
    __m256i rgb_1 = _mm256_or_si256(gather_256(RGB_1, 0, a, b),
        _mm256_shuffle_epi8(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffle_masks[RGB_1][2]))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb), _mm256_permute2x128_si256(rgb_0, rgb_1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 32), _mm256_permute2x128_si256(rgb_2, rgb_0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 64), _mm256_permute2x128_si256(rgb_1, rgb_2, 0x31));

    const __m256i blue_green_weights = _mm256_set1_epi16(int16_t(11 | (59 << 8)));
    const __m256i red_weight = _mm256_set1_epi16(30);
    __m256i sum_low =
        _mm256_add_epi16(_mm256_maddubs_epi16(gather_256(BLUE_GREEN_LOW, 0, a, b), blue_green_weights),
                         _mm256_maddubs_epi16(gather_256(RED_LOW, 0, a, b), red_weight));
    __m256i sum_high =
        _mm256_add_epi16(_mm256_maddubs_epi16(gather_256(BLUE_GREEN_HIGH, 1, b, c), blue_green_weights),
                         _mm256_maddubs_epi16(gather_256(RED_HIGH, 1, b, c), red_weight));
    const __m256i reciprocal = _mm256_set1_epi16(5243);
    __m256i level_low = _mm256_srli_epi16(_mm256_mulhi_epu16(sum_low, reciprocal), 3);
    __m256i level_high = _mm256_srli_epi16(_mm256_mulhi_epu16(sum_high, reciprocal), 3);
    const __m256i hundred = _mm256_set1_epi16(100);
    __m256i exact_low = _mm256_cmpeq_epi16(_mm256_mullo_epi16(level_low, hundred), sum_low);
    __m256i exact_high = _mm256_cmpeq_epi16(_mm256_mullo_epi16(level_high, hundred), sum_high);
    // In-lane packing puts pixels 0-15 in lane 0 and 16-31 in lane 1, memory order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey), _mm256_packus_epi16(level_low, level_high));
    return uint32_t(_mm256_movemask_epi8(_mm256_packs_epi16(exact_low, exact_high)));
}

__attribute__((target("avx2"))) static void convert_pixels_avx2(const uint8_t* source, uint8_t* rgb,
                                                                uint8_t* grey, int32_t pixel_count)
{
    make_shuffle_masks();
    make_component_masks();
    make_parts();
    pending_pixels pending;
    pending.count = 0;
    int32_t p = 0;
    for (; p + 32 <= pixel_count; p += 32) {
        const uint32_t fix = convert_block_32(source + 3 * p, rgb + 3 * p, grey + p);
        if (owes_many(fix))
            settle_block_32(source + 3 * p, grey + p);
        else
            note_pending(&pending, fix, p);
        if (pending.count >= PENDING_BATCH)
            settle_pending(&pending, source, grey);
    }
    settle_pending(&pending, source, grey);
    convert_pixels_ssse3(source + 3 * p, rgb + 3 * p, grey + p, pixel_count - p);
}
#endif

// ---------------------------------------------------------------------------
// Choice of loop.

static conversion_path chosen_path = CONVERSION_PATH_COUNT;  // not yet chosen

bool conversion_path_supported(conversion_path path)
{
#ifdef SMILE_X86
    if (path == CONVERSION_SSSE3)
        return __builtin_cpu_supports("ssse3");
    if (path == CONVERSION_AVX2)
        return __builtin_cpu_supports("avx2");
#endif
    return path == CONVERSION_SCALAR;
}

bool use_conversion_path(conversion_path path)
{
    if (path < 0 || path >= CONVERSION_PATH_COUNT || !conversion_path_supported(path))
        return false;
    chosen_path = path;
    return true;
}

conversion_path current_conversion_path()
{
    if (chosen_path == CONVERSION_PATH_COUNT) {
        chosen_path = CONVERSION_SCALAR;
        for (int path = CONVERSION_SCALAR; path < CONVERSION_PATH_COUNT; path++)
            if (conversion_path_supported(conversion_path(path)))
                chosen_path = conversion_path(path);
    }
    return chosen_path;
}

void convert_frame_copy_only()
{
    if (!frame_fits_buffer(cmos_width, cmos_height))
        return;
    const int32_t pixel_count = frame_pixel_count(cmos_width, cmos_height);
#ifdef SMILE_X86
    if (current_conversion_path() != CONVERSION_SCALAR) {
        swap_pixels_ssse3(dib_pixels, rgb_frame, pixel_count);
        return;
    }
#endif
    swap_pixels_scalar(dib_pixels, rgb_frame, pixel_count);
}

void convert_frame_full(uint8_t* grey_frame)
{
    if (!frame_fits_buffer(cmos_width, cmos_height))
        return;
    const int32_t pixel_count = frame_pixel_count(cmos_width, cmos_height);
    switch (current_conversion_path()) {
#ifdef SMILE_X86
    case CONVERSION_AVX2:
        convert_pixels_avx2(dib_pixels, rgb_frame, grey_frame, pixel_count);
        return;
    case CONVERSION_SSSE3:
        convert_pixels_ssse3(dib_pixels, rgb_frame, grey_frame, pixel_count);
        return;
#endif
    default:
        convert_pixels_scalar(dib_pixels, rgb_frame, grey_frame, pixel_count);
        return;
    }
}
