// Reads dlib's shape-predictor file. dlib writes an integer as a control byte
// (its low four bits the byte count, bit 7 the sign) and that many bytes, least
// significant first; a float as two such integers, a mantissa and a power of two;
// a matrix as its row and column counts (negated in the newer form), then its
// values; a std::vector as its length, then its items. Every count and index is
// checked against what is left of the file and what it indexes before use.
#include "face/landmark_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each leaf value is stored as a count of this many steps of its stage's size.
constexpr double LEAF_STEPS = 32767.0;
// Counts the file claims are checked against the bytes left: an item takes at least this many.
constexpr size_t SMALLEST_ITEM = 2;
// dlib marks infinities and not-a-number with these powers of two and up.
constexpr int64_t SPECIAL_EXPONENT = 32000;
// The powers of two a float holds: from its smallest subnormal to its largest.
constexpr int POWER_LOWEST = -149, POWER_HIGHEST = 127;

struct byte_reader {
    const unsigned char* at;
    const unsigned char* end;
};

size_t bytes_left(const byte_reader& r)
{
    return size_t(r.end - r.at);
}

// One integer of at most `max_bytes` bytes.
bool read_integer(byte_reader* r, bool is_signed, size_t max_bytes, uint64_t* magnitude, bool* negative)
{
    if (bytes_left(*r) < 1)
        return false;
    const unsigned char control = *r->at++;
    // dlib ignores bits 4 to 6; for an unsigned value bit 7 makes the count too large.
    const size_t size = is_signed ? (control & 0x0F) : (control & 0x8F);
    *negative = is_signed && (control & 0x80) != 0;
    if (size == 0 || size > max_bytes || bytes_left(*r) < size)
        return false;
    uint64_t value = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (bytes_left(*r) >= 8) {
        // The file's order is the processor's: one load, the bytes beyond masked off.
        std::memcpy(&value, r->at, 8);
        if (size < 8)
            value &= (uint64_t(1) << (8 * size)) - 1;
    } else
#endif
        for (size_t i = size; i-- > 0;)
            value = (value << 8) | r->at[i];
    r->at += size;
    *magnitude = value;
    return true;
}

bool read_unsigned(byte_reader* r, uint64_t* value)
{
    bool negative = false;
    return read_integer(r, false, 8, value, &negative);
}

bool read_signed(byte_reader* r, size_t max_bytes, int64_t* value)
{
    uint64_t magnitude = 0;
    bool negative = false;
    if (!read_integer(r, true, max_bytes, &magnitude, &negative) || magnitude > uint64_t(INT64_MAX))
        return false;
    *value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

// A count of items still to come in the file, each at least SMALLEST_ITEM bytes.
bool read_count(byte_reader* r, uint64_t* count)
{
    return read_unsigned(r, count) && *count <= bytes_left(*r) / SMALLEST_ITEM;
}

// A finite float in dlib's binary form (its older text form is refused).
bool read_float(byte_reader* r, float* value)
{
    if (bytes_left(*r) < 1 || (*r->at & 0x70) != 0)
        return false;
    int64_t mantissa = 0, exponent = 0;
    if (!read_signed(r, 8, &mantissa) || !read_signed(r, 2, &exponent) || exponent >= SPECIAL_EXPONENT ||
        exponent <= -SPECIAL_EXPONENT)
        return false;
    // As dlib converts it: the mantissa to float first, then scaled by the power
    // of two, which a multiplication does exactly where the power is a float itself.
    static const struct powers_of_two {
        float of[POWER_HIGHEST - POWER_LOWEST + 1];
        powers_of_two()
        {
            for (int e = POWER_LOWEST; e <= POWER_HIGHEST; e++)
                of[e - POWER_LOWEST] = std::ldexp(1.0f, e);
        }
    } powers;
    if (exponent >= POWER_LOWEST && exponent <= POWER_HIGHEST)
        *value = float(mantissa) * powers.of[exponent - POWER_LOWEST];
    else
        *value = std::ldexp(float(mantissa), int(exponent));
    return std::isfinite(*value);
}

// A column of the shape's 136 values.
bool read_shape_column(byte_reader* r, float* values)
{
    int64_t rows = 0, columns = 0;
    if (!read_signed(r, 8, &rows) || !read_signed(r, 8, &columns))
        return false;
    if (std::llabs(rows) != MODEL_SHAPE_VALUES || std::llabs(columns) != 1)
        return false;
    for (int k = 0; k < MODEL_SHAPE_VALUES; k++)
        if (!read_float(r, &values[k]))
            return false;
    return true;
}

// One stage's trees: their splits into the model, their leaf vectors into `stage_leaves`.
bool read_stage_trees(byte_reader* r, landmark_model* m, std::vector<float>* stage_leaves, size_t* leaves_so_far)
{
    uint64_t trees = 0;
    // A stage's sums of 16-bit steps must fit in 32 bits. dlib's trainer makes at
    // least one tree a stage and one split a tree: a tree without a split has no
    // split to start from, and a stage without trees still costs each prediction a
    // fit of the shape, so with both a file's length bounds how long a prediction takes.
    if (!read_count(r, &trees) || trees == 0 || trees > 65535)
        return false;
    m->stage_first_tree.push_back(m->trees.size());
    stage_leaves->clear();
    for (uint64_t t = 0; t < trees; t++) {
        uint64_t splits = 0, leaves = 0;
        if (!read_count(r, &splits) || splits == 0 || splits > 65535)
            return false;
        const packed_tree tree = {uint32_t(m->splits.size()), uint32_t(splits), *leaves_so_far};
        for (uint64_t k = 0; k < splits; k++) {
            uint64_t first = 0, second = 0;
            float threshold = 0;
            if (!read_unsigned(r, &first) || !read_unsigned(r, &second) || !read_float(r, &threshold) ||
                first > 65535 || second > 65535)
                return false;
            m->splits.push_back(packed_split{uint16_t(first), uint16_t(second), threshold});
        }
        // A tree full to its depth has one leaf more than it has splits.
        if (!read_count(r, &leaves) || leaves != splits + 1)
            return false;
        for (uint64_t l = 0; l < leaves; l++) {
            stage_leaves->resize(stage_leaves->size() + MODEL_SHAPE_VALUES);
            if (!read_shape_column(r, &*(stage_leaves->end() - MODEL_SHAPE_VALUES)))
                return false;
        }
        *leaves_so_far += leaves;
        m->trees.push_back(tree);
    }
    return true;
}

// A stage's leaf values as steps of its own size for each coordinate.
void pack_stage_leaves(const std::vector<float>& stage_leaves, landmark_model* m, std::vector<leaf_value>* packed)
{
    float largest[MODEL_SHAPE_VALUES] = {};
    for (size_t i = 0; i < stage_leaves.size(); i++)
        largest[i % MODEL_SHAPE_VALUES] = std::max(largest[i % MODEL_SHAPE_VALUES], std::fabs(stage_leaves[i]));
    float step[MODEL_SHAPE_VALUES];
    for (int k = 0; k < MODEL_SHAPE_VALUES; k++) {
        // Values too small for a float step of their own (or all zero) are kept as 0 steps of 1.
        const float fine = float(largest[k] / LEAF_STEPS);
        step[k] = fine > 0 ? fine : 1.0f;
        m->steps.push_back(step[k]);
    }
    // Rounded half away from zero, as lround does; in double, where adding the half
    // is exact; the largest value may come out a hair beyond LEAF_STEPS steps.
    for (size_t i = 0; i < stage_leaves.size(); i++) {
        const double steps = std::min(LEAF_STEPS, std::max(-LEAF_STEPS, double(stage_leaves[i] / step[i % MODEL_SHAPE_VALUES])));
        packed->push_back(leaf_value(steps >= 0 ? int32_t(steps + 0.5) : -int32_t(0.5 - steps)));
    }
}

// Each stage's pixels: the point each follows, then its offset from it.
bool read_stage_pixels(byte_reader* r, landmark_model* m)
{
    uint64_t stages = 0;
    const size_t stage_count = m->stage_first_tree.size() - 1;
    if (!read_count(r, &stages) || stages != stage_count)
        return false;
    for (size_t s = 0; s < stage_count; s++) {
        uint64_t pixels = 0;
        if (!read_count(r, &pixels) || pixels > 65535)
            return false;
        m->anchors.emplace_back();
        for (uint64_t i = 0; i < pixels; i++) {
            uint64_t point = 0;
            if (!read_unsigned(r, &point) || point >= MODEL_POINTS)
                return false;
            m->anchors[s].push_back(uint16_t(point));
        }
    }
    if (!read_count(r, &stages) || stages != stage_count)
        return false;
    for (size_t s = 0; s < stage_count; s++) {
        uint64_t pixels = 0;
        if (!read_count(r, &pixels) || pixels != m->anchors[s].size())
            return false;
        m->offsets.emplace_back();
        for (uint64_t i = 0; i < pixels; i++) {
            cv::Point2f offset;
            if (!read_float(r, &offset.x) || !read_float(r, &offset.y))
                return false;
            m->offsets[s].push_back(offset);
        }
    }
    return true;
}

// Every split compares two of its own stage's pixels.
bool splits_inside_their_stages(const landmark_model& m)
{
    for (size_t s = 0; s + 1 < m.stage_first_tree.size(); s++)
        for (size_t t = m.stage_first_tree[s]; t < m.stage_first_tree[s + 1]; t++)
            for (uint32_t k = 0; k < m.trees[t].split_count; k++) {
                const packed_split& split = m.splits[m.trees[t].first_split + k];
                if (split.first >= m.offsets[s].size() || split.second >= m.offsets[s].size())
                    return false;
            }
    return true;
}

// Room for `count` leaf values, on huge pages where the system gives them: the
// leaves are read all over, and small pages would cost a page-table walk each.
leaf_value* allocate_leaves(size_t count)
{
    const size_t huge_page = size_t(2) << 20;
    const size_t bytes = (std::max<size_t>(1, count) * sizeof(leaf_value) + huge_page - 1) / huge_page * huge_page;
    void* p = std::aligned_alloc(huge_page, bytes);
    if (p != nullptr)
        madvise(p, bytes, MADV_HUGEPAGE);  // a hint only; without it the pages are small
    return static_cast<leaf_value*>(p);
}

bool read_from_bytes(byte_reader* r, landmark_model* m)
{
    int64_t version = 0;
    uint64_t stages = 0;
    if (!read_signed(r, 4, &version) || version != 1 || !read_shape_column(r, m->mean_shape) ||
        !read_count(r, &stages) || stages == 0)
        return false;
    std::vector<float> stage_leaves;
    std::vector<leaf_value> packed;
    size_t leaves_so_far = 0;
    for (uint64_t s = 0; s < stages; s++) {
        if (!read_stage_trees(r, m, &stage_leaves, &leaves_so_far))
            return false;
        pack_stage_leaves(stage_leaves, m, &packed);
    }
    m->stage_first_tree.push_back(m->trees.size());
    if (!read_stage_pixels(r, m) || !splits_inside_their_stages(*m))
        return false;
    m->leaves.reset(allocate_leaves(packed.size()));
    if (!m->leaves)
        return false;
    m->leaf_count = leaves_so_far;
    std::copy(packed.begin(), packed.end(), m->leaves.get());
    return true;
}

}  // namespace

bool read_landmark_model_bytes(const unsigned char* bytes, size_t size, landmark_model* model)
{
    *model = landmark_model();
    byte_reader reader = {bytes, bytes + size};
    bool read = false;
    try {
        read = read_from_bytes(&reader, model);
    } catch (const std::bad_alloc&) {
        read = false;
    }
    if (!read)
        *model = landmark_model();
    return read;
}

bool read_landmark_model(const std::string& file, landmark_model* model)
{
    *model = landmark_model();
    // Non-blocking, so a FIFO in the model's place is refused below, not waited on.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat about;
    void* bytes = MAP_FAILED;
    if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size > 0)
        bytes = mmap(nullptr, size_t(about.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED)
        return false;
    madvise(bytes, size_t(about.st_size), MADV_SEQUENTIAL);
    const bool read = read_landmark_model_bytes(static_cast<const unsigned char*>(bytes), size_t(about.st_size), model);
    munmap(bytes, size_t(about.st_size));
    return read;
}
