// Helpers of the single-camera core (see the header).
#include "algo/af/lumo/lumo_util.h"

#include <cstdarg>

namespace lumo {

namespace {

// Builds log text in a caller's buffer and adds a saturating narrowing, a Newton square root and
// two device calls guarded against a missing device or slot. lumo_format walks the format string
// and passes characters to put, directly or through put_number; the shared out_t record carries
// the write position and remembers whether anything was dropped.
struct out_t {
    char *buf;
    uint32_t size;
    uint32_t len;
    bool over;
};

void put(out_t &o, char c)
{
    // One byte stays reserved for the terminator: with size 4, three characters fit and a fourth
    // only sets over.
    if (o.len + 1 < o.size)
        o.buf[o.len++] = c;
    else
        o.over = true;
}

void put_number(out_t &o, uint32_t v, uint32_t base, bool neg, int prec)
{
    char tmp[16];
    int n = 0;
    // Digits are produced lowest first and printed backwards; 0x1f with precision 3 is stored as
    // f, 1, 0 and comes out as 01f.
    do {
        const uint32_t dgt = v % base;
        tmp[n++] = static_cast<char>(dgt < 10 ? '0' + dgt : 'a' + dgt - 10);
        v /= base;
    } while (v != 0 && n < 16);
    while (n < prec && n < 16)
        tmp[n++] = '0';
    if (neg)
        put(o, '-');
    while (n > 0)
        put(o, tmp[--n]);
}

}  // namespace

int32_t lumo_format(char *buf, uint32_t size, const char *fmt, ...)
{
    if (buf == nullptr || size == 0 || fmt == nullptr)
        return -1;
    out_t o{buf, size, 0, false};
    va_list ap;
    va_start(ap, fmt);
    for (const char *p = fmt; *p != '\0'; p++) {
        if (*p != '%') {
            put(o, *p);
            continue;
        }
        p++;
        int prec = 0;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                prec = prec * 10 + (*p++ - '0');
        }
        switch (*p) {
        case 'd': {
            const int32_t v = va_arg(ap, int32_t);
            // Negating as unsigned keeps INT32_MIN defined, with magnitude 2147483648.
            const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            put_number(o, mag, 10, v < 0, prec);
            break;
        }
        case 'u':
            put_number(o, va_arg(ap, uint32_t), 10, false, prec);
            break;
        case 'x':
            put_number(o, va_arg(ap, uint32_t), 16, false, prec);
            break;
        case '%':
            put(o, '%');
            break;
        case '\0':
            // Steps back so that the loop's own increment lands on the terminator, not past it.
            p--;
            break;
        default:
            put(o, '%');
            put(o, *p);
            break;
        }
    }
    va_end(ap);
    buf[o.len] = '\0';
    return o.over ? -1 : static_cast<int32_t>(o.len);
}

int32_t lumo_sat_i64(int64_t v)
{
    return algo_sat_i32(v);
}

double lumo_sqrt(double v)
{
    if (!(v > 0.0))
        return 0.0;
    // Starting at or above the root makes the estimates fall, for 9: 9, 5, 3.4; the first that
    // does not fall ends the loop.
    double e = v >= 1.0 ? v : 1.0;
    for (uint32_t i = 0; i < 200; i++) {
        const double n = 0.5 * (e + v / e);
        if (n >= e)
            break;
        e = n;
    }
    return e;
}

void lumo_dev_set_ae_lock(ST_AF_DATA_HANDLE *h, int32_t lock)
{
    if (h->afdevice != nullptr && h->afdevice->af_set_ae_lock != nullptr)
        h->afdevice->af_set_ae_lock(h->afdevice, h->flow, lock);
}

int lumo_dev_set_stat_area(ST_AF_DATA_HANDLE *h, const af_rect_t *rect, int32_t window)
{
    if (h->afdevice == nullptr || h->afdevice->af_set_stat_area == nullptr)
        return -1;
    return h->afdevice->af_set_stat_area(h->afdevice, h->flow, rect, window);
}

}  // namespace lumo
