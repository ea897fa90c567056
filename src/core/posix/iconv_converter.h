/*
 * Opens an iconv descriptor on construction and closes it on destruction; copying is deleted so
 * that only one object closes it.
 */
#pragma once
// One iconv conversion, closed with its owner.
#include <iconv.h>

namespace posix {

class IconvConverter final {
public:
    IconvConverter(const char* to, const char* from) : m_handle(::iconv_open(to, from)) {}
    ~IconvConverter() {
        if (Valid()) {
            ::iconv_close(m_handle);
        }
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // iconv_open reports failure as -1, not as null.
    bool Valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return m_handle; }

private:
    iconv_t m_handle;
};

} // namespace posix
