/*
 * Stands in for the OS heap and collects the metadata module's log lines, so that the tests run on
 * the host. Allocation goes to malloc while a counter tracks live blocks and another makes coming
 * calls fail. Log lines arrive through a hook that LogCapture installs and removes; they are kept
 * in one static list, so two captures alive at once would share and clear it. The remaining
 * helpers derive tags, value bytes and record sizes from the firmware tables.
 */
#include "msg/metadata_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static int s_fail_next;
static int s_blocks;

void *os_malloc(uint32_t size)
{
    if (s_fail_next > 0) {
        s_fail_next--;
        return nullptr;
    }
    void *p = std::malloc(size);
    if (p) {
        s_blocks++;
    }
    return p;
}

uint32_t os_free(void *p)
{
    if (p == nullptr) {
        return 0x02000103;
    }
    s_blocks--;
    std::free(p);
    return 0;
}

void test_os_malloc_fail_next(int n)
{
    s_fail_next = n;
}

int test_os_blocks_in_use()
{
    return s_blocks;
}

static std::vector<LogLine> s_lines;

static std::string vformat(const char *fmt, va_list ap)
{
    // The first vsnprintf measures and uses up its argument list, so it works on a copy and the
    // second pass gets the original. A negative result gives an empty string.
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
    return s;
}

static void capture(uint32_t level, const char *func, int line, const char *fmt, va_list ap)
{
    LogLine l;
    l.level = level;
    l.func = func;
    l.message = vformat(fmt, ap);
    char head[160];
    std::snprintf(head, sizeof(head), "[%5d.%06d][%c/isp_metadata] <%s,%d> ", 0, 0, level == META_LEVEL_E ? 'E' : 'I',
                  func, line);
    l.full = head + l.message;
    s_lines.push_back(l);
}

LogCapture::LogCapture()
{
    s_lines.clear();
    isp_metadata_set_log_hook(capture);
}

LogCapture::~LogCapture()
{
    isp_metadata_set_log_hook(nullptr);
}

const std::vector<LogLine> &LogCapture::lines() const
{
    return s_lines;
}

void LogCapture::clear()
{
    s_lines.clear();
}

bool LogCapture::contains(const std::string &fragment) const
{
    for (const LogLine &l : s_lines) {
        if (l.message.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TestBuffer::TestBuffer(uint32_t n, uint8_t fill) : size(n), mem(new uint8_t[n])
{
    std::memset(mem.get(), fill, n);
}

std::vector<uint32_t> all_tags_with_info()
{
    std::vector<uint32_t> tags;
    for (uint32_t s = 0; s < ANDROID_SECTION_COUNT; s++) {
        for (uint32_t t = camera_metadata_section_bounds[s][0]; t < camera_metadata_section_bounds[s][1]; t++) {
            tags.push_back(t);
        }
    }
    for (uint32_t s = 0; s < VENDOR_SECTION_COUNT; s++) {
        if (vendor_tag_infos[s] == nullptr) {
            continue;
        }
        for (uint32_t t = vendor_section_bounds[s][0]; t < vendor_section_bounds[s][1]; t++) {
            tags.push_back(t);
        }
    }
    return tags;
}

// The count sets just the length, so a shorter pattern is a prefix of a longer one with the same
// tag and seed.
std::vector<uint8_t> pattern_bytes(uint32_t tag, uint32_t count, uint32_t seed)
{
    uint32_t n = count * isp_metadata_get_type_size(tag);
    std::vector<uint8_t> v(n);
    uint32_t x = tag * 2654435761u + seed * 40503u + 1;
    for (uint32_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = uint8_t(x >> 16);
    }
    return v;
}

uint32_t records_size(const std::vector<uint32_t> &tags)
{
    uint32_t total = 0;
    for (uint32_t t : tags) {
        // A record is a 4-byte tag plus room for the maximum count, without padding: 4 + 20 * 4 =
        // 84 bytes for 20 INT32 values.
        total += 4 + isp_metadata_get_data_count(t) * isp_metadata_get_type_size(t);
    }
    return total;
}
